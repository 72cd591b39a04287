/*
 * Provides loopback fixtures for transport tests: a self-deleting temporary directory, a freshly
 * generated CA with one server certificate, an HTTP or HTTPS server on its own thread, a
 * CONNECT-tunnelling proxy, and a scoped environment variable. TestPki feeds LocalServer's HTTPS
 * constructor with its server certificate and key, and hands clients the CA as PEM text, as a
 * file, or as a hashed directory. LocalServer and MiniProxy record what they saw under a mutex, so
 * tests can read counts and request lines while the server threads keep running. The fixtures
 * cannot be copied and release what they set up when destroyed.
 */
#pragma once

// Local servers for the transport tests and benchmarks: a test certificate
// authority, HTTP(S) servers that count their connections, and a small
// forwarding proxy. Loopback only. Header-only, so that the tests of the
// layers above can use it too; link cpp-httplib and OpenSSL.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace cleanhttp::testing {

// A temporary directory removed with the object.
class TempDir {
public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory with owner-only
    // permissions, which is why the pattern is a mutable string passed through data().
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarv-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // remove_all with an error_code does not throw, so a failed cleanup is ignored instead of
    // escaping the destructor.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A certificate authority and one server certificate that it signed, valid
// for localhost, tarv-test.invalid, 127.0.0.1 and ::1.
class TestPki {
public:
    // The CA is made first because the leaf's issuer name and extension context come from the CA
    // certificate. The CA is self-issued and signed with its own key, and the leaf is signed with
    // the CA key.
    TestPki() {
        // EVP_EC_gen returns null on failure, which the check below turns into an exception.
        caKey_.reset(EVP_EC_gen("P-256"));
        serverKey_.reset(EVP_EC_gen("P-256"));
        if (!caKey_ || !serverKey_) throw std::runtime_error("key generation failed");
        ca_.reset(makeCert("tarv test CA", caKey_.get(), nullptr, caKey_.get(), true));
        server_.reset(makeCert("localhost", serverKey_.get(), ca_.get(), caKey_.get(), false));
    }

    X509* serverCert() const { return server_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

    // BIO_get_mem_data returns a pointer into the BIO's own buffer, so the string is copied out
    // before the unique_ptr frees the BIO on return.
    std::string caPem() const {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        PEM_write_bio_X509(bio.get(), ca_.get());
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<std::size_t>(n));
    }

    // Writes the CA certificate as PEM; returns the file's path.
    std::string writeCaFile(const std::filesystem::path& dir) const {
        const auto path = dir / "ca.pem";
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete when the path is returned.
        std::ofstream(path) << caPem();
        return path.string();
    }

    // Writes the CA into an OpenSSL hashed certificate directory.
    std::string writeCaDir(const std::filesystem::path& dir) const {
        const auto sub = dir / "certs";
        std::filesystem::create_directories(sub);
        char name[32];
        // OpenSSL's directory lookup finds a CA by the hash of its subject name, written as eight
        // hex digits; the ".0" suffix marks the first certificate with that hash.
        std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca_.get()));
        std::ofstream(sub / name) << caPem();
        return sub.string();
    }

