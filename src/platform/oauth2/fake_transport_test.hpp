/*
 * Scripts transport answers for oauth2 tests. reply and failWith queue a response or an error.
 * Each roundTrip records its request, then pops the oldest queued answer, and fails with a fixed
 * error once the queue is empty.
 */
#pragma once
// A scripted transport for tests: hands out canned answers in order and
// records every request it was given.

#include <deque>
#include <mutex>
#include <vector>

#include "base/http.hpp"

namespace oauth2::testing {

struct FakeTransport : base::RoundTripper {
    std::deque<base::Result<base::Response>> answers;
    std::vector<base::Request> requests;
    std::mutex mu;

    void reply(int code, std::string body, std::string contentType = "application/json") {
        base::Response r;
        r.statusCode = code;
        // Reason phrases are supplied for 200, 400, 401 and 500 only. Any other code, such as 404,
        // gives just "404".
        r.status = std::to_string(code) + (code == 200 ? " OK" : code == 400 ? " Bad Request" : code == 401 ? " Unauthorized" : code == 500 ? " Internal Server Error" : "");
        r.header.set("Content-Type", std::move(contentType));
        r.body = std::move(body);
        answers.push_back(std::move(r));
    }
    void failWith(std::string text) { answers.push_back(std::unexpected(base::Error(std::move(text)))); }

    base::Result<base::Response> roundTrip(base::Request request) override {
        // reply and failWith take no lock, so answers are queued before the transport is handed to
        // the code under test.
        std::lock_guard lock(mu);
        requests.push_back(std::move(request));
        // The request has already been recorded, even when no answer is left.
        if (answers.empty()) return std::unexpected(base::Error("fake transport: no answer left"));
        auto a = std::move(answers.front());
        answers.pop_front();
        return a;
    }
};

}  // namespace oauth2::testing
