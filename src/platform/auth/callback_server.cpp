/*
 * Runs a small HTTP server that answers one redirect path. bind opens a non-blocking listening
 * socket, and start runs an accept thread that polls both that socket and a stop pipe. Each
 * accepted connection gets its own thread, which reads the request head before a deadline, routes
 * it, and writes a single reply before closing. connections_, guarded by mu_, keeps each
 * connection's thread, done flag and shared descriptor; finished ones are joined at the next
 * accept, and all are joined in stop. start needs a successful bind first, and the destructor
 * calls stop.
 */
#include "platform/auth/callback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "base/http.hpp"

namespace auth {

namespace {

// Waits for `events` on fd until the deadline; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // The remaining time is recomputed on every pass, so retries after EINTR or a zero poll never
    // extend the deadline. A ready result includes error or hang-up events, which the following
    // send or recv then reports.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Builds the whole response, e.g. "Not found.\n" gives Content-Length: 11, and sends it in pieces
// until done. MSG_NOSIGNAL turns a closed peer into an error rather than a signal. On time-out or
// error it just stops, so a reply is best effort.
void writeReply(int fd, const CallbackServer::Reply& reply, std::chrono::milliseconds timeout) {
    const std::string out = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: {}\r\n"
        "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}",
        reply.status, base::statusText(reply.status), reply.body.size(), reply.body);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string_view rest = out;
    while (!rest.empty() && waitFor(fd, POLLOUT, deadline)) {
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

CallbackServer::CallbackServer(std::string path, Handler handler)
    : path_(std::move(path)), handler_(std::move(handler)) {}

CallbackServer::~CallbackServer() { stop(); }

// Returns 0, or the errno value of the failing step. A colon in host selects IPv6. host must be a
// literal address, and anything inet_pton cannot parse gives EINVAL.
int CallbackServer::bind(const std::string& host, int port) {
    const bool v6 = host.find(':') != std::string::npos;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int rc = 0;
    if (v6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET6, host.c_str(), &a.sin6_addr) != 1) rc = -1, errno = EINVAL;
        if (rc == 0) rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) rc = -1, errno = EINVAL;
        if (rc == 0) rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc == 0) rc = ::listen(fd, 64);
    // errno is saved before close, which could overwrite it.
    if (rc != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    listenFd_ = fd;
    return 0;
}

int CallbackServer::start() {
    // Calling start again while the thread runs does nothing.
    if (acceptThread_.joinable()) return 0;
    if (listenFd_ < 0) return EBADF;
    // The pipe must exist before the thread starts, since the accept loop polls its read end.
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) return errno;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return 0;
}

