#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/http.hpp"
#include "platform/cleanhttp/pooled_transport.hpp"
#include "platform/config/kor_config.hpp"
#include "platform/httpclient/runtime.hpp"
#include "platform/oauth2/token.hpp"

namespace httpclient {

// Settings of the platform HTTP client. The platform configuration, when
// present, decides everything; the other connection fields are used only to
// build one when it is absent. Copies share the platform configuration. Its
// Token makes it a token source (see TokenTransport).
struct Config {
    // The platform configuration; may be null. Its operations are forwarded below.
    std::shared_ptr<platformconfig::KORConfig> KORConfig;

    std::string HostPath;       // "host_path": API address without configuration
    std::string AuthURL;        // "auth_url": identity provider without configuration
    std::string ClientID;       // "client_id": client credentials without configuration
    std::string ClientSecret;   // "client_secret"
    std::string SourceChannel;  // "source_channel": empty sends no source-channel header
    // An existing client whose pooled transport lends its TLS settings when
    // the configuration has to be built.
    std::shared_ptr<HTTPClient> Client;

    // Builds the platform configuration when it is absent: FromEnv, then
    // WithAPI(HostPath) (a leading "https://" of HostPath dropped, in any
    // case), WithAuth(AuthURL) and WithClientCredentials(ClientID,
    // ClientSecret) for the fields that are set. Fails with "failed to
    // construct KOR config: %w" and leaves the configuration absent.
    base::Result<void> Canonicalize();

    // The platform configuration's operations. Without one: empty values,
    // and Token fails.
    std::string APIAddress() const;
    std::optional<cleanhttp::TlsConfig> APITLSConfig() const;
    base::Url PortalURL() const;
    std::shared_ptr<platformconfig::UserProfile> Profile() const;
    std::string SCADAAddress() const;
    std::optional<cleanhttp::TlsConfig> SCADATLSConfig() const;
    base::Result<oauth2::Token> Token() const;
};

}  // namespace httpclient
