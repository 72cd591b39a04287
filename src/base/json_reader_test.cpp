/*
 * Tests the reader against nlohmann as the judge. Fixed and randomly damaged documents must get
 * the same accept or refuse verdict, strings must decode to the same text, and numbers must get
 * the same kind and dump. Further tests cover walking containers, the depth cap, the messages of
 * findJsonSyntaxError and syntaxErrorOf, and what the tolerant reader takes.
 */
#include "base/json_reader.hpp"

#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace base {
namespace {

// A text counts as accepted only when one whole value is skipped and finish() then finds nothing
// but white space; "{} {}" passes skipValue but fails at finish.
bool readerAccepts(std::string_view text) {
    JsonReader r(text);
    return r.skipValue() && r.finish();
}

// The length comes from begin and end, not a terminating NUL, so nlohmann sees the NUL bytes
// embedded in the cases below.
bool nlohmannAccepts(std::string_view text) { return nlohmann::json::accept(text.begin(), text.end()); }

// The reader must take exactly the documents nlohmann takes: the record
// decoder relies on it to report nlohmann's messages for whatever it refuses.
TEST(JsonReader, AcceptsExactlyWhatNlohmannAccepts) {
    // The std::string(ptr, n) forms keep their embedded NUL bytes, which a plain literal would cut
    // off at the first one.
    const std::vector<std::string> docs = {
        // valid
        "{}", "[]", "0", "-0", "1.5e3", "-1E-2", "1e-999", "123456789012345678901234567890", "true", "null",
        R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0000\u00e9\u20AC\ud83d\ude00")", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
        " \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } } \n", "\xEF\xBB\xBF{}", "\"\x7f\"", R"({"a":1,"a":2})",
        // invalid
        "", " ", "{", "}", "[1,]", "[,1]", "{,}", R"({"a":1,})", R"({"a" 1})", R"({a:1})", "01", "-", "1.", ".5", "+1",
        "1e", "1e+", "0x10", "1e999", "-1e999", "tru", "nul", "True", "NaN", "[1 2]", "{} {}", "\"abc", "\"\\x\"",
        "\"\\u12\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\x01\"", "\"\xff\"", "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe0\x80\xaf\"", "\"\xc3\"", "\xEF\xBB{}", "{}\xEF\xBB\xBF",
        "/* c */ {}", "[1,2]]", "\"\\", "[\"a\",", std::string("[1]\0", 4), "\xc3\xa9",
        // nlohmann ends the text at a NUL byte outside strings
        std::string("[1]\0garbage", 11), std::string("12\0", 3), std::string("\0", 1), std::string("[1,\0]", 5),
        std::string("\"a\0\"", 4),
    };
    for (const auto& d : docs) EXPECT_EQ(readerAccepts(d), nlohmannAccepts(d)) << "document: " << d;
}

// Random damage to honest documents: each variant must get the same verdict.
TEST(JsonReader, AgreesWithNlohmannOnDamagedDocuments) {
    const std::vector<std::string> seeds = {
        R"({"secrets":[{"name":"A_1","created_at":"2023-04-05T06:07:08.120Z","version":{"version":"12","value":"x\"y\u00e9"}},null,true,-1.25e-3]})",
        R"([[[{"k":[1,2,{"z":false}]}]],"\ud83d\ude00",0,-0.0,1E+2])",
    };
    // Structural characters, digits, literal letters, escape characters and a few control and high
    // bytes, so that edits can break the grammar, the literals and the UTF-8 alike.
    const std::string alphabet = "{}[]\":,\\ 0123456789.eE+-tfnulrsa\x01\x7f\xc3\xa9\xed\xa0\x80\xf0\x9f";
    // A fixed seed makes every damaged variant, and so any disagreement, repeat from run to run.
    std::mt19937 rng(20240531);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string d = seeds[i % seeds.size()];
        // rng() % 3 gives 0 to 2, so each variant gets one to three edits.
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits && !d.empty(); ++e) {
            // The !d.empty() test above keeps this modulo from dividing by zero once erasures have
            // emptied the text.
            const std::size_t at = rng() % d.size();
            switch (rng() % 3) {
                case 0: d.erase(at, 1); break;
                case 1: d.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                default: d[at] = alphabet[rng() % alphabet.size()]; break;
            }
        }
        const bool theirs = nlohmannAccepts(d);
        // ASSERT stops at the first disagreement instead of reporting thousands.
        ASSERT_EQ(readerAccepts(d), theirs) << "document: " << d;
        (theirs ? accepted : refused)++;
    }
    // Both verdicts must have been exercised for the comparison to mean anything.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

TEST(JsonReader, StringsDecodeAsNlohmannDecodesThem) {
    // The long case makes the decoder cross a long run of plain bytes before it meets an escape.
    const std::vector<std::string> docs = {
        R"("plain")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0041\u00e9\u20ac\ud83d\ude00\u0000x")",
        "\"\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\"", R"("long run of plain text, longer than sixteen bytes, with an \n escape at the end")",
        R"("\\\\\\")",
    };
    for (const auto& d : docs) {
        JsonReader r(d);
        std::string out;
        ASSERT_TRUE(r.readString(out)) << d;
        // nlohmann's own decoding is the expected value, so no result is written out by hand.
        EXPECT_EQ(out, nlohmann::json::parse(d).get<std::string>()) << d;
    }
}

