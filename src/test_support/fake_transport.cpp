/*
 * Scripts fake network traffic for tests. FakeTransport keeps a queue of expectations and an index
 * of the next one; each roundTrip records the request, compares it with that one expectation only,
 * runs its checks and returns its canned reply or error, while verify reports whatever is left.
 * RequestRecorder needs no script: it stores every request and answers from one shared reply or
 * error that can be swapped between calls. Both guard their state with a mutex, so a transport may
 * be called from several threads.
 */
#include "test_support/fake_transport.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace test_support {
namespace {

// Path plus raw query, e.g. path /v1/apps with query page_size=2 gives "/v1/apps?page_size=2"; the
// host is left out.
std::string targetOf(const base::Request& r) {
    return r.url.path + (r.url.rawQuery.empty() ? "" : "?" + r.url.rawQuery);
}

std::string describe(const base::Request& r) { return r.method + " " + r.url.toString(); }

bool matches(const std::string& method, const std::string& target, const base::Request& r) {
    if (r.method != method) return false;
    // A target with "://" is compared with the whole URL, so scheme and host count; otherwise any
    // host matches as long as path and query are equal.
    return target.find("://") != std::string::npos ? r.url.toString() == target : targetOf(r) == target;
}

}  // namespace

std::string statusLine(int code) {
    const char* text = nullptr;
    switch (code) {
        case 200: text = "OK"; break;
        case 201: text = "Created"; break;
        case 204: text = "No Content"; break;
        case 400: text = "Bad Request"; break;
        case 401: text = "Unauthorized"; break;
        case 403: text = "Forbidden"; break;
        case 404: text = "Not Found"; break;
        case 409: text = "Conflict"; break;
        case 429: text = "Too Many Requests"; break;
        case 500: text = "Internal Server Error"; break;
        case 502: text = "Bad Gateway"; break;
        case 503: text = "Service Unavailable"; break;
        default: break;
    }
    // A code missing from the table, such as 418, gives just "418".
    return text ? std::to_string(code) + " " + text : std::to_string(code);
}

base::Request newRequest(std::string method, std::string_view url, std::string body) {
    base::Request r;
    r.method = std::move(method);
    auto parsed = base::Url::parse(url);
    // A non-fatal check: an unparsable URL fails the test but still returns a request, with a
    // default URL.
    EXPECT_TRUE(parsed) << "not an absolute URL: " << url;
    if (parsed) r.url = *parsed;
    r.body = std::move(body);
    return r;
}

Reply Reply::with(int status, std::string body, std::string contentType) {
    Reply r{status, std::move(body), {}};
    if (!contentType.empty()) r.header.set("Content-Type", std::move(contentType));
    return r;
}

base::Response Reply::response() const { return base::Response{status, statusLine(status), header, body}; }

// ---- FakeTransport::Expectation

using Expectation = FakeTransport::Expectation;

Expectation& Expectation::body(std::string exact) {
    return check([exact = std::move(exact)](const base::Request& r) { EXPECT_EQ(r.body, exact) << "request body"; });
}

Expectation& Expectation::jsonBody(std::string json) {
    // Parsing without exceptions yields a discarded value for bad JSON instead of throwing, so a
    // malformed expectation is reported as a test failure.
    const auto want = nlohmann::json::parse(json, nullptr, false);
    EXPECT_FALSE(want.is_discarded()) << "jsonBody: not JSON: " << json;
    return check([want](const base::Request& r) {
        const auto got = nlohmann::json::parse(r.body, nullptr, false);
        EXPECT_FALSE(got.is_discarded()) << "request body is not JSON: " << r.body;
        if (!got.is_discarded()) {
            EXPECT_EQ(got, want) << "request body as JSON";
        }
    });
}

Expectation& Expectation::header(std::string name, std::string value) {
    return check([name = std::move(name), value = std::move(value)](const base::Request& r) {
        // Exactly one value is accepted: a header sent twice, even with the same value, fails.
        EXPECT_EQ(r.header.values(name), std::vector<std::string>{value}) << "header " << name;
    });
}

Expectation& Expectation::noHeader(std::string name) {
    return check([name = std::move(name)](const base::Request& r) {
        EXPECT_FALSE(r.header.has(name)) << "header " << name << ": " << r.header.get(name);
    });
}

Expectation& Expectation::check(std::function<void(const base::Request&)> check) {
    checks_.push_back(std::move(check));
    return *this;
}

