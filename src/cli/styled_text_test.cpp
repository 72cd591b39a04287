/*
 * Table-driven tests of inertLine escaping, displayWidth column counts, and renderLine styling and
 * cutting. Each failure message quotes its case with base::quote.
 */
#include "cli/styled_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.hpp"

namespace cli {
namespace {

// One case per escape class: ESC, the named controls, NUL, DEL, a C1 control in valid UTF-8,
// format characters and invalid bytes. NUL needs an explicit length so the literal is not cut
// short. A backslash passes through unchanged.
TEST(StyledText, InertLineEscapesWhatCouldDriveTheTerminal) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain name-1", "plain name-1"},
        {"caf\u00e9 \u65e5\u672c \U0001F600", "caf\u00e9 \u65e5\u672c \U0001F600"},
        {"a\x1b[31mb", "a\\x1b[31mb"},
        {"\a\b\t\n\v\f\r", "\\a\\b\\t\\n\\v\\f\\r"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x7f", "\\x7f"},
        {"\xc2\x9b", "\\u009b"},
        {"\u202e\u2066\u200b\ufeff\u2028", "\\u202e\\u2066\\u200b\\ufeff\\u2028"},
        {"\xff\xc3", "\\xff\\xc3"},
        {"back\\slash", "back\\slash"},
    };
    for (const Case& c : cases) EXPECT_EQ(inertLine(c.in), c.out) << base::quote(c.in);
}

// "café" uses a precomposed é and so counts 4. The last case adds 1 for a, 2 for 日, 0 for the
// accent and 1 for b, giving 4.
TEST(StyledText, CountsColumnsAsATerminalDoes) {
    struct Case {
        std::string text;
        std::size_t width;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abc", 3},
        {"caf\u00e9", 4},
        {"e\u0301", 1},  // a combining accent takes no column
        {"\u65e5\u672c", 4},
        {"\U0001F600", 2},
        {"a\u65e5\u0301b", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(displayWidth(c.text), c.width) << base::quote(c.text);
}

// With "abcd"+"ef" and limit 5, room is 4. abcd fills it, so the second span is cut to nothing and
// emits no escapes. With "\x1b\x1b" the escaped text is 8 columns, and room 5 keeps "\x1b\". With
// limit 1 room is 0, so only the ellipsis remains.
TEST(StyledText, RendersStylesAndCutsToTheLimit) {
    struct Case {
        Line line;
        std::size_t limit;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{}, 0, "\n"},
        {{{"plain"}}, 0, "plain\n"},
        {{{"?", kBlue}, {" label: "}}, 0, "\x1b[34m?\x1b[0m label: \n"},
        {{{"x", kBold | kUnderline | kGreen}}, 0, "\x1b[1;4;32mx\x1b[0m\n"},
        {{{"", kFaint}, {"a"}}, 0, "a\n"},
        // Exactly the limit fits; one more column cuts to limit-1 and an ellipsis.
        {{{"abcde"}}, 5, "abcde\n"},
        {{{"abcdef"}}, 5, "abcd\u2026\n"},
        {{{"ab", kFaint}, {"cdef", kUnderline}}, 5, "\x1b[2mab\x1b[0m\x1b[4mcd\x1b[0m\u2026\n"},
        {{{"abcd", kFaint}, {"ef", kUnderline}}, 5, "\x1b[2mabcd\x1b[0m\u2026\n"},
        // A wide character that would straddle the edge is left out whole.
        {{{"ab\u65e5\u672c"}}, 5, "ab\u65e5\u2026\n"},
        {{{"a\u65e5\u672c"}}, 4, "a\u65e5\u2026\n"},
        // The escapes count for their width, not the bytes they replace.
        {{{"\x1b\x1b"}}, 6, "\\x1b\\\u2026\n"},
        {{{"abc"}}, 1, "\u2026\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderLine(c.line, c.limit), c.out) << base::quote(c.out);
    }
}

}  // namespace
}  // namespace cli
