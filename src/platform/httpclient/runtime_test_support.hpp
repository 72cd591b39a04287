/*
 * Gives wire-level tests a loopback server and a client transport to reach it. The server's
 * handler splits each request target into path and query and appends the result to a mutex-guarded
 * log. It answers from a copy of the current Reply taken under that lock, so the test thread can
 * call setReply while requests are being handled. HttplibTransport turns a base::Request into an
 * httplib request, mapping its deadline onto read and write time-outs, and converts the answer
 * back into a base::Response.
 */
#pragma once

// Test helpers: a loopback HTTP server that records what reaches it and
// answers with a canned reply, and a plain-HTTP transport to reach it.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "base/http.hpp"

namespace httpclient::testing {

// headers is an httplib multimap. header() returns one value for the name, or an empty string when
// the name is absent. Use headerCount to tell an absent header from an empty one.
struct Recorded {
    std::string method;
    std::string target;  // path and query exactly as sent
    std::string path;    // raw path, before "?"
    std::string query;   // raw query, without "?"
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    std::size_t headerCount(const std::string& name) const { return headers.count(name); }
};

// delay holds the answer back to simulate a slow server; zero answers at once.
struct Reply {
    int status = 200;
    std::string body;
    // Empty: no Content-Type header at all.
    std::string contentType = "application/json";
    std::chrono::milliseconds delay{0};
};

// Listens on 127.0.0.1 at a free port for the lifetime of the object.
class LoopbackServer {
public:
    // The handler captures this, so the server is neither copied nor moved (see the deleted copy
    // operations).
    explicit LoopbackServer(Reply reply = {}) : reply_(std::move(reply)) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            // path starts as the whole target and query as empty. Both are replaced only when a
            // "?" is found.
            Recorded r{req.method, req.target, req.target, "", req.headers, req.body};
            if (auto q = r.target.find('?'); q != std::string::npos) {
                r.path = r.target.substr(0, q);
                r.query = r.target.substr(q + 1);
            }
            // The reply is copied under the lock and the delay is slept outside it, so a slow
            // reply never blocks setReply or last().
            Reply reply;
            {
                std::lock_guard lock(mu_);
                requests_.push_back(std::move(r));
                reply = reply_;
            }
            if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
            res.status = reply.status;
            res.body = reply.body;
            if (!reply.contentType.empty()) res.set_header("Content-Type", reply.contentType);
        };
        // The same handler is registered for every listed method with the pattern ".*", so any
        // path is recorded.
        for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            const std::string method = m;
            if (method == "GET") server_.Get(".*", handler);
            else if (method == "POST") server_.Post(".*", handler);
            else if (method == "PUT") server_.Put(".*", handler);
            else if (method == "PATCH") server_.Patch(".*", handler);
            else server_.Delete(".*", handler);
        }
        // The system picks a free port. host() later combines it with the loopback address.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread. The constructor waits for
        // is_running so that a request sent right after construction finds the server listening.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop makes listen_after_bind return, so the join below can finish.
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    void setReply(Reply r) {
        std::lock_guard lock(mu_);
        reply_ = std::move(r);
    }
    // Returns a copy, so the caller can read it while the server keeps recording.
    std::vector<Recorded> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }
    Recorded last() const {
        std::lock_guard lock(mu_);
        // With nothing recorded, returns an empty Recorded, whose fields are all empty.
        return requests_.empty() ? Recorded{} : requests_.back();
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    Reply reply_;
    std::vector<Recorded> requests_;
};

// Sends requests over plain HTTP with httplib, honouring Request::deadline.
class HttplibTransport : public base::RoundTripper {
public:
    // Expects url.host in "host:port" form, as LoopbackServer::host() gives it. The text before
    // the colon is the address and the number after it is the port.
    base::Result<base::Response> roundTrip(base::Request req) override {
        ++calls;
        httplib::Client cli(req.url.host.substr(0, req.url.host.find(':')),
                            std::stoi(req.url.host.substr(req.url.host.find(':') + 1)));
        // URL encoding is off, so the path and query built by the runtime reach the server exactly
        // as escaped.
        cli.set_url_encode(false);
        if (req.deadline) {
            // The time left is counted in microseconds and split into seconds and microseconds.
            // For example, 200 ms left is 200000 µs, which gives 0 s and 200000 µs.
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(*req.deadline - std::chrono::steady_clock::now());
            // If the deadline has already passed, the call fails without connecting, using the
            // same text a context deadline gives.
            if (left.count() <= 0) return base::fail("context deadline exceeded");
            cli.set_read_timeout(left.count() / 1000000, left.count() % 1000000);
            cli.set_write_timeout(left.count() / 1000000, left.count() % 1000000);
        }
        httplib::Request hr;
        hr.method = req.method;
        // The raw query is reattached only when it is non-empty, so a request without a query has
        // no trailing "?".
        hr.path = req.url.path + (req.url.rawQuery.empty() ? "" : "?" + req.url.rawQuery);
        for (const auto& [k, v] : req.header.entries()) hr.headers.emplace(k, v);
        hr.body = req.body;
        auto res = cli.send(hr);
        if (!res) {
            // The read time-out is set from the deadline only.
            if (res.error() == httplib::Error::Read && req.deadline) return base::fail("context deadline exceeded");
            return base::fail("transport: " + httplib::to_string(res.error()));
        }
        base::Response out;
        out.statusCode = res->status;
        out.status = std::to_string(res->status);
        for (const auto& [k, v] : res->headers) out.header.add(k, v);
        out.body = res->body;
        return out;
    }
    // Counts every call, including calls that fail before connecting.
    int calls = 0;
};

}  // namespace httpclient::testing
