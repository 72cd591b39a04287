/*
 * Exercises the identity provider over the emulator's HTTP interface: the token endpoint's
 * client-credentials, authorization-code and refresh grants and their OAuth error shapes, the
 * authorization redirect, the bearer-token check on service routes, the token lifetime option, and
 * the approve subcommand run as a child process. EmuIdentityTest chains the code flow through
 * three helpers: authorize sends the request and parses the redirect's query, code checks the
 * echoed state and extracts the code, and exchange posts it to the token endpoint as the public
 * client with an empty Basic secret. Credentials and URLs come from the fixture's info.
 */
#include "identity.hpp"
#include "test_support.hpp"

#include <atomic>
#include <fstream>
#include <thread>

namespace kor_emulator {
namespace {

using testing::EmulatorTest;
using testing::Reply;

// A plain-HTTP loopback callback, the only kind of redirect a native client may register; the
// authorization tests expect every redirect Location to start with it.
constexpr const char* kRedirect = "http://127.0.0.1:8443/oidc/callback";
// These two form a pair: an exchange succeeds with kVerifier for a code issued with kChallenge
// under S256, which the single-use test relies on.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Builds an HTTP Basic header. Each of id and secret is URL-encoded before they are joined with a
// colon, and the result is base64-encoded.
std::string basic(const std::string& id, const std::string& secret) {
    std::string raw = urlEncode(id) + ":" + urlEncode(secret);
    // Standard base64 for the header.
    std::string b = base64url(raw);
    // base64url uses '-' and '_' and drops padding, so these are mapped back to '+' and '/' and
    // the loop pads to a multiple of four. For example, 5 bytes give 7 characters, padded to 8.
    for (char& c : b) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (b.size() % 4) b.push_back('=');
    return "Basic " + b;
}

// Signs any payload as an HS256 JWT with any key, so tests can make expired, foreign-key or
// unknown-subject tokens. The signature covers the base64url text "header.payload".
std::string sign(const std::string& key, const json& payload) {
    std::string input = base64url(json{{"alg", "HS256"}, {"typ", "JWT"}}.dump()) + "." + base64url(payload.dump());
    return input + "." + base64url(hmacSha256(key, input));
}

class EmuIdentityTest : public EmulatorTest {
protected:
    // The public client's id, always used with an empty secret. It differs from the service
    // principal's client_id that the grant tests read from info.
    std::string clientId() { return info["oauth_client_id"]; }

    // Runs the authorization request and returns the redirect's query.
    std::multimap<std::string, std::string> authorize(const std::string& extra) {
        // response_type, client_id, redirect_uri and state are fixed. extra is appended raw, so
        // callers pass pieces with a leading '&' or an empty string.
        Reply r = call("GET", "/oauth2/auth?response_type=code&client_id=" + clientId() +
                                  "&redirect_uri=" + urlEncode(kRedirect) + "&state=st4te" + extra);
        // Approval is automatic, so a valid request answers 302 straight to the redirect URI.
        EXPECT_EQ(r.status, 302) << r.raw;
        std::string location = r.header("Location");
        EXPECT_TRUE(location.starts_with(std::string(kRedirect) + "?")) << location;
        // Parses only the text after the first '?'.
        return parseForm(location.substr(location.find('?') + 1));
    }

    // By default the code is requested with an S256 challenge. Passing an empty string issues a
    // code without any challenge.
    std::string code(const std::string& extra = "&code_challenge=" + std::string(kChallenge) + "&code_challenge_method=S256") {
        auto q = authorize(extra);
        // The endpoint must echo the request's state unchanged.
        EXPECT_EQ(q.find("state")->second, "st4te");
        // Empty when the redirect carries no code, as happens on an error redirect.
        return q.count("code") ? q.find("code")->second : "";
    }

