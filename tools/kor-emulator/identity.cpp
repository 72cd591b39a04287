/*
 * Serves the authorization and token endpoints and verifies the signed bearer tokens it issues.
 * authorize keeps a one-time code in codes_ under codesMu_, token exchanges that code, a refresh
 * token or client credentials for an access token, and authenticate checks that token on later
 * requests and looks the caller up in the current store data. Codes and refresh tokens are stored
 * only under the hex SHA-256 of their text; codes live in memory, while refresh grants live in the
 * store's Data. Token endpoint errors travel as thrown OAuthError values and become JSON in token.
 */
#include "identity.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace kor_emulator {

namespace {

constexpr int64_t kCodeLifetimeMs = 10 * 60 * 1000;
// 30 * 24 * 3600 * 1000 = 2592000000 ms is beyond a 32-bit int, so the product is computed in long
// long.
constexpr int64_t kRefreshLifetimeMs = 30LL * 24 * 3600 * 1000;
constexpr const char* kKindUser = "user";
constexpr const char* kKindServicePrincipal = "service_principal";

// An error answer of the token endpoint.
struct OAuthError {
    int http;
    std::string error;
    std::string description;
};

[[noreturn]] void oauthFail(std::string error, std::string description, int http = 400) {
    throw OAuthError{http, std::move(error), std::move(description)};
}

// Applied to both code_challenge and code_verifier: 43 to 128 characters, each a letter, a digit
// or one of - . _ ~.
bool validVerifierText(std::string_view v) {
    return v.size() >= 43 && v.size() <= 128 && std::all_of(v.begin(), v.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
           });
}

// token rejects repeated parameters before this is used, so there is at most one value to return.
std::string first(const std::multimap<std::string, std::string>& form, const std::string& name) {
    auto it = form.find(name);
    return it == form.end() ? std::string{} : it->second;
}

}  // namespace

bool Caller::memberOf(std::string_view org) const {
    return std::find(organizations.begin(), organizations.end(), org) != organizations.end();
}

bool isLoopbackRedirect(std::string_view uri) {
    constexpr std::string_view scheme = "http://";
    if (uri.substr(0, scheme.size()) != scheme) return false;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.find('#') != std::string_view::npos) return false;
    std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    // A bracketed host keeps its brackets for the comparison. Text after the ] must be empty, or a
    // : followed by at least one character.
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view port = host.substr(close + 1);
        host = host.substr(0, close + 1);
        if (!port.empty() && (port.front() != ':' || port.size() == 1)) return false;
    } else if (size_t colon = host.find(':'); colon != std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        host = host.substr(0, colon);
    }
    std::string lower = toLower(std::string(host));
    return lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]";
}

void Identity::addRoutes(Router& router) {
    router.add("GET", "/oauth2/auth", [this](Call& c) { authorize(c); });
    router.add("POST", "/oauth2/token", [this](Call& c) { token(c); });
}

std::string Identity::issueAccessToken(const std::string& subject, const std::string& kind,
                                       const std::string& clientId) const {
    // iat and exp are in seconds: with now = 1000 and ttl_ = 3600, exp is 4600.
    int64_t now = nowMs() / 1000;
    json header{{"alg", "HS256"}, {"typ", "JWT"}};
    json payload{{"iss", "kor-emulator"}, {"sub", subject},  {"iat", now},
                 {"exp", now + ttl_},     {"kind", kind},    {"client_id", clientId},
                 {"jti", base64url(randomBytes(12))}};
    // The third part is the HMAC-SHA256, under the store's signing key, of exactly the dotted
    // header and payload text, base64url-encoded.
    std::string signingInput = base64url(header.dump()) + "." + base64url(payload.dump());
    return signingInput + "." + base64url(hmacSha256(store_.signingKey(), signingInput));
}

