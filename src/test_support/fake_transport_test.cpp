/*
 * Exercises the fakes through their public calls and uses gtest-spi's EXPECT_NONFATAL_FAILURE to
 * assert that mismatches, unused expectations and failed checks are reported with the expected
 * text rather than passing silently.
 */
#include "test_support/fake_transport.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <memory>

namespace test_support {
namespace {

// Covers the four kinds of answer: a JSON reply, a Reply without headers, a failure and no answer
// at all.
TEST(FakeTransport, AnswersTheExpectedRequestsInOrder) {
    FakeTransport fake;
    fake.expect("GET", "/v1/apps?page_size=2").reply(200, R"({"apps":[]})");
    fake.expect("POST", "https://api.test/v1/apps").reply(Reply{409, "taken", {}});
    fake.expect("DELETE", "/v1/apps/a%2Fb").fail("connection reset by peer");
    // No reply is given, so this request must get 200 with an empty body.
    fake.expect("GET", "/v1/empty");
    EXPECT_EQ(fake.pending(), 4u);

    auto first = fake.roundTrip(newRequest("GET", "https://api.test/v1/apps?page_size=2"));
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(first->statusCode, 200);
    EXPECT_EQ(first->status, "200 OK");
    EXPECT_EQ(first->body, R"({"apps":[]})");
    EXPECT_EQ(first->header.get("Content-Type"), "application/json");

    auto second = fake.roundTrip(newRequest("POST", "https://api.test/v1/apps", "{}"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, "409 Conflict");
    EXPECT_EQ(second->body, "taken");
    // The Reply was built with an empty header, so unlike Reply::with no Content-Type is added.
    EXPECT_FALSE(second->header.has("Content-Type"));

    auto third = fake.roundTrip(newRequest("DELETE", "https://api.test/v1/apps/a%2Fb"));
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error().message(), "connection reset by peer");

    // Different host than the other requests; it still matches because the target is a path, not
    // an absolute URL.
    auto fourth = fake.roundTrip(newRequest("GET", "http://other.test/v1/empty"));
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->statusCode, 200);
    EXPECT_EQ(fourth->body, "");

    EXPECT_EQ(fake.pending(), 0u);
    const auto seen = fake.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].body, "{}");
    // The percent-encoded path is kept as received, not decoded.
    EXPECT_EQ(seen[2].url.path, "/v1/apps/a%2Fb");
}