private:
    // Deleters that let the unique_ptr members below release OpenSSL objects with OpenSSL's own
    // free functions.
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CertFree {
        void operator()(X509* c) const { X509_free(c); }
    };

    // Builds one X.509v3 extension from OpenSSL's text syntax. Issuer and subject are set in the
    // context so that values such as "hash" for the key identifier can be computed from the
    // certificate. X509_add_ext stores its own copy, so the local extension is freed afterwards.
    static void addExt(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (ext == nullptr) throw std::runtime_error("bad certificate extension");
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }

    // Returns a new certificate that the caller owns. It is valid from one hour ago to thirty days
    // ahead, and it is signed with issuerKey whether or not an issuer is given. The static atomic
    // counter gives each certificate made in the process a distinct serial, even across TestPki
    // objects built on different threads.
    static X509* makeCert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool isCa) {
        static std::atomic<long> serial{1};
        X509* cert = X509_new();
        // Version value 2 means X.509 v3, which the extensions below require.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        // Starting an hour in the past keeps the certificate valid even if the verifier's clock
        // runs slightly behind.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        // Without an issuer the certificate names itself as issuer, which makes it self-issued.
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
        X509* signer = issuer ? issuer : cert;
        if (isCa) {
            addExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
            addExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        } else {
            addExt(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
            addExt(cert, signer, NID_key_usage, "critical,digitalSignature");
            addExt(cert, signer, NID_ext_key_usage, "serverAuth");
            addExt(cert, signer, NID_subject_alt_name,
                   "DNS:localhost,DNS:tarv-test.invalid,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1");
        }
        // The key identifier is derived from the public key, so it has to be added after
        // X509_set_pubkey above.
        addExt(cert, signer, NID_subject_key_identifier, "hash");
        if (X509_sign(cert, issuerKey, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
        return cert;
    }

    // Each member owns its OpenSSL object, and serverCert() and serverKey() lend raw pointers that
    // stay valid only while this TestPki lives.
    std::unique_ptr<EVP_PKEY, KeyFree> caKey_;
    std::unique_ptr<EVP_PKEY, KeyFree> serverKey_;
    std::unique_ptr<X509, CertFree> ca_;
    std::unique_ptr<X509, CertFree> server_;
};

// One request as the server saw it.
struct SeenRequest {
    std::string method;
    std::string path;  // as received, before any decoding
    httplib::Headers headers;
    std::string body;
    std::string remote;  // "addr:port" of the client side of the connection
};

// An HTTP or HTTPS server on a free loopback port, on its own thread. It keeps
// connections open (no per-connection request limit) and counts them by the
// clients' source ports.
class LocalServer {
public:
    // Plain HTTP.
    LocalServer() : server_(std::make_unique<httplib::Server>()) { start(); }
    // HTTPS with the PKI's server certificate.
    explicit LocalServer(const TestPki& pki)
        : server_(std::make_unique<httplib::SSLServer>(pki.serverCert(), pki.serverKey())), tls_(true) {
        start();
    }
    // The destructor stops the server first, so the listening thread never outlives the server_
    // and mutex it uses.
    ~LocalServer() { stop(); }
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Asks the server to stop and joins its thread. The joinable check turns a second call, or the
    // destructor after an explicit stop, into a no-op.
    void stop() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    int port() const { return port_; }
    // This is always the IPv4 loopback address that start() binds.
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string baseUrl() const { return std::string(tls_ ? "https" : "http") + "://" + host(); }

    // The handler of every request; the default answers 200 with a small JSON body.
    void setHandler(std::function<void(const httplib::Request&, httplib::Response&)> h) {
        // The handler is swapped under the same mutex the route copies it under, so a request in
        // flight sees either the old handler or the new one, never a half-assigned one.
        std::lock_guard lock(mu_);
        handler_ = std::move(h);
    }

    // Counts the distinct client "addr:port" pairs seen so far. Requests reusing a kept-alive
    // connection count once, and each new TCP connection adds one. Closed connections are never
    // removed, so the count only grows.
    std::size_t connections() const {
        std::lock_guard lock(mu_);
        return remotes_.size();
    }
    // Returns a copy taken under the lock, which stays stable while requests keep arriving.
    std::vector<SeenRequest> requests() const {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    // Configures keep-alive, routes every path of the five methods to one recording route, binds a
    // free loopback port, and starts listening on a background thread. It returns once the server
    // reports running, so tests can connect immediately.
    void start() {
        // A huge per-connection request limit keeps a client's pooled connection open for a whole
        // test, so connections() measures the client's reuse rather than closes forced by the
        // server.
        server_->set_keep_alive_max_count(1000000);
        server_->set_tcp_nodelay(true);
        server_->set_keep_alive_timeout(60);
        // Records the request and copies the handler while holding the lock, then runs the handler
        // outside it, so a slow or blocking handler does not stall other connections or the
        // accessors.
        auto route = [this](const httplib::Request& req, httplib::Response& res) {
            std::function<void(const httplib::Request&, httplib::Response&)> h;
            {
                std::lock_guard lock(mu_);
                SeenRequest seen{req.method, req.target, req.headers, req.body,
                                 req.remote_addr + ":" + std::to_string(req.remote_port)};
                remotes_.insert(seen.remote);
                requests_.push_back(std::move(seen));
                h = handler_;
            }
            if (h) {
                h(req, res);
            } else {
                res.set_content("{\"ok\":true}", "application/json");
            }
        };
        // Each method name is matched to its registration call, all with the pattern ".*", which
        // matches any path.
        for (const char* m : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
            const std::string method = m;
            if (method == "GET") server_->Get(".*", route);
            if (method == "POST") server_->Post(".*", route);
            if (method == "PUT") server_->Put(".*", route);
            if (method == "PATCH") server_->Patch(".*", route);
            if (method == "DELETE") server_->Delete(".*", route);
        }
        // A port of zero or less means binding failed, and a LocalServer is never left
        // half-started.
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
        // The thread uses this object, so stop() must join it before destruction. The wait that
        // follows keeps the constructor from returning before the listen loop runs.
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Holds either a plain or a TLS server through the base type; tls_ only chooses the scheme in
    // baseUrl().
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::function<void(const httplib::Request&, httplib::Response&)> handler_;
    std::set<std::string> remotes_;
    std::vector<SeenRequest> requests_;
};

// A forwarding HTTP proxy on a free loopback port: CONNECT opens a tunnel
// (to 127.0.0.1 whatever the host name, so that names which do not resolve
// can stand for the local server), any other request is answered by the proxy
// itself with 200 and the body "via proxy". It records each request line.
class MiniProxy {
public:
    MiniProxy() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        const int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0) {
            throw std::runtime_error("proxy cannot listen");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // Setting stopping_ first makes the accept loop and every worker leave at their next check:
    // within one 100 ms poll, or within the 2 s wait of a worker still reading a request head. The
    // acceptor is joined before the worker list is swapped out, so no thread can be added after
    // the swap.
    ~MiniProxy() {
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        ::close(listenFd_);
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mu_);
            workers.swap(workers_);
        }
        for (auto& t : workers) t.join();
    }
    MiniProxy(const MiniProxy&) = delete;
    MiniProxy& operator=(const MiniProxy&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requestLines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }

private:
    // Polls with a 100 ms limit instead of blocking in accept, so stopping_ is noticed. Each
    // accepted socket gets its own worker, appended under the lock because the destructor takes
    // the list away.
    void acceptLoop() {
        while (!stopping_) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mu_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Loops because send may write only part of the buffer. MSG_NOSIGNAL makes writing to a closed
    // peer fail instead of raising SIGPIPE, and an error or a zero-byte send returns false.
    static bool sendAll(int fd, std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until the blank line that ends the request head, records the first line, then either
    // answers by itself or tunnels to a loopback port.
    void serve(int fd) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            // Gives up and closes the client after 2 s without data, or at once when the proxy is
            // shutting down.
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
        // Content-Length 9 is the length of "via proxy".
        if (!line.starts_with("CONNECT ")) {
            sendAll(fd,
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 9\r\nConnection: close\r\n\r\nvia "
                    "proxy");
            ::close(fd);
            return;
        }
        // For "CONNECT localhost:8443 HTTP/1.1", the target runs from offset 8, just past "CONNECT
        // ", up to the next space, giving "localhost:8443". The port is the text after the last
        // colon, 8443, and the host part is not used.
        const std::string target = line.substr(8, line.find(' ', 8) - 8);
        const int port = std::atoi(target.substr(target.rfind(':') + 1).c_str());
        const int up = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // If the upstream connect fails, the client gets a 502 and both sockets are closed.
        if (::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            ::close(up);
            ::close(fd);
            return;
        }
        sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
        // Relays both ways: whichever side is readable is read into buf and written in full to the
        // other side. A zero-byte read, a read error or a failed write ends the tunnel and closes
        // both sockets. POLLHUP and POLLERR are handled too, so a hang-up reaches recv and ends
        // the loop.
        pollfd fds[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
        while (!stopping_) {
            if (::poll(fds, 2, 100) < 0) break;
            bool closed = false;
            // The !closed test keeps the second socket from being read once the first has ended
            // the tunnel.
            for (int i = 0; i < 2 && !closed; ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n <= 0 || !sendAll(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) {
                    closed = true;
                }
            }
            if (closed) break;
        }
        ::close(up);
        ::close(fd);
    }

    int listenFd_ = -1;
    int port_ = 0;
    // Atomic because the destructor writes it while the acceptor and every worker read it.
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mu_;
    std::vector<std::thread> workers_;
    std::vector<std::string> lines_;
};

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
public:
    // Saves the current value, if there is one, then sets the variable or, when value is null,
    // removes it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = std::string(old);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Restores the saved value, or removes the variable if it was unset before; old_ tells an
    // unset variable apart from a set one.
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace cleanhttp::testing
