#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/http.hpp"
#include "platform/oauth2/token.hpp"

namespace oauth2 {

// How the client authenticates at the token endpoint (RFC 6749, 2.3.1).
enum class AuthStyle {
    // Try HTTP Basic first; when that request fails, send the credentials as
    // form parameters, and remember what worked for the token URL.
    AutoDetect,
    InParams,
    InHeader,
};

// Which client-authentication style each token URL accepted, so that an
// AutoDetect client probes once per URL. Safe to share between threads.
class AuthStyleCache {
public:
    std::optional<AuthStyle> lookup(const std::string& tokenURL) const;
    void remember(const std::string& tokenURL, AuthStyle style);

private:
    mutable std::mutex mu_;
    std::map<std::string, AuthStyle> styles_;
};

// Form values by name; encoded in name order.
using Values = std::map<std::string, std::vector<std::string>>;
std::string encodeValues(const Values& values);

struct Endpoint {
    std::string AuthURL;
    std::string TokenURL;
    AuthStyle authStyle = AuthStyle::AutoDetect;
    // What AutoDetect found out; copies of a configuration share it.
    std::shared_ptr<AuthStyleCache> authStyleCache = std::make_shared<AuthStyleCache>();
};

// Settings of the authorization-code flow.
struct Config {
    std::string ClientID;
    std::string ClientSecret;
    Endpoint endpoint;
    std::string RedirectURL;
    std::vector<std::string> Scopes;
};

// Settings of the client-credentials grant.
struct ClientCredentialsConfig {
    std::string ClientID;
    std::string ClientSecret;
    std::string TokenURL;
    std::vector<std::string> Scopes;
    // Extra form parameters of every token request ("audience").
    Values EndpointParams;
    AuthStyle authStyle = AuthStyle::AutoDetect;
    // What AutoDetect found out; copies of a configuration share it.
    std::shared_ptr<AuthStyleCache> authStyleCache = std::make_shared<AuthStyleCache>();
};

// What a token endpoint said when it refused: kept as the error's payload.
// The body has every credential of the request blanked out.
struct RetrieveError {
    int statusCode = 0;
    std::string status;
    std::string body;
    std::string errorCode;         // "error" of the answer, when it had one
    std::string errorDescription;  // "error_description"
};

inline const base::Error ErrTokenExpiredNoRefresh{"oauth2: token expired and refresh token is not set"};

// The URL that starts the authorization-code flow: the authorization endpoint
// with client_id, redirect_uri, response_type=code, scope, state and `extra`,
// all in name order.
std::string authCodeURL(const Config& config, const std::string& state, const Values& extra = {});

// Exchanges an authorization code (with the PKCE verifier in `extra`); the
// token's lifetime counts from `now`.
base::Result<Token> exchange(base::RoundTripper& client, const Config& config, const std::string& code, Time now,
                             const Values& extra = {});
// Renews a token with the refresh-token grant; a missing refresh token in the
// answer keeps `refreshToken`.
base::Result<Token> refresh(base::RoundTripper& client, const Config& config, const std::string& refreshToken);
// A token by the client-credentials grant.
base::Result<Token> clientCredentialsToken(base::RoundTripper& client, const ClientCredentialsConfig& config);

// One token request with client authentication in `style`; in automatic
// style a refused or unreadable answer to HTTP Basic is followed by one try
// with the credentials in the form, an endpoint that cannot be reached is not
// tried twice. Errors:
// "oauth2: cannot fetch token: %v\nResponse: %s" (refused, carries a
// RetrieveError), "oauth2: cannot fetch token: %v" (the answer broke off
// while it was read),
// "oauth2: server response missing access_token", the transport's own error.
// Texts never hold the credentials or codes sent.
// With AutoDetect, `styles` (when given) supplies and keeps what worked.
// The token's lifetime counts from `now`.
base::Result<Token> retrieveToken(base::RoundTripper& client, const std::string& tokenURL, const std::string& clientID,
                                  const std::string& clientSecret, Values form, AuthStyle style,
                                  AuthStyleCache* styles, Time now);

// Reads a token endpoint's successful answer (JSON or form-encoded).
base::Result<Token> parseTokenResponse(const base::Response& response, Time now = Clock::now());

}  // namespace oauth2