Caller Identity::authenticate(const httplib::Request& req) const {
    auto unauthenticated = [](const char* why) { fail(401, rpc::Unauthenticated, why); };
    std::string auth = header(req, "Authorization");
    if (auth.empty()) unauthenticated("authentication required: no bearer token");
    // The scheme name matches case-insensitively, and extra spaces after it are skipped.
    if (auth.size() < 7 || toLower(auth.substr(0, 7)) != "bearer ") unauthenticated("authentication required: not a bearer token");
    std::string_view token = std::string_view(auth).substr(7);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    size_t dot1 = token.find('.');
    size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
        unauthenticated("invalid token");
    // The signature is compared in constant time before the payload is decoded, so the claims
    // below are only read from text signed with the store's key.
    auto signature = base64urlDecode(token.substr(dot2 + 1));
    if (!signature || !constantTimeEqual(*signature, hmacSha256(store_.signingKey(), token.substr(0, dot2))))
        unauthenticated("invalid token");
    auto payloadText = base64urlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
    json payload = payloadText ? json::parse(*payloadText, nullptr, false) : json();
    if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number_integer() ||
        !payload.contains("sub") || !payload["sub"].is_string() || !payload.contains("kind"))
        unauthenticated("invalid token");
    // A token is refused from the second named by exp onward: exp = 4600 fails once now reaches
    // 4600.
    if (payload["exp"].get<int64_t>() <= nowMs() / 1000) unauthenticated("token expired");
    std::string sub = payload["sub"];
    std::string kind = payload.value("kind", "");
    // The lookup uses the current data, so a token stops working once its user or service
    // principal is removed, even before exp. An unknown kind gets the same answer. A service
    // principal appears with its clientId as id and an empty email.
    auto caller = store_.read([&](const Data& d) -> std::optional<Caller> {
        if (kind == kKindUser) {
            if (const User* u = d.user(sub)) return Caller{{"USER", u->id, u->name, u->email}, u->organizations};
        } else if (kind == kKindServicePrincipal) {
            if (const ServicePrincipal* sp = d.principal(sub))
                return Caller{{"SERVICE_PRINCIPAL", sp->clientId, sp->name, ""}, sp->organizations};
        }
        return std::nullopt;
    });
    if (!caller) unauthenticated("the token's principal no longer exists");
    return *caller;
}

void Identity::authorize(Call& call) {
    // Errors found before redirect_uri is checked are answered here with a 400 JSON body, never by
    // redirecting to an unchecked URI.
    auto page = [&](std::string error, std::string description) {
        sendJson(call.res, 400, json{{"error", error}, {"error_description", description}});
    };
    std::string clientId = queryParam(call, "client_id");
    std::string redirectUri = queryParam(call, "redirect_uri");
    bool knownClient = store_.read([&](const Data& d) { return d.client(clientId) != nullptr; });
    if (!knownClient) return page("invalid_request", "unknown or missing client_id");
    if (!isLoopbackRedirect(redirectUri))
        return page("invalid_request", "redirect_uri must be an http URL on a loopback host");

    // state is echoed back only when the request carried it, even if it was empty.
    std::string state = call.req.params.count("state") ? queryParam(call, "state") : std::string{};
    auto redirect = [&](const std::vector<std::pair<std::string, std::string>>& params) {
        std::string location = redirectUri + (redirectUri.find('?') == std::string::npos ? "?" : "&");
        for (size_t i = 0; i < params.size(); ++i)
            location += (i ? "&" : "") + params[i].first + "=" + urlEncode(params[i].second);
        if (call.req.params.count("state")) location += "&state=" + urlEncode(state);
        call.res.status = 302;
        call.res.set_header("Location", location);
        call.res.set_header("Cache-Control", "no-store");
    };
    auto redirectError = [&](const char* error, const char* description) {
        redirect({{"error", error}, {"error_description", description}});
    };

    if (queryParam(call, "response_type") != "code")
        return redirectError("unsupported_response_type", "only response_type=code is supported");
    std::string challenge = queryParam(call, "code_challenge");
    std::string method = queryParam(call, "code_challenge_method");
    // A challenge without a method is taken as plain.
    if (!challenge.empty()) {
        if (method.empty()) method = "plain";
        if (method != "S256" && method != "plain")
            return redirectError("invalid_request", "code_challenge_method must be S256 or plain");
        if (!validVerifierText(challenge)) return redirectError("invalid_request", "malformed code_challenge");
    } else if (!method.empty()) {
        return redirectError("invalid_request", "code_challenge_method without code_challenge");
    }

    std::string hint = queryParam(call, "login_hint");
    // An empty login_hint picks the first user in the data. Otherwise the hint must equal a user
    // id or, ignoring case, a user's email.
    std::string userId = store_.read([&](const Data& d) -> std::string {
        for (const auto& u : d.users)
            if (hint.empty() || u.id == hint || toLower(u.email) == toLower(hint)) return u.id;
        return {};
    });
    if (userId.empty()) return redirectError("access_denied", "no such user");

    // Only the hash of the code is kept as the key. Expired codes are pruned each time a new one
    // is stored, and the entry expires 600000 ms after issue.
    std::string code = base64url(randomBytes(32));
    {
        std::lock_guard lock(codesMu_);
        int64_t now = nowMs();
        std::erase_if(codes_, [now](const auto& kv) { return kv.second.expiresAt <= now; });
        codes_[hex(sha256(code))] = PendingCode{clientId, redirectUri, userId, challenge, method, now + kCodeLifetimeMs};
    }
    redirect({{"code", code}});
}

