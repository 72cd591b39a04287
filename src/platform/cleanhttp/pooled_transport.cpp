#include "platform/cleanhttp/pooled_transport.hpp"

#include "base/heap.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/env.hpp"
#include "base/text.hpp"
#include "platform/cleanhttp/libraries.hpp"
#include "platform/cleanhttp/transport_errors.hpp"

namespace cleanhttp {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr long kConnectTimeoutMs = 30'000;
constexpr long kKeepAliveSeconds = 30;
constexpr long kHappyEyeballsMs = 300;
constexpr long kMaxIdleConnsTotal = 100;
constexpr long kIdleConnTimeoutSeconds = 90;
constexpr long kExpectContinueTimeoutMs = 1'000;
constexpr std::chrono::seconds kTLSHandshakeTimeout{10};

// The processors this process may run on, as the idle limit per host counts them.
long usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<long>(n) : 1;
}

bool validHeaderName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7F || c == ':') return false;
    }
    return true;
}

bool validHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

struct SlistDeleter {
    const CurlLibrary* curl;
    void operator()(curl_slist* l) const { curl->slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// State of one exchange, shared with libcurl's callbacks.
struct Exchange {
    base::Response response;
    std::vector<std::pair<std::string, std::string>> fields;  // of the last response head
    bool gzipRequested = false;
    bool bodyTooLarge = false;
    bool headComplete = false;  // the final (non-1xx) head has arrived

    CURL* handle = nullptr;
    bool tls = false;
    std::optional<Clock::time_point> tcpConnectedAt;
    bool connected = false;  // connection (and TLS) up: the request goes out
    const std::atomic<bool>* cancelled = nullptr;
    const CurlLibrary* curl = nullptr;
    bool wasCancelled = false;
    bool handshakeTimedOut = false;
};

// Called by libcurl at least once a second while a transfer runs, also while
// it connects or waits: the place to abandon it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ex = static_cast<Exchange*>(user);
    if (ex->cancelled != nullptr && ex->cancelled->load()) {
        ex->wasCancelled = true;
        return 1;
    }
    if (ex->tls && !ex->connected) {
        // libcurl's connect time-out covers connecting and the handshake
        // together; a server that accepts but never completes the handshake
        // gets its own, shorter limit, counted from the TCP connection (whose
        // peer address libcurl knows from then on; its connect time it
        // reports only after the handshake).
        if (!ex->tcpConnectedAt) {
            char* ip = nullptr;
            ex->curl->easy_getinfo(ex->handle, CURLINFO_PRIMARY_IP, &ip);
            if (ip != nullptr && ip[0] != '\0') ex->tcpConnectedAt = Clock::now();
        } else if (Clock::now() - *ex->tcpConnectedAt > kTLSHandshakeTimeout) {
            ex->handshakeTimedOut = true;
            return 1;
        }
    }
    return 0;
}

int onConnected(void* user, char*, char*, int, int) {
    static_cast<Exchange*>(user)->connected = true;
    return CURL_PREREQFUNC_OK;
}

// Room for the body the head announces. Grown by doubling, a body of some
// megabytes would be copied twice over and touch about twice its size in
// fresh memory. A gzip body arrives decoded, up to a hundred times its
// announced length (lists of similar records compress very well): the room
// is guessed generously, since capacity that stays unused costs address
// space, not memory (pages never written are never made). Guessed short, the
// body is copied once into twice the room, and both copies are resident.
void reserveAnnounced(Exchange& ex) {
    std::size_t length = 0;
    bool gzip = false;
    for (const auto& [name, value] : ex.fields) {
        if (name == "Content-Length") {
            for (const char c : value) {
                if (c < '0' || c > '9' || length > kMaxResponseBody) break;
                length = length * 10 + static_cast<std::size_t>(c - '0');
            }
        } else if (name == "Content-Encoding") {
            gzip = base::equalFold(value, "gzip");
        }
    }
    if (gzip) length *= 128;
    length = std::min(length, kMaxResponseBody);
    // The body, and then the records decoded from it, about as much again.
    base::prepareHeap(2 * length);
    ex.response.body.reserve(length);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (ex->response.body.size() + n > kMaxResponseBody) {
        ex->bodyTooLarge = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
    if (ex->response.body.empty()) reserveAnnounced(*ex);
    ex->response.body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
        // The blank line after a head; an interim (1xx) one is followed by more.
        if (ex->response.statusCode >= 200) ex->headComplete = true;
        return n;
    }
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim (1xx) response before it is dropped.
        ex->headComplete = false;
        ex->response = base::Response{};
        ex->fields.clear();
        const auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            std::string_view rest = line.substr(sp + 1);
            const auto sp2 = rest.find(' ');
            const std::string_view code = rest.substr(0, sp2);
            const std::string_view reason =
                sp2 == std::string_view::npos ? std::string_view{} : base::trimSpace(rest.substr(sp2 + 1));
            int value = 0;
            for (const char c : code) {
                if (c < '0' || c > '9') break;
                value = value * 10 + (c - '0');
            }
            ex->response.statusCode = value;
            // HTTP/2 carries no reason phrase; the standard one stands in.
            const std::string text = reason.empty() ? base::statusText(value) : std::string(reason);
            ex->response.status = text.empty() ? std::string(code) : std::string(code) + " " + text;
        }
        return n;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // An obsolete folded continuation of the previous field.
        if (!ex->fields.empty()) {
            ex->fields.back().second += " ";
            ex->fields.back().second += base::trimSpace(line);
        }
        return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    ex->fields.emplace_back(base::canonicalHeaderKey(base::trimSpace(line.substr(0, colon))),
                            std::string(base::trimSpace(line.substr(colon + 1))));
    return n;
}

}  // namespace

