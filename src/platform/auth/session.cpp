#include "platform/auth/session.hpp"

#include "base/base64.hpp"
#include "base/log.hpp"
#include "base/random.hpp"
#include "platform/auth/cache.hpp"

namespace auth {

base::Result<std::string> generateRandomString(std::size_t n) {
    auto bytes = base::secureRandomBytes(n);
    if (!bytes) return base::fail(bytes.error());
    return base::base64UrlEncode(*bytes);
}

base::Result<oauth2::Token> UserSession::GetToken(base::RoundTripper& client, const oauth2::Config& config) {
    auto cache = Read();
    if (!cache) base::logLine("Failed to read cache from file: " + cache.error().message());
    // A cache others could have planted is not a missing one: the user has to
    // mend it, and a new login would only be written into the same place.
    if (!cache && cache.error().as<UnsafeCache>() != nullptr) return base::fail(cache.error());

    const Time now = now_();
    const bool needLogin = !cache || cache->SessionExpiry < now || cache->AccessTokenExpiry < now;
    if (!needLogin) {
        // No refresh here even when the token is about to run out: the
        // configuration's token source renews it on first use.
        return oauth2::Token{cache->AccessToken, "", cache->RefreshToken, cache->AccessTokenExpiry};
    }
    if (NoBrowserLogin || !browser) return base::fail(ErrorNoLocalCredsFound);

    base::logLine("No credentials found, proceeding with browser login.");
    auto token = browser->GetTokenFromBrowser(client, config);
    if (!token) return base::fail(base::Error::wrap("failed to get access token: " + token.error().message(), token.error()));

    // Whatever browser supplied the token, the session starts now.
    const Time start = now_();
    Cache fresh{token->AccessToken, token->RefreshToken, token->Expiry.value_or(kZeroTime),
                start + std::chrono::hours(24)};
    if (auto w = Write(fresh, start); !w) base::logLine("Failed to write cache to file: " + w.error().message());
    return token;
}

}  // namespace auth
