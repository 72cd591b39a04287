#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/http.hpp"

namespace cleanhttp {

// TLS client settings. A transport whose settings are absent (std::nullopt)
// has had none set by its owner and speaks TLS with the library's defaults.
// Both the absent state and a default TlsConfig verify the server against the
// system's trusted roots plus SSL_CERT_FILE / SSL_CERT_DIR when those are set.
struct TlsConfig {
    // Skips verification of the server's certificate chain and host name.
    bool insecureSkipVerify = false;

    bool operator==(const TlsConfig&) const = default;
};

// An HTTP transport with its own pool of keep-alive connections (see
// NewPooledTransport). Safe to use from several threads.
class PooledTransport : public base::RoundTripper {
public:
    virtual void setTlsConfig(std::optional<TlsConfig> tls) = 0;
    virtual std::optional<TlsConfig> tlsConfig() const = 0;
    // How many new connections (TCP, or TLS on TCP) this transport has opened
    // so far; reused connections do not count. For tests and benchmarks.
    virtual std::uint64_t connectionsOpened() const { return 0; }
};

// Where a transport's requests go, and which certificates it trusts besides
// the system's roots.
struct TransportSettings {
    std::string httpsProxy;  // for https requests; "host:port" means http://host:port
    std::string httpProxy;   // for http requests
    std::string noProxy;     // hosts reached directly, as NO_PROXY lists them
    std::string caFile;      // replaces the bundle file
    std::string caDir;       // replaces the certificate directory

    // What the environment says: HTTPS_PROXY, HTTP_PROXY and NO_PROXY (upper
    // case before lower case, the first non-empty one counts), SSL_CERT_FILE
    // and SSL_CERT_DIR. ALL_PROXY is not used; loopback addresses are proxied
    // like any other unless NO_PROXY names them.
    static TransportSettings fromEnvironment();

    bool operator==(const TransportSettings&) const = default;
};

// A new transport with its own connection pool, `settings` and the standard
// behaviour: 30 s connect time-out, 10 s for the TLS handshake once the TCP
// connection stands (through a proxy: for the tunnel and the handshake), 30 s
// TCP keep-alive, both address families tried (happy eyeballs), at most 100
// idle connections and as many per host as the process has processors plus
// one, idle ones closed after 90 s, HTTP/2 over TLS where offered, 1 s wait
// for "100 Continue". No overall time limit: a request's own comes from
// Request::deadline. Cannot fail; nothing is initialised until the first
// request.
//
// Sequential requests to one host share one connection. Two transports never
// share connections.
//
// Requests go out as given: no User-Agent, Accept, Content-Type or Expect of
// the transport's own; gzip is asked for (and decoded) unless the request
// names its own Accept-Encoding. Redirects are not followed.
//
// Errors read like those of Go's HTTP client: `Get "https://host/path": reason`,
// with the reason as the cause; a request that runs past Request::deadline has
// base::ErrDeadlineExceeded() as its reason. They never contain header values
// or bodies. A request whose Request::cancelled turns true fails with
// base::ErrCanceled() ("context canceled") within about a second. A failure
// after the answer's head has arrived carries base::ResponseReadError.
std::shared_ptr<PooledTransport> NewPooledTransport(TransportSettings settings);
// The transport of the program: NewPooledTransport with the settings of the
// environment, read now.
std::shared_ptr<PooledTransport> DefaultPooledTransport();

// The error of a failed request as Go's HTTP client words it:
// `Get "https://host/path": <reason>`, the method capitalised ("Get", "Post",
// "Delete"), a password in the URL masked; `reason` stays the cause.
base::Error urlError(std::string_view method, const base::Url& url, base::Error reason);


// The largest response body a transport accepts; a larger one fails the
// request with "http: response body too large (more than 64 MiB)".
inline constexpr std::size_t kMaxResponseBody = std::size_t{64} << 20;


// True once the HTTP stack (libcurl and with it the TLS library) has been
// initialised in this process. It happens on a transport's first request.
bool httpStackInitialised();

}  // namespace cleanhttp
