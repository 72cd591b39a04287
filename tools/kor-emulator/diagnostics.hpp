#pragma once
// What tests see and steer through /_emulator/: the log of recent requests
// (secrets redacted) and faults queued for matching requests.

#include "http.hpp"
#include "store.hpp"

#include <deque>
#include <mutex>

namespace kor_emulator {

struct Fault {
    std::string method;      // empty: any method
    std::string path;        // exact path, or
    std::string pathPrefix;  // a prefix of the path; both empty: any path
    int remaining = 1;       // negative: until reset
    std::string action;      // respond, non_json, truncate, close, delay
    int status = 0;
    std::optional<json> body;
    std::string contentType;
    int delayMs = 0;

    bool matches(std::string_view method, std::string_view path) const;
    json toJson() const;
};

// Reads one fault description; throws ApiError 400 when it is malformed.
Fault faultFromJson(const json& j);

// The logged form of a request: Authorization reduced to its scheme, and the
// values of secret-bearing keys in query, form and JSON bodies replaced.
json redactedRequest(const httplib::Request& req);

class Diagnostics {
public:
    static constexpr size_t kMaxLogged = 1000;

    void record(const httplib::Request& req, int status);
    // Takes one use of the first fault that matches, if any.
    std::optional<Fault> takeFault(std::string_view method, std::string_view path);
    void reset();

    void addRoutes(Router& router, Store& store, std::function<json()> info);

private:
    std::mutex mu_;
    std::deque<json> log_;
    std::vector<Fault> faults_;
};

// Ends the TCP connection that carries req without an answer.
bool closeConnectionOf(const httplib::Request& req);

}  // namespace kor_emulator