Expectation& Expectation::reply(Reply reply) {
    reply_ = std::move(reply);
    // An answer and an error exclude each other; whichever of reply and fail is called last wins.
    error_.reset();
    return *this;
}

Expectation& Expectation::reply(int status, std::string body, std::string contentType) {
    return reply(Reply::with(status, std::move(body), std::move(contentType)));
}

Expectation& Expectation::fail(base::Error error) {
    error_ = std::move(error);
    reply_.reset();
    return *this;
}

// ---- FakeTransport

FakeTransport::~FakeTransport() { verify(); }

Expectation& FakeTransport::expect(std::string method, std::string target, std::source_location where) {
    std::lock_guard lock(mu_);
    // The deque keeps this reference valid while later expect calls add more, so chained calls on
    // it stay safe.
    Expectation& e = expected_.emplace_back();
    e.method_ = std::move(method);
    e.target_ = std::move(target);
    e.where_ = where;
    return e;
}

base::Result<base::Response> FakeTransport::roundTrip(base::Request request) {
    Expectation* e = nullptr;
    {
        std::lock_guard lock(mu_);
        received_.push_back(request);
        // Only the next expectation is considered; a request that does not match it does not
        // advance next_, so that expectation stays pending and is reported again by verify.
        if (next_ < expected_.size() && matches(expected_[next_].method_, expected_[next_].target_, request)) {
            e = &expected_[next_++];
            e->used_ = true;
        } else if (next_ < expected_.size()) {
            const Expectation& want = expected_[next_];
            ADD_FAILURE_AT(want.where_.file_name(), static_cast<int>(want.where_.line()))
                << "fake transport: got " << describe(request) << ", expected " << want.method_ << " "
                << want.target_;
        } else {
            ADD_FAILURE() << "fake transport: unexpected request " << describe(request)
                          << " (no expected request left)";
        }
    }
    // The lock is already released here, so a check can call requests() or pending() without
    // deadlocking on the non-recursive mutex.
    if (e == nullptr) return base::fail("fake transport: unexpected request " + describe(request));
    {
        // The expectation's line is where a failed check points to.
        ::testing::ScopedTrace trace(e->where_.file_name(), static_cast<int>(e->where_.line()),
                                     "expected " + e->method_ + " " + e->target_);
        for (const auto& check : e->checks_) check(request);
    }
    // An error takes precedence; with neither set the answer is Reply{}, i.e. 200 with an empty
    // body.
    if (e->error_) return std::unexpected(*e->error_);
    return e->reply_.value_or(Reply{}).response();
}

void FakeTransport::verify() {
    std::lock_guard lock(mu_);
    // Advancing next_ while reporting means each leftover is reported once: the destructor's
    // verify after an explicit one finds nothing.
    for (; next_ < expected_.size(); ++next_) {
        const Expectation& e = expected_[next_];
        ADD_FAILURE_AT(e.where_.file_name(), static_cast<int>(e.where_.line()))
            << "fake transport: expected request never came: " << e.method_ << " " << e.target_;
    }
}

std::size_t FakeTransport::pending() const {
    std::lock_guard lock(mu_);
    return expected_.size() - next_;
}

std::vector<base::Request> FakeTransport::requests() const {
    std::lock_guard lock(mu_);
    return received_;
}

// ---- RequestRecorder

void RequestRecorder::answer(Reply reply) {
    std::lock_guard lock(mu_);
    reply_ = std::move(reply);
    error_.reset();
}

void RequestRecorder::fail(base::Error error) {
    std::lock_guard lock(mu_);
    error_ = std::move(error);
}

base::Result<base::Response> RequestRecorder::roundTrip(base::Request request) {
    std::lock_guard lock(mu_);
    received_.push_back(std::move(request));
    // An error set by fail stays in force until answer clears it, while the request is recorded
    // either way.
    if (error_) return std::unexpected(*error_);
    return reply_.response();
}

std::vector<base::Request> RequestRecorder::requests() const {
    std::lock_guard lock(mu_);
    return received_;
}

std::size_t RequestRecorder::count() const {
    std::lock_guard lock(mu_);
    return received_.size();
}

base::Request RequestRecorder::last() const {
    std::lock_guard lock(mu_);
    if (received_.empty()) {
        ADD_FAILURE() << "request recorder: no request came";
        // A default request is returned so callers can go on after the non-fatal failure.
        return {};
    }
    return received_.back();
}

}  // namespace test_support
