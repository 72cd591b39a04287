#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/http.hpp"
#include "platform/auth/session.hpp"
#include "platform/cleanhttp/pooled_transport.hpp"
#include "platform/config/profile.hpp"
#include "platform/oauth2/token.hpp"


namespace platformconfig {

// TLS settings of one endpoint: std::nullopt is "none", TlsConfig{} the
// default (verify against the system roots), insecureSkipVerify the insecure
// form. Accessors hand out copies.
using TlsConfig = cleanhttp::TlsConfig;

// The platform configuration as the rest of the program sees it: where the
// platform lives and where access tokens come from. Safe to share between
// threads; Token() serialises its callers.
class KORConfig {
public:
    virtual ~KORConfig() = default;

    // "host:port", no scheme.
    virtual std::string APIAddress() const = 0;
    // A copy of the API's TLS settings; std::nullopt means plain HTTP.
    virtual std::optional<TlsConfig> APITLSConfig() const = 0;
    // A copy of the portal URL.
    virtual base::Url PortalURL() const = 0;
    // The profile itself, shared: writes through it are seen by every holder.
    virtual std::shared_ptr<UserProfile> Profile() const = 0;
    // "host:port", no scheme.
    virtual std::string SCADAAddress() const = 0;
    // A copy of the SCADA endpoint's TLS settings, or std::nullopt.
    virtual std::optional<TlsConfig> SCADATLSConfig() const = 0;
    // The current access token, renewed when within 10 s of its expiry.
    // Fails with the token request's error; the next call tries again.
    virtual base::Result<oauth2::Token> Token() const = 0;

    // A copy of the identity provider's TLS settings.
    virtual std::optional<TlsConfig> AuthTLSConfig() const = 0;
    // A copy of the identity provider's base URL (after construction with
    // client credentials its path is "/oauth2/token").
    virtual base::Url AuthURL() const = 0;
};

// The record under construction; only options and NewKORConfig see inside.
struct korConfig;

// One construction step. Options run in the order given; the first failure
// stops construction.
using ConfigOption = std::function<base::Result<void>(korConfig&)>;

// Builds the configuration from the defaults and `options`, settles the token
// source and validates. May block for minutes when a browser login runs.
// Errors: "failed to apply configuration option: %w",
// "failed to find existing session or set up new: %w",
// "the configuration is not valid: %w".
base::Result<std::shared_ptr<KORConfig>> NewKORConfig(std::vector<ConfigOption> options);

// API address ("host:port") and its TLS settings (std::nullopt: plain HTTP).
ConfigOption WithAPI(std::string address, std::optional<TlsConfig> tls);
// Fails with "failed to parse portal URL: %w".
ConfigOption WithPortalURL(std::string url);
// Identity provider base URL; std::nullopt TLS settings mean the default.
// Fails with "failed to parse auth URL: %w".
ConfigOption WithAuth(std::string url, std::optional<TlsConfig> tls);
// Use the client-credentials grant with this client.
ConfigOption WithClientCredentials(std::string clientID, std::string clientSecret);
// The OAuth client of the browser login.
ConfigOption WithOAuth2ClientID(std::string clientID);
// Silences the process-wide diagnostic logger.
ConfigOption WithLoggingSuppressed();
// Never start a browser login; without usable cached tokens construction fails.
ConfigOption WithBrowserLoginDisabled();
// Reads the KOR_* environment variables.
ConfigOption FromEnv();

// Token requests go through `transport` (the program gives a pooled one, which
// gets the identity provider's TLS settings; a test gives a fake). Without it
// no real transport is made here: token requests fail with "no transport for
// token requests".
ConfigOption WithTokenTransport(std::shared_ptr<base::RoundTripper> transport);
// For tests and embedders: user tokens come from `session` instead of a new
// user session.
ConfigOption WithSession(std::shared_ptr<auth::Session> session);
// The wall clock that judges and dates the cached login (the program gives the
// system clock, a test a fixed one). A user session is only built with one:
// without it construction fails unless WithSession or client credentials
// stand in.
ConfigOption WithClock(auth::Clock clock);
// What starts the user's browser for a login (the program gives auth::openURL).
// Without it no browser login starts.
ConfigOption WithBrowserOpener(auth::BrowserOpener open);

}  // namespace platformconfig
