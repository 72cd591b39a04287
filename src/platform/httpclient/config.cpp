/*
 * Fills in a Config's missing platform configuration and forwards each query to it. The build
 * reads the environment first, then adds options from the Config's own fields. The API and auth
 * endpoints borrow TLS settings from the Client's pooled transport, or else take default settings.
 * Each forwarding method returns an empty value when no configuration exists, and Token returns an
 * error.
 */
#include "platform/httpclient/config.hpp"

#include <vector>

#include "base/text.hpp"

namespace httpclient {

namespace {

// The TLS settings of the borrowed client's transport, when it is pooled.
std::optional<cleanhttp::TlsConfig> borrowedTls(const std::shared_ptr<HTTPClient>& client) {
    if (client) {
        if (auto pooled = std::dynamic_pointer_cast<cleanhttp::PooledTransport>(client->Transport)) {
            return pooled->tlsConfig();
        }
    }
    // Reached when there is no client or its transport is not pooled. The result is default
    // settings, not nullopt, so the built endpoints use TLS.
    return cleanhttp::TlsConfig{};
}

}  // namespace

base::Result<void> Config::Canonicalize() {
    // An existing configuration wins, and every field, HostPath included, stays untouched.
    if (KORConfig) return {};
    const std::optional<cleanhttp::TlsConfig> tls = borrowedTls(Client);

    // FromEnv comes first, ahead of every option built from the fields.
    std::vector<platformconfig::ConfigOption> options{platformconfig::FromEnv()};
    if (!HostPath.empty()) {
        if (HostPath.size() >= 8 && base::equalFold(std::string_view(HostPath).substr(0, 8), "https://")) {
            HostPath.erase(0, 8);
        }
        options.push_back(platformconfig::WithAPI(HostPath, tls));
    }
    if (!AuthURL.empty()) options.push_back(platformconfig::WithAuth(AuthURL, tls));
    // Credentials are passed only as a complete pair, so an ID without a secret, or the reverse,
    // is ignored.
    if (!ClientID.empty() && !ClientSecret.empty()) {
        options.push_back(platformconfig::WithClientCredentials(ClientID, ClientSecret));
    }
    auto built = platformconfig::NewKORConfig(std::move(options));
    if (!built) {
        std::string message = "failed to construct KOR config: " + built.error().message();
        // The build error stays attached as the cause, and KORConfig stays null.
        return base::fail(base::Error::wrap(std::move(message), std::move(built.error())));
    }
    KORConfig = std::move(*built);
    return {};
}

std::string Config::APIAddress() const {
    return KORConfig ? KORConfig->APIAddress() : std::string();
}

std::optional<cleanhttp::TlsConfig> Config::APITLSConfig() const {
    return KORConfig ? KORConfig->APITLSConfig() : std::nullopt;
}

base::Url Config::PortalURL() const {
    return KORConfig ? KORConfig->PortalURL() : base::Url{};
}

std::shared_ptr<platformconfig::UserProfile> Config::Profile() const {
    return KORConfig ? KORConfig->Profile() : nullptr;
}

std::string Config::SCADAAddress() const {
    return KORConfig ? KORConfig->SCADAAddress() : std::string();
}

std::optional<cleanhttp::TlsConfig> Config::SCADATLSConfig() const {
    return KORConfig ? KORConfig->SCADATLSConfig() : std::nullopt;
}

base::Result<oauth2::Token> Config::Token() const {
    // Unlike the other forwarders, which return empty values, this one turns a missing
    // configuration into an error.
    if (!KORConfig) return base::fail("no platform configuration to take a token from");
    return KORConfig->Token();
}

}  // namespace httpclient