bool httpStackInitialised() {
    return curlLoaded();
}

namespace {

class CurlPooledTransport final : public PooledTransport {
public:
    explicit CurlPooledTransport(TransportSettings settings) : settings_(std::move(settings)) {
        maxIdleHandles_ = static_cast<std::size_t>(usableProcessors() + 1);
        // Each easy handle keeps its own connection cache; together they stay
        // within the total idle limit.
        maxConnsPerHandle_ = std::max<long>(
            1, (kMaxIdleConnsTotal + static_cast<long>(maxIdleHandles_) - 1) / static_cast<long>(maxIdleHandles_));
    }

    ~CurlPooledTransport() override {
        // Handles exist only once the library is loaded.
        for (CURL* h : idle_) curl_->easy_cleanup(h);
    }

    CurlPooledTransport(const CurlPooledTransport&) = delete;
    CurlPooledTransport& operator=(const CurlPooledTransport&) = delete;

    void setTlsConfig(std::optional<TlsConfig> tls) override {
        std::lock_guard lock(mu_);
        tls_ = tls;
    }

    std::optional<TlsConfig> tlsConfig() const override {
        std::lock_guard lock(mu_);
        return tls_;
    }

    std::uint64_t connectionsOpened() const override { return opened_.load(); }

    base::Result<base::Response> roundTrip(base::Request request) override;

private:
    // The most recently used idle handle (its connections are the warmest),
    // or a new one when every handle is busy on another thread.
    CURL* acquire() {
        {
            std::lock_guard lock(mu_);
            if (!idle_.empty()) {
                CURL* h = idle_.back();
                idle_.pop_back();
                return h;
            }
        }
        return curl_->easy_init();
    }

    void release(CURL* h) {
        std::lock_guard lock(mu_);
        if (idle_.size() < maxIdleHandles_) {
            idle_.push_back(h);
            return;
        }
        curl_->easy_cleanup(h);
    }

    static base::Error failure(const base::Request& req, base::Error reason) {
        return urlError(req.method, req.url, std::move(reason));
    }


    const TransportSettings settings_;
    std::size_t maxIdleHandles_ = 2;
    long maxConnsPerHandle_ = kMaxIdleConnsTotal;