    // extra defaults to the matching verifier and replaces it completely when given, so passing ""
    // sends no verifier at all.
    Reply exchange(const std::string& code, const std::string& extra = std::string("&code_verifier=") + kVerifier) {
        return form("/oauth2/token", "grant_type=authorization_code&code=" + urlEncode(code) +
                                         "&redirect_uri=" + urlEncode(kRedirect) + extra,
                    {{"Authorization", basic(clientId(), "")}});
    }
};

// Basic credentials and form credentials must produce identical bearer responses.
TEST_F(EmuIdentityTest, ClientCredentialsByBasicOrFormGiveABearerJwt) {
    std::string id = info["client_id"], secret = info["client_secret"];
    Reply viaBasic = form("/oauth2/token", "grant_type=client_credentials&audience=https%3A%2F%2Fapi", {{"Authorization", basic(id, secret)}});
    Reply viaForm = form("/oauth2/token", "grant_type=client_credentials&client_id=" + id + "&client_secret=" + urlEncode(secret));
    for (const Reply& r : {viaBasic, viaForm}) {
        ASSERT_EQ(r.status, 200) << r.raw;
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("Cache-Control"), "no-store");
        EXPECT_EQ(r.body["token_type"], "bearer");
        // With the fixture's default options the lifetime is 3600 seconds;
        // TokenLifetimeFollowsTheOption checks the override.
        EXPECT_EQ(r.body["expires_in"], 3600);
        // The client-credentials grant returns no refresh token; the code-grant test shows that
        // grant does return one.
        EXPECT_FALSE(r.body.contains("refresh_token"));
        std::string token = r.body["access_token"];
        ASSERT_EQ(std::count(token.begin(), token.end(), '.'), 2);
        // Takes the middle segment, between the first and last dot. For "h.p.s", find gives 1 and
        // rfind gives 3, so substr(2, 1) is "p".
        json payload = json::parse(*base64urlDecode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1)));
        EXPECT_EQ(payload["sub"], id);
        // exp minus iat equals the lifetime, matching expires_in.
        EXPECT_EQ(payload["exp"].get<int64_t>() - payload["iat"].get<int64_t>(), 3600);
        // The new token must pass the bearer check on a resource-manager route.
        EXPECT_EQ(call("GET", "/resource-manager/2019-12-10/organizations", {}, token).status, 200);
    }
}

TEST_F(EmuIdentityTest, TokenEndpointErrorsFollowTheOAuthShapes) {
    std::string id = info["client_id"], secret = info["client_secret"];
    // The rows map each failure to a status and an error. A failed client check gives 401
    // invalid_client. A missing or repeated grant_type, a missing code or refresh_token, or
    // credentials sent both in Basic and in the form give 400 invalid_request. A grant the client
    // may not use gives 400 unauthorized_client: the public client asking for client_credentials,
    // or the service principal asking for authorization_code. Forged codes and refresh tokens give
    // 400 invalid_grant.
    struct Case {
        std::string body;
        httplib::Headers headers;
        int status;
        const char* error;
    } cases[] = {
        {"grant_type=client_credentials", {{"Authorization", basic(id, "wrong")}}, 401, "invalid_client"},
        {"grant_type=client_credentials&client_id=nobody&client_secret=x", {}, 401, "invalid_client"},
        {"grant_type=client_credentials", {}, 401, "invalid_client"},
        {"client_id=" + id + "&client_secret=" + urlEncode(secret), {}, 400, "invalid_request"},
        {"grant_type=password&username=a&password=b", {{"Authorization", basic(id, secret)}}, 400, "unsupported_grant_type"},
        {"grant_type=client_credentials&grant_type=client_credentials", {{"Authorization", basic(id, secret)}}, 400, "invalid_request"},
        {"grant_type=client_credentials&client_secret=x", {{"Authorization", basic(id, secret)}}, 400, "invalid_request"},
        {"grant_type=client_credentials", {{"Authorization", basic(clientId(), "")}}, 400, "unauthorized_client"},
        {"grant_type=authorization_code&code=x&redirect_uri=y", {{"Authorization", basic(id, secret)}}, 400, "unauthorized_client"},
        {"grant_type=authorization_code&redirect_uri=y", {{"Authorization", basic(clientId(), "")}}, 400, "invalid_request"},
        {"grant_type=authorization_code&code=forged&redirect_uri=y", {{"Authorization", basic(clientId(), "")}}, 400, "invalid_grant"},
        {"grant_type=refresh_token&refresh_token=forged", {{"Authorization", basic(clientId(), "")}}, 400, "invalid_grant"},
        {"grant_type=refresh_token", {{"Authorization", basic(clientId(), "")}}, 400, "invalid_request"},
    };
    for (const auto& c : cases) {
        Reply r = form("/oauth2/token", c.body, c.headers);
        EXPECT_EQ(r.status, c.status) << c.body << " -> " << r.raw;
        // value() yields "" when error is absent, so a success body fails the comparison instead
        // of throwing.
        EXPECT_EQ(r.body.value("error", ""), c.error) << c.body;
        EXPECT_TRUE(r.body.contains("error_description"));
        EXPECT_FALSE(r.body.contains("access_token"));
    }
    // A failed Basic authentication must also send a WWW-Authenticate challenge that names the
    // Basic scheme.
    Reply basicFailure = form("/oauth2/token", "grant_type=client_credentials", {{"Authorization", basic(id, "wrong")}});
    EXPECT_NE(basicFailure.header("WWW-Authenticate").find("Basic"), std::string::npos);
    // A JSON body carrying the same field must still answer 400 invalid_request, not issue a
    // token.
    Reply json = call("POST", "/oauth2/token", R"({"grant_type":"client_credentials"})");
    EXPECT_EQ(json.status, 400);
    EXPECT_EQ(json.body["error"], "invalid_request");
}

