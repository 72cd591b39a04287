/*
 * Builds the KOR configuration: defaults from build settings, then options applied in order to a
 * mutable record, then a token source chosen by the credentials, then validation, and finally a
 * read-only view. Later options overwrite earlier ones, and the first failing option stops
 * construction. With both client ID and secret, tokens come from the client-credentials grant.
 * Otherwise a user session supplies the first token, and later tokens are refreshed with it.
 * TokenSource keeps the current token under a mutex and calls its fetch function only when that
 * token is not valid.
 */
#include "platform/config/kor_config.hpp"

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/config/build_settings.hpp"
#include "platform/config/kor_config_record.hpp"

namespace platformconfig {
namespace {

using base::Error;

// Login settings that ask for the API audience and open the browser through the given opener.
auth::BrowserLoginSettings loginSettings(auth::BrowserOpener open) {
    auth::BrowserLoginSettings s;
    s.audience = settings::kAPIAudience;
    s.openBrowser = std::move(open);
    return s;
}

// The user session of the record's clock and browser opener; a browser login
// only where one is allowed and an opener was given.
base::Result<std::shared_ptr<auth::Session>> userSession(const korConfig& c, bool noBrowserLogin) {
    // Fails before any browser is built when there is no clock.
    if (!c.clock) return base::fail("no clock to judge the cached login by");
    std::shared_ptr<auth::Browser> browser;
    // Without an opener, or with browser login disabled, the session gets a null browser.
    if (!noBrowserLogin && c.openBrowser) {
        browser = std::make_shared<auth::oauthBrowser>(loginSettings(c.openBrowser), c.clock);
    }
    return std::shared_ptr<auth::Session>(std::make_shared<auth::UserSession>(noBrowserLogin, c.clock, browser));
}

// Exposes the finished record read-only. Each accessor returns a copy of its field, except
// Profile, which shares the pointer, and Token, which goes through the shared token source on
// every call.
class korConfigView : public KORConfig {
public:
    explicit korConfigView(korConfig record) : c_(std::move(record)) {}

