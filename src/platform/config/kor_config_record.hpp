#pragma once
// The record behind KORConfig, seen by the options and by tests.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/auth/session.hpp"
#include "platform/config/kor_config.hpp"
#include "base/url.hpp"
#include "platform/oauth2/oauth2.hpp"

namespace platformconfig {

// Hands out the current token and fetches a new one when it is within 10 s
// of expiry; one fetch at a time, all callers see the same token.
class TokenSource {
public:
    using Fetch = std::function<base::Result<oauth2::Token>(const oauth2::Token& current)>;
    TokenSource(oauth2::Token first, Fetch fetch) : current_(std::move(first)), fetch_(std::move(fetch)) {}
    base::Result<oauth2::Token> Token();

private:
    std::mutex mu_;
    oauth2::Token current_;
    Fetch fetch_;
};

struct korConfig {
    oauth2::ClientCredentialsConfig clientCredentialsConfig;
    oauth2::Config oauth2Config;
    base::URL authURL;
    std::optional<TlsConfig> authTLSConfig;
    std::shared_ptr<TokenSource> tokenSource;
    base::URL portalURL;
    std::string apiAddress;
    std::optional<TlsConfig> apiTLSConfig;
    std::string scadaAddress;
    std::optional<TlsConfig> scadaTLSConfig;
    // Set by WithSession only; else NewKORConfig builds a user session.
    std::shared_ptr<auth::Session> session;
    std::shared_ptr<UserProfile> profile;
    bool noBrowserLogin = false;
    bool suppressLogging = false;

    // Not part of the platform's record: what tests put in place.
    std::shared_ptr<base::RoundTripper> tokenTransport;
    bool sessionInjected = false;
    auth::Clock clock;
    auth::BrowserOpener openBrowser;
};

// The record as NewKORConfig starts it.
korConfig defaultConfig();
// The record's checks, first failure wins.
base::Result<void> validate(const korConfig& c);
// "disabled", "insecure", or "invalid TLS setting value: %q".
base::Result<std::optional<TlsConfig>> tlsConfigForSetting(const std::string& value);

}  // namespace platformconfig
