/*
 * Unit tests for the emulator's shared helpers. Each test feeds fixed inputs straight to one group
 * of free functions, or to Router, and compares the results, without starting a server. The groups
 * are base64 and hex encoding, UTC timestamp formatting and parsing, form and URL decoding, path
 * splitting, route matching by method and segment count, host:port parsing and the loopback-only
 * redirect check. Accepted and refused inputs sit side by side, so a change to a parser shows up
 * on both sides.
 */
#include "common.hpp"
#include "emulator.hpp"
#include "http.hpp"
#include "identity.hpp"

#include <gtest/gtest.h>

namespace kor_emulator {
namespace {

// Each byte is appended after its round of checks, so lengths 0 through 39 are tested, starting
// with the empty string. That covers every remainder modulo 3 and so every padding case. i * 37 +
// 200 passes 255 from the start, so most bytes have the high bit set; for example, i = 0 gives
// 200.
TEST(EmuEncoding, Base64urlRoundTripsEveryLength) {
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        std::string encoded = base64url(bytes);
        // The URL-safe form must never use the standard alphabet's two symbols or padding.
        EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
        auto decoded = base64urlDecode(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(*decoded, bytes);
        bytes.push_back(static_cast<char>(i * 37 + 200));
    }
}

TEST(EmuEncoding, KnownVectorsAndRejects) {
    // RFC 7636 appendix B: the S256 challenge of its example verifier.
    EXPECT_EQ(base64url(sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(base64Decode("dXNlcjpwYXNz"), std::optional<std::string>("user:pass"));
    EXPECT_EQ(base64Decode("dXNlcjpwYXNzMQ=="), std::optional<std::string>("user:pass1"));
    // '+' belongs only to the standard alphabet, and one lone character cannot make up a whole
    // byte, so the url decoder refuses both.
    EXPECT_FALSE(base64urlDecode("ab+c").has_value());
    EXPECT_FALSE(base64urlDecode("a").has_value());
    EXPECT_FALSE(base64Decode("$$$$").has_value());
    EXPECT_EQ(unhex(hex("\x01\xfe")), std::optional<std::string>("\x01\xfe"));
    EXPECT_FALSE(unhex("zz").has_value());
}

TEST(EmuTime, FormatsWithMillisecondsInUtc) {
    struct Case {
        int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1680674828120, "2023-04-05T06:07:08.120Z"},
        {1672531200000, "2023-01-01T00:00:00.000Z"},
        {1672531200007, "2023-01-01T00:00:00.007Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatTime(c.ms), c.text);
        // Parsing each formatted text must give back the same millisecond count, so the two
        // functions stay inverse.
        EXPECT_EQ(parseTime(c.text), std::optional<int64_t>(c.ms)) << c.text;
    }
}

TEST(EmuTime, ParseRejectsOtherForms) {
    for (const char* bad : {"", "2023-04-05", "2023-04-05T06:07:08", "2023-04-05T06:07:08.Z",
                            "2023-04-05T06:07:08+02:00", "2023-13-05T06:07:08Z", "2023-04-05T06:07:08Zjunk"})
        EXPECT_FALSE(parseTime(bad).has_value()) << bad;
    // The fraction is optional, and one digit counts as tenths: ".1" gives 100 ms more than the
    // whole second.
    EXPECT_EQ(parseTime("2023-04-05T06:07:08Z"), std::optional<int64_t>(1680674828000));
    EXPECT_EQ(parseTime("2023-04-05T06:07:08.1Z"), std::optional<int64_t>(1680674828100));
}

TEST(EmuForm, DecodesPairsAndKeepsRepeats) {
    // Repeated keys are kept, and '+' and %20 both become spaces. A key without '=' gets an empty
    // value, and an escape that is not hex (%zz) stays as written.
    auto form = parseForm("a=1&b=x%20y+z&a=2&&flag&c=%2F%zz");
    EXPECT_EQ(form.count("a"), 2u);
    EXPECT_EQ(form.find("b")->second, "x y z");
    EXPECT_EQ(form.find("flag")->second, "");
    EXPECT_EQ(form.find("c")->second, "/%zz");
    EXPECT_EQ(urlEncode("a b/c~"), "a%20b%2Fc~");
    // With false as the second argument, '+' stays a plus while %41 is still decoded.
    EXPECT_EQ(urlDecode("a+b%41", false), "a+bA");
}

TEST(EmuPaths, SplitDecodesEachSegmentOnItsOwn) {
    // %2F is decoded only after the split, so it stays inside its segment, and the query after '?'
    // is dropped. Empty segments from '//' or from a trailing '/' are kept.
    EXPECT_EQ(splitPath("/a/b%2Fc/d%20e?x=/y"), (std::vector<std::string>{"a", "b/c", "d e"}));
    EXPECT_EQ(splitPath("/organizations//projects/"), (std::vector<std::string>{"organizations", "", "projects", ""}));
}

TEST(EmuRouter, MatchesMethodAndCapturesSegments) {
    Router router;
    int hit = 0;
    router.add("GET", "/x/{}/y", [&](Call&) { hit = 1; });
    router.add("POST", "/x/{}/y", [&](Call&) { hit = 2; });
    const Router::Handler* handler = nullptr;
    std::vector<std::string> params;
    EXPECT_EQ(router.find("GET", splitPath("/x/a%2Fb/y"), handler, params), Router::Match::Found);
    EXPECT_EQ(params, std::vector<std::string>{"a/b"});
    // HEAD finds the GET route. A known path with another method is told apart from a path with no
    // route, and a route matches only the exact number of segments.
    EXPECT_EQ(router.find("HEAD", splitPath("/x/q/y"), handler, params), Router::Match::Found);
    EXPECT_EQ(router.find("DELETE", splitPath("/x/q/y"), handler, params), Router::Match::WrongMethod);
    EXPECT_EQ(router.find("GET", splitPath("/x/q"), handler, params), Router::Match::NoRoute);
    EXPECT_EQ(router.find("GET", splitPath("/x/q/y/z"), handler, params), Router::Match::NoRoute);
}

TEST(EmuAddresses, ParseHostPort) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    } good[] = {{"127.0.0.1:0", "127.0.0.1", 0}, {"[::1]:8443", "::1", 8443}, {"localhost:1", "localhost", 1},
                {"9000", "127.0.0.1", 9000},     {":80", "127.0.0.1", 80}};
    for (const auto& c : good) {
        auto hp = parseHostPort(c.text);
        ASSERT_TRUE(hp.has_value()) << c.text;
        EXPECT_EQ(hp->host, c.host);
        EXPECT_EQ(hp->port, c.port);
    }
    // Refused: a missing or non-numeric port, IPv6 without brackets, brackets with no port, and
    // ports above 65535, whether they have five digits or six.
    for (const char* bad : {"", "host:", "host:x", "::1:80", "[::1]", "h:70000", "h:123456"})
        EXPECT_FALSE(parseHostPort(bad).has_value()) << bad;
}

TEST(EmuRedirects, OnlyPlainHttpLoopbackIsAccepted) {
    for (const char* ok : {"http://localhost:8443/oidc/callback", "http://127.0.0.1:1/cb", "http://[::1]:9/x?y=1",
                           "http://LOCALHOST/cb"})
        EXPECT_TRUE(isLoopbackRedirect(ok)) << ok;
    // Refused: https, other hosts, a host that only begins with localhost, user info before the
    // host, a fragment, a non-numeric port, text with no scheme and empty text.
    for (const char* bad : {"https://localhost:8443/cb", "http://example.com/cb", "http://localhost.evil.com/cb",
                            "http://user@localhost/cb", "http://localhost:8443/cb#frag", "http://127.0.0.1:x/cb",
                            "localhost:8443/cb", ""})
        EXPECT_FALSE(isLoopbackRedirect(bad)) << bad;
}

}  // namespace
}  // namespace kor_emulator
