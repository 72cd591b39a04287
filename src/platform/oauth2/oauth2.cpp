/*
 * Builds the authorization-code URL and performs token requests against an OAuth2 token endpoint,
 * then turns the endpoint's answer into a Token. exchange, refresh and clientCredentialsToken each
 * build a form and pass it to retrieveToken. retrieveToken picks a client-authentication style,
 * reading and updating a shared AuthStyleCache under AutoDetect, and calls send once or twice.
 * send encodes and POSTs the form with a deadline. A refusal becomes a RetrieveError with every
 * credential of the request blanked out, while a 2xx answer goes to parseTokenResponse. That reads
 * form-encoded or JSON bodies of at most kMaxAnswer bytes and derives the expiry from expires_in
 * relative to the caller's `now`.
 */
#include "platform/oauth2/oauth2.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/text.hpp"

namespace oauth2 {

// An empty TokenType reads as "Bearer"; a nonempty one is returned exactly as the server wrote it,
// so "bearer" stays lowercase.
std::string Token::type() const { return TokenType.empty() ? std::string("Bearer") : TokenType; }

bool Token::valid(Time now) const {
    if (AccessToken.empty()) return false;
    // A token with an access token but no expiry never expires.
    if (!Expiry) return true;
    // Expiry is moved kExpiryDelta earlier before comparing, so a token that close to its end
    // already counts as expired; landing exactly on `now` also counts as expired.
    return *Expiry - kExpiryDelta > now;
}

// Values is a std::map, so names come out sorted and every value of a name becomes its own
// name=value pair; the result has no leading '?' or '&' and is empty for empty input.
std::string encodeValues(const Values& values) {
    std::string out;
    for (const auto& [name, list] : values) {
        for (const auto& v : list) {
            // The separator goes before every pair except the first, which is recognised by `out`
            // still being empty.
            if (!out.empty()) out.push_back('&');
            out += base::queryEscape(name);
            out.push_back('=');
            out += base::queryEscape(v);
        }
    }
    return out;
}

std::string authCodeURL(const Config& config, const std::string& state, const Values& extra) {
    // The fixed parameters are assigned after copying `extra`, so same-named entries in `extra`
    // are replaced, never sent twice.
    Values v = extra;
    v["response_type"] = {"code"};
    v["client_id"] = {config.ClientID};
    if (!config.RedirectURL.empty()) v["redirect_uri"] = {config.RedirectURL};
    if (!config.Scopes.empty()) {
        std::string scope;
        // Scopes are joined by single spaces, e.g. {"openid","offline_access"} gives "openid
        // offline_access", which queryEscape later writes as openid+offline_access.
        for (const auto& s : config.Scopes) scope += (scope.empty() ? "" : " ") + s;
        v["scope"] = {scope};
    }
    if (!state.empty()) v["state"] = {state};
    std::string url = config.endpoint.AuthURL;
    // An AuthURL that already carries a query gets the parameters after '&' instead of a second
    // '?'.
    url.push_back(url.find('?') == std::string::npos ? '?' : '&');
    return url + encodeValues(v);
}

namespace {

// 1 << 20 is 1,048,576 bytes; longer answers are cut to this size before they are parsed or quoted
// in an error.
constexpr std::size_t kMaxAnswer = 1 << 20;
// An identity provider that accepts the connection but never answers must not
// hold the program forever.
constexpr std::chrono::seconds kTokenRequestTimeout{30};

// Every credential a request carried, in the forms it may come back in.
std::vector<std::string> secretsOf(const std::string& clientSecret, const Values& form) {
    std::vector<std::string> out;
    // Each nonempty credential is kept raw and, when it differs, query-escaped, because a server
    // may echo it back either way; "s3cr3t/+" also yields "s3cr3t%2F%2B".
    auto add = [&](const std::string& s) {
        if (s.empty()) return;
        out.push_back(s);
        const std::string escaped = base::queryEscape(s);
        if (escaped != s) out.push_back(escaped);
    };
    add(clientSecret);
    // Only these form fields count as secrets; values such as grant_type or audience stay readable
    // in error texts.
    for (const char* name : {"code", "code_verifier", "refresh_token", "client_secret", "assertion", "password"}) {
        if (auto it = form.find(name); it != form.end()) {
            for (const auto& v : it->second) add(v);
        }
    }
    // Longest first so that a value containing another is blanked whole.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
}

std::string redact(std::string text, const std::vector<std::string>& secrets) {
    for (const auto& s : secrets) {
        // The search resumes right after the inserted "[redacted]" (10 characters), so the
        // placeholder is not searched again and the loop ends.
        for (std::size_t pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos + 10)) {
            text.replace(pos, s.size(), "[redacted]");
        }
    }
    return text;
}

// Drops any parameters after ';', trims and lowercases, so "Application/JSON; charset=utf-8"
// becomes "application/json".
std::string mediaType(const std::string& contentType) {
    std::string_view v = contentType;
    if (const auto semi = v.find(';'); semi != std::string_view::npos) v = v.substr(0, semi);
    return base::toLower(base::trimSpace(v));
}

// expires_in as a JSON number or a text holding one; too large saturates.
base::Result<std::int64_t> expiresIn(const nlohmann::json& v) {
    // A JSON null yields 0, which expiryFrom turns into no expiry.
    if (v.is_null()) return 0;
    if (v.is_number_integer() || v.is_number_unsigned()) {
        // Unsigned values are compared as uint64 before being read as int64; anything above
        // INT32_MAX saturates, e.g. 99999999999 becomes 2147483647.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()) {
            return std::numeric_limits<std::int32_t>::max();
        }
        const auto n = v.get<std::int64_t>();
        if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
        return n;
    }
    std::string text;
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Floats must be whole: 1.5 fails, while 3600.0 gives 3600.
        if (std::trunc(d) != d) return base::fail("expires_in is not a whole number");
        if (std::fabs(d) > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int64_t>(d);
    }
    if (!v.is_string()) return base::fail("expires_in is neither a number nor a text");
    text = v.get<std::string>();
    // An empty text means no lifetime, the same as 0.
    if (text.empty()) return 0;
    // One leading sign is allowed but must be followed by digits, so "+" or "-" alone fails.
    std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
    if (i == text.size()) return base::fail("expires_in is not a number");
    std::int64_t n = 0;
    bool saturated = false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return base::fail("expires_in is not a whole number");
        // Once n passes INT32_MAX, later digits are still checked but no longer added, so n cannot
        // overflow int64; "99999999999" ends at 2147483647.
        if (n > std::numeric_limits<std::int32_t>::max()) {
            saturated = true;
            continue;
        }
        n = n * 10 + (text[i] - '0');
    }
    if (saturated || n > std::numeric_limits<std::int32_t>::max()) n = std::numeric_limits<std::int32_t>::max();
    // The sign is applied last, so "-30" gives -30.
    return text[0] == '-' ? -n : n;
}

