#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace auth {

// A small HTTP/1.1 server for one path on one address, made for the login's
// redirect: it speaks just enough HTTP for a browser's GET, answers every
// other path with 404 and closes each connection after one answer. It does
// not pull in a TLS library, so programs that only sometimes log in pay
// nothing for it at start.
class CallbackServer {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };
    // Called on a connection's thread with the query parameters (first value
    // of each name) of a request to the served path.
    using Handler = std::function<Reply(const std::map<std::string, std::string>& query)>;

    // Decides, per connection, whether its peer may be served at all: a
    // refused peer gets the returned reply to whatever it asks and never
    // reaches the handler. Called on the connection's thread once its request
    // has arrived, with the connection's socket.
    using PeerFilter = std::function<std::optional<Reply>(int connectionFd)>;

    CallbackServer(std::string path, Handler handler);
    ~CallbackServer();
    CallbackServer(const CallbackServer&) = delete;
    CallbackServer& operator=(const CallbackServer&) = delete;

    // Binds and listens on host ("127.0.0.1", "::1") and port. Returns 0, or
    // the errno of the failure. No SO_REUSEPORT: no other process may share
    // the port and receive what is sent to it.
    int bind(const std::string& host, int port);
    // Serves on a thread of its own until stop(). Returns 0, or the errno of
    // what kept it from starting (then nothing serves: the caller must not
    // wait for a request).
    int start();
    // Graceful: accepts no new connection, ends the connections that are
    // still waiting for (the rest of) a request, and waits for the answers in
    // progress. Browsers keep speculative connections open without sending
    // anything; those must not hold the stop for their read time-out.
    void stop();

    // Failed accept() calls so far (a full descriptor table, say); a stat for
    // tests.
    std::size_t acceptFailures() const { return acceptFailures_.load(); }

    std::chrono::milliseconds ioTimeout{10'000};
    std::size_t maxHeaderBytes = 1 << 20;
    std::size_t maxConnections = 32;
    PeerFilter peerFilter;

private:
    void acceptLoop();
    void serve(int fd);
    void reapFinished(bool all);
    bool waitForStop(std::chrono::milliseconds delay) const;

    std::string path_;
    Handler handler_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread acceptThread_;
    std::mutex mu_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        // Open until its thread closes it under mu_, so that stop() never
        // shuts down a descriptor number that has been reused.
        std::shared_ptr<int> fd;
    };
    std::vector<Connection> connections_;
    std::atomic<std::size_t> acceptFailures_{0};
};

// Collects a request head from the reads of a connection and finds its end
// (the blank line) in time linear in its length: each read is searched only
// where the end can newly appear.
class RequestHead {
public:
    // Adds the bytes of one read; true once the head is complete.
    bool append(std::string_view bytes);
    bool complete() const { return end_ != std::string::npos; }
    // The bytes up to and including the blank line (all so far when incomplete).
    std::string_view head() const;
    std::size_t size() const { return buf_.size(); }
    // Bytes examined by the search so far.
    std::size_t scanned() const { return scanned_; }

private:
    std::string buf_;
    std::size_t end_ = std::string::npos;
    std::size_t scanned_ = 0;
};

// What the server does with a complete request head: answer `status` at once
// (400 malformed, 404 another path, 405 another method), or, with status 0,
// hand `query` (the first value of each name) to the handler.
struct Routing {
    int status = 0;
    std::map<std::string, std::string> query;
};
Routing route(std::string_view head, std::string_view path);

}  // namespace auth
