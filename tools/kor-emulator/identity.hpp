#pragma once
// The identity provider: authorization endpoint with automatic approval,
// token endpoint with three grants, and the bearer-token check that the
// service routes use.

#include "http.hpp"
#include "store.hpp"

#include <mutex>

namespace kor_emulator {

// The principal behind a valid bearer token.
struct Caller {
    PrincipalRef ref;
    std::vector<std::string> organizations;
    bool memberOf(std::string_view org) const;
};

class Identity {
public:
    Identity(Store& store, int tokenTtlSeconds) : store_(store), ttl_(tokenTtlSeconds) {}

    void addRoutes(Router& router);

    // The caller of a request with a valid "Authorization: Bearer" token;
    // otherwise throws ApiError 401 (code 16).
    Caller authenticate(const httplib::Request& req) const;

    // A signed access token of the three-part JWT shape.
    std::string issueAccessToken(const std::string& subject, const std::string& kind, const std::string& clientId) const;

private:
    struct PendingCode {
        std::string clientId, redirectUri, userId, challenge, challengeMethod;
        int64_t expiresAt = 0;
    };
    struct Client {
        std::string id;
        bool servicePrincipal = false;
    };

    void authorize(Call& call);
    void token(Call& call);
    Client authenticateClient(const Call& call, const std::multimap<std::string, std::string>& form) const;
    void answerTokens(Call& call, const std::string& subject, const std::string& kind, const std::string& clientId,
                      const std::string& refreshToken);

    Store& store_;
    int ttl_;
    std::mutex codesMu_;
    std::map<std::string, PendingCode> codes_;  // key: hex SHA-256 of the code
};

// Whether a redirect URI is a plain-HTTP loopback address, the only kind
// that a native client may register for itself.
bool isLoopbackRedirect(std::string_view uri);

}  // namespace kor_emulator
