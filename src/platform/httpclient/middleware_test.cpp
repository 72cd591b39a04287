/*
 * Unit tests for the middleware pieces taken one at a time. They cover authorizationType,
 * TokenTransport over a RequestRecorder, and the two modifier factories applied directly to a
 * request. The modifier chain is tested with its output caught in an ostringstream, and goSyntax's
 * formatting is checked against expected strings.
 */
#include "platform/httpclient/middleware.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <sstream>
#include <vector>

#include "test_support/fake_transport.hpp"

namespace httpclient {
namespace {

using ::testing::ElementsAre;
using test_support::RequestRecorder;


base::Request request(const std::string& url) {
    base::Request req;
    req.url = base::Url::parse(url).value();
    return req;
}

TokenSource fixedToken(std::string access, std::string type) {
    // Captures by value, so the source outlives the call that made it.
    return [=]() -> base::Result<oauth2::Token> {
        oauth2::Token t;
        t.AccessToken = access;
        t.TokenType = type;
        return t;
    };
}

TEST(AuthorizationType, NormalisesKnownTypes) {
    EXPECT_EQ(authorizationType(""), "Bearer");
    EXPECT_EQ(authorizationType("bearer"), "Bearer");
    EXPECT_EQ(authorizationType("BEARER"), "Bearer");
    EXPECT_EQ(authorizationType("Bearer"), "Bearer");
    EXPECT_EQ(authorizationType("mac"), "MAC");
    EXPECT_EQ(authorizationType("Mac"), "MAC");
    EXPECT_EQ(authorizationType("BASIC"), "Basic");
    // Unknown types pass through unchanged.
    EXPECT_EQ(authorizationType("DPoP"), "DPoP");
}

TEST(TokenTransport, AddsAuthorizationToACopy) {
    auto bottom = std::make_shared<RequestRecorder>();
    // "BEARER" must come out as "Bearer".
    TokenTransport t(fixedToken("abc", "BEARER"), bottom);
    base::Request req = request("https://api.example/x");
    // A stale value the transport must replace, not add to.
    req.header.add("Authorization", "stale");
    req.header.add("X-Other", "kept");
    ASSERT_TRUE(t.roundTrip(req));
    ASSERT_EQ(bottom->count(), 1u);
    // The lookup ignores case, and only the new value remains.
    EXPECT_THAT(bottom->requests()[0].header.values("authorization"), ElementsAre("Bearer abc"));
    EXPECT_EQ(bottom->requests()[0].header.get("X-Other"), "kept");
    // The caller's request is untouched.
    EXPECT_THAT(req.header.values("Authorization"), ElementsAre("stale"));
}

TEST(TokenTransport, EmptyTypeIsBearer) {
    auto bottom = std::make_shared<RequestRecorder>();
    TokenTransport t(fixedToken("abc", ""), bottom);
    ASSERT_TRUE(t.roundTrip(request("https://api.example/x")));
    EXPECT_EQ(bottom->requests().at(0).header.get("Authorization"), "Bearer abc");
}

TEST(TokenTransport, NoTokenSendsNothing) {
    auto bottom = std::make_shared<RequestRecorder>();
    const base::Error tokenError("oauth2: cannot fetch token: 401 Unauthorized\nResponse: {}");
    // Captures tokenError by reference, which is valid because the error outlives t in this test.
    TokenTransport t([&]() -> base::Result<oauth2::Token> { return std::unexpected(tokenError); }, bottom);
    base::Request req = request("https://api.example/secrets/2022-12-01/x");
    // A POST request shows as "Post" in the error message.
    req.method = "POST";
    req.body = "{}";
    auto resp = t.roundTrip(req);
    ASSERT_FALSE(resp);
    // No request reached the lower layer.
    EXPECT_EQ(bottom->count(), 0u);
    EXPECT_EQ(resp.error().message(),
              "Post \"https://api.example/secrets/2022-12-01/x\": oauth2: cannot fetch token: 401 "
              "Unauthorized\nResponse: {}");
    // The returned error wraps the token error as its cause.
    EXPECT_TRUE(base::is(resp.error(), tokenError));
}

TEST(OrgAndProjectIDs, FillsBothEmptySegments) {
    base::Request req = request("https://api.example/x/organizations//projects//apps");
    ASSERT_TRUE(withOrgAndProjectIDs("o1", "p1")(req));
    EXPECT_EQ(req.url.path, "/x/organizations/o1/projects/p1/apps");
}

TEST(OrgAndProjectIDs, FillsOnlyTheProjectWhenTheOrganizationIsGiven) {
    base::Request req = request("https://api.example/x/organizations/o2/projects//apps");
    ASSERT_TRUE(withOrgAndProjectIDs("o1", "p1")(req));
    // "o2" leaves no empty organization segment, so only "projects//" is filled.
    EXPECT_EQ(req.url.path, "/x/organizations/o2/projects/p1/apps");
}

TEST(OrgAndProjectIDs, FillsOnlyTheFirstOccurrence) {
    base::Request req = request("https://api.example/organizations//a/organizations//projects//b/projects//c");
    ASSERT_TRUE(withOrgAndProjectIDs("o1", "p1")(req));
    // Each replacement touches only the first match, so the later "organizations//" and
    // "projects//" remain.
    EXPECT_EQ(req.url.path, "/organizations/o1/a/organizations//projects/p1/b/projects//c");
}

TEST(OrgAndProjectIDs, LeavesOtherPathsAlone) {
    // None of these paths has an empty segment; "/organizations/projects/" contains no "//".
    for (const std::string path : {"/x/organizations/o/projects/p/apps", "/organizations/projects/", "/", ""}) {
        base::Request req = request("https://api.example" + path);
        // The query holds the pattern too, but only the path is edited.
        req.url.rawQuery = "organizations//=1";
        ASSERT_TRUE(withOrgAndProjectIDs("o1", "p1")(req));
        EXPECT_EQ(req.url.path, path);
        EXPECT_EQ(req.url.rawQuery, "organizations//=1");
    }
}

TEST(SourceChannel, ReplacesEarlierValues) {
    base::Request req = request("https://api.example/x");
    // Added under a lowercase name, and still replaced by set.
    req.header.add("x-kor-source-channel", "old");
    ASSERT_TRUE(withSourceChannel("tool korsdk/0.23.0")(req));
    EXPECT_THAT(req.header.values("X-KOR-Source-Channel"), ElementsAre("tool korsdk/0.23.0"));
    // The stored key is in canonical form and sits at the end of the entries.
    EXPECT_EQ(req.header.entries().back().first, "X-Kor-Source-Channel");
}

TEST(Middleware, RunsModifiersInOrderThenSends) {
    auto bottom = std::make_shared<RequestRecorder>();
    std::vector<std::string> order;
    std::ostringstream out;
    // The output is caught so that printing can be checked.
    roundTripperWithMiddleware m(bottom,
                                 {[&](base::Request& r) -> base::Result<void> {
                                      order.push_back("first");
                                      r.header.add("X-Step", "1");
                                      return {};
                                  },
                                  [&](base::Request& r) -> base::Result<void> {
                                      order.push_back("second");
                                      r.header.add("X-Step", "2");
                                      return {};
                                  }},
                                 &out);
    ASSERT_TRUE(m.roundTrip(request("https://api.example/x")));
    EXPECT_THAT(order, ElementsAre("first", "second"));
    EXPECT_THAT(bottom->requests().at(0).header.values("X-Step"), ElementsAre("1", "2"));
    // Nothing is printed when every modifier succeeds.
    EXPECT_EQ(out.str(), "");
}

TEST(Middleware, AFailingModifierIsPrintedAndTheRequestStillGoes) {
    auto bottom = std::make_shared<RequestRecorder>();
    std::ostringstream out;
    roundTripperWithMiddleware m(bottom,
                                 {[](base::Request&) -> base::Result<void> { return base::fail("boom"); },
                                  [](base::Request& r) -> base::Result<void> {
                                      r.header.add("X-After", "yes");
                                      return {};
                                  }},
                                 &out);
    ASSERT_TRUE(m.roundTrip(request("https://api.example/x")));
    // A plain error renders as errors.errorString, with no trailing newline.
    EXPECT_EQ(out.str(), "failed to apply middleware: &errors.errorString{s:\"boom\"}");
    // The second modifier still ran after the first one failed.
    EXPECT_EQ(bottom->requests().at(0).header.get("X-After"), "yes");
}

TEST(Middleware, NoModifiersSendsUnchanged) {
    auto bottom = std::make_shared<RequestRecorder>();
    // With no stream given the chain prints to standard output, though nothing is printed here.
    roundTripperWithMiddleware m(bottom, {});
    ASSERT_TRUE(m.roundTrip(request("https://api.example/x/organizations//projects//apps")));
    // Without modifiers the empty segments stay as sent.
    EXPECT_EQ(bottom->requests().at(0).url.path, "/x/organizations//projects//apps");
}

TEST(GoSyntax, ShowsTheErrorStructure) {
    // Quotes inside the message come out escaped.
    EXPECT_EQ(goSyntax(base::Error("a \"b\"")), "&errors.errorString{s:\"a \\\"b\\\"\"}");
    EXPECT_EQ(goSyntax(base::Error::wrap("x: y", base::Error("y"))),
              "&fmt.wrapError{msg:\"x: y\", err:&errors.errorString{s:\"y\"}}");
}

}  // namespace
}  // namespace httpclient
