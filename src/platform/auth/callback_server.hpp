#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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

    CallbackServer(std::string path, Handler handler);
    ~CallbackServer();
    CallbackServer(const CallbackServer&) = delete;
    CallbackServer& operator=(const CallbackServer&) = delete;

    // Binds and listens on host ("127.0.0.1", "::1") and port. Returns 0, or
    // the errno of the failure. No SO_REUSEPORT: no other process may share
    // the port and receive what is sent to it.
    int bind(const std::string& host, int port);
    // Serves on a thread of its own until stop().
    void start();
    // Graceful: accepts no new connection and waits for the requests in
    // progress, each bounded by the read and write time-outs.
    void stop();

    std::chrono::milliseconds ioTimeout{10'000};
    std::size_t maxHeaderBytes = 1 << 20;
    std::size_t maxConnections = 32;

private:
    void acceptLoop();
    void serve(int fd);
    void reapFinished(bool all);

    std::string path_;
    Handler handler_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread acceptThread_;
    std::mutex mu_;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Connection> connections_;
};

}  // namespace auth
