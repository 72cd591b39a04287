#pragma once

// A TCP listener on a free loopback port that answers every connection with
// the same raw bytes (a broken HTTP answer, say) or with nothing at all, and
// counts the connections. For the faults no real HTTP server produces: an
// answer cut short, a peer that accepts and never speaks.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class RawServer {
public:
    enum class Mode {
        // Reads the request head, writes the answer, closes.
        answer,
        // Keeps every connection open and silent until the server stops.
        silent,
    };

    explicit RawServer(Mode mode, std::string answer = {});
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::size_t connections() const { return connections_.load(); }
    // Blocks until at least n connections have been accepted.
    void waitForConnections(std::size_t n);

private:
    void acceptLoop();
    void serve(int fd);

    Mode mode_;
    std::string answer_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<std::size_t> connections_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace test_support
