/*
 * Tests for the text helpers and the JSON writer. Most tests run a table of input and expected
 * output through one function and print the expected text when a row fails. The cases cover
 * quoting in the %q style, short durations, JSON string escaping, the writer's key order and
 * streaming, Unicode and ASCII case handling, and making control characters inert.
 */
#include "base/text.hpp"

#include <sstream>

#include <gtest/gtest.h>

#include "base/json_writer.hpp"

namespace base {
namespace {

TEST(Quote, EscapesLikePercentQ) {
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"~other/x.json", R"("~other/x.json")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
        {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\xC3\xA9 \xE2\x9C\x93\""},
        {"bad\xFFutf8\xC3", R"("bad\xffutf8\xc3")"},
        {"\xC2\x85 \xE2\x80\xA8 \xEF\xBB\xBF", R"("\u0085 \u2028 \ufeff")"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(quote(in), want) << want;
}

// The 2us row expects the micro sign as UTF-8. Once a duration reaches minutes, zero parts still
// print, as in "2h0m0s" and "5m0.1s".
TEST(FormatDuration, ShortForms) {
    using namespace std::chrono;
    const std::pair<nanoseconds, std::string> cases[] = {
        {0s, "0s"},
        {90s, "1m30s"},
        {1500ms, "1.5s"},
        {250ms, "250ms"},
        {2us, "2\xC2\xB5s"},
        {7ns, "7ns"},
        {2h, "2h0m0s"},
        {5min + 100ms, "5m0.1s"},
        {-30s, "-30s"},
        {10s, "10s"},
    };
    for (const auto& [d, want] : cases) EXPECT_EQ(formatDuration(d), want);
}

TEST(JsonString, EscapesForSafeEmbedding) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"("plain")"},
        {"<a&b>", R"("\u003ca\u0026b\u003e")"},
        {"q\"\\", R"("q\"\\")"},
        {"\n\r\t\b\f\x01", R"("\n\r\t\u0008\u000c\u0001")"},
        {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
        {"x\xFFy\xC3", "\"x\xEF\xBF\xBDy\xEF\xBF\xBD\""},
        // Plain runs on both sides of each escape.
        {"key=\"v\" a<b \xC3\xA9t\xC3\xA9\x7f!", R"("key=\"v\" a\u003cb )" "\xC3\xA9t\xC3\xA9\x7f!\""},
        {"", R"("")"},
    };
    for (const auto& [in, want] : cases) {
        std::string out;
        appendJsonString(out, in);
        EXPECT_EQ(out, want);
    }
}

TEST(JsonWriter, CompactWithKeyOrderKept) {
    JsonWriter w;
    w.beginObject().key("z").integer(-1).key("a").beginArray().endArray().key("m").beginArray();
    w.string("x").null().boolean(true).beginObject().endObject().endArray();
    w.key("n").value(nlohmann::ordered_json::parse(R"({"b":1,"a":[2.5,"<"]})")).endObject();
    EXPECT_EQ(w.str(), R"({"z":-1,"a":[],"m":["x",null,true,{}],"n":{"b":1,"a":[2.5,"\u003c"]}})");
}

TEST(JsonWriter, StreamsLargeDocumentsInPiecesWithTheSameBytes) {
    auto write = [](JsonWriter& w) {
        w.beginArray();
        // Each element has the form {"name":"SECRET_1234"}, about 23 bytes with its comma, so 5000
        // of them make roughly 115 KB.
        for (int i = 0; i < 5000; ++i) w.beginObject().key("name").string("SECRET_" + std::to_string(i)).endObject();
    };
    JsonWriter whole;
    write(whole);
    whole.endArray();

    std::ostringstream sink;
    JsonWriter streamed(sink);
    write(streamed);
    // Most of the document has gone out before it is finished.
    EXPECT_GE(sink.str().size(), 64u * 1024);
    // For a writer built on a sink, str() is what is still buffered and has not yet reached the
    // sink.
    EXPECT_LT(streamed.str().size(), 70u * 1024);
    streamed.endArray();
    // Flushed bytes followed by the buffered rest must equal the unstreamed document exactly.
    EXPECT_EQ(sink.str() + streamed.str(), whole.str());
}

// The digit, the space and the underscore are unchanged. The stray \xFF and the truncated \xC3 are
// also passed through as they are.
TEST(UnicodeCase, LettersMappedCodePointByCodePoint) {
    // "éclair äß" and "ÉCLAIR_Ä"; ß has no one-letter upper case and stays.
    EXPECT_EQ(unicodeUpper("api_key \xC3\xA9" "clair \xC3\xA4\xC3\x9F 1"), "API_KEY \xC3\x89" "CLAIR \xC3\x84\xC3\x9F 1");
    EXPECT_EQ(unicodeLower("\xC3\x89" "CLAIR_\xC3\x84 X"), "\xC3\xA9" "clair_\xC3\xA4 x");
    EXPECT_EQ(unicodeLower("bad\xFF\xC3"), "bad\xFF\xC3");
}

// A trailing space changes the length, so that pair is unequal. "[" and "{", and "@" and "`",
// differ by 0x20 as case pairs do, but they are not letters and must not match.
TEST(EqualFold, AsciiLettersOnly) {
    struct Case {
        std::string_view a, b;
        bool want;
    };
    const Case cases[] = {
        {"Content-Length", "content-length", true},
        {"PROJECT_ID", "project_id", true},
        {"", "", true},
        {"gzip", "gzip ", false},
        {"a", "b", false},
        {"[", "{", false},  // bytes 32 apart that are not letters
        {"@", "`", false},
        {"\xC3\x89", "\xC3\xA9", false},  // no Unicode folding
    };
    for (const auto& c : cases) EXPECT_EQ(equalFold(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(Inert, ControlCharactersShownAsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, caf\xC3\xA9", "plain text, caf\xC3\xA9"},
        {"two\nlines", "two\nlines"},
        {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
        {"tab\there\rdel\x7f", "tab\\x09here\\x0ddel\\x7f"},
        {"csi\xC2\x9b" "31m", "csi\\u009b31m"},
        {"bad\xFF", "bad\xFF"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(inert(in), want) << in;
}

}  // namespace
}  // namespace base