TEST(JsonReader, NumbersTakeTheKindNlohmannGivesThem) {
    struct Case {
        const char* text;
        JsonNumber::Kind kind;
        const char* canonical;
    };
    // "0" is Unsigned because it is not negative, while "-0" is Integer yet prints as 0. One past
    // the int64 minimum, or past the uint64 maximum, falls to Float.
    const Case cases[] = {
        {"0", JsonNumber::Kind::Unsigned, "0"},
        {"-0", JsonNumber::Kind::Integer, "0"},
        {"-9223372036854775808", JsonNumber::Kind::Integer, "-9223372036854775808"},
        {"-9223372036854775809", JsonNumber::Kind::Float, "-9.223372036854776e+18"},
        {"18446744073709551615", JsonNumber::Kind::Unsigned, "18446744073709551615"},
        {"18446744073709551616", JsonNumber::Kind::Float, "1.8446744073709552e+19"},
        {"1.5", JsonNumber::Kind::Float, "1.5"},
        {"1e2", JsonNumber::Kind::Float, "100.0"},
    };
    for (const auto& c : cases) {
        JsonReader r(c.text);
        JsonNumber n;
        ASSERT_TRUE(r.readNumber(n)) << c.text;
        EXPECT_EQ(n.value().kind, c.kind) << c.text;
        EXPECT_EQ(n.canonical(), c.canonical) << c.text;
        // The canonical text is checked against nlohmann's dump as well, so the table itself is
        // held to the same judge.
        EXPECT_EQ(n.canonical(), nlohmann::json::parse(c.text).dump()) << c.text;
    }
}

TEST(JsonReader, WalksContainersAndRefusesDepthPastItsLimit) {
    JsonReader r(R"( {"a": [1, {"b": null}], "c": "d"} )");
    ASSERT_EQ(r.peek(), JsonToken::Object);
    ASSERT_TRUE(r.enterObject());
    std::string_view key;
    std::vector<std::string> keys;
    // nextKey returns false both after '}' and after a failure; ok() below tells the two apart.
    while (r.nextKey(key)) {
        keys.emplace_back(key);
        ASSERT_TRUE(r.skipValue());
    }
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.finish());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));

    // 512 levels is exactly DefaultMaxDepth and passes, while a 513th opening bracket is refused.
    const std::string at = std::string(512, '[') + std::string(512, ']');
    const std::string past = std::string(513, '[') + std::string(513, ']');
    EXPECT_TRUE(readerAccepts(at));
    EXPECT_FALSE(readerAccepts(past));
    EXPECT_FALSE(findJsonSyntaxError(at).has_value());
    const auto deep = findJsonSyntaxError(past);
    ASSERT_TRUE(deep.has_value());
    EXPECT_EQ(deep->message, "json: nesting deeper than 512 levels");
    // The 513th '[' sits at offset 512; nlohmann counts one past it, giving 513.
    EXPECT_EQ(deep->position, 513u);
    // Without a cap the reader skips any depth, and nothing recurses.
    const std::string deeper = R"({"x":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"y":1})";
    // A maxDepth of 0 means no cap at all.
    EXPECT_FALSE(findJsonSyntaxError(deeper, 0).has_value());
    // With the cap at its largest, 100000 levels must be skipped without recursion. The next key
    // coming back as "y" shows that skipValue stopped exactly after the array.
    JsonReader r2(deeper, std::numeric_limits<int>::max());
    ASSERT_TRUE(r2.enterObject());
    ASSERT_TRUE(r2.nextKey(key));
    EXPECT_TRUE(r2.skipValue());
    ASSERT_TRUE(r2.nextKey(key));
    EXPECT_EQ(key, "y");
}

TEST(JsonReader, DescribesFaultsInNlohmannsWords) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"<html>", "json: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'"},
        {R"({"name":"n)",
         "json: parse error at line 1, column 11: syntax error while parsing value - invalid string: missing closing quote; last read: '\"n'"},
        {"1e999", "json: number overflow parsing '1e999'"},
    };
    for (const auto& c : cases) {
        auto err = findJsonSyntaxError(c.text);
        ASSERT_TRUE(err.has_value()) << c.text;
        EXPECT_EQ(err->message, c.message);
    }
    EXPECT_FALSE(findJsonSyntaxError(R"({"ok":[1,2.5,"x"]})").has_value());
    // Where it stopped and what it was reading, for callers with words of their own.
    const auto x = findJsonSyntaxError("{x}");
    ASSERT_TRUE(x.has_value());
    // In "{x}" the 'x' is at offset 1, and nlohmann's count of one past it gives 2.
    EXPECT_EQ(x->position, 2u);
    EXPECT_EQ(x->lastToken.back(), 'x');
    const auto cut = findJsonSyntaxError(R"({"a":)");
    ASSERT_TRUE(cut.has_value());
    // The text is 5 bytes long and ends too early, so the count runs past its end.
    EXPECT_GT(cut->position, 5u);
}

