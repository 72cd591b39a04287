#pragma once

// Transports for unit tests that stand in for the network.
//
// FakeTransport is scripted: the test lists the requests it expects, in
// order, each with its canned answer. A request that was not expected, or
// that differs from the next expectation, fails the test; so does an
// expectation still unused when the fake is verified or destroyed.
//
//     auto fake = std::make_shared<test_support::FakeTransport>();
//     fake->expect("GET", "/secrets/2022-12-01/organizations/o/projects/p/apps")
//         .reply(200, R"({"apps":[]})");
//     fake->expect("POST", "/secrets/2022-12-01/organizations/o/projects/p/apps")
//         .jsonBody(R"({"name":"web"})")
//         .reply(409, R"({"code":6,"message":"exists"})");
//     fake->expect("DELETE", "/x").fail("connection reset by peer");
//
// A generated API client runs over it through a runtime whose bottom
// transport is the fake:
//
//     auto runtime = std::make_shared<httpclient::Runtime>("api.test", "/", std::vector<std::string>{"https"}, fake);
//     auto client = secrets::New(runtime);
//
// RequestRecorder is the unscripted kind: it answers every request with the
// same reply and keeps them for the test to look at.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/http.hpp"

namespace test_support {

// "404" -> "404 Not Found" (just the number for codes without a known text).
std::string statusLine(int code);

// A request for `url`, which must be absolute ("https://api.test/x?y=1").
base::Request newRequest(std::string method, std::string_view url, std::string body = {});

// A canned answer.
struct Reply {
    int status = 200;
    std::string body;
    base::Header header;

    // With a Content-Type header unless `contentType` is empty.
    static Reply with(int status, std::string body, std::string contentType = "application/json");
    base::Response response() const;
};

class FakeTransport : public base::RoundTripper {
public:
    // One expected request and its answer. Checks and the answer are added
    // with the chained calls; without an answer the request gets 200 with an
    // empty body.
    class Expectation {
    public:
        // The body, byte for byte.
        Expectation& body(std::string exact);
        // The body read as JSON equals `json` (key order and spacing aside).
        Expectation& jsonBody(std::string json);
        // The header's values, in order, are exactly {value}.
        Expectation& header(std::string name, std::string value);
        Expectation& noHeader(std::string name);
        // Further checks: `check` runs on the request and may use EXPECT_*.
        Expectation& check(std::function<void(const base::Request&)> check);

        Expectation& reply(Reply reply);
        Expectation& reply(int status, std::string body = {}, std::string contentType = "application/json");
        // The round trip fails with this error instead of answering.
        Expectation& fail(base::Error error);
        Expectation& fail(std::string message) { return fail(base::Error(std::move(message))); }

    private:
        friend class FakeTransport;
        std::string method_;
        std::string target_;  // "/path", "/path?query" or an absolute URL
        std::source_location where_;
        std::vector<std::function<void(const base::Request&)>> checks_;
        std::optional<Reply> reply_;
        std::optional<base::Error> error_;
        bool used_ = false;
    };

    FakeTransport() = default;
    // Verifies: answers never asked for fail the test.
    ~FakeTransport() override;
    FakeTransport(const FakeTransport&) = delete;
    FakeTransport& operator=(const FakeTransport&) = delete;

    // The next expected request. `target` is the path with the query (if the
    // request has one: "/apps?page_size=10"), or the whole URL when it
    // contains "://". Method and target must match exactly.
    Expectation& expect(std::string method, std::string target,
                        std::source_location where = std::source_location::current());

    base::Result<base::Response> roundTrip(base::Request request) override;

    // Fails the test for every expectation not used yet, then forgets them.
    void verify();
    // Expectations not used yet.
    std::size_t pending() const;
    // Every request received, expected or not.
    std::vector<base::Request> requests() const;

private:
    mutable std::mutex mu_;
    std::deque<Expectation> expected_;  // a deque keeps references valid as it grows
    std::size_t next_ = 0;
    std::vector<base::Request> received_;
};

// Answers every request with the same reply (by default 200 with an empty
// body) or error, and records the requests.
class RequestRecorder : public base::RoundTripper {
public:
    explicit RequestRecorder(Reply reply = {}) : reply_(std::move(reply)) {}

    // The answer to the requests from now on.
    void answer(Reply reply);
    void fail(base::Error error);
    void fail(std::string message) { fail(base::Error(std::move(message))); }

    base::Result<base::Response> roundTrip(base::Request request) override;

    std::vector<base::Request> requests() const;
    std::size_t count() const;
    // The latest request; fails the test when there was none.
    base::Request last() const;

private:
    mutable std::mutex mu_;
    Reply reply_;
    std::optional<base::Error> error_;
    std::vector<base::Request> received_;
};

}  // namespace test_support
