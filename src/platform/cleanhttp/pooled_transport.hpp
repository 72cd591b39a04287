#pragma once

#include <memory>
#include <optional>

#include "base/http.hpp"

namespace cleanhttp {

// TLS client settings. A transport whose settings are absent (std::nullopt)
// has had none set by its owner and speaks TLS with the library's defaults.
struct TlsConfig {
    // Skips verification of the server's certificate chain and host name.
    bool insecureSkipVerify = false;
};

// An HTTP transport with its own pool of keep-alive connections (see
// DefaultPooledTransport). Safe to use from several threads.
class PooledTransport : public base::RoundTripper {
public:
    virtual void setTlsConfig(std::optional<TlsConfig> tls) = 0;
    virtual std::optional<TlsConfig> tlsConfig() const = 0;
};

// A new transport with its own connection pool and the standard settings:
// proxies from the environment, 30 s connect time-out, 30 s keep-alive,
// HTTP/2 over TLS where offered. Cannot fail; nothing is initialised until the
// first request.
std::shared_ptr<PooledTransport> DefaultPooledTransport();

}  // namespace cleanhttp
