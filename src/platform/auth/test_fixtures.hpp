#pragma once

// What the login tests of this folder share: where the credential cache lives
// under HOME and the client configuration a login is run with. Included by
// tests only.

#include <chrono>
#include <string>

#include "platform/auth/cache.hpp"
#include "platform/oauth2/oauth2.hpp"

namespace auth::fixtures {

// The instant the login tests take for "now" (in 2027): fixed, so that no
// expiry decision depends on when a test runs.
inline const Time kNow = Time{} + std::chrono::seconds(1'800'000'000);
// A clock that always reads `t`.
inline Clock clockAt(Time t) {
    return [t] { return t; };
}

// Where the credential cache lives under HOME.
inline const char* const kCredentials = ".config/kor/credentials.json";

// Nothing listens at port 9 (discard): a token request that a test does not
// answer through its fake transport fails instead of reaching a server.
inline const std::string kTokenURL = "https://127.0.0.1:9/oauth2/token";

inline oauth2::Config loginConfig() {
    oauth2::Config c;
    c.ClientID = "client-1";
    c.endpoint.AuthURL = "https://127.0.0.1:9/oauth2/auth";
    c.endpoint.TokenURL = kTokenURL;
    c.RedirectURL = "http://localhost:8443/oidc/callback";
    c.Scopes = {"openid", "offline_access"};
    return c;
}

}  // namespace auth::fixtures