// Credentials come either from a Basic Authorization header or from client_id and client_secret in
// the form, never both.
Identity::Client Identity::authenticateClient(const Call& call,
                                              const std::multimap<std::string, std::string>& form) const {
    std::string id, secret;
    bool basic = false;
    std::string auth = header(call.req, "Authorization");
    if (!auth.empty()) {
        if (auth.size() < 6 || toLower(auth.substr(0, 6)) != "basic ")
            oauthFail("invalid_request", "unsupported Authorization scheme at the token endpoint");
        // The decoded text splits at its first colon, and each half is url-decoded separately.
        auto decoded = base64Decode(std::string_view(auth).substr(6));
        size_t colon = decoded ? decoded->find(':') : std::string::npos;
        if (colon == std::string::npos) oauthFail("invalid_request", "malformed Basic credentials");
        id = urlDecode(std::string_view(*decoded).substr(0, colon), true);
        secret = urlDecode(std::string_view(*decoded).substr(colon + 1), true);
        basic = true;
        if (form.count("client_secret")) oauthFail("invalid_request", "more than one client authentication method");
        if (form.count("client_id") && first(form, "client_id") != id)
            oauthFail("invalid_request", "client_id differs from the Basic credentials");
    } else {
        id = first(form, "client_id");
        secret = first(form, "client_secret");
    }
    // An id that names a service principal is checked only against that principal's secret, never
    // against an OAuth client with the same id. An empty id never authenticates.
    auto found = store_.read([&](const Data& d) -> std::optional<Client> {
        if (const ServicePrincipal* sp = d.principal(id)) {
            if (!id.empty() && constantTimeEqual(secret, sp->clientSecret)) return Client{id, true};
        } else if (const OAuthClient* c = d.client(id)) {
            if (!id.empty() && constantTimeEqual(secret, c->clientSecret)) return Client{id, false};
        }
        return std::nullopt;
    });
    if (!found) {
        // WWW-Authenticate is added only when the client tried Basic.
        if (basic) call.res.set_header("WWW-Authenticate", "Basic realm=\"kor-emulator\"");
        oauthFail("invalid_client", "client authentication failed", 401);
    }
    return *found;
}

