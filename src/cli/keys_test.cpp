/*
 * Checks KeyDecoder against a table of byte strings and the keys they must yield. The table covers
 * both cursor modes, modifier and tilde sequences, control bytes inside sequences, unknown
 * sequences and bounded parameters. A second test checks that state carries across separate feed
 * calls and returns to Ground once a sequence ends.
 */
#include "cli/keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cli {
namespace {

// Feeds every byte to one decoder and drops None results. A swallowed sequence and a still-pending
// escape therefore both show up as no keys.
std::vector<Key> decode(const std::string& bytes) {
    KeyDecoder decoder;
    std::vector<Key> keys;
    for (unsigned char c : bytes) {
        const Key k = decoder.feed(c);
        if (k != Key::None) keys.push_back(k);
    }
    return keys;
}

TEST(KeyDecoder, DecodesArrowsInBothCursorModesAndTheControlKeys) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Key> keys;
    };
    const std::vector<Case> cases = {
        {"normal mode arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {Key::Up, Key::Down, Key::Right, Key::Left}},
        {"application mode arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {Key::Up, Key::Down, Key::Right, Key::Left}},
        {"arrows with modifiers", "\x1b[1;5B\x1b[1;2A", {Key::Down, Key::Up}},
        {"page keys move by a window", "\x1b[5~\x1b[6~", {Key::Left, Key::Right}},
        {"other tilde keys are nothing", "\x1b[3~\x1b[15~\x1b[2~", {}},
        {"carriage return and line feed", "\r\n", {Key::Enter, Key::Enter}},
        {"control keys", "\x03\x04\x1a", {Key::Interrupt, Key::EndOfInput, Key::Suspend}},
        {"letters and digits are nothing", "jkqA1 ", {}},
        {"unknown sequences are swallowed whole", "\x1b[Z\x1b[200~\x1bOP", {}},
        {"Ctrl-C inside a sequence still counts", "\x1b[\x03", {Key::Interrupt}},
        {"Ctrl-C after a lone escape", "\x1b\x03", {Key::Interrupt}},
        {"Enter inside an SS3 sequence", "\x1bO\r", {Key::Enter}},
        {"escape then a plain key", "\x1bx\x1b[B", {Key::Down}},
        {"double escape before an arrow", "\x1b\x1b[A", {Key::Up}},
        {"long parameters stay bounded", "\x1b[" + std::string(1000, '9') + "B", {Key::Down}},
        {"a pending escape yields nothing yet", "\x1b", {}},
    };
    // Each case gets a fresh decoder, so a case left mid-sequence cannot affect the next one.
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoder, KeepsStateAcrossFeeds) {
    KeyDecoder decoder;
    EXPECT_EQ(decoder.feed(0x1b), Key::None);
    EXPECT_EQ(decoder.feed('['), Key::None);
    // Down is assembled over three feeds; only the final byte returns a key.
    EXPECT_EQ(decoder.feed('B'), Key::Down);
    // Back on the ground: a B alone is not an arrow.
    EXPECT_EQ(decoder.feed('B'), Key::None);
}

}  // namespace
}  // namespace cli
