#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace oauth2 {

using Clock = std::chrono::system_clock;
using Time = Clock::time_point;

// A token is treated as expired this long before its expiry time, so that a
// request started with it does not arrive with a token that just ran out.
inline constexpr std::chrono::seconds kExpiryDelta{10};

// An access token with what came along with it.
struct Token {
    std::string AccessToken;
    // Empty means "Bearer" (see type()).
    std::string TokenType;
    std::string RefreshToken;
    // None when the identity provider gave no lifetime: such a token never expires here.
    std::optional<Time> Expiry;

    // The token type to put in an Authorization header.
    std::string type() const;
    // True when the access token is set and not within kExpiryDelta of its expiry.
    bool valid(Time now = Clock::now()) const;
};

}  // namespace oauth2