// One byte on the pipe wakes the accept loop's poll. The listener is closed only after the join,
// so the loop never polls a closed descriptor.
void CallbackServer::stop() {
    if (acceptThread_.joinable()) {
        const char c = 's';
        [[maybe_unused]] auto n = ::write(stopPipe_[1], &c, 1);
        acceptThread_.join();
        for (int& fd : stopPipe_) {
            ::close(fd);
            fd = -1;
        }
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
    {
        // Reading ends return at once; an answer being written still goes out.
        std::lock_guard lock(mu_);
        for (const auto& c : connections_) {
            // The descriptor read here is -1 once its thread has closed it. Closing happens under
            // mu_, so a closed or reused descriptor is never shut down.
            if (*c.fd >= 0) ::shutdown(*c.fd, SHUT_RD);
        }
    }
    reapFinished(true);
}

// Joins outside the lock: connection threads take mu_ to close their descriptor, so joining while
// holding it could deadlock.
void CallbackServer::reapFinished(bool all) {
    std::vector<Connection> finished;
    {
        std::lock_guard lock(mu_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || it->done->load()) {
                finished.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) c.thread.join();
}

// Acts as a sleep that stop can cut short; it returns true once the stop byte has arrived.
bool CallbackServer::waitForStop(std::chrono::milliseconds delay) const {
    pollfd p{stopPipe_[0], POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(delay.count())) > 0;
}

void CallbackServer::acceptLoop() {
    constexpr std::chrono::milliseconds kFirstBackoff{5};
    constexpr std::chrono::milliseconds kMaxBackoff{1000};
    std::chrono::milliseconds backoff{0};
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // A stop request wins even when a connection is waiting at the same moment.
        if (n < 0 || (p[1].revents & POLLIN) != 0) return;
        if ((p[0].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (err == EINTR || err == EAGAIN || err == ECONNABORTED) continue;
            acceptFailures_.fetch_add(1);
            // Out of descriptors or memory: the connection stays queued and the
            // listener stays readable, so retrying at once would spin. Wait,
            // longer each time, as long as the shortage lasts.
            backoff = backoff.count() == 0 ? kFirstBackoff : std::min(backoff * 2, kMaxBackoff);
            if (waitForStop(backoff)) return;
            continue;
        }
        backoff = std::chrono::milliseconds{0};
        // Joining finished connections first keeps them from counting toward maxConnections.
        reapFinished(false);
        std::lock_guard lock(mu_);
        if (connections_.size() >= maxConnections) {
            // A flood must not starve the real redirect of memory or threads;
            // its excess is turned away at once.
            writeReply(fd, {503, "Busy, try again.\n"}, std::chrono::milliseconds(100));
            ::close(fd);
            continue;
        }
        // The flag and descriptor are shared pointers because both the thread and its record in
        // connections_ use them, and the record is moved when it is reaped.
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto shared = std::make_shared<int>(fd);
        // The thread closes its own descriptor under mu_ and marks it -1, and sets done only
        // afterwards, so a reap joins only threads that have finished.
        connections_.push_back({std::thread([this, fd, done, shared] {
                                    serve(fd);
                                    {
                                        std::lock_guard closing(mu_);
                                        ::close(fd);
                                        *shared = -1;
                                    }
                                    done->store(true);
                                }),
                                done, shared});
    }
}

// Once the blank line is found, later bytes are ignored. Example: a read ending in "\r\n\r"
// followed by one starting with "\n" is still found, because the search starts three bytes back.
// end_ includes the four bytes of the blank line.
bool RequestHead::append(std::string_view bytes) {
    if (complete()) return true;
    // The blank line may straddle the previous read: look back three bytes.
    const std::size_t from = buf_.size() >= 3 ? buf_.size() - 3 : 0;
    buf_.append(bytes);
    const auto at = std::string_view(buf_).find("\r\n\r\n", from);
    scanned_ += buf_.size() - from;
    if (at != std::string_view::npos) end_ = at + 4;
    return complete();
}

std::string_view RequestHead::head() const {
    // Any body bytes received in the same read are dropped from the head.
    return complete() ? std::string_view(buf_).substr(0, end_) : std::string_view(buf_);
}

// "GET /cb?state=s HTTP/1.1" with path "/cb" gives status 0 and the parsed query. A wrong path is
// reported before a wrong method, so a bad method on another path gets 404.
Routing route(std::string_view head, std::string_view path) {
    const std::string_view requestLine = head.substr(0, head.find("\r\n"));
    const auto sp1 = requestLine.find(' ');
    const auto sp2 = requestLine.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1 || !requestLine.substr(sp2 + 1).starts_with("HTTP/1.")) {
        return {400, {}};
    }
    const std::string_view method = requestLine.substr(0, sp1);
    const std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const auto q = target.find('?');
    if (target.substr(0, q) != path) return {404, {}};
    if (method != "GET" && method != "POST") return {405, {}};
    // A malformed escape is kept as written: the state check refuses it.
    return {0, base::parseQuery(q == std::string_view::npos ? std::string_view{} : target.substr(q + 1))};
}

void CallbackServer::serve(int fd) {
    // One deadline covers the whole head, so a slow sender gets ioTimeout in total, not per read.
    const auto deadline = std::chrono::steady_clock::now() + ioTimeout;
    RequestHead head;
    char buf[4096];
    while (!head.complete()) {
        // The size limit is checked before each read, and a head that is too large gets 431.
        if (head.size() > maxHeaderBytes) return writeReply(fd, {431, "Request headers too large.\n"}, ioTimeout);
        if (!waitFor(fd, POLLIN, deadline)) return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // The peer closed or a read failed before the head was complete: no reply is sent.
        if (n <= 0) return;
        head.append(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    if (peerFilter) {
        // The optional peer filter sees the connection only once the head is complete, and may
        // answer in the handler's place.
        if (auto refused = peerFilter(fd)) return writeReply(fd, *refused, ioTimeout);
    }
    Routing r = route(head.head(), path_);
    switch (r.status) {
        // Status 0 from route means the request is served: the handler's reply goes out.
        case 0: return writeReply(fd, handler_(r.query), ioTimeout);
        case 400: return writeReply(fd, {400, "Bad request.\n"}, ioTimeout);
        case 404: return writeReply(fd, {404, "Not found.\n"}, ioTimeout);
        // route returns only 0, 400, 404 or 405, so the default case is 405.
        default: return writeReply(fd, {405, "Method not allowed.\n"}, ioTimeout);
    }
}

}  // namespace auth