    mutable std::mutex mu_;
    std::vector<CURL*> idle_;
    std::optional<TlsConfig> tls_;
    std::atomic<std::uint64_t> opened_{0};
    const CurlLibrary* curl_ = nullptr;  // set by the first request
};

base::Result<base::Response> CurlPooledTransport::roundTrip(base::Request req) {
    if (req.method.empty()) req.method = "GET";
    if (req.url.scheme != "http" && req.url.scheme != "https") {
        return std::unexpected(failure(req, base::Error("unsupported protocol scheme " + base::quote(req.url.scheme))));
    }
    if (req.url.host.empty()) return std::unexpected(failure(req, base::Error("http: no Host in request URL")));
    for (const auto& [name, value] : req.header.entries()) {
        if (!validHeaderName(name)) {
            return std::unexpected(
                failure(req, base::Error("net/http: invalid header field name " + base::quote(name))));
        }
        if (!validHeaderValue(value)) {
            // The value itself may be a secret; only the name is shown.
            return std::unexpected(
                failure(req, base::Error("net/http: invalid header field value for " + base::quote(name))));
        }
    }
    if (req.cancelled != nullptr && req.cancelled->load()) return std::unexpected(failure(req, base::ErrCanceled()));
    long timeoutMs = 0;
    if (req.deadline) {
        const auto left = std::chrono::duration_cast<milliseconds>(*req.deadline - Clock::now()).count();
        if (left <= 0) return std::unexpected(failure(req, base::ErrDeadlineExceeded()));
        timeoutMs = static_cast<long>(left);
    }

    // Not before the first request: commands that send none never load the
    // HTTP and TLS libraries.
    auto loaded = curlLibrary();
    if (!loaded) return std::unexpected(failure(req, loaded.error()));
    const CurlLibrary& curl = **loaded;
    {
        std::lock_guard lock(mu_);
        curl_ = &curl;
    }
    const std::optional<TlsConfig> tls = tlsConfig();
    const bool https = req.url.scheme == "https";
    const std::string proxy = https ? settings_.httpsProxy : settings_.httpProxy;
    std::string proxyUrl = proxy;
    if (!proxyUrl.empty() && proxyUrl.find("://") == std::string::npos) proxyUrl = "http://" + proxyUrl;

    CURL* h = acquire();
    if (h == nullptr) return std::unexpected(failure(req, base::Error("cannot create an HTTP transfer")));
    curl.easy_reset(h);  // keeps the handle's live connections and TLS sessions

    Exchange ex;
    char errbuf[CURL_ERROR_SIZE] = {0};
    const std::string url = req.url.toString();

    curl.easy_setopt(h, CURLOPT_URL, url.c_str());
    curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
    curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);

