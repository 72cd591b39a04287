/*
 * Turns a libcurl failure into an error worded like Go's net/http client. curlFailureReason reads
 * what the easy handle still holds (OS errno, peer address and port, the certificate check result,
 * the proxy's CONNECT status) and picks a message by CURLcode. Any case it does not recognise
 * falls back to libcurl's own text with its first letter lowered. urlError then prefixes the
 * operation and the quoted, password-masked URL and wraps the reason, so callers can still match
 * the inner error.
 */
#include "platform/cleanhttp/transport_errors.hpp"

#include <openssl/x509.h>  // verification result codes only: the library loads on first use

#include <chrono>
#include <cstring>

#include "base/context.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "platform/cleanhttp/pooled_transport.hpp"

namespace cleanhttp {
namespace {

// "GET" -> "Get", as Go's url.Error names the operation.
std::string errorOp(std::string_view method) {
    // An empty method counts as GET. "DELETE" lowers to "delete", then its first letter is raised,
    // giving "Delete".
    if (method.empty()) return "Get";
    std::string out = base::toLower(method);
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// The URL as an error shows it: a password in the authority is masked.
std::string redactedUrl(const base::Url& url) {
    // The host field may carry userinfo. For "user:pw@h:1" the part before the last '@' is
    // "user:pw", so the copy's host becomes "user:xxxxx@h:1". Userinfo without a colon is kept as
    // it is.
    base::Url copy = url;
    if (const auto at = copy.host.rfind('@'); at != std::string::npos) {
        const std::string userinfo = copy.host.substr(0, at);
        if (const auto colon = userinfo.find(':'); colon != std::string::npos) {
            copy.host = userinfo.substr(0, colon) + ":xxxxx" + copy.host.substr(at);
        }
    }
    return copy.toString();
}

// Lowers the first letter only when the second is not also upper case, so "Failed to connect"
// becomes "failed to connect" while "SSL ..." keeps its case.
std::string lowerFirst(std::string s) {
    if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && (s.size() < 2 || !(s[1] >= 'A' && s[1] <= 'Z'))) {
        s[0] = static_cast<char>(s[0] - 'A' + 'a');
    }
    return s;
}

// Any scheme other than https gets port 80.
std::string defaultPort(const base::Url& url) {
    return url.scheme == "https" ? "443" : "80";
}

// "host:port" of the URL, the scheme's port filled in.
std::string hostPort(const base::Url& url) {
    // Drops any userinfo, then appends the default port unless a colon follows the last ']'. For
    // https, "[::1]" has colons only inside its brackets and becomes "[::1]:443", while
    // "[::1]:8080" and "h:8080" stay as they are.
    std::string host = url.host;
    if (const auto at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
    const auto close = host.rfind(']');
    const auto colon = host.rfind(':');
    if (colon == std::string::npos || (close != std::string::npos && colon < close)) host += ":" + defaultPort(url);
    return host;
}

// Cuts everything from the last colon and strips IPv6 brackets, so "[::1]:443" gives "::1" and
// "localhost:80" gives "localhost".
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

// Zero means libcurl recorded no system error and yields an empty string, which callers read as
// "no detail". Otherwise the system's text is returned in lower case.
std::string osError(long err) {
    if (err == 0) return {};
    return base::toLower(base::errnoText(static_cast<int>(err)));
}

// Chain-building failures share one unknown-authority message and both validity-window failures
// share one expiry message. Any other code uses OpenSSL's description, lowercased.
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

// The reason is kept as the wrapped cause, so checks such as base::is against ErrCanceled still
// match after the prefix is added.
base::Error urlError(std::string_view method, const base::Url& url, base::Error reason) {
    std::string message = errorOp(method) + " " + base::quote(redactedUrl(url)) + ": " + reason.message();
    return base::Error::wrap(std::move(message), std::move(reason));
}

base::Error curlFailureReason(const CurlFailure& failure) {
    const CURLcode code = failure.code;
    CURL* const h = failure.handle;
    const base::Request& req = failure.request;
    const char* errbuf = failure.errbuf;
    // libcurl's error buffer is usually more specific, so the generic text for the code is used
    // only when the buffer is empty.
    const std::string detail = errbuf[0] != '\0' ? std::string(errbuf) : std::string(failure.curl.easy_strerror(code));
    long osErrno = 0;
    failure.curl.easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    char* ip = nullptr;
    long port = 0;
    failure.curl.easy_getinfo(h, CURLINFO_PRIMARY_IP, &ip);
    failure.curl.easy_getinfo(h, CURLINFO_PRIMARY_PORT, &port);
    // Prefers the address libcurl actually reached, with brackets around IPv6 (any address
    // containing ':'), as in "[::1]:8443". When no connection was made, it falls back to the URL's
    // host and default port.
    const std::string peer =
        (ip != nullptr && ip[0] != '\0' && port > 0)
            ? (std::strchr(ip, ':') ? "[" + std::string(ip) + "]" : std::string(ip)) + ":" + std::to_string(port)
            : hostPort(req.url);
    switch (code) {
        // An abort by the progress callback: cancellation takes precedence over a handshake
        // time-out, and any other abort falls through to libcurl's text.
        case CURLE_ABORTED_BY_CALLBACK:
            if (failure.cancelled) return base::ErrCanceled();
            if (failure.handshakeTimedOut) return base::Error("net/http: TLS handshake timeout");
            break;
        case CURLE_OPERATION_TIMEDOUT:
            // The 50 ms margin counts a time-out that fires just before the deadline as the
            // deadline itself.
            if (req.deadline && std::chrono::steady_clock::now() + std::chrono::milliseconds(50) >= *req.deadline) return base::ErrDeadlineExceeded();
            // Without a deadline only the connect time-out applies; it covers
            // the TLS handshake too.
            if (detail.starts_with("SSL connection timeout")) return base::Error("net/http: TLS handshake timeout");
            return base::Error("dial tcp " + peer + ": i/o timeout");
        case CURLE_WRITE_ERROR:
            // Shifting right by 20 converts the byte limit into whole MiB, rounding down.
            if (failure.bodyTooLarge) {
                return base::Error("http: response body too large (more than " +
                                   std::to_string(kMaxResponseBody >> 20) + " MiB)");
            }
            break;
        case CURLE_COULDNT_RESOLVE_HOST:
            return base::Error("dial tcp: lookup " + hostOnly(req.url) + ": no such host");
        case CURLE_COULDNT_RESOLVE_PROXY:
            return base::Error("proxyconnect tcp: dial tcp: lookup " + proxyHost(failure.proxy) + ": no such host");
        case CURLE_COULDNT_CONNECT: {
            const std::string why = osError(osErrno);
            return base::Error("dial tcp " + peer + ": connect: " + (why.empty() ? "connection failed" : why));
        }
        case CURLE_PEER_FAILED_VERIFICATION: {
            long verify = 0;
            failure.curl.easy_getinfo(h, CURLINFO_SSL_VERIFYRESULT, &verify);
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
        // The server closed the connection without sending any response bytes.
        case CURLE_GOT_NOTHING:
            return base::Error("EOF");
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: {
            const std::string why = osError(osErrno);
            const std::string op = code == CURLE_SEND_ERROR ? "write tcp " : "read tcp ";
            // Without a system error, a send or receive failure falls through to libcurl's
            // message.
            if (!why.empty()) return base::Error(op + peer + ": " + why);
            break;
        }
        case CURLE_PROXY: {
            long connectCode = 0;
            failure.curl.easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
            // A positive code means the proxy answered CONNECT with that status; zero means it
            // never answered, so libcurl's text is used.
            if (connectCode > 0) {
                return base::Error("proxyconnect tcp: proxy answered CONNECT with " + std::to_string(connectCode) +
                                   " " + base::statusText(static_cast<int>(connectCode)));
            }
            return base::Error("proxyconnect tcp: " + lowerFirst(detail));
        }
        default:
            break;
    }
    return base::Error(lowerFirst(detail));
}

}  // namespace cleanhttp
