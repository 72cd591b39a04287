/*
 * Turns spans of text that may come from outside into one terminal line. inertLine escapes each
 * span's text first, and displayWidth measures the escaped result, so an escape such as \x1b
 * counts as the four columns it shows. renderLine then wraps each span in SGR codes from
 * styleCodes. When the whole line is wider than the limit, it trims rune by rune to limit-1
 * columns and appends an ellipsis. runeWidth holds the fixed column rules, and invisibleFormat
 * picks the format characters to escape.
 */
#include "cli/styled_text.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace cli {

namespace {

bool invisibleFormat(char32_t r) {
    return r == 0x061C || r == 0x200B || r == 0x200E || r == 0x200F || (r >= 0x2028 && r <= 0x202E) ||
           (r >= 0x2060 && r <= 0x2064) || (r >= 0x2066 && r <= 0x2069) || r == 0xFEFF || (r >= 0xFFF9 && r <= 0xFFFB);
}

// A fixed table, not a full width database: 0 for the combining-mark ranges, the variation
// selectors and the two joiners, 2 for the listed wide ranges, and 1 for anything else.
std::size_t runeWidth(char32_t r) {
    if ((r >= 0x0300 && r <= 0x036F) || (r >= 0x1AB0 && r <= 0x1AFF) || (r >= 0x1DC0 && r <= 0x1DFF) ||
        (r >= 0x20D0 && r <= 0x20FF) || (r >= 0xFE00 && r <= 0xFE0F) || (r >= 0xFE20 && r <= 0xFE2F) || r == 0x200C ||
        r == 0x200D) {
        return 0;
    }
    if ((r >= 0x1100 && r <= 0x115F) || (r >= 0x2E80 && r <= 0x303E) || (r >= 0x3041 && r <= 0x33FF) ||
        (r >= 0x3400 && r <= 0x4DBF) || (r >= 0x4E00 && r <= 0x9FFF) || (r >= 0xA000 && r <= 0xA4CF) ||
        (r >= 0xAC00 && r <= 0xD7A3) || (r >= 0xF900 && r <= 0xFAFF) || (r >= 0xFE30 && r <= 0xFE4F) ||
        (r >= 0xFF00 && r <= 0xFF60) || (r >= 0xFFE0 && r <= 0xFFE6) || (r >= 0x1F300 && r <= 0x1F64F) ||
        (r >= 0x1F900 && r <= 0x1F9FF) || (r >= 0x20000 && r <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

constexpr std::string_view kReset = "\x1b[0m";

// Parameters come out in a fixed order (bold, faint, underline, green, blue), so
// kBold|kUnderline|kGreen gives "1;4;32". kPlain gives an empty string, which renderLine takes to
// mean no escape at all.
std::string styleCodes(unsigned style) {
    std::string codes;
    auto add = [&codes](const char* code) {
        if (!codes.empty()) codes += ';';
        codes += code;
    };
    if (style & kBold) add("1");
    if (style & kFaint) add("2");
    if (style & kUnderline) add("4");
    if (style & kGreen) add("32");
    if (style & kBlue) add("34");
    return codes;
}

}  // namespace

std::string inertLine(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // C0 controls and DEL are single bytes in UTF-8, so they are caught byte by byte before
        // any decoding.
        if (c < 0x20 || c == 0x7f) {
            static constexpr const char* kNamed[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
            // Offsets into kNamed: '\n' is 0x0a, giving index 3 and so "\\n".
            if (c >= 0x07 && c <= 0x0d) {
                out += kNamed[c - 0x07];
            } else {
                out += fmt::format("\\x{:02x}", c);
            }
            ++i;
            continue;
        }
        const std::size_t from = i;
        bool valid = false;
        // decodeRune advances i past what it consumed, and from keeps the start so the original
        // bytes can be copied.
        const char32_t r = base::decodeRune(s, i, &valid);
        if (!valid) {
            // Only the byte at from is written as \xNN, and the loop goes on from wherever
            // decodeRune left i.
            out += fmt::format("\\x{:02x}", c);
        } else if ((r >= 0x80 && r <= 0x9f) || invisibleFormat(r)) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        } else {
            out.append(s.substr(from, i - from));
        }
    }
    return out;
}

std::size_t displayWidth(std::string_view s) {
    std::size_t width = 0;
    // Sums runeWidth over the decoded runes without checking validity; renderLine only measures
    // text that has already been through inertLine.
    for (std::size_t i = 0; i < s.size();) width += runeWidth(base::decodeRune(s, i));
    return width;
}

// Two passes: the first makes every span inert and totals its width, the second trims only when
// needed. For "abcdef" with limit 5 the total is 6, room is 4, and the output is "abcd…".
std::string renderLine(const Line& line, std::size_t limit) {
    std::vector<std::string> texts;
    std::size_t total = 0;
    for (const Span& span : line) {
        texts.push_back(inertLine(span.text));
        total += displayWidth(texts.back());
    }
    // A limit of 0 means no limit, and a line exactly limit columns wide is kept whole.
    const bool cutting = limit > 0 && total > limit;
    // One column is held back for the ellipsis.
    const std::size_t room = cutting ? limit - 1 : 0;
    std::size_t used = 0;
    bool cut = false;
    std::string out;
    // Once a span is cut, the loop stops, so any later spans are dropped whole.
    for (std::size_t k = 0; k < line.size() && !cut; ++k) {
        std::string& text = texts[k];
        if (cutting) {
            std::size_t keep = 0;
            for (std::size_t i = 0; i < text.size();) {
                const std::size_t w = runeWidth(base::decodeRune(text, i));
                // A wide rune that would cross room is left out whole. For "ab日本" with limit 5,
                // room is 4: a, b and 日 use 4 columns, 本 would reach 6, so the result is "ab日…".
                if (used + w > room) {
                    cut = true;
                    break;
                }
                used += w;
                // keep is the byte offset just past the last rune that fitted.
                keep = i;
            }
            text.resize(keep);
        }
        const std::string codes = styleCodes(line[k].style);
        // A span that is plain or was cut to nothing emits no escape pair at all.
        if (codes.empty() || text.empty()) {
            out += text;
        } else {
            out += fmt::format("\x1b[{}m{}{}", codes, text, kReset);
        }
    }
    // The ellipsis comes after the last reset, so it is drawn unstyled.
    if (cut) out += "\u2026";
    out += '\n';
    return out;
}

}  // namespace cli