std::optional<Time> expiryFrom(std::int64_t seconds, Time now) {
    // An expires_in of 0 means the server stated no lifetime, so the token gets no expiry rather
    // than one equal to `now`.
    if (seconds == 0) return std::nullopt;
    return now + std::chrono::seconds(seconds);
}

base::Error cannotParse(std::string_view why) { return base::Error(fmt::format("oauth2: cannot parse response: {}", why)); }

// `unreachable` learns whether the request failed before any answer came.
base::Result<Token> send(base::RoundTripper& client, const std::string& tokenURL, const std::string& clientID,
                         const std::string& clientSecret, Values form, AuthStyle style, Time now,
                         bool* unreachable = nullptr) {
    base::Request req;
    req.method = "POST";
    auto url = base::Url::parse(tokenURL);
    if (!url) return base::fail(url.error());
    req.url = *url;
    // `form` is a by-value copy, so adding client_id and client_secret here leaves the caller's
    // form untouched, and a retry in the other style starts from the original form.
    if (style == AuthStyle::InParams) {
        form["client_id"] = {clientID};
        if (!clientSecret.empty()) form["client_secret"] = {clientSecret};
    }
    req.body = encodeValues(form);
    req.header.set("Content-Type", "application/x-www-form-urlencoded");
    // The deadline is taken from steady_clock, so changes of wall-clock time do not stretch or
    // shorten the 30-second limit.
    req.deadline = std::chrono::steady_clock::now() + kTokenRequestTimeout;
    if (style == AuthStyle::InHeader) {
        // Both parts are query-escaped before Base64, e.g. "svc id" and "s3cr3t/+" become
        // "svc+id:s3cr3t%2F%2B".
        req.header.set("Authorization", "Basic " + base::base64StdEncode(base::queryEscape(clientID) + ":" +
                                                                          base::queryEscape(clientSecret)));
    }
    auto resp = client.roundTrip(std::move(req));
    if (!resp) {
        // A read error means the endpoint did answer, so the error is wrapped and `unreachable`
        // stays false, which lets retrieveToken try the other style.
        if (resp.error().as<base::ResponseReadError>() != nullptr) {
            return base::fail(fmt::format("oauth2: cannot fetch token: {}", resp.error().message()));
        }
        // Any other transport error means no answer came; it is flagged and returned unchanged.
        if (unreachable != nullptr) *unreachable = true;
        return base::fail(resp.error());  // the endpoint was not reached: unchanged
    }
    if (resp->body.size() > kMaxAnswer) resp->body.resize(kMaxAnswer);
    // Any status outside 200–299 is a refusal. The body and description are redacted, and the
    // error code is kept verbatim.
    if (resp->statusCode < 200 || resp->statusCode > 299) {
        RetrieveError re;
        re.statusCode = resp->statusCode;
        // With no status text, the number alone is used, e.g. "401".
        re.status = resp->status.empty() ? std::to_string(resp->statusCode) : resp->status;
        re.body = redact(resp->body, secretsOf(clientSecret, form));
        // Parsing without exceptions: a non-JSON body just leaves errorCode and errorDescription
        // empty.
        if (auto j = nlohmann::json::parse(resp->body, nullptr, false); j.is_object()) {
            if (auto e = j.find("error"); e != j.end() && e->is_string()) re.errorCode = e->get<std::string>();
            if (auto d = j.find("error_description"); d != j.end() && d->is_string()) {
                re.errorDescription = redact(d->get<std::string>(), secretsOf(clientSecret, form));
            }
        }
        std::string message = fmt::format("oauth2: cannot fetch token: {}\nResponse: {}", re.status, re.body);
        // The RetrieveError rides along as the error's payload under this tag; callers get it back
        // with as<RetrieveError>().
        return base::fail(base::Error::withPayload(std::move(message), std::move(re), "*oauth2.RetrieveError"));
    }
    return parseTokenResponse(*resp, now);
}

}  // namespace