void Identity::token(Call& call) {
    // These headers are set before the try so that error answers carry them too.
    call.res.set_header("Cache-Control", "no-store");
    call.res.set_header("Pragma", "no-cache");
    try {
        std::string type = toLower(header(call.req, "Content-Type"));
        // This is a case-insensitive prefix match, so a suffix such as ; charset=UTF-8 is allowed.
        if (type.rfind("application/x-www-form-urlencoded", 0) != 0)
            oauthFail("invalid_request", "the body must be application/x-www-form-urlencoded");
        auto form = parseForm(call.req.body);
        // upper_bound skips the remaining values of the current key, so each distinct name is
        // checked once.
        for (auto it = form.begin(); it != form.end(); it = form.upper_bound(it->first))
            if (form.count(it->first) > 1) oauthFail("invalid_request", "repeated parameter " + it->first);
        std::string grant = first(form, "grant_type");
        if (grant.empty()) oauthFail("invalid_request", "grant_type is required");
        // The grant type is checked before the client is authenticated, so an unsupported grant is
        // reported even for an unknown client.
        if (grant != "client_credentials" && grant != "authorization_code" && grant != "refresh_token")
            oauthFail("unsupported_grant_type", "unsupported grant_type");
        Client client = authenticateClient(call, form);

        if (grant == "client_credentials") {
            if (!client.servicePrincipal) oauthFail("unauthorized_client", "this client may not use client_credentials");
            // The principal is both subject and client_id. No refresh token is sent, because
            // answerTokens omits an empty one.
            return answerTokens(call, client.id, kKindServicePrincipal, client.id, {});
        }
        // Service principals may use only client_credentials; the grants below are for OAuth
        // clients.
        if (client.servicePrincipal) oauthFail("unauthorized_client", "this client may not use " + grant);

        if (grant == "authorization_code") {
            std::string code = first(form, "code");
            if (code.empty()) oauthFail("invalid_request", "code is required");
            PendingCode pending;
            {
                // Taken out at the first exchange attempt: a code works once at most.
                std::lock_guard lock(codesMu_);
                auto it = codes_.find(hex(sha256(code)));
                if (it == codes_.end()) oauthFail("invalid_grant", "unknown, used or expired authorization code");
                pending = it->second;
                codes_.erase(it);
            }
            // Expiry is checked after removal, because pruning in authorize only runs when a new
            // code is issued, so stale entries can still be found here.
            if (pending.expiresAt <= nowMs()) oauthFail("invalid_grant", "unknown, used or expired authorization code");
            if (pending.clientId != client.id) oauthFail("invalid_grant", "the code was issued to another client");
            // redirect_uri must repeat the authorize value exactly. Omitting it compares an empty
            // string, which fails because authorize only stores loopback URIs.
            if (first(form, "redirect_uri") != pending.redirectUri)
                oauthFail("invalid_grant", "redirect_uri does not match the authorization request");
            // The verifier is checked only when authorize received a challenge; otherwise any
            // code_verifier is ignored. For S256, base64url(SHA-256(verifier)) is compared with
            // the stored challenge; for plain, the verifier itself is compared.
            if (!pending.challenge.empty()) {
                std::string verifier = first(form, "code_verifier");
                if (verifier.empty()) oauthFail("invalid_grant", "code_verifier is required");
                if (!validVerifierText(verifier)) oauthFail("invalid_grant", "malformed code_verifier");
                std::string expected = pending.challengeMethod == "S256" ? base64url(sha256(verifier)) : verifier;
                if (!constantTimeEqual(expected, pending.challenge)) oauthFail("invalid_grant", "code_verifier does not match");
            }
            if (!store_.read([&](const Data& d) { return d.user(pending.userId) != nullptr; }))
                oauthFail("invalid_grant", "the user no longer exists");
            std::string refresh = base64url(randomBytes(32));
            // Unlike codes, the refresh grant goes into the store's Data, keyed by its hash.
            // Expired grants are pruned on each insert.
            store_.update([&](Data& d) {
                int64_t now = nowMs();
                std::erase_if(d.refresh, [now](const auto& kv) { return kv.second.expiresAt <= now; });
                d.refresh[hex(sha256(refresh))] = RefreshGrant{pending.userId, client.id, now + kRefreshLifetimeMs};
            });
            return answerTokens(call, pending.userId, kKindUser, client.id, refresh);
        }

        std::string refresh = first(form, "refresh_token");
        if (refresh.empty()) oauthFail("invalid_request", "refresh_token is required");
        // A grant counts as missing once it has expired or its user is gone.
        auto grantFound = store_.read([&](const Data& d) -> std::optional<RefreshGrant> {
            auto it = d.refresh.find(hex(sha256(refresh)));
            if (it == d.refresh.end() || it->second.expiresAt <= nowMs() || !d.user(it->second.userId))
                return std::nullopt;
            return it->second;
        });
        if (!grantFound) oauthFail("invalid_grant", "unknown or expired refresh token");
        if (grantFound->clientId != client.id) oauthFail("invalid_grant", "the refresh token was issued to another client");
        // The same refresh token is sent back and its grant keeps its original expiry, so it stops
        // working 30 days after the code exchange.
        answerTokens(call, grantFound->userId, kKindUser, client.id, refresh);
    } catch (const OAuthError& e) {
        sendJson(call.res, e.http, json{{"error", e.error}, {"error_description", e.description}});
    }
}

void Identity::answerTokens(Call& call, const std::string& subject, const std::string& kind,
                            const std::string& clientId, const std::string& refreshToken) {
    // expires_in equals ttl_, the number of seconds between iat and exp in the issued token.
    json body{{"access_token", issueAccessToken(subject, kind, clientId)}, {"token_type", "bearer"},
              {"expires_in", ttl_}};
    if (!refreshToken.empty()) body["refresh_token"] = refreshToken;
    sendJson(call.res, 200, body);
}

}  // namespace kor_emulator
