/*
 * Runs an HTTP or HTTPS server on a loopback port in its own thread, recording every request and
 * answering with the handler if one is set, else the canned reply; both can be swapped under the
 * mutex while it runs. HttplibTransport sends a base::Request to such a server.
 */
#include "test_support/local_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/context.hpp"

#include <stdexcept>

namespace test_support {

std::string Recorded::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

LocalServer::LocalServer(ServerReply reply) : server_(std::make_unique<httplib::Server>()), reply_(std::move(reply)) {
    start();
}

// The TLS server has no reply given, so it answers with a default-constructed ServerReply until
// setReply is called.
LocalServer::LocalServer(const TestPki& pki)
    : server_(std::make_unique<httplib::SSLServer>(pki.serverCert(), pki.serverKey())), tls_(true) {
    start();
}

LocalServer::~LocalServer() { stop(); }

void LocalServer::stop() {
    // Only a started server is stopped, and after the join a second call does nothing.
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void LocalServer::setReply(ServerReply reply) {
    std::lock_guard lock(mu_);
    reply_ = std::move(reply);
}

void LocalServer::setHandler(Handler handler) {
    std::lock_guard lock(mu_);
    handler_ = std::move(handler);
}

std::size_t LocalServer::connections() const {
    std::lock_guard lock(mu_);
    // Counts distinct client address:port pairs, i.e. connections, not requests; with keep-alive
    // one connection can carry many requests.
    return remotes_.size();
}

std::vector<Recorded> LocalServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

Recorded LocalServer::last() const {
    std::lock_guard lock(mu_);
    return requests_.empty() ? Recorded{} : requests_.back();
}

void LocalServer::start() {
    // A large keep-alive count and a long timeout let a client reuse one connection, which
    // connections() makes visible.
    server_->set_keep_alive_max_count(1000000);
    server_->set_tcp_nodelay(true);
    server_->set_keep_alive_timeout(60);
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
        // Without a '?' the whole target is the path and query stays empty; "/a?x=1" gives "/a"
        // and "x=1".
        Recorded r{req.method, req.target, req.target, "", req.headers, req.body,
                   req.remote_addr + ":" + std::to_string(req.remote_port)};
        if (auto q = r.target.find('?'); q != std::string::npos) {
            r.path = r.target.substr(0, q);
            r.query = r.target.substr(q + 1);
        }
        Handler handler;
        ServerReply reply;
        {
            std::lock_guard lock(mu_);
            remotes_.insert(r.remote);
            requests_.push_back(std::move(r));
            // Copied under the lock and used after it, so a delayed reply does not block setReply
            // or requests().
            handler = handler_;
            reply = reply_;
        }
        if (handler) {
            handler(req, res);
            return;
        }
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        res.status = reply.status;
        res.body = reply.body;
        if (!reply.contentType.empty()) res.set_header("Content-Type", reply.contentType);
    };
    server_->Get(".*", route);
    server_->Post(".*", route);
    server_->Put(".*", route);
    server_->Patch(".*", route);
    server_->Delete(".*", route);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
    // The loop below waits until the server runs, so the constructor returns only once requests
    // are accepted.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

base::Result<base::Response> HttplibTransport::roundTrip(base::Request req) {
    ++calls;
    const auto colon = req.url.host.rfind(':');
    httplib::Client cli(req.url.host.substr(0, colon), std::stoi(req.url.host.substr(colon + 1)));
    // Turning URL encoding off sends the path as given, so already-encoded bytes such as %2F go
    // out unchanged.
    cli.set_url_encode(false);
    if (req.deadline) {
        auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(*req.deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return base::fail(base::ErrDeadlineExceeded());
        // The remaining microseconds are split into seconds and microseconds, e.g. 1500000 gives 1
        // s and 500000 µs.
        cli.set_read_timeout(left.count() / 1000000, left.count() % 1000000);
        cli.set_write_timeout(left.count() / 1000000, left.count() % 1000000);
    }
    httplib::Request hr;
    hr.method = req.method;
    hr.path = req.url.path + (req.url.rawQuery.empty() ? "" : "?" + req.url.rawQuery);
    for (const auto& [k, v] : req.header.entries()) hr.headers.emplace(k, v);
    hr.body = req.body;
    auto res = cli.send(hr);
    if (!res) {
        // The read time-out is set from the deadline only.
        if (res.error() == httplib::Error::Read && req.deadline) return base::fail(base::ErrDeadlineExceeded());
        return base::fail("transport: " + httplib::to_string(res.error()));
    }
    base::Response out;
    out.statusCode = res->status;
    out.status = std::to_string(res->status);
    for (const auto& [k, v] : res->headers) out.header.add(k, v);
    out.body = res->body;
    return out;
}

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    // Port 0 lets the kernel choose; getsockname reads the choice back, and 0 is returned on any
    // failure.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

}  // namespace test_support
