#include "platform/cleanhttp/pooled_transport.hpp"

#include <openssl/x509.h>  // verification result codes only: the library loads on first use
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/context.hpp"
#include "base/env.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/cleanhttp/libraries.hpp"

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

std::string firstNonEmptyEnv(const char* upper, const char* lower) {
    if (auto v = base::getEnv(upper); !v.empty()) return v;
    return base::getEnv(lower);
}

// What the environment says; read once, when the transport is made.
struct Environment {
    std::string httpsProxy;
    std::string httpProxy;
    std::string noProxy;
    std::string caFile;
    std::string caDir;

    static Environment read() {
        Environment e;
        e.httpsProxy = firstNonEmptyEnv("HTTPS_PROXY", "https_proxy");
        e.httpProxy = firstNonEmptyEnv("HTTP_PROXY", "http_proxy");
        e.noProxy = firstNonEmptyEnv("NO_PROXY", "no_proxy");
        e.caFile = base::getEnv("SSL_CERT_FILE");
        e.caDir = base::getEnv("SSL_CERT_DIR");
        return e;
    }
};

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

// "GET" -> "Get", as Go's url.Error names the operation.
std::string errorOp(std::string_view method) {
    if (method.empty()) return "Get";
    std::string out = base::toLower(method);
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// The URL as an error shows it: a password in the authority is masked.
std::string redactedUrl(const base::Url& url) {
    base::Url copy = url;
    if (const auto at = copy.host.rfind('@'); at != std::string::npos) {
        const std::string userinfo = copy.host.substr(0, at);
        if (const auto colon = userinfo.find(':'); colon != std::string::npos) {
            copy.host = userinfo.substr(0, colon) + ":xxxxx" + copy.host.substr(at);
        }
    }
    return copy.toString();
}

std::string lowerFirst(std::string s) {
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && (s.size() < 2 || !(s[1] >= 'A' && s[1] <= 'Z'))) {
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    }
    return s;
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

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const size_t n = size * count;
    if (ex->response.body.size() + n > kMaxResponseBody) {
        ex->bodyTooLarge = true;
        return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
    }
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
            const std::string text = reason.empty() ? statusText(value) : std::string(reason);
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

std::string defaultPort(const base::Url& url) {
    return url.scheme == "https" ? "443" : "80";
}

// "host:port" of the URL, the scheme's port filled in.
std::string hostPort(const base::Url& url) {
    std::string host = url.host;
    if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    const auto close = host.rfind(']');
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || (close != std::string::npos && colon < close)) host += ":" + defaultPort(url);
    return host;
}

std::string hostOnly(const base::Url& url) {
    std::string hp = hostPort(url);
    hp = hp.substr(0, hp.rfind(':'));
    if (hp.size() > 1 && hp.front() == '[' && hp.back() == ']') hp = hp.substr(1, hp.size() - 2);
    return hp;
}

std::string proxyHost(const std::string& proxy) {
    std::string_view p = proxy;
    if (const auto sep = p.find("://"); sep != std::string_view::npos) p = p.substr(sep + 3);
    if (const auto at = p.rfind('@'); at != std::string_view::npos) p = p.substr(at + 1);
    p = p.substr(0, p.find('/'));
    const auto colon = p.rfind(':');
    if (colon != std::string_view::npos && p.find(']') == std::string_view::npos) p = p.substr(0, colon);
    return std::string(p);
}

std::string osError(long err) {
    if (err == 0) return {};
    return base::toLower(base::errnoText(static_cast<int>(err)));
}

std::string x509Reason(long verifyResult) {
    switch (verifyResult) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "x509: certificate signed by unknown authority";
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "x509: certificate has expired or is not yet valid";
        default:
            return "x509: " + base::toLower(x509VerifyText(verifyResult));
    }
}

}  // namespace

const base::Error& ErrCanceled() {
    static const base::Error err("context canceled");
    return err;
}

base::Error urlError(std::string_view method, const base::Url& url, base::Error reason) {
    std::string message = errorOp(method) + " " + base::quote(redactedUrl(url)) + ": " + reason.message();
    return base::Error::wrap(std::move(message), std::move(reason));
}

bool httpStackInitialised() {
    return curlLoaded();
}

std::string statusText(int code) {
    switch (code) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 102:
            return "Processing";
        case 103:
            return "Early Hints";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 207:
            return "Multi-Status";
        case 208:
            return "Already Reported";
        case 226:
            return "IM Used";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 305:
            return "Use Proxy";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Request Entity Too Large";
        case 414:
            return "Request URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Requested Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 423:
            return "Locked";
        case 424:
            return "Failed Dependency";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 506:
            return "Variant Also Negotiates";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 510:
            return "Not Extended";
        case 511:
            return "Network Authentication Required";
        default:
            return {};
    }
}