TEST(FakeTransport, AnUnexpectedRequestFailsTheTest) {
    struct Case {
        const char* name;
        const char* method;
        const char* target;  // nullptr: nothing expected
        const char* url;
        const char* failure;
    };
    // Every case sends a POST to url; failure is a substring that the reported failure message
    // must contain.
    const Case cases[] = {
        {"NothingExpected", "GET", nullptr, "https://api.test/v1/apps", "unexpected request POST https://api.test/v1/apps"},
        {"OtherMethod", "GET", "/v1/apps", "https://api.test/v1/apps", "got POST https://api.test/v1/apps, expected GET /v1/apps"},
        {"OtherPath", "POST", "/v1/apps", "https://api.test/v1/app", "expected POST /v1/apps"},
        {"QueryNotExpected", "POST", "/v1/apps", "https://api.test/v1/apps?x=1", "expected POST /v1/apps"},
        {"QueryMissing", "POST", "/v1/apps?x=1", "https://api.test/v1/apps", "expected POST /v1/apps?x=1"},
        {"OtherHost", "POST", "https://api.test/v1/apps", "https://evil.test/v1/apps", "expected POST https://api.test"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakeTransport>();
        if (c.target) fake->expect(c.method, c.target).reply(200, "{}");
        base::Result<base::Response> got;
        // The failure happens during roundTrip, so it is captured here instead of failing this
        // test.
        EXPECT_NONFATAL_FAILURE(got = fake->roundTrip(newRequest("POST", c.url)), c.failure);
        ASSERT_FALSE(got);
        // rfind with position 0 checks that the error message starts with the prefix.
        EXPECT_EQ(got.error().message().rfind("fake transport: unexpected request ", 0), 0u) << got.error().message();
        // The expectation stays unused, which is reported too.
        EXPECT_EQ(fake->pending(), c.target ? 1u : 0u);
        // Resetting the unique_ptr runs the destructor inside the macro, so its verify failure is
        // captured.
        if (c.target) EXPECT_NONFATAL_FAILURE(fake.reset(), "expected request never came");
    }
}

TEST(FakeTransport, UnusedAnswersFailAtVerifyAndAtDestruction) {
    {
        FakeTransport fake;
        fake.expect("GET", "/a");
        fake.expect("GET", "/b");
        ASSERT_TRUE(fake.roundTrip(newRequest("GET", "https://api.test/a")));
        // Only /a was answered; verify must name the remaining GET /b.
        EXPECT_NONFATAL_FAILURE(fake.verify(), "expected request never came: GET /b");
        // Reported once only.
        EXPECT_EQ(fake.pending(), 0u);
    }
    auto fake = std::make_unique<FakeTransport>();
    fake->expect("PATCH", "/c");
    // No explicit verify: the destructor alone must report the unused expectation.
    EXPECT_NONFATAL_FAILURE(fake.reset(), "expected request never came: PATCH /c");
}

TEST(FakeTransport, ChecksOnTheRequest) {
    struct Case {
        const char* name;
        std::function<void(FakeTransport::Expectation&)> expect;
        const char* failure;  // nullptr: the request passes
    };
    // Every request is PUT /x with body {"a":1} and one X-Kts-Requester: cli-1 header; each case
    // adds a single check that must pass, or fail with the given text. HeaderEqual names it in
    // lower case, so header lookup must ignore case.
    const Case cases[] = {
        {"BodyEqual", [](auto& e) { e.body(R"({"a":1})"); }, nullptr},
        {"BodyDiffers", [](auto& e) { e.body(R"({"a": 1})"); }, "request body"},
        {"JsonBodyEqual", [](auto& e) { e.jsonBody(R"({ "a" : 1 })"); }, nullptr},
        {"JsonBodyDiffers", [](auto& e) { e.jsonBody(R"({"a":2})"); }, "request body as JSON"},
        {"HeaderEqual", [](auto& e) { e.header("x-kts-requester", "cli-1"); }, nullptr},
        {"HeaderDiffers", [](auto& e) { e.header("X-Kts-Requester", "cli-2"); }, "header X-Kts-Requester"},
        {"HeaderAbsent", [](auto& e) { e.header("Authorization", "Bearer x"); }, "header Authorization"},
        {"NoHeaderHolds", [](auto& e) { e.noHeader("Authorization"); }, nullptr},
        {"NoHeaderBroken", [](auto& e) { e.noHeader("X-Kts-Requester"); }, "header X-Kts-Requester: cli-1"},
        {"CustomCheck", [](auto& e) { e.check([](const base::Request& r) { EXPECT_TRUE(r.deadline.has_value()); }); },
         "r.deadline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTransport fake;
        // reply() returns the same Expectation, so the case's checks are added after the answer;
        // the order of chained calls does not matter.
        c.expect(fake.expect("PUT", "/x").reply(201, "made"));
        auto req = newRequest("PUT", "https://api.test/x", R"({"a":1})");
        req.header.add("X-Kts-Requester", "cli-1");
        base::Result<base::Response> got;
        if (c.failure) {
            EXPECT_NONFATAL_FAILURE(got = fake.roundTrip(req), c.failure);
        } else {
            got = fake.roundTrip(req);
        }
        // A failed check still answers, so the test goes on to show more.
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, "201 Created");
    }
}

TEST(RequestRecorder, AnswersEveryRequestAlike) {
    // Reply::with adds a JSON Content-Type, which every answer must carry.
    RequestRecorder rec(Reply::with(200, "{}"));
    for (const char* path : {"/a", "/b"}) {
        auto got = rec.roundTrip(newRequest("GET", std::string("https://api.test") + path));
        ASSERT_TRUE(got);
        EXPECT_EQ(got->body, "{}");
        EXPECT_EQ(got->header.get("Content-Type"), "application/json");
    }
    // fail replaces the answer until answer is called again.
    rec.fail("down");
    auto failed = rec.roundTrip(newRequest("POST", "https://api.test/c"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "down");
    rec.answer(Reply{204, "", {}});
    EXPECT_EQ(rec.roundTrip(newRequest("GET", "https://api.test/d"))->status, "204 No Content");

    // The count includes the failed request: recording happens before the error is returned.
    EXPECT_EQ(rec.count(), 4u);
    EXPECT_EQ(rec.requests()[1].url.path, "/b");
    EXPECT_EQ(rec.last().url.path, "/d");

    RequestRecorder empty;
    base::Request none;
    // An empty recorder's last() must report a failure and return a default request.
    EXPECT_NONFATAL_FAILURE(none = empty.last(), "no request came");
}

}  // namespace
}  // namespace test_support