base::Result<Token> parseTokenResponse(const base::Response& response, Time now) {
    std::string_view body = response.body;
    // Capped here as well, because callers may pass responses that did not come through send.
    if (body.size() > kMaxAnswer) body = body.substr(0, kMaxAnswer);
    Token token;
    const std::string type = mediaType(response.header.get("Content-Type"));
    // Only these two media types are read as form data; every other type, including an empty
    // Content-Type, goes to the JSON branch.
    if (type == "application/x-www-form-urlencoded" || type == "text/plain") {
        bool wellFormed = true;
        const auto vals = base::parseQuery(body, &wellFormed);
        if (!wellFormed) return base::fail(cannotParse("invalid URL escape"));
        auto get = [&](const char* k) {
            auto it = vals.find(k);
            return it == vals.end() ? std::string() : it->second;
        };
        token.AccessToken = get("access_token");
        token.TokenType = get("token_type");
        token.RefreshToken = get("refresh_token");
        // In form answers an unreadable expires_in is ignored and the token has no expiry, whereas
        // in JSON answers it fails the parse.
        if (auto e = expiresIn(nlohmann::json(get("expires_in"))); e) token.Expiry = expiryFrom(*e, now);
    } else {
        // Our own message: the parser's would quote the text around the fault,
        // which may be a token.
        auto j = nlohmann::json::parse(body, nullptr, false);
        if (j.is_discarded()) {
            return base::fail(cannotParse(body.empty() ? "empty answer" : "answer is not JSON"));
        }
        if (!j.is_object()) return base::fail(cannotParse("answer is not a JSON object"));
        auto text = [&](const char* k, std::string& out) -> base::Result<void> {
            auto it = j.find(k);
            // An absent or null field leaves the Token member empty; any non-string value fails
            // the whole parse.
            if (it == j.end() || it->is_null()) return {};
            if (!it->is_string()) return base::fail(cannotParse(fmt::format("{} is not a text", k)));
            out = it->get<std::string>();
            return {};
        };
        for (auto [k, field] : {std::pair{"access_token", &token.AccessToken}, std::pair{"token_type", &token.TokenType},
                                std::pair{"refresh_token", &token.RefreshToken}}) {
            if (auto r = text(k, *field); !r) return base::fail(r.error());
        }
        // A present but unreadable expires_in fails with expiresIn's reason, e.g. "expires_in is
        // not a whole number".
        if (auto it = j.find("expires_in"); it != j.end()) {
            auto e = expiresIn(*it);
            if (!e) return base::fail(cannotParse(e.error().message()));
            token.Expiry = expiryFrom(*e, now);
        }
    }
    // Checked after both branches, so a 200 answer holding only {"error":...} still fails.
    if (token.AccessToken.empty()) return base::fail("oauth2: server response missing access_token");
    return token;
}

