#include "test_support/proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace test_support {
namespace {

// Loops because send may write only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of SIGPIPE. Any error or zero-byte write yields false.
bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

MiniProxy::MiniProxy() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below.
    addr.sin_port = 0;
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        throw std::runtime_error("proxy cannot listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

MiniProxy::~MiniProxy() {
    // Set first, so that acceptLoop and each serve loop see it at their next poll timeout: 100 ms,
    // or 2 s while a head is still being read.
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    ::close(listenFd_);
    acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mu_);
        // Taken out under the lock; the acceptor is already joined, so workers_ can no longer grow
        // while these are joined.
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

std::vector<std::string> MiniProxy::requestLines() const {
    std::lock_guard lock(mu_);
    return lines_;
}

void MiniProxy::acceptLoop() {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        // The 100 ms timeout makes the loop recheck stopping_; a timeout or an error simply loops
        // again.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0) continue;
        std::lock_guard lock(mu_);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void MiniProxy::serve(int fd) {
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the request head. A peer silent for 2 s, a stop, or a
    // close all end the connection without an answer.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (stopping_ || ::poll(&p, 1, 2000) <= 0) {
            ::close(fd);
            return;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(fd);
            return;
        }
        head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    {
        std::lock_guard lock(mu_);
        lines_.push_back(line);
    }
    // Any method other than CONNECT gets the fixed answer; its Content-Length of 9 is the length
    // of "via proxy".
    if (!line.starts_with("CONNECT ")) {
        sendAll(fd,
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\nvia "
                "proxy");
        ::close(fd);
        return;
    }
    // Eight is the length of "CONNECT ". For "CONNECT example.invalid:8443 HTTP/1.1" the target is
    // "example.invalid:8443" and the port is 8443; the host part is never used.
    const std::string target = line.substr(8, line.find(' ', 8) - 8);
    const int port = std::atoi(target.substr(target.rfind(':') + 1).c_str());
    const int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // When nothing listens on that port, the client gets 502 and both sockets are closed.
        sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        ::close(up);
        ::close(fd);
        return;
    }
    sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    pollfd fds[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
    while (!stopping_) {
        // Both ends are polled together with a 100 ms timeout so that stopping_ is seen. Hang-up
        // and error count as ready, so that recv reports the close.
        if (::poll(fds, 2, 100) < 0) break;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            // 1 - i is the other end: client bytes go upstream, upstream bytes go back to the
            // client. A zero-byte recv (an orderly close), a failed recv or a failed send ends the
            // tunnel for both sides.
            if (n <= 0 || !sendAll(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) closed = true;
        }
        if (closed) break;
    }
    ::close(up);
    ::close(fd);
}

}  // namespace test_support
