/*
 * Checks the URL splitter, request targets, query decoding and status phrases against tables of
 * inputs and expected results. Each test walks its table and tags every failure with the input
 * that caused it, so one run reports every case that differs rather than stopping at the first.
 */
#include "base/http.hpp"

#include <gtest/gtest.h>

#include "base/url.hpp"

namespace base {
namespace {

TEST(ParseURL, SplitsEveryForm) {
    struct Case {
        std::string text;
        // The braced values read as Scheme, Opaque, User, Host, Path, RawQuery and Fragment, the
        // order the comparison below uses.
        URL want;
        std::string written;
    };
    // The scheme comes back lower-cased, bracketed IPv6 hosts keep their brackets, and
    // "api.example:443" splits into the scheme "api.example" and the opaque part "443".
    const Case cases[] = {
        {"HTTPS://u:p@api.example:8443/a/b%2Fc?x=1#top", {"https", "", "u:p", "api.example:8443", "/a/b%2Fc", "x=1", "top"},
         "https://u:p@api.example:8443/a/b%2Fc?x=1#top"},
        {"https://[::1]:9443", {"https", "", "", "[::1]:9443", "", "", ""}, "https://[::1]:9443"},
        {"api.example:443", {"api.example", "443", "", "", "", "", ""}, "api.example:443"},
        {"/relative/path", {"", "", "", "", "/relative/path", "", ""}, "/relative/path"},
        {"//host.only", {"", "", "", "host.only", "", "", ""}, "//host.only"},
        // An empty authority before a path of "//": written so that the path
        // does not read back as a host.
        {"//@//x", {"", "", "", "", "//x", "", ""}, "////x"},
        {"////x", {"", "", "", "", "////x", "", ""}, "////x"},
    };
    for (const auto& c : cases) {
        auto got = parseURL(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error().message();
        EXPECT_EQ(std::tie(got->Scheme, got->Opaque, got->User, got->Host, got->Path, got->RawQuery, got->Fragment),
                  std::tie(c.want.Scheme, c.want.Opaque, c.want.User, c.want.Host, c.want.Path, c.want.RawQuery,
                           c.want.Fragment))
            << c.text;
        // Writing the parts back must give the expected text, which for "//@//x" drops the empty
        // user and keeps the path from reading as a host.
        EXPECT_EQ(got->String(), c.written) << c.text;
    }
}

TEST(ParseURL, RefusesWithTheReason) {
    // An empty message marks text that must parse; "c:d/e" is accepted with the scheme "c", while
    // "1a:b" has no valid scheme, so its colon falls in the first path segment.
    const std::pair<std::string, std::string> cases[] = {
        {":nothing", R"(parse ":nothing": missing protocol scheme)"},
        {"https://a b", R"(parse "https://a b": invalid character " " in host name)"},
        {"https://host:8x", R"(parse "https://host:8x": invalid port ":8x" after host)"},
        {"https://host/%zz", R"(parse "https://host/%zz": invalid URL escape "%zz")"},
        {"https://host/\n", R"(parse "https://host/\n": net/url: invalid control character in URL)"},
        {"a:b/c:d", ""},  // a scheme with an opaque part is no error
        {"ab/c:d", ""},
        {"c:d/e", ""},
        {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
    };
    for (const auto& [text, want] : cases) {
        auto got = parseURL(text);
        if (want.empty()) {
            EXPECT_TRUE(got) << text;
        } else {
            ASSERT_FALSE(got) << text;
            EXPECT_EQ(got.error().message(), want);
        }
    }
}

TEST(RequestUrl, AbsoluteTargetsOnly) {
    // User information stays inside host and the fragment is dropped, which toString shows below.
    auto u = Url::parse("https://user:pw@api.example/a%20b?q=1#frag");
    ASSERT_TRUE(u) << u.error().message();
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->host, "user:pw@api.example");
    EXPECT_EQ(u->path, "/a%20b");
    EXPECT_EQ(u->rawQuery, "q=1");
    EXPECT_EQ(u->toString(), "https://user:pw@api.example/a%20b?q=1");

    // "https:opaque" parses but has no host; errors from parseURL itself come through unchanged,
    // with their "parse" prefix.
    const std::pair<std::string, std::string> refused[] = {
        {"/only/a/path", R"(invalid URL "/only/a/path": missing scheme)"},
        {"https:opaque", R"(invalid URL "https:opaque": missing host)"},
        {"https://bad host/", R"(parse "https://bad host/": invalid character " " in host name)"},
    };
    for (const auto& [text, want] : refused) {
        auto r = Url::parse(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message(), want);
    }
}

TEST(ParseQuery, FirstValueCountsAndBadEscapesAreFlagged) {
    struct Case {
        std::string raw;
        std::map<std::string, std::string> want;
        bool wellFormed;
    };
    // Repeated "state" keeps "s1", and "%4" stays as written while clearing the flag.
    const Case cases[] = {
        {"code=a%2Bb%20c&state=s1&state=s2&flag", {{"code", "a+b c"}, {"state", "s1"}, {"flag", ""}}, true},
        {"&&a=1&&", {{"a", "1"}}, true},
        {"x+y=1+2&e=", {{"x y", "1 2"}, {"e", ""}}, true},
        {"a=%zz&b=2", {{"a", "%zz"}, {"b", "2"}}, false},
        {"%4=1", {{"%4", "1"}}, false},
        {"", {}, true},
    };
    for (const auto& c : cases) {
        // The flag starts at the opposite of the expected value, so the test shows that parseQuery
        // sets it both ways instead of leaving it alone.
        bool ok = !c.wellFormed;
        EXPECT_EQ(parseQuery(c.raw, &ok), c.want) << c.raw;
        EXPECT_EQ(ok, c.wellFormed) << c.raw;
    }
}

TEST(StatusText, RegisteredReasonsOnly) {
    // Codes with no registered phrase, such as 306 or any value outside 100 to 599, must give "".
    const std::pair<int, std::string> cases[] = {
        {100, "Continue"}, {200, "OK"}, {226, "IM Used"}, {404, "Not Found"}, {418, "I'm a teapot"},
        {431, "Request Header Fields Too Large"}, {511, "Network Authentication Required"},
        {0, ""}, {99, ""}, {306, ""}, {599, ""}, {1000, ""},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(statusText(code), text) << code;
}

}  // namespace
}  // namespace base
