/*
 * Runs the selector without a terminal. Keys come from a pipe that is filled and closed first,
 * output lands in a memory file, and tests compare that output byte for byte or split it into
 * frames. frames and visible turn the raw output back into per-frame item lists.
 * withoutOwnSequences strips the selector's own escape sequences, so anything left over comes from
 * item text. With a pipe as input, the end of the keys aborts the run with ErrEOF; ListWindow is
 * also tested on its own.
 */
#include "cli/selector.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/text.hpp"

namespace cli {
namespace {

// A run of the selector fed `keys` through a pipe (which then ends), drawing
// into a memory file.
struct Drive {
    base::Result<std::size_t> result;
    std::string out;
};

// All keys are written before the run, and the write end is closed, so the selector sees end of
// input after the last key. The key strings here are small enough to fit in the pipe.
Drive drive(const Select& select, const std::string& keys, std::size_t columns = 0) {
    int in[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(in[1]);
    // A memory file accepts writes during the run and can be read back from offset 0 afterwards.
    // It is not a terminal, so columns 0 sets no width limit.
    const int out = ::memfd_create("selector", MFD_CLOEXEC);
    EXPECT_GE(out, 0);
    Drive run{runSelect(select, {in[0], out, columns}), {}};
    ::close(in[0]);
    ::lseek(out, 0, SEEK_SET);
    char buf[4096];
    // Reads until end of file, collecting everything the run drew.
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<std::size_t>(n));
    ::close(out);
    return run;
}

// Items are named "item-0" upward, so a drawn name shows its index.
Select named(std::size_t count, std::string label = "Pick one") {
    Select s;
    s.label = std::move(label);
    for (std::size_t i = 0; i < count; ++i) s.items.push_back("item-" + std::to_string(i));
    return s;
}

const std::string kHide = "\x1b[?25l";
const std::string kShow = "\x1b[?25h";
// Matches the faint help line exactly as drawn, reset and newline included.
const std::string kHelpLine = "\x1b[2mUse the arrow keys to navigate: \u2193 \u2191 \u2192 \u2190\x1b[0m\n";

// The sequence that moves up over n drawn lines and clears to the end of the screen.
std::string erase(int lines) {
    return "\x1b[" + std::to_string(lines) + "A\r\x1b[J";
}

// The frames drawn, in order: the pieces between the hidden cursor, the
// sequences that erase a frame ("ESC [ n A CR ESC [ J") and the end.
std::vector<std::string> frames(const std::string& out) {
    std::vector<std::string> result;
    // Nothing counts as a frame until the cursor has been hidden.
    std::size_t pos = out.find(kHide);
    if (pos == std::string::npos) return result;
    pos += kHide.size();
    for (std::size_t clear; (clear = out.find("\r\x1b[J", pos)) != std::string::npos;) {
        // Backs up from the clear to the start of its "ESC [ n A", so the cursor-up count is left
        // out of the frame text.
        const std::size_t begin = out.rfind("\x1b[", clear);
        result.push_back(out.substr(pos, begin - pos));
        // 4 skips CR, ESC, '[' and 'J'. Text after the last erase, such as the choice line, is
        // never returned as a frame.
        pos = clear + 4;
    }
    return result;
}

// The plain item names visible in a default-look frame, the one under the
// cursor marked with '>'.
std::vector<std::string> visible(const std::string& frame) {
    std::vector<std::string> names;
    // Lines starting with two spaces are inactive items, and lines starting with the styled
    // pointer are the active item. The help line starts with an escape sequence and matches
    // neither.
    std::size_t pos = frame.find('\n') + 1;  // past the label line
    for (std::size_t end; (end = frame.find('\n', pos)) != std::string::npos; pos = end + 1) {
        const std::string line = frame.substr(pos, end - pos);
        if (line.rfind("  ", 0) == 0) {
            names.push_back(line.substr(2));
        } else if (line.rfind("\x1b[1m\u25b8\x1b[0m \x1b[4m", 0) == 0) {
            const std::size_t from = line.find("\x1b[4m") + 4;
            // The active name is the text between the underline start and the last reset on its
            // line.
            names.push_back(">" + line.substr(from, line.rfind("\x1b[0m") - from));
        }
    }
    return names;
}

TEST(Select, DrawsTheDefaultLookAndLeavesTheChoice) {
    const Drive run = drive(named(2), "\r");
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(*run.result, 0u);
    const std::string frame =
        "\x1b[34m?\x1b[0m Pick one: \n"
        "\x1b[1m\u25b8\x1b[0m \x1b[4mitem-0\x1b[0m\n"
        "  item-1\n" +
        kHelpLine;
    // erase(4) covers the label, two items and the help line. The choice line follows, and the
    // cursor is shown last.
    EXPECT_EQ(run.out, kHide + frame + erase(4) + "\x1b[32m\u2714\x1b[0m \x1b[2mitem-0\x1b[0m\n" + kShow);
}

TEST(Select, RedrawsInPlaceWhenTheCursorMoves) {
    const Drive run = drive(named(2), "\x1b[B\r");
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(*run.result, 1u);
    const std::string second =
        "\x1b[34m?\x1b[0m Pick one: \n"
        "  item-0\n"
        "\x1b[1m\u25b8\x1b[0m \x1b[4mitem-1\x1b[0m\n" +
        kHelpLine;
    const std::string tail = erase(4) + second + erase(4) + "\x1b[32m\u2714\x1b[0m \x1b[2mitem-1\x1b[0m\n" + kShow;
    ASSERT_GE(run.out.size(), tail.size());
    // Only the tail is compared: the redraw after Down, then the erase before the choice line.
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    // A key that changes nothing draws nothing.
    EXPECT_EQ(drive(named(2), "\x1b[A\x1b[Ax\r").out, drive(named(2), "\r").out);
}

TEST(Select, KeysMoveTheCursorAndTheWindow) {
    struct Case {
        std::size_t count;
        std::string keys;
        std::size_t chosen;
        std::vector<std::string> shown;  // in the last frame before the choice
    };
    const std::string down = "\x1b[B", up = "\x1b[A", right = "\x1b[C", left = "\x1b[D";
    const std::string appDown = "\x1bOB", appRight = "\x1bOC";
    // Window size is 5. For example, with 100 items, two Downs put the cursor on 2; Right then
    // moves start to min(0+5, 95) = 5 and the cursor to min(2+5, 99) = 7, showing items 5 to 9.
    const std::vector<Case> cases = {
        {1, down + up + right + left, 0, {">item-0"}},
        {5, down + down + down + down + down, 4, {"item-0", "item-1", "item-2", "item-3", ">item-4"}},
        {5, right, 4, {"item-0", "item-1", "item-2", "item-3", ">item-4"}},
        {6, down + down + down + down + down, 5, {"item-1", "item-2", "item-3", "item-4", ">item-5"}},
        {6, right, 5, {"item-1", "item-2", "item-3", "item-4", ">item-5"}},
        {6, right + left, 0, {">item-0", "item-1", "item-2", "item-3", "item-4"}},
        {6, right + up + up + up + up + up, 0, {">item-0", "item-1", "item-2", "item-3", "item-4"}},
        {100, appDown + appDown + appRight, 7, {"item-5", "item-6", ">item-7", "item-8", "item-9"}},
        {100, right + right + left, 5, {">item-5", "item-6", "item-7", "item-8", "item-9"}},
        {100,
         std::string() + right + right + right + right,
         20,
         {">item-20", "item-21", "item-22", "item-23", "item-24"}},
        {100, left + up, 0, {">item-0", "item-1", "item-2", "item-3", "item-4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, keys " << base::quote(c.keys));
        const Drive run = drive(named(c.count), c.keys + "\r");
        ASSERT_TRUE(run.result.has_value()) << run.result.error().message();
        EXPECT_EQ(*run.result, c.chosen);
        const auto drawn = frames(run.out);
        ASSERT_FALSE(drawn.empty());
        // Only the last frame before Enter is checked, since Enter itself draws no frame.
        EXPECT_EQ(visible(drawn.back()), c.shown);
    }
    // Paging to the end of a hundred and back.
    std::string keys;
    for (int i = 0; i < 25; ++i) keys += right;
    // 19 Rights bring start to the last start, 95, with the cursor on 95; the 20th moves the
    // cursor to 99, and later Rights change nothing.
    EXPECT_EQ(*drive(named(100), keys + "\r").result, 99u);
    // Left from start 95 gives start 90 and cursor 99 - 5 = 94, which is still inside 90 to 94.
    EXPECT_EQ(*drive(named(100), keys + left + "\r").result, 94u);
}

TEST(Select, StartsWhereTheCursorIsAskedToStart) {
    Select s = named(100);
    s.cursor = 42;
    const Drive run = drive(s, "\r");
    EXPECT_EQ(*run.result, 42u);
    // Cursor 42 with size 5 gives start 43 - 5 = 38, so the first frame already ends at the
    // cursor.
    EXPECT_EQ(visible(frames(run.out).front()),
              (std::vector<std::string>{"item-38", "item-39", "item-40", "item-41", ">item-42"}));
    s.cursor = 1000;
    // A start past the end is clamped to the last index, 99.
    EXPECT_EQ(*drive(s, "\r").result, 99u);
}

TEST(Select, AbortsCleanlyOnCtrlCCtrlDAndEndOfInput) {
    struct Case {
        std::string keys;
        const base::Error& expected;
    };
    const std::vector<Case> cases = {
        {"\x03", ErrInterrupt()},
        {"\x1b[B\x03", ErrInterrupt()},
        {"\x1b[\x03", ErrInterrupt()},
        {"\x04", ErrEOF()},
        {"", ErrEOF()},
        {"\x1b[B\x1b[B", ErrEOF()},
        {"\x1b", ErrEOF()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(base::quote(c.keys));
        // Three items make five drawn lines, hence the erase(5) checked below.
        const Drive run = drive(named(3), c.keys);
        ASSERT_FALSE(run.result.has_value());
        EXPECT_TRUE(run.result.error().is(c.expected));
        EXPECT_EQ(run.result.error().message(), c.expected.message());
        // The frame is taken away and the cursor shown; nothing is left.
        EXPECT_EQ(run.out.substr(run.out.size() - erase(5).size() - kShow.size()), erase(5) + kShow);
        // No check mark appears, so nothing is left on screen after an abort.
        EXPECT_EQ(run.out.find("\u2714"), std::string::npos);
    }
    EXPECT_EQ(ErrInterrupt().message(), "^C");
    EXPECT_EQ(ErrEOF().message(), "^D");
}

TEST(Select, EndsAtTheEnterKeyAndLeavesLaterKeysUnread) {
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    // Bytes are read one at a time, so whatever follows the first Enter stays in the pipe for the
    // next run.
    const std::string keys = "\x1b[B\r\x1b[B\x1b[B\r";
    ASSERT_EQ(::write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    ::close(in[1]);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(*runSelect(named(4), {in[0], out, 0}), 1u);
    EXPECT_EQ(*runSelect(named(4), {in[0], out, 0}), 2u);
    // The second run used the rest of the bytes; the third finds the pipe at its end.
    EXPECT_TRUE(runSelect(named(4), {in[0], out, 0}).error().is(ErrEOF()));
    ::close(in[0]);
    ::close(out);
}

TEST(Select, DoesNotWaitOnInputThatIsNoTerminal) {
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // /dev/null is no terminal and reads as end of file at once, so the run ends with ErrEOF
    // instead of waiting.
    const auto result = runSelect(named(3), {in, out, 0});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(ErrEOF()));
    // A negative input descriptor fails with ErrEOF before anything is drawn.
    EXPECT_TRUE(runSelect(named(3), {-1, out, 0}).error().is(ErrEOF()));
    // An empty list fails before input is looked at.
    EXPECT_FALSE(runSelect(named(0), {in, out, 0}).has_value());
    ::close(in);
    ::close(out);
}

// Everything the selector writes that is not one of its own sequences.
std::string withoutOwnSequences(std::string out) {
    // Also removes the CR-clear pair, so any CR left over must come from item text.
    for (const std::string seq :
         {"\x1b[?25l", "\x1b[?25h", "\x1b[0m", "\x1b[1m", "\x1b[2m", "\x1b[4m", "\x1b[32m", "\x1b[34m", "\r\x1b[J"}) {
        for (std::size_t p; (p = out.find(seq)) != std::string::npos;) out.erase(p, seq.size());
    }
    // Removes the cursor-up sequences "ESC [ digits A" one by one, stopping at the first "ESC ["
    // that is not one of them.
    for (std::size_t p; (p = out.find("\x1b[")) != std::string::npos && p + 3 < out.size() && out[p + 2] >= '0' &&
                        out[p + 2] <= '9' && out[out.find_first_not_of("0123456789", p + 2)] == 'A';) {
        out.erase(p, out.find_first_not_of("0123456789", p + 2) + 1 - p);
    }
    return out;
}

TEST(Select, ShowsHostileNamesInert) {
    Select s;
    // The label and items contain control bytes, escape sequences, a newline, an encoded 0x9b
    // byte, invalid UTF-8 and DEL, to check that none of them reaches the terminal as it stands.
    s.label = "Choose\x1b[2J";
    s.items = {"evil\x1b]0;pwned\x07\x1b[2J",
               "multi\nline\r\tname",
               "c1\xc2\x9b"
               "31m",
               "bidi\u202eexe.txt",
               "bad\xff\xfe utf8",
               "\x7f"
               "del"};
    // Details echo the item's name a second time, so the name text is tested in a details line
    // too.
    s.templates.details = [&s](std::size_t i) { return std::vector<Line>{{{"Name: ", kFaint}, {s.items[i]}}}; };
    std::string keys;
    for (std::size_t i = 0; i < s.items.size(); ++i) keys += "\x1b[B";
    const Drive run = drive(s, keys + "\r");
    ASSERT_TRUE(run.result.has_value());
    const std::string rest = withoutOwnSequences(run.out);
    EXPECT_EQ(rest.find('\x1b'), std::string::npos) << base::quote(rest);
    EXPECT_EQ(rest.find('\x07'), std::string::npos);
    EXPECT_EQ(rest.find('\r'), std::string::npos);
    EXPECT_EQ(rest.find("\xc2\x9b"), std::string::npos);
    // The expected strings show control characters written out as backslash escapes, while the
    // printable text around them stays.
    EXPECT_NE(rest.find("Choose\\x1b[2J: "), std::string::npos);
    EXPECT_NE(rest.find("evil\\x1b]0;pwned\\a\\x1b[2J"), std::string::npos);
    EXPECT_NE(rest.find("multi\\nline\\r\\tname"), std::string::npos);
    EXPECT_NE(rest.find("\\x7fdel"), std::string::npos);
    // Every frame has the same number of lines as it erases later.
    const auto drawn = frames(run.out);
    // 8 lines: label, 5 visible items of 6, one details line and help. A newline inside a name
    // would add a line and leave a different number on screen than the next erase removes.
    for (const std::string& f : drawn) EXPECT_EQ(std::count(f.begin(), f.end(), '\n'), 8) << base::quote(f);
    std::size_t erased = 0;
    // Counts every erase(8); each frame is erased exactly once, by the next frame or by the
    // clean-up.
    for (std::size_t p = 0; (p = run.out.find(erase(8), p)) != std::string::npos; p += 4) ++erased;
    EXPECT_EQ(erased, drawn.size());
}

TEST(Select, CutsLongLinesToTheTerminalWidth) {
    Select s;
    s.label = "L";
    s.items = {std::string(300, 'x'), "\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c\u8a9e\u65e5\u672c", "short"};
    // A width of 12 leaves 11 columns per line.
    const Drive run = drive(s, "\x1b[B\r", 12);
    ASSERT_TRUE(run.result.has_value());
    const std::string first = frames(run.out).front();
    // 11 columns: the pointer, a space, eight x and the ellipsis.
    EXPECT_NE(first.find("\x1b[4mxxxxxxxx\x1b[0m\u2026\n"), std::string::npos) << base::quote(first);
    // Wide characters count two columns: two spaces and four of them, then the ellipsis.
    EXPECT_NE(first.find("\n  \u65e5\u672c\u8a9e\u65e5\u2026\n"), std::string::npos) << base::quote(first);
    EXPECT_NE(first.find("\n  short\n"), std::string::npos);
    for (const std::string& f : frames(run.out)) {
        std::size_t pos = 0;
        for (std::size_t end; (end = f.find('\n', pos)) != std::string::npos; pos = end + 1) {
            // Checked on every frame after stripping styling, so only visible text is measured.
            EXPECT_LE(displayWidth(withoutOwnSequences(f.substr(pos, end - pos))), 11u) << base::quote(f);
        }
    }
}

TEST(Select, UsesTheTemplatesAndTheDetailsOfTheItemUnderTheCursor) {
    Select s;
    s.label = "Org";
    s.items = {"one", "two", "three"};
    // Templates get indices, not text, and draw through captured s; the default pointer look is
    // then not used.
    s.templates.active = [&s](std::size_t i) { return Line{{"> " + s.items[i]}}; };
    s.templates.inactive = [&s](std::size_t i) { return Line{{s.items[i]}}; };
    s.templates.selected = [&s](std::size_t i) { return s.items[i] + " (#" + std::to_string(i) + ")"; };
    // The empty first Line draws as a blank line under the items.
    s.templates.details = [&s](std::size_t i) {
        return std::vector<Line>{{}, {{"--- detail ---"}}, {{"Name:", kFaint}, {"   " + s.items[i]}}};
    };
    const Drive run = drive(s, "\x1b[B\r");
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(*run.result, 1u);
    const auto drawn = frames(run.out);
    // One frame at start and one after Down; Enter draws no frame.
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0],
              "\x1b[34m?\x1b[0m Org: \n> one\ntwo\nthree\n\n--- detail ---\n\x1b[2mName:\x1b[0m   one\n" + kHelpLine);
    EXPECT_EQ(drawn[1].substr(0, drawn[1].find("\x1b[2mName")),
              "\x1b[34m?\x1b[0m Org: \none\n> two\nthree\n\n--- detail ---\n");
    EXPECT_NE(drawn[1].find("Name:\x1b[0m   two\n"), std::string::npos);
    // erase(8): label, three items, three details lines and help. The selected template's text
    // follows the check mark.
    const std::string tail = erase(8) + "\x1b[32m\u2714\x1b[0m \x1b[2mtwo (#1)\x1b[0m\n" + kShow;
    EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
}

TEST(ListWindow, KeepsTheCursorInsideTheWindow) {
    // Covers counts below, equal to and above the window size of 5, and checks the invariants
    // after every single key.
    for (std::size_t count : {1u, 2u, 5u, 6u, 7u, 11u, 100u}) {
        ListWindow w(count, 5, 0);
        const Key keys[] = {Key::Down,  Key::Right, Key::Right, Key::Up,   Key::Left, Key::Down, Key::Right,
                            Key::Right, Key::Right, Key::Left,  Key::Left, Key::Up,   Key::Up,   Key::Left};
        for (int round = 0; round < 20; ++round) {
            for (Key k : keys) {
                w.move(k);
                ASSERT_LT(w.cursor, count);
                ASSERT_GE(w.cursor, w.start);
                ASSERT_LT(w.cursor, w.end());
                // The window is always full when there are enough items, and otherwise shows them
                // all.
                ASSERT_EQ(w.end() - w.start, std::min<std::size_t>(count, 5));
            }
        }
    }
    // A cursor of 3 with no items is clamped to 0, and no key changes anything.
    ListWindow empty(0, 5, 3);
    EXPECT_FALSE(empty.move(Key::Down));
}

}  // namespace
}  // namespace cli
