#pragma once

// A forwarding HTTP proxy on a free loopback port: CONNECT opens a tunnel (to
// 127.0.0.1 whatever the host name, so that names which do not resolve can
// stand for a local server), any other request is answered by the proxy
// itself with 200 and the body "via proxy". It records each request line.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class MiniProxy {
public:
    MiniProxy();
    ~MiniProxy();
    MiniProxy(const MiniProxy&) = delete;
    MiniProxy& operator=(const MiniProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requestLines() const;

private:
    void acceptLoop();
    void serve(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mu_;
    std::vector<std::thread> workers_;
    std::vector<std::string> lines_;
};

}  // namespace test_support