    std::string APIAddress() const override { return c_.apiAddress; }
    std::optional<TlsConfig> APITLSConfig() const override { return c_.apiTLSConfig; }
    base::Url PortalURL() const override { return c_.portalURL.toUrl(); }
    std::shared_ptr<UserProfile> Profile() const override { return c_.profile; }
    std::string SCADAAddress() const override { return c_.scadaAddress; }
    std::optional<TlsConfig> SCADATLSConfig() const override { return c_.scadaTLSConfig; }
    // tokenSource is set on both paths of NewKORConfig before a view is built, so it is non-null
    // here.
    base::Result<oauth2::Token> Token() const override { return c_.tokenSource->Token(); }
    std::optional<TlsConfig> AuthTLSConfig() const override { return c_.authTLSConfig; }
    base::Url AuthURL() const override { return c_.authURL.toUrl(); }

private:
    korConfig c_;
};

// Stands in for a token transport nobody gave.
class NoTransport : public base::RoundTripper {
public:
    // Every request fails, so a token request made without WithTokenTransport returns an error
    // instead of going nowhere.
    base::Result<base::Response> roundTrip(base::Request) override {
        return base::fail("no transport for token requests");
    }
};

// Passes success through unchanged; a failure gets the variable's name as a prefix and keeps the
// original error as its cause.
base::Result<void> wrapOption(const char* variable, base::Result<void> r) {
    if (r) return r;
    return base::fail(Error::wrap(fmt::format("failed to parse environment variable {}: {}", variable,
                                              r.error().message()),
                                  r.error()));
}

// An unset variable leaves target untouched. "disabled" clears target, "insecure" sets an insecure
// config, and any other value fails.
base::Result<void> applyTLS(const char* variable, std::optional<TlsConfig>& target) {
    auto value = base::lookupEnv(variable);
    if (!value) return {};
    auto tls = tlsConfigForSetting(*value);
    if (!tls) {
        return base::fail(Error::wrap(fmt::format("failed to configure TLS based on environment variable {}: {}",
                                                  variable, tls.error().message()),
                                      tls.error()));
    }
    target = *tls;
    return {};
}

}  // namespace

// Returns the stored token while it is valid; otherwise it calls the fetch function with the
// current token and keeps the result. A failed fetch leaves the old token in place. The lock is
// held during the fetch, so concurrent callers wait for it instead of fetching a second time.
base::Result<oauth2::Token> TokenSource::Token() {
    std::lock_guard lock(mu_);
    if (current_.valid()) return current_;
    auto fresh = fetch_(current_);
    if (!fresh) return base::fail(fresh.error());
    current_ = std::move(*fresh);
    return current_;
}

// Each endpoint starts with a present default TlsConfig, which the "disabled" setting would clear.
// Client credentials start empty and the profile starts empty but non-null, which validate relies
// on.
korConfig defaultConfig() {
    korConfig c;
    c.clientCredentialsConfig.EndpointParams = {{"audience", {settings::kAPIAudience}}};
    c.oauth2Config.ClientID = settings::kOAuthClientID;
    c.oauth2Config.endpoint.AuthURL = std::string(settings::kAuthURL) + "/oauth2/auth";
    c.oauth2Config.endpoint.TokenURL = std::string(settings::kAuthURL) + "/oauth2/token";
    c.oauth2Config.RedirectURL = "http://localhost:8443/oidc/callback";
    c.oauth2Config.Scopes = {"openid", "offline_access"};
    // A URL that does not parse becomes an empty URL, which validate later rejects because it has
    // no host.
    c.authURL = base::parseURL(settings::kAuthURL).value_or(base::URL{});
    c.authTLSConfig = TlsConfig{};
    c.portalURL = base::parseURL(settings::kPortalURL).value_or(base::URL{});
    c.apiAddress = std::string(settings::kAPIHost) + ":443";
    c.apiTLSConfig = TlsConfig{};
    c.scadaAddress = std::string(settings::kSCADAHost) + ":7224";
    c.scadaTLSConfig = TlsConfig{};
    c.profile = std::make_shared<UserProfile>();
    return c;
}

// "disabled" succeeds with an empty optional, meaning no TLS, and "insecure" yields
// TlsConfig{true}; any other value fails, with the value quoted in the message.
base::Result<std::optional<TlsConfig>> tlsConfigForSetting(const std::string& value) {
    if (value == "disabled") return std::optional<TlsConfig>();
    if (value == "insecure") return std::optional<TlsConfig>(TlsConfig{true});
    return base::fail(fmt::format("invalid TLS setting value: {}", base::quote(value)));
}

// Checks in a fixed order and reports only the first problem. Expects c.profile to be non-null.
base::Result<void> validate(const korConfig& c) {
    const auto& cc = c.clientCredentialsConfig;
    if (cc.ClientID.empty() != cc.ClientSecret.empty()) return base::fail("both client ID and secret must be provided");
    if (cc.ClientID.empty() && c.oauth2Config.ClientID.empty()) {
        return base::fail("either client credentials or oauth2 client ID must be provided");
    }
    if (c.profile->OrganizationID.empty() != c.profile->ProjectID.empty()) {
        return base::fail("when setting a user profile, both organization ID and project ID must be provided");
    }
    if (c.authURL.Host.empty()) return base::fail("the auth URL has to be non-empty");
    if (c.authURL.Scheme != "https") return base::fail("the auth URL has to use https at its scheme");
    if (c.portalURL.Host.empty()) return base::fail("the portal URL has to be non-empty");
    if (c.apiAddress.empty()) return base::fail("the API address has to be non-empty");
    if (c.scadaAddress.empty()) return base::fail("the SCADA address has to be non-empty");
    return {};
}

// Replaces both the address and the TLS setting, so passing nullopt turns TLS off for the API.
ConfigOption WithAPI(std::string address, std::optional<TlsConfig> tls) {
    return [address = std::move(address), tls](korConfig& c) -> base::Result<void> {
        c.apiAddress = address;
        c.apiTLSConfig = tls;
        return {};
    };
}

ConfigOption WithPortalURL(std::string url) {
    return [url = std::move(url)](korConfig& c) -> base::Result<void> {
        auto parsed = base::parseURL(url);
        if (!parsed) {
            return base::fail(Error::wrap("failed to parse portal URL: " + parsed.error().message(), parsed.error()));
        }
        c.portalURL = std::move(*parsed);
        return {};
    };
}

// A missing TLS argument falls back to a default TlsConfig, so this option cannot turn auth TLS
// off; only KOR_AUTH_TLS can.
ConfigOption WithAuth(std::string url, std::optional<TlsConfig> tls) {
    return [url = std::move(url), tls](korConfig& c) -> base::Result<void> {
        auto parsed = base::parseURL(url);
        if (!parsed) {
            return base::fail(Error::wrap("failed to parse auth URL: " + parsed.error().message(), parsed.error()));
        }
        c.authURL = std::move(*parsed);
        c.authTLSConfig = tls ? *tls : TlsConfig{};
        // Appended to the text as written: a trailing slash stays.
        c.oauth2Config.endpoint.AuthURL = url + "/oauth2/auth";
        c.oauth2Config.endpoint.TokenURL = url + "/oauth2/token";
        return {};
    };
}

ConfigOption WithClientCredentials(std::string clientID, std::string clientSecret) {
    return [id = std::move(clientID), secret = std::move(clientSecret)](korConfig& c) -> base::Result<void> {
        c.clientCredentialsConfig.ClientID = id;
        c.clientCredentialsConfig.ClientSecret = secret;
        return {};
    };
}

ConfigOption WithOAuth2ClientID(std::string clientID) {
    return [id = std::move(clientID)](korConfig& c) -> base::Result<void> {
        c.oauth2Config.ClientID = id;
        return {};
    };
}

ConfigOption WithLoggingSuppressed() {
    return [](korConfig& c) -> base::Result<void> {
        c.suppressLogging = true;
        return {};
    };
}

ConfigOption WithBrowserLoginDisabled() {
    return [](korConfig& c) -> base::Result<void> {
        c.noBrowserLogin = true;
        return {};
    };
}

ConfigOption WithTokenTransport(std::shared_ptr<base::RoundTripper> transport) {
    return [transport](korConfig& c) -> base::Result<void> {
        c.tokenTransport = transport;
        return {};
    };
}

// sessionInjected makes NewKORConfig use this session as given and skip building a user session.
ConfigOption WithSession(std::shared_ptr<auth::Session> session) {
    return [session](korConfig& c) -> base::Result<void> {
        c.session = session;
        c.sessionInjected = true;
        return {};
    };
}

ConfigOption WithClock(auth::Clock clock) {
    return [clock](korConfig& c) -> base::Result<void> {
        c.clock = clock;
        return {};
    };
}

ConfigOption WithBrowserOpener(auth::BrowserOpener open) {
    return [open](korConfig& c) -> base::Result<void> {
        c.openBrowser = open;
        return {};
    };
}

// Each credential pair counts only when both halves are set; either half alone is ignored, for
// client ID and secret as for organization and project.
ConfigOption FromEnv() {
    return [](korConfig& c) -> base::Result<void> {
        auto id = base::lookupEnv("KOR_CLIENT_ID");
        auto secret = base::lookupEnv("KOR_CLIENT_SECRET");
        if (id && secret) {
            if (auto r = WithClientCredentials(*id, *secret)(c); !r) return r;
        }
        if (auto v = base::lookupEnv("KOR_AUTH_URL")) {
            if (auto r = wrapOption("KOR_AUTH_URL", WithAuth(*v, std::nullopt)(c)); !r) return r;
        }
        if (auto v = base::lookupEnv("KOR_OAUTH_CLIENT_ID")) {
            if (auto r = WithOAuth2ClientID(*v)(c); !r) return r;
        }
        if (auto v = base::lookupEnv("KOR_PORTAL_URL")) {
            if (auto r = wrapOption("KOR_PORTAL_URL", WithPortalURL(*v)(c)); !r) return r;
        }
        if (auto v = base::lookupEnv("KOR_API_ADDRESS")) c.apiAddress = *v;
        if (auto v = base::lookupEnv("KOR_API_HOST")) {
            c.apiAddress = base::toLower(v->substr(0, 8)) == "https://" ? v->substr(8) : *v;
        }
        if (auto r = applyTLS("KOR_API_TLS", c.apiTLSConfig); !r) return r;
        if (auto r = applyTLS("KOR_AUTH_TLS", c.authTLSConfig); !r) return r;
        if (auto v = base::lookupEnv("KOR_SCADA_ADDRESS")) c.scadaAddress = *v;
        if (auto r = applyTLS("KOR_SCADA_TLS", c.scadaTLSConfig); !r) return r;
        auto org = base::lookupEnv("KOR_ORGANIZATION_ID");
        auto project = base::lookupEnv("KOR_PROJECT_ID");
        if (org && project) c.profile = std::make_shared<UserProfile>(UserProfile{*org, *project});
        return {};
    };
}

base::Result<std::shared_ptr<KORConfig>> NewKORConfig(std::vector<ConfigOption> options) {
    korConfig c = defaultConfig();
    for (auto& option : options) {
        // The first failing option ends construction, and the options after it are not applied.
        if (auto r = option(c); !r) {
            return base::fail(Error::wrap("failed to apply configuration option: " + r.error().message(), r.error()));
        }
    }
    // Checked after all options, so the position of WithLoggingSuppressed in the list does not
    // matter.
    if (c.suppressLogging) base::discardLogs();

    std::shared_ptr<base::RoundTripper> transport = c.tokenTransport;
    if (!transport) transport = std::make_shared<NoTransport>();
    // Only a PooledTransport receives the auth TLS setting; any other transport is used as given.
    if (auto pooled = std::dynamic_pointer_cast<cleanhttp::PooledTransport>(transport)) {
        pooled->setTlsConfig(c.authTLSConfig);
    }

    const auto& cc = c.clientCredentialsConfig;
    if (!cc.ClientID.empty() && !cc.ClientSecret.empty()) {
        // The token URL is the auth URL with its path replaced, so a path in the configured auth
        // URL is dropped here. The oauth2Config endpoints, by contrast, are appended to the text.
        // Clearing Opaque makes String() build the URL from the host and path.
        c.authURL.Path = "/oauth2/token";
        c.authURL.Opaque.clear();
        c.clientCredentialsConfig.TokenURL = c.authURL.String();
        // The lambda keeps its own copies of the config and the transport, because c is later
        // moved into the view.
        auto ccConfig = c.clientCredentialsConfig;
        c.tokenSource = std::make_shared<TokenSource>(
            oauth2::Token{}, [transport, ccConfig](const oauth2::Token&) {
                return oauth2::clientCredentialsToken(*transport, ccConfig);
            });
    } else {
        // A configuration that will be refused anyway gets no browser login:
        // no tokens are requested from an unchecked (say, plain-HTTP)
        // identity provider, and no login is written that is then reported
        // as failed. The cache is still consulted first.
        std::shared_ptr<auth::Session> session = c.session;
        // loginWithheld is true when the configuration already fails validation and no session was
        // injected; the session is then built with browser login turned off.
        const auto invalid = validate(c);
        const bool loginWithheld = !invalid && !c.sessionInjected;
        if (!c.sessionInjected) {
            auto built = userSession(c, c.noBrowserLogin || loginWithheld);
            if (!built) {
                return base::fail(Error::wrap(
                    "failed to find existing session or set up new: " + built.error().message(), built.error()));
            }
            session = std::move(*built);
        }
        // The first token is fetched now, so a failed login or an unusable session fails
        // NewKORConfig instead of a later API call.
        auto first = session->GetToken(*transport, c.oauth2Config);
        if (!first) {
            // A login was possible and held back: the invalid configuration is
            // the reason, as it would have been after the login.
            if (loginWithheld && !c.noBrowserLogin) {
                return base::fail(Error::wrap("the configuration is not valid: " + invalid.error().message(),
                                              invalid.error()));
            }
            return base::fail(
                Error::wrap("failed to find existing session or set up new: " + first.error().message(), first.error()));
        }
        // Later tokens are refreshed with the refresh token of the current one, using the same
        // OAuth2 config as the login.
        auto loginConfig = c.oauth2Config;
        c.tokenSource = std::make_shared<TokenSource>(
            std::move(*first), [transport, loginConfig](const oauth2::Token& current) {
                return oauth2::refresh(*transport, loginConfig, current.RefreshToken);
            });
    }

    // Runs for both paths. For client credentials it is the only check, and for a session that
    // yielded a token, an invalid configuration still fails here.
    if (auto r = validate(c); !r) {
        return base::fail(Error::wrap("the configuration is not valid: " + r.error().message(), r.error()));
    }
    // The record is moved into the view; the token-source lambdas hold their own copies and do not
    // depend on it.
    return std::shared_ptr<KORConfig>(std::make_shared<korConfigView>(std::move(c)));
}

}  // namespace platformconfig