namespace {

class CurlPooledTransport final : public PooledTransport {
public:
    CurlPooledTransport() : env_(Environment::read()) {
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

    base::Error reasonFor(CURLcode code, CURL* h, const Exchange& ex, const base::Request& req,
                          const std::string& proxy, const char* errbuf) const;

    const Environment env_;
    std::size_t maxIdleHandles_ = 2;
    long maxConnsPerHandle_ = kMaxIdleConnsTotal;

    mutable std::mutex mu_;
    std::vector<CURL*> idle_;
    std::optional<TlsConfig> tls_;
    std::atomic<std::uint64_t> opened_{0};
    const CurlLibrary* curl_ = nullptr;  // set by the first request
};

base::Error CurlPooledTransport::reasonFor(CURLcode code, CURL* h, const Exchange& ex, const base::Request& req,
                                           const std::string& proxy, const char* errbuf) const {
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_->easy_strerror(code));
    long osErrno = 0;
    curl_->easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    char* ip = nullptr;
    long port = 0;
    curl_->easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip);
    curl_->easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port);
    const std::string peer =
        (ip != nullptr && ip[0] != '\0' && port > 0)
            ? (std::strchr(ip, ':') ? "[" + std::string(ip) + "]" : std::string(ip)) + ":" + std::to_string(port)
            : hostPort(req.url);
    switch (code) {
        case CURLE_ABORTED_BY_CALLBACK:
            if (ex.wasCancelled) return ErrCanceled();
            if (ex.handshakeTimedOut) return base::Error("net/http: TLS handshake timeout");
            break;
        case CURLE_OPERATION_TIMEDOUT:
            if (req.deadline && Clock::now() + milliseconds(50) >= *req.deadline) return base::ErrDeadlineExceeded();
            // Without a deadline only the connect time-out applies; it covers
            // the TLS handshake too.
            if (detail.starts_with("SSL connection timeout")) return base::Error("net/http: TLS handshake timeout");
            return base::Error("dial tcp " + peer + ": i/o timeout");
        case CURLE_WRITE_ERROR:
            if (ex.bodyTooLarge) {
                return base::Error("http: response body too large (more than " +
                                   std::to_string(kMaxResponseBody >> 20) + " MiB)");
            }
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            return base::Error("dial tcp: lookup " + hostOnly(req.url) + ": no such host");
        case CURLE_COULDNT_RESOLVE_PROXY:
            return base::Error("proxyconnect tcp: dial tcp: lookup " + proxyHost(proxy) + ": no such host");
        case CURLE_COULDNT_CONNECT: {
            const std::string why = osError(osErrno);
            return base::Error("dial tcp " + peer + ": connect: " + (why.empty() ? "connection failed" : why));
        }
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = 0;
            curl_->easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify);
            // libcurl checks the host name itself and says so in its message.
            if (verify == X509_V_OK || verify == X509_V_ERR_HOSTNAME_MISMATCH ||
                verify == X509_V_ERR_IP_ADDRESS_MISMATCH || detail.find("target host name") != std::string::npos) {
                return base::Error("tls: failed to verify certificate: x509: certificate is not valid for " +
                                   hostOnly(req.url));
            }
            return base::Error("tls: failed to verify certificate: " + x509Reason(verify));
        }
        case CURLE_SSL_CACERT_BADFILE:
            return base::Error("tls: cannot load trusted certificates: " + detail);
        case CURLE_SSL_CONNECT_ERROR:
            return base::Error("tls: handshake failed: " + detail);
        case CURLE_GOT_NOTHING:
            return base::Error("EOF");
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: {
            const std::string why = osError(osErrno);
            const std::string op = code == CURLE_SEND_ERROR ? "write tcp " : "read tcp ";
            if (!why.empty()) return base::Error(op + peer + ": " + why);
            break;
        }
        case CURLE_PROXY: {
            long connectCode = 0;
            curl_->easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            if (connectCode > 0) {
                return base::Error("proxyconnect tcp: proxy answered CONNECT with " + std::to_string(connectCode) +
                                   " " + statusText(static_cast<int>(connectCode)));
            }
            return base::Error("proxyconnect tcp: " + lowerFirst(detail));
        }
        default:
            break;
    }
    return base::Error(lowerFirst(detail));
}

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
    if (req.cancelled != nullptr && req.cancelled->load()) return std::unexpected(failure(req, ErrCanceled()));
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
    const std::string proxy = https ? env_.httpsProxy : env_.httpProxy;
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
    curl.easy_setopt(h, CURLOPT_NOPROXY, env_.noProxy.c_str());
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
        if (!env_.caFile.empty()) {
            curl.easy_setopt(h, CURLOPT_CAINFO, env_.caFile.c_str());
            curl.easy_setopt(h, CURLOPT_PROXY_CAINFO, env_.caFile.c_str());
        }
        if (!env_.caDir.empty()) {
            curl.easy_setopt(h, CURLOPT_CAPATH, env_.caDir.c_str());
            curl.easy_setopt(h, CURLOPT_PROXY_CAPATH, env_.caDir.c_str());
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
        base::Error reason = reasonFor(code, h, ex, req, proxy, errbuf);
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
        resp.status = std::to_string(status) + " " + statusText(static_cast<int>(status));
    }
    if (ex.gzipRequested && base::equalFold(resp.header.get("Content-Encoding"), "gzip")) {
        // The body was decoded; its encoded length and encoding no longer apply.
        resp.header.del("Content-Encoding");
        resp.header.del("Content-Length");
    }
    return resp;
}

}  // namespace

std::shared_ptr<PooledTransport> DefaultPooledTransport() {
    return std::make_shared<CurlPooledTransport>();
}

}  // namespace cleanhttp
