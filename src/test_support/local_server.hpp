#pragma once

// An HTTP or HTTPS server on a free loopback port, on its own thread, that
// records every request and answers with a canned reply or a handler; and a
// plain-HTTP transport to reach it without the production transport.

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/http.hpp"
#include "test_support/pki.hpp"

namespace test_support {

// One request as the server saw it.
struct Recorded {
    std::string method;
    std::string target;  // path and query exactly as sent
    std::string path;    // raw path, before "?"
    std::string query;   // raw query, without "?"
    httplib::Headers headers;
    std::string body;
    std::string remote;  // "addr:port" of the client side of the connection

    // The first value, or the empty text; names compare without regard to case.
    std::string header(const std::string& name) const;
    std::size_t headerCount(const std::string& name) const { return headers.count(name); }
};

struct ServerReply {
    int status = 200;
    std::string body;
    // Empty: no Content-Type header at all.
    std::string contentType = "application/json";
    // Held back this long before answering (to run into a caller's deadline).
    std::chrono::milliseconds delay{0};
};

// Serves until stop() or destruction. Connections are kept open (no
// per-connection request limit) and counted by the clients' source ports.
class LocalServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Plain HTTP answering `reply`.
    explicit LocalServer(ServerReply reply = {});
    // HTTPS with the PKI's server certificate.
    explicit LocalServer(const TestPki& pki);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    void stop();

    int port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string baseUrl() const { return std::string(tls_ ? "https" : "http") + "://" + host(); }

    // The answer from now on; a handler, while set, takes precedence.
    void setReply(ServerReply reply);
    void setHandler(Handler handler);

    std::size_t connections() const;
    std::vector<Recorded> requests() const;
    // The latest request, or an empty record.
    Recorded last() const;

private:
    void start();

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    ServerReply reply_;
    Handler handler_;
    std::set<std::string> remotes_;
    std::vector<Recorded> requests_;
};

// A loopback port that was free a moment ago, for code that must be told its
// port before it listens (it cannot be asked to take port 0).
int freeLoopbackPort();

// Sends requests over plain HTTP with httplib, one connection per request,
// honouring Request::deadline.
class HttplibTransport : public base::RoundTripper {
public:
    base::Result<base::Response> roundTrip(base::Request request) override;
    int calls = 0;
};

}  // namespace test_support