TEST_F(EmuIdentityTest, AuthorizationCodeWithPkceIsSingleUseAndRefreshes) {
    // Uses the default helpers: a code with an S256 challenge, exchanged with the matching
    // verifier.
    Reply r = exchange(code());
    ASSERT_EQ(r.status, 200) << r.raw;
    std::string access = r.body["access_token"], refresh = r.body["refresh_token"];
    ASSERT_FALSE(refresh.empty());

    // created_by names the approved user.
    ASSERT_EQ(call("POST", secretsBase() + "/apps", R"({"name":"by-user"})", access).status, 200);
    Reply app = call("GET", secretsBase() + "/apps/by-user", {}, access);
    // A token from the code grant acts as the approved user, so created_by is a USER record rather
    // than a service principal.
    EXPECT_EQ(app.body["app"]["created_by"], (json{{"email", "dev@example.com"}, {"name", "Dev User"}, {"type", "USER"}}));

    Reply refreshed = form("/oauth2/token", "grant_type=refresh_token&refresh_token=" + urlEncode(refresh),
                           {{"Authorization", basic(clientId(), "")}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.raw;
    // A refresh must issue a new access token, different from the first, and the secrets route
    // must accept it.
    EXPECT_NE(refreshed.body["access_token"], access);
    EXPECT_EQ(call("GET", secretsBase() + "/apps", {}, refreshed.body["access_token"]).status, 200);
    // The refresh token is kept, so it still works after a restart.
    emu->stop();
    emu.reset();
    startEmulator();
    Reply again = form("/oauth2/token", "grant_type=refresh_token&client_id=" + clientId() + "&refresh_token=" + urlEncode(refresh));
    EXPECT_EQ(again.status, 200) << again.raw;
}

TEST_F(EmuIdentityTest, CodeExchangeRejectsEveryMismatch) {
    struct Case {
        const char* what;
        std::string extra;
    } cases[] = {
        {"wrong verifier", "&code_verifier=" + std::string(43, 'a')},
        {"missing verifier", ""},
        {"malformed verifier", "&code_verifier=short"},
    };
    // Each case uses a fresh code. The rows are 43 'a' characters (well formed but not the
    // matching verifier), no verifier, and a verifier that is too short. All must answer
    // invalid_grant, not invalid_request.
    for (const auto& c : cases) {
        Reply r = exchange(code(), c.extra);
        EXPECT_EQ(r.status, 400) << c.what;
        EXPECT_EQ(r.body.value("error", ""), "invalid_grant") << c.what;
    }
    std::string c1 = code();
    // The code is bound to its redirect URI: a different loopback URI fails even with the right
    // verifier.
    Reply wrongRedirect = form("/oauth2/token", "grant_type=authorization_code&code=" + urlEncode(c1) +
                                                    "&redirect_uri=" + urlEncode("http://127.0.0.1:9/other") +
                                                    "&code_verifier=" + kVerifier,
                               {{"Authorization", basic(clientId(), "")}});
    EXPECT_EQ(wrongRedirect.body.value("error", ""), "invalid_grant");

    std::string c2 = code();
    // The first exchange uses up the code, so a replay answers invalid_grant.
    ASSERT_EQ(exchange(c2).status, 200);
    Reply reused = exchange(c2);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.body.value("error", ""), "invalid_grant");

    // Without a challenge no verifier is asked for, as the program's login sends none.
    Reply plain = exchange(code(""), "");
    EXPECT_EQ(plain.status, 200) << plain.raw;
}

// An unknown client, a redirect URI that is not loopback, or a missing redirect URI answers 400
// with no redirect. Every later error is sent to the redirect URI as an error parameter plus the
// echoed state, with no code.
TEST_F(EmuIdentityTest, AuthorizationEndpointChecksClientRedirectAndResponseType) {
    auto get = [&](const std::string& query) { return call("GET", "/oauth2/auth?" + query); };
    std::string good = "client_id=" + clientId() + "&redirect_uri=" + urlEncode(kRedirect);
    EXPECT_EQ(get("response_type=code&client_id=nobody&redirect_uri=" + urlEncode(kRedirect)).status, 400);
    EXPECT_EQ(get("response_type=code&client_id=" + clientId() + "&redirect_uri=" + urlEncode("https://evil.example/cb")).status, 400);
    EXPECT_EQ(get("response_type=code&client_id=" + clientId()).status, 400);
    struct Case {
        std::string query;
        const char* error;
    } redirected[] = {
        {good + "&response_type=token", "unsupported_response_type"},
        {good + "&response_type=code&code_challenge=" + kChallenge + "&code_challenge_method=S512", "invalid_request"},
        {good + "&response_type=code&code_challenge=tooshort", "invalid_request"},
        {good + "&response_type=code&login_hint=stranger%40example.com", "access_denied"},
    };
    // The redirected rows cover an implicit-flow response_type, a challenge method other than
    // S256, a challenge that is too short, and a login_hint the emulator denies.
    for (const auto& c : redirected) {
        Reply r = get(c.query + "&state=s1");
        ASSERT_EQ(r.status, 302) << c.query;
        auto q = parseForm(r.header("Location").substr(r.header("Location").find('?') + 1));
        EXPECT_EQ(q.find("error")->second, c.error) << c.query;
        EXPECT_EQ(q.find("state")->second, "s1");
        EXPECT_EQ(q.count("code"), 0u);
    }
}

// Each case breaks one property of the token: its scheme, its shape, its signature, its expiry,
// its key or its subject.
TEST_F(EmuIdentityTest, BearerTokensAreCheckedForSignatureExpiryAndPrincipal) {
    std::string key = emu->store().signingKey();
    int64_t now = nowMs() / 1000;
    std::string sub = info["client_id"];
    std::string good = principalToken();
    std::string tampered = good;
    // Flips one character near the end, inside the signature segment, so the header and payload
    // still decode but the signature no longer matches.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string header;
    } cases[] = {
        {"no header", ""},
        {"basic scheme", "Basic abc"},
        {"not a jwt", "Bearer abc"},
        {"tampered", "Bearer " + tampered},
        {"expired", "Bearer " + sign(key, {{"sub", sub}, {"iat", now - 100}, {"exp", now - 1}, {"kind", "service_principal"}})},
        {"other key", "Bearer " + sign(std::string(32, 'k'), {{"sub", sub}, {"iat", now}, {"exp", now + 60}, {"kind", "service_principal"}})},
        {"unknown principal", "Bearer " + sign(key, {{"sub", "ghost"}, {"iat", now}, {"exp", now + 60}, {"kind", "service_principal"}})},
        {"four parts", "Bearer " + good + ".x"},
    };
    // Every rejection must look the same, 401 with code 16, whichever check failed, and no reply
    // may contain the valid token's text.
    for (const auto& c : cases) {
        httplib::Headers h;
        if (!c.header.empty()) h.emplace("Authorization", c.header);
        Reply r = testing::send(port(), "GET", secretsBase() + "/apps", {}, h);
        EXPECT_EQ(r.status, 401) << c.what;
        EXPECT_EQ(r.body.value("code", 0), 16) << c.what;
        EXPECT_EQ(r.raw.find(good), std::string::npos);
    }
    // The same claims signed with the store's key pass, so each case above fails only because of
    // the property it changes.
    Reply valid = call("GET", secretsBase() + "/apps", {}, sign(key, {{"sub", sub}, {"iat", now}, {"exp", now + 60}, {"kind", "service_principal"}}));
    EXPECT_EQ(valid.status, 200);
}