base::Result<Token> retrieveToken(base::RoundTripper& client, const std::string& tokenURL, const std::string& clientID,
                                  const std::string& clientSecret, Values form, AuthStyle style,
                                  AuthStyleCache* styles, Time now) {
    // Probing happens only under AutoDetect and only while the cache, if given, knows nothing for
    // this URL; a remembered style is used directly and never re-probed.
    bool probe = style == AuthStyle::AutoDetect;
    if (probe) {
        const auto known = styles ? styles->lookup(tokenURL) : std::nullopt;
        probe = !known;
        style = known.value_or(AuthStyle::InHeader);
    }
    bool unreachable = false;
    auto token = send(client, tokenURL, clientID, clientSecret, form, style, now, &unreachable);
    // Another authentication style can only help when the endpoint answered:
    // a second try at an endpoint that cannot be reached (or that the user
    // interrupted) would only double the wait.
    if (!token && probe && !unreachable) {
        // The second try passes no `unreachable` flag; whatever it returns is the caller's result.
        style = AuthStyle::InParams;
        token = send(client, tokenURL, clientID, clientSecret, form, style, now);
    }
    // Only a successful probe is cached, keyed by the exact token URL text, so a failed probe
    // leaves the next call to probe again.
    if (token && probe && styles) styles->remember(tokenURL, style);
    return token;
}

base::Result<Token> exchange(base::RoundTripper& client, const Config& config, const std::string& code, Time now,
                             const Values& extra) {
    Values v = extra;
    v["grant_type"] = {"authorization_code"};
    v["code"] = {code};
    if (!config.RedirectURL.empty()) v["redirect_uri"] = {config.RedirectURL};
    return retrieveToken(client, config.endpoint.TokenURL, config.ClientID, config.ClientSecret, std::move(v),
                         config.endpoint.authStyle, config.endpoint.authStyleCache.get(), now);
}

base::Result<Token> refresh(base::RoundTripper& client, const Config& config, const std::string& refreshToken) {
    // An empty refresh token fails before any request is sent.
    if (refreshToken.empty()) return base::fail(ErrTokenExpiredNoRefresh);
    Values v{{"grant_type", {"refresh_token"}}, {"refresh_token", {refreshToken}}};
    auto token = retrieveToken(client, config.endpoint.TokenURL, config.ClientID, config.ClientSecret, std::move(v),
                               config.endpoint.authStyle, config.endpoint.authStyleCache.get(), Clock::now());
    // When the answer omits a refresh token, the one just used is carried over.
    if (token && token->RefreshToken.empty()) token->RefreshToken = refreshToken;
    return token;
}

base::Result<Token> clientCredentialsToken(base::RoundTripper& client, const ClientCredentialsConfig& config) {
    // EndpointParams are copied first, so grant_type and scope replace same-named entries in them.
    Values v = config.EndpointParams;
    v["grant_type"] = {"client_credentials"};
    if (!config.Scopes.empty()) {
        std::string scope;
        for (const auto& s : config.Scopes) scope += (scope.empty() ? "" : " ") + s;
        v["scope"] = {scope};
    }
    return retrieveToken(client, config.TokenURL, config.ClientID, config.ClientSecret, std::move(v),
                         config.authStyle, config.authStyleCache.get(), Clock::now());
}

std::optional<AuthStyle> AuthStyleCache::lookup(const std::string& tokenURL) const {
    // mu_ guards styles_, because copies of a configuration share one cache through shared_ptr and
    // may use it from several threads.
    std::lock_guard lock(mu_);
    const auto it = styles_.find(tokenURL);
    if (it == styles_.end()) return std::nullopt;
    return it->second;
}

void AuthStyleCache::remember(const std::string& tokenURL, AuthStyle style) {
    std::lock_guard lock(mu_);
    // A later success for the same URL overwrites the earlier entry.
    styles_[tokenURL] = style;
}

}  // namespace oauth2
