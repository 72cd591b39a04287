/*
 * Serves raw bytes over loopback. The constructor binds a kernel-chosen port and starts an accept
 * thread, which counts each connection, starts a worker for it and wakes waitForConnections. A
 * pipe is the stop signal: every poll includes its read end, and the one byte the destructor
 * writes makes it readable for all of them at once, so the acceptor and all workers return; the
 * destructor then joins them and closes the descriptors. In answer mode a worker reads the head,
 * sends answer_, then half-closes and drains; in silent mode it only waits for the stop.
 */
#include "test_support/raw_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support {

RawServer::RawServer(Mode mode, std::string answer) : mode_(mode), answer_(std::move(answer)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listenFd_, 64);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

RawServer::~RawServer() {
    // The byte is never read, so the pipe stays readable and wakes every poll, not just the first
    // one to see it.
    [[maybe_unused]] auto n = ::write(stopPipe_[1], "s", 1);
    acceptor_.join();
    for (auto& w : workers_) w.join();
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
}

void RawServer::waitForConnections(std::size_t n) {
    std::unique_lock lock(mu_);
    // The predicate is checked again on each wakeup; acceptLoop raises the count under mu_ before
    // notifying, so a notification cannot slip in between the check and the wait.
    cv_.wait(lock, [&] { return connections_.load() >= n; });
}

void RawServer::acceptLoop() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // No timeout: only the stop pipe or a new connection wakes it, and an error such as an
        // interrupted call loops again.
        if (::poll(p, 2, -1) < 0) continue;
        // The stop is checked before accept, so a pending connection is not taken once stopping
        // has begun.
        if (p[1].revents != 0) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        {
            std::lock_guard lock(mu_);
            connections_.fetch_add(1);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
        cv_.notify_all();
    }
}

void RawServer::serve(int fd) {
    if (mode_ == Mode::silent) {
        pollfd p{stopPipe_[0], POLLIN, 0};
        // A silent connection is never read or written; it stays open until the stop pipe becomes
        // readable, and an interrupted poll is retried.
        while (::poll(&p, 1, -1) < 0) {
        }
        ::close(fd);
        return;
    }
    std::string head;
    char buf[4096];
    // Reads until the blank line that ends the head; a stop, end of file or error ends the reading
    // early, and the answer is sent anyway.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
    }
    std::string_view rest = answer_;
    // send may write only part of the answer, so the rest is sent until it is empty or a send
    // fails.
    while (!rest.empty()) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Closing with unread request bytes (a POST body) would reset the
    // connection and lose the answer: end our side, then drain until the
    // client closes.
    ::shutdown(fd, SHUT_WR);
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0 || ::recv(fd, buf, sizeof buf, 0) <= 0) break;
    }
    ::close(fd);
}

}  // namespace test_support
