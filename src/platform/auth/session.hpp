#pragma once

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "base/http.hpp"
#include "platform/auth/cache.hpp"
#include "platform/auth/peer_owner.hpp"
#include "platform/oauth2/oauth2.hpp"

namespace auth {

inline const base::Error ErrorNoLocalCredsFound{"there were no credentials found present on the machine"};

// Supplies user tokens. `client` carries every token request.
class Session {
public:
    virtual ~Session() = default;
    virtual base::Result<oauth2::Token> GetToken(base::RoundTripper& client, const oauth2::Config& config) = 0;
};

// Obtains a token through an interactive login.
class Browser {
public:
    virtual ~Browser() = default;
    virtual base::Result<oauth2::Token> GetTokenFromBrowser(base::RoundTripper& client,
                                                           const oauth2::Config& config) = 0;
};

// Starts the user's browser on a URL.
using BrowserOpener = std::function<base::Result<void>(const std::string&)>;

// How the browser login runs; the defaults are the production ones.
struct BrowserLoginSettings {
    // The API audience named in the authorization request.
    std::string audience;
    // Loopback port of the callback server.
    int port = 8443;
    std::chrono::milliseconds timeout = std::chrono::minutes(2);
    // Starts the browser (the program gives openURL). Without one the login
    // fails instead of starting some browser of its own.
    BrowserOpener openBrowser;
    // Where the login's own lines go.
    std::ostream* out = &std::cout;
    // Who owns the socket at the other end of a callback connection;
    // peerOwner when empty.
    std::function<PeerOwner(int connectionFd)> peerOwnerOf;
};

// The authorization-code flow (with PKCE) through the user's browser and a
// callback server on the loopback interface.
class oauthBrowser : public Browser {
public:
    // `now` dates the session written to the credential cache.
    oauthBrowser(BrowserLoginSettings settings, Clock now) : settings_(std::move(settings)), now_(std::move(now)) {}
    // Errors: "failed to open browser at URL %q: %w", "failed to start
    // callback server: %w", "interrupted", "timed out waiting for response
    // from provider", "failed to exchange code for token: %w", "failed to
    // write token to file: %w".
    base::Result<oauth2::Token> GetTokenFromBrowser(base::RoundTripper& client, const oauth2::Config& config) override;

private:
    BrowserLoginSettings settings_;
    Clock now_;
};

// Tokens from the credential cache while they last, else a browser login
// (unless NoBrowserLogin, or no `browser` was given), whose tokens are
// cached. `now` judges the cached tokens and dates a new session.
class UserSession : public Session {
public:
    UserSession(bool noBrowserLogin, Clock now, std::shared_ptr<Browser> browser = nullptr)
        : browser(std::move(browser)), NoBrowserLogin(noBrowserLogin), now_(std::move(now)) {}

    // Errors: ErrorNoLocalCredsFound; "failed to get access token: %w".
    base::Result<oauth2::Token> GetToken(base::RoundTripper& client, const oauth2::Config& config) override;

    std::shared_ptr<Browser> browser;
    bool NoBrowserLogin = false;

private:
    Clock now_;
};

// n bytes from the secure random source, base64url without padding.
base::Result<std::string> generateRandomString(std::size_t n);

}  // namespace auth