    // Proxies: set explicitly, so that only the variables named above count
    // (libcurl alone would also read ALL_PROXY and ignore upper-case HTTP_PROXY).
    curl.easy_setopt(h, CURLOPT_PROXY, proxyUrl.c_str());
    curl.easy_setopt(h, CURLOPT_NOPROXY, settings_.noProxy.c_str());
    curl.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // Connection settings.
    curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, kKeepAliveSeconds);
    curl.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, kKeepAliveSeconds);
    curl.easy_setopt(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_WHATEVER));
    curl.easy_setopt(h, CURLOPT_HAPPY_EYEBALLS_TIMEOUT_MS, kHappyEyeballsMs);
    curl.easy_setopt(h, CURLOPT_MAXCONNECTS, maxConnsPerHandle_);
    curl.easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleConnTimeoutSeconds);
    curl.easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl.easy_setopt(h, CURLOPT_EXPECT_100_TIMEOUT_MS, kExpectContinueTimeoutMs);
    curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);

    // TLS.
    curl.easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (tls && tls->insecureSkipVerify) {
        curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
        curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
        curl.easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
        curl.easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
    } else {
        curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        // As other Linux clients do: SSL_CERT_FILE replaces the bundle file and
        // SSL_CERT_DIR the certificate directory; the other keeps its default.
        if (!settings_.caFile.empty()) {
            curl.easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
            curl.easy_setopt(h, CURLOPT_PROXY_CAINFO, settings_.caFile.c_str());
        }
        if (!settings_.caDir.empty()) {
            curl.easy_setopt(h, CURLOPT_CAPATH, settings_.caDir.c_str());
            curl.easy_setopt(h, CURLOPT_PROXY_CAPATH, settings_.caDir.c_str());
        }
    }

    // Method and body, sent as given: no automatic Content-Type, Accept or Expect.
    const bool hasBody = !req.body.empty();
    const bool bodyMethod = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (hasBody || bodyMethod) {
        curl.easy_setopt(h, CURLOPT_POST, 1L);
        curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
        curl.easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
        if (req.method != "POST") curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    } else if (req.method == "HEAD") {
        curl.easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (req.method == "GET") {
        curl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    Slist headers(nullptr, SlistDeleter{&curl});
    auto append = [&](const std::string& line) {
        if (curl_slist* grown = curl.slist_append(headers.get(), line.c_str())) {
            (void)headers.release();
            headers.reset(grown);
        }
    };
    for (const auto& [name, value] : req.header.entries()) {
        // The body's length is the transport's business.
        if (base::equalFold(name, "Content-Length") || base::equalFold(name, "Transfer-Encoding")) continue;
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
        if (!req.header.has(name)) append(std::string(name) + ":");
    }
    // Transparent gzip, as the usual HTTP clients do, unless the caller asks
    // for an encoding itself (then the body comes back as sent).
    if (!req.header.has("Accept-Encoding") && req.method != "HEAD") {
        ex.gzipRequested = true;
        curl.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
    }
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &ex);
    curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl.easy_setopt(h, CURLOPT_HEADERDATA, &ex);

    ex.handle = h;
    ex.curl = &curl;
    ex.tls = https;
    ex.cancelled = req.cancelled;
    curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl.easy_setopt(h, CURLOPT_XFERINFODATA, &ex);
    curl.easy_setopt(h, CURLOPT_PREREQFUNCTION, onConnected);
    curl.easy_setopt(h, CURLOPT_PREREQDATA, &ex);

    const CURLcode code = curl.easy_perform(h);

    long newConnections = 0;
    curl.easy_getinfo(h, CURLINFO_NUM_CONNECTS, &newConnections);
    if (newConnections > 0) opened_.fetch_add(static_cast<std::uint64_t>(newConnections));

    if (code != CURLE_OK) {
        base::Error reason = curlFailureReason(
            {curl, code, h, req, proxy, errbuf, ex.bodyTooLarge, ex.wasCancelled, ex.handshakeTimedOut});
        // Drop the handle's pointers into this call's stack before it is reused.
        curl.easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
        curl.easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
        release(h);
        base::Error err = failure(req, reason);
        if (ex.headComplete) {
            // The server answered, and its answer broke off: callers that
            // treat "could not reach" and "could not read" apart can tell.
            err = base::Error::wrapWithPayload(err.message(), std::move(reason), base::ResponseReadError{});
        }
        return std::unexpected(std::move(err));
    }

    long status = 0;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    release(h);

    base::Response resp = std::move(ex.response);
    for (auto& [name, value] : ex.fields) resp.header.add(std::move(name), std::move(value));
    if (status > 0 && resp.statusCode != status) {
        resp.statusCode = static_cast<int>(status);
        resp.status = std::to_string(status) + " " + base::statusText(static_cast<int>(status));
    }
    if (ex.gzipRequested && base::equalFold(resp.header.get("Content-Encoding"), "gzip")) {
        // The body was decoded; its encoded length and encoding no longer apply.
        resp.header.del("Content-Encoding");
        resp.header.del("Content-Length");
    }
    return resp;
}

}  // namespace

namespace {

std::string firstNonEmptyEnv(const char* upper, const char* lower) {
    if (auto v = base::getEnv(upper); !v.empty()) return v;
    return base::getEnv(lower);
}

}  // namespace

TransportSettings TransportSettings::fromEnvironment() {
    TransportSettings s;
    s.httpsProxy = firstNonEmptyEnv("HTTPS_PROXY", "https_proxy");
    s.httpProxy = firstNonEmptyEnv("HTTP_PROXY", "http_proxy");
    s.noProxy = firstNonEmptyEnv("NO_PROXY", "no_proxy");
    s.caFile = base::getEnv("SSL_CERT_FILE");
    s.caDir = base::getEnv("SSL_CERT_DIR");
    return s;
}

std::shared_ptr<PooledTransport> NewPooledTransport(TransportSettings settings) {
    return std::make_shared<CurlPooledTransport>(std::move(settings));
}

std::shared_ptr<PooledTransport> DefaultPooledTransport() { return NewPooledTransport(TransportSettings::fromEnvironment()); }

}  // namespace cleanhttp