// Restarts the emulator with tokenTtl set to 90, and expires_in must follow it.
TEST_F(EmuIdentityTest, TokenLifetimeFollowsTheOption) {
    emu->stop();
    emu.reset();
    Options options;
    options.tokenTtl = 90;
    startEmulator(options);
    Reply r = form("/oauth2/token", "grant_type=client_credentials", {{"Authorization", basic(info["client_id"], info["client_secret"])}});
    EXPECT_EQ(r.body["expires_in"], 90);
}

// The headless browser: over HTTPS with the emulator's CA, it follows the
// redirect to a loopback callback that starts listening only later.
TEST_F(EmuIdentityTest, ApproveDeliversTheCodeToTheCallback) {
    // The callback server is bound first so its port is known for the redirect URI. It starts
    // listening only after 300 ms on another thread, so approve must cope with a callback that is
    // not yet answering.
    httplib::Server callback;
    std::atomic<int> hits{0};
    std::string seenState, seenCode;
    // hits is atomic and the mutex guards the two strings, because the handler runs on the
    // server's thread while the test reads them afterwards.
    std::mutex mu;
    callback.Get("/oidc/callback", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu);
        seenState = req.get_param_value("state");
        seenCode = req.get_param_value("code");
        ++hits;
        res.set_content("ok", "text/plain");
    });
    int cbPort = callback.bind_to_any_port("127.0.0.1");
    ASSERT_GT(cbPort, 0);
    std::string redirect = "http://127.0.0.1:" + std::to_string(cbPort) + "/oidc/callback";
    std::string url = info["auth_url"].get<std::string>() + "/oauth2/auth?client_id=" + clientId() +
                      "&response_type=code&redirect_uri=" + urlEncode(redirect) + "&state=abc123";
    std::thread server([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        callback.listen_after_bind();
    });
    std::string errFile = (dir.path / "approve.err").string();
    // Runs the approve subcommand as a child process with the emulator's CA file, so it can verify
    // the HTTPS identity endpoint. Its stderr goes to errFile.
    int rc = testing::runProcess({KOR_EMULATOR_BINARY, "approve", "--cafile", info["ca_file"], url}, errFile);
    // Stopping the server ends listen_after_bind, so the thread can be joined.
    callback.stop();
    server.join();
    EXPECT_EQ(rc, 0);
    // Exactly one delivery to the callback.
    EXPECT_EQ(hits.load(), 1);
    EXPECT_EQ(seenState, "abc123");
    // The code was issued without a challenge, so no verifier is sent; client_id in the form
    // identifies the public client.
    Reply r = form("/oauth2/token", "grant_type=authorization_code&client_id=" + clientId() + "&code=" + urlEncode(seenCode) +
                                        "&redirect_uri=" + urlEncode(redirect));
    EXPECT_EQ(r.status, 200) << r.raw;
}