// Files people edit get the grammar's full range: a number beyond a double
// where nobody reads it, and a lone surrogate escape as U+FFFD.
TEST(JsonReader, TolerantReaderTakesWhatTheGrammarAllows) {
    struct Case {
        std::string text;
        bool tolerated;
        std::string decoded;  // of the first string, when the text is one
        // By default the strict reader is expected to refuse the case; only cases marked true must
        // pass both readers.
        bool strictToo = false;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A run of 400 nines is beyond a double's range but is never read as a number, so only the
    // tolerant reader skips it.
    const Case cases[] = {
        {"1e999", true, ""},
        {"[-1e999,1E+400]", true, ""},
        {std::string(400, '9'), true, ""},
        {R"("\ud800")", true, fffd},
        {R"("\udc00")", true, fffd},
        {R"("a\ud800\u0041")", true, "a" + fffd + "A"},
        {R"("\ud800\ud800\udc00")", true, fffd + "\xF0\x90\x80\x80"},
        {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80", true},
        {std::string("[1]\0junk", 8), true, "", true},
        // Still malformed.
        {"1e", false, ""},
        {R"("\ud800\u12")", false, ""},
        {R"("\ud80")", false, ""},
        {"\"\xed\xa0\x80\"", false, ""},
    };
    for (const auto& c : cases) {
        JsonReader strict(c.text);
        EXPECT_EQ(strict.skipValue() && strict.finish(), c.strictToo) << c.text;
        JsonReader r(c.text, JsonReader::DefaultMaxDepth, true);
        EXPECT_EQ(r.skipValue() && r.finish(), c.tolerated) << c.text;
        // Decoding uses a fresh reader because the first one has already consumed the text.
        if (c.tolerated && c.text.front() == '"') {
            JsonReader d(c.text, JsonReader::DefaultMaxDepth, true);
            std::string out;
            ASSERT_TRUE(d.readString(out)) << c.text;
            EXPECT_EQ(out, c.decoded) << c.text;
        }
    }
    // A number that is read, not skipped, must still fit.
    JsonReader n("1e999", JsonReader::DefaultMaxDepth, true);
    JsonNumber num;
    EXPECT_FALSE(n.readNumber(num));
}

// The reader's own account of a fault names the byte that makes the text
// malformed, counted from one.
TEST(JsonReader, SyntaxErrorNamesTheOffendingByte) {
    struct Case {
        std::string text;
        std::size_t position;
        std::string lastToken;
        std::string message;
    };
    const Case cases[] = {
        {"{x}", 2, "x", "json: invalid character 'x' at offset 2"},
        {"{\"a\":\"\\u00e9\x01\"}", 13, "\x01", "json: invalid character '\\x01' at offset 13"},
        {R"({"a":trux})", 9, "x", "json: invalid character 'x' at offset 9"},
        {R"({"a":"\q"})", 8, "q", "json: invalid character 'q' at offset 8"},
        {R"({"a":"\u00g0"})", 11, "g", "json: invalid character 'g' at offset 11"},
        {"{\"a\":\"\xc3(\"}", 8, "(", "json: invalid character '(' at offset 8"},
        {"{\"a\":\"\xff\"}", 7, "\xff", "json: invalid character '\\xff' at offset 7"},
        {R"({"a":1.x})", 8, "x", "json: invalid character 'x' at offset 8"},
        {R"({"a":1} {})", 9, "{", "json: invalid character '{' at offset 9"},
        {R"({"a":[1,2)", 10, "", "json: unexpected end of JSON input"},
        {"", 1, "", "json: unexpected end of JSON input"},
        {"[[[1]]]", 3, "[", "json: nesting deeper than 2 levels"},
    };
    for (const auto& c : cases) {
        // Only the nesting case gets a cap of 2, so "[[[1]]]" fails at its third '['. Every reader
        // here is tolerant, and faults are described from its own position.
        JsonReader r(c.text, c.message.find("nesting") != std::string::npos ? 2 : JsonReader::DefaultMaxDepth, true);
        // The fault may surface in skipValue or in finish; either counts.
        ASSERT_FALSE(r.skipValue() && r.finish()) << c.text;
        // Positions are the offending offset plus one. The third '[' at offset 2 gives 3, and in
        // "{\"a\":\"\xc3(\"}" the bad continuation byte '(' at offset 7 gives 8 and is the byte
        // named, not the lead byte before it.
        const JsonSyntaxError err = syntaxErrorOf(r);
        EXPECT_EQ(err.position, c.position) << c.text;
        EXPECT_EQ(err.lastToken, c.lastToken) << c.text;
        EXPECT_EQ(err.message, c.message) << c.text;
    }
}

}  // namespace
}  // namespace base