// A failed approval exits 1 with a short reason on stderr; a call with no URL is a usage error and
// exits 2.
TEST_F(EmuIdentityTest, ApproveFailsWithAShortMessage) {
    std::string errFile = (dir.path / "approve.err").string();
    auto stderrText = [&] {
        std::ifstream in(errFile);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    std::string base = info["auth_url"].get<std::string>() + "/oauth2/auth?response_type=code&redirect_uri=" +
                       urlEncode("http://127.0.0.1:1/cb");
    // With an unknown client the endpoint answers 400, and approve reports that HTTP status.
    EXPECT_EQ(testing::runProcess({KOR_EMULATOR_BINARY, "approve", "--cafile", info["ca_file"], base + "&client_id=nobody"}, errFile), 1);
    EXPECT_NE(stderrText().find("HTTP 400"), std::string::npos) << stderrText();
    // Without our CA the TLS check fails.
    EXPECT_EQ(testing::runProcess({KOR_EMULATOR_BINARY, "approve", "--cafile", "/dev/null", base + "&client_id=" + clientId()}, errFile), 1);
    EXPECT_NE(stderrText().find("identity provider"), std::string::npos) << stderrText();
    // This run gives --dir instead of --cafile and a 1-second timeout. The callback on port 1
    // never answers, so approve fails with a message about the callback.
    EXPECT_EQ(testing::runProcess({KOR_EMULATOR_BINARY, "approve", "--dir", dir.path.string(), "--timeout", "1",
                                   base + "&client_id=" + clientId()}, errFile), 1);
    EXPECT_NE(stderrText().find("callback"), std::string::npos) << stderrText();
    EXPECT_EQ(testing::runProcess({KOR_EMULATOR_BINARY, "approve"}, errFile), 2);
}

}  // namespace
}  // namespace kor_emulator
