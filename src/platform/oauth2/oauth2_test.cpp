/*
 * Tests token requests against FakeTransport, which records each request and replays the replies
 * queued with expect. One table test runs instead over a real pooled transport and a raw socket
 * server. TokenRequestTest covers the wire format of each grant, the fallback from HTTP Basic to
 * form parameters and its shared cache, secret redaction in refusals, and which transport failures
 * get wrapped. AnswerTest feeds parseTokenResponse one Response per AnswerCase to fix media-type
 * handling, expires_in parsing and the exact error texts. The last tests cover server errors,
 * authorization URLs and token validity.
 */
#include "platform/oauth2/oauth2.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "platform/cleanhttp/pooled_transport.hpp"
#include "test_support/fake_transport.hpp"
#include "test_support/raw_server.hpp"

namespace oauth2 {
namespace {

using test_support::FakeTransport;

const std::string kTokenURL = "https://127.0.0.1:9/oauth2/token";

class TokenRequestTest : public ::testing::Test {
protected:
    FakeTransport fake;
};

// The space in the id and the '/' and '+' in the secret make query escaping visible in both the
// Basic header and the form.
ClientCredentialsConfig ccConfig() {
    ClientCredentialsConfig c;
    c.ClientID = "svc id";
    c.ClientSecret = "s3cr3t/+";
    c.TokenURL = kTokenURL;
    c.EndpointParams = {{"audience", {"https://api.kor.example"}}};
    return c;
}

TEST_F(TokenRequestTest, ClientCredentialsSendsGrantAudienceAndBasicAuth) {
    // The reply's lowercase "bearer" must come back unchanged from type().
    fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"a.b.c","token_type":"bearer","expires_in":3600})");
    const auto before = Clock::now();
    auto tok = clientCredentialsToken(fake, ccConfig());
    ASSERT_TRUE(tok) << tok.error().message();
    ASSERT_EQ(fake.requests().size(), 1u);
    const auto req = fake.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.url.toString(), "https://127.0.0.1:9/oauth2/token");
    EXPECT_EQ(req.header.get("Content-Type"), "application/x-www-form-urlencoded");
    // Every token request has a time limit.
    ASSERT_TRUE(req.deadline.has_value());
    // The deadline must lie in the future and at most 30 seconds ahead.
    EXPECT_GT(*req.deadline, std::chrono::steady_clock::now());
    EXPECT_LE(*req.deadline, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    // The first try uses the Authorization header, so neither the client id nor the secret appears
    // in the body; names are in map order.
    EXPECT_EQ(req.body, "audience=https%3A%2F%2Fapi.kor.example&grant_type=client_credentials");
    EXPECT_EQ(req.header.get("Authorization"), "Basic " + base::base64StdEncode("svc+id:s3cr3t%2F%2B"));
    EXPECT_EQ(tok->AccessToken, "a.b.c");
    EXPECT_EQ(tok->type(), "bearer");
    ASSERT_TRUE(tok->Expiry);
    // clientCredentialsToken takes its own Clock::now(), so the expiry can only be bounded: at
    // least before+3600 s and at most now+3600 s.
    EXPECT_GE(*tok->Expiry, before + std::chrono::seconds(3600));
    EXPECT_LE(*tok->Expiry, Clock::now() + std::chrono::seconds(3600));
}

TEST_F(TokenRequestTest, RejectedBasicAuthFallsBackToFormAndRemembersIt) {
    const auto config = ccConfig();
    // The 401 to HTTP Basic triggers one retry with the credentials in the form.
    fake.expect("POST", kTokenURL).reply(401, R"({"error":"invalid_client"})");
    fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"t1"})");
    auto tok = clientCredentialsToken(fake, config);
    ASSERT_TRUE(tok) << tok.error().message();
    ASSERT_EQ(fake.requests().size(), 2u);
    EXPECT_FALSE(fake.requests()[1].header.has("Authorization"));
    // In form style the escaped id and secret join the body in name order.
    EXPECT_EQ(fake.requests()[1].body,
              "audience=https%3A%2F%2Fapi.kor.example&client_id=svc+id&client_secret=s3cr3t%2F%2B&grant_type=client_"
              "credentials");

    // The next request of this configuration (or a copy) to the same URL goes
    // straight to the form style.
    fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"t2"})");
    // The copy shares authStyleCache through the shared_ptr, so it skips the probe and sends a
    // single request.
    const auto copy = config;
    auto again = clientCredentialsToken(fake, copy);
    ASSERT_TRUE(again);
    ASSERT_EQ(fake.requests().size(), 3u);
    EXPECT_FALSE(fake.requests()[2].header.has("Authorization"));
    EXPECT_NE(fake.requests()[2].body.find("client_id=svc+id"), std::string::npos);
    EXPECT_EQ(config.authStyleCache->lookup(kTokenURL), AuthStyle::InParams);

    // A configuration of its own has learnt nothing and tries HTTP Basic first.
    fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"t3"})");
    // ccConfig() creates a fresh cache, so this configuration probes again starting with HTTP
    // Basic.
    ASSERT_TRUE(clientCredentialsToken(fake, ccConfig()));
    EXPECT_TRUE(fake.requests()[3].header.has("Authorization"));
}

TEST_F(TokenRequestTest, BothStylesRefusedGivesStatusAndBodyWithoutSecrets) {
    // The first refusal echoes the raw secret and the second its escaped form; both must be
    // blanked.
    fake.expect("POST", kTokenURL)
        .reply(401, R"({"error":"invalid_client","error_description":"bad secret s3cr3t/+"})");
    fake.expect("POST", kTokenURL)
        .reply(400, R"({"error":"invalid_client","error_description":"client s3cr3t%2F%2B unknown"})");
    auto tok = clientCredentialsToken(fake, ccConfig());
    ASSERT_FALSE(tok);
    const std::string& msg = tok.error().message();
    // Only the last refusal, the 400 to the form style, is reported, with the reply's status text.
    EXPECT_EQ(msg.rfind("oauth2: cannot fetch token: 400 Bad Request\nResponse: ", 0), 0u) << msg;
    EXPECT_EQ(msg.find("s3cr3t"), std::string::npos) << msg;
    // The payload is read back with as<RetrieveError>(), and its error code is kept verbatim.
    const auto* re = tok.error().as<RetrieveError>();
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(re->statusCode, 400);
    EXPECT_EQ(re->errorCode, "invalid_client");
    EXPECT_EQ(re->errorDescription.find("s3cr3t"), std::string::npos);
}

// Unchanged, and asked once: another authentication style cannot help an
// endpoint that never answered (the fake fails on a second request).
TEST_F(TokenRequestTest, UnreachableEndpointErrorComesBackUnchanged) {
    // Only one outcome is queued; a second request would fail the test.
    fake.expect("POST", kTokenURL).fail("connection refused");
    auto tok = clientCredentialsToken(fake, ccConfig());
    ASSERT_FALSE(tok);
    // The transport's text comes back without the oauth2 prefix.
    EXPECT_EQ(tok.error().message(), "connection refused");
}

// Over the real transport: an answer that breaks off while it is read is a
// failure to fetch the token, one that never comes is the transport's own.
TEST_F(TokenRequestTest, AnswerCutShortWhileReadIsWrappedUnreachableIsNot) {
    // `connections` counts connections the raw server accepted: 2 when the wrapped read failure
    // lets the form style be tried, 1 when nothing answered.
    struct Case {
        const char* name;
        std::string answer;
        std::string cause;
        bool wrapped;
        std::size_t connections;
    };
    const Case cases[] = {
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 200\r\n\r\n{\"access_token\":\"a.b",
         "transfer closed with 180 bytes remaining to read", true, 2},
        {"closed without answer", "", "EOF", false, 1},
    };
    for (const auto& c : cases) {
        test_support::RawServer server(test_support::RawServer::Mode::answer, c.answer);
        auto transport = cleanhttp::NewPooledTransport({});
        auto config = ccConfig();
        config.TokenURL = "http://" + server.address() + "/oauth2/token";
        auto tok = clientCredentialsToken(*transport, config);
        ASSERT_FALSE(tok) << c.name;
        // Transport errors read Post "<url>": <cause>; only the cut-short case gets the "oauth2:
        // cannot fetch token: " prefix.
        const std::string transportError = "Post \"" + config.TokenURL + "\": " + c.cause;
        EXPECT_EQ(tok.error().message(), c.wrapped ? "oauth2: cannot fetch token: " + transportError : transportError);
        EXPECT_EQ(server.connections(), c.connections) << c.name;
    }
}

TEST_F(TokenRequestTest, ExchangeSendsCodeVerifierAndRedirectWithoutSecret) {
    Config c;
    c.ClientID = "cli";
    c.endpoint.TokenURL = kTokenURL;
    c.RedirectURL = "http://localhost:8443/oidc/callback";
    fake.expect("POST", kTokenURL)
        .reply(200, "access_token=x.y.z&refresh_token=r1&expires_in=60", "application/x-www-form-urlencoded");
    // A fixed issue time makes the expiry exact: 1,700,000,000 s plus the answer's 60 s.
    const Time issued = Time{} + std::chrono::seconds(1'700'000'000);
    auto tok = exchange(fake, c, "the-code", issued, {{"code_verifier", {"ver"}}});
    ASSERT_TRUE(tok) << tok.error().message();
    // code, code_verifier, grant_type and redirect_uri follow map order; client_id travels in the
    // Basic header, not the body.
    EXPECT_EQ(fake.requests()[0].body,
              "code=the-code&code_verifier=ver&grant_type=authorization_code&redirect_uri=http%3A%2F%2Flocalhost%"
              "3A8443%2Foidc%2Fcallback");
    // With an empty secret, the Basic credentials end in a bare colon.
    EXPECT_EQ(fake.requests()[0].header.get("Authorization"), "Basic " + base::base64StdEncode("cli:"));
    EXPECT_EQ(tok->RefreshToken, "r1");
    EXPECT_EQ(tok->Expiry, issued + std::chrono::seconds(60));
}

TEST_F(TokenRequestTest, ExchangeRefusalDoesNotShowTheCode) {
    Config c;
    c.ClientID = "cli";
    c.endpoint.TokenURL = kTokenURL;
    // Two refusals are queued because AutoDetect retries in form style after the first.
    fake.expect("POST", kTokenURL)
        .reply(400, R"({"error":"invalid_grant","error_description":"code the-code expired"})");
    fake.expect("POST", kTokenURL)
        .reply(400, R"({"error":"invalid_grant","error_description":"code the-code expired"})");
    auto tok = exchange(fake, c, "the-code", Time{}, {{"code_verifier", {"ver"}}});
    ASSERT_FALSE(tok);
    // "code" is one of the redacted fields, so the code echoed in the description is blanked while
    // the error code stays.
    EXPECT_EQ(tok.error().message().find("the-code"), std::string::npos) << tok.error().message();
    EXPECT_NE(tok.error().message().find("invalid_grant"), std::string::npos);
}

TEST_F(TokenRequestTest, RefreshKeepsOldRefreshTokenWhenNoneReturned) {
    Config c;
    c.ClientID = "cli";
    c.endpoint.TokenURL = kTokenURL;
    // InParams skips probing, so one reply suffices and client_id goes into the body.
    c.endpoint.authStyle = AuthStyle::InParams;
    // expires_in given as the text "120" must still produce an expiry.
    fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"n.e.w","expires_in":"120"})");
    auto tok = refresh(fake, c, "old-refresh");
    ASSERT_TRUE(tok) << tok.error().message();
    EXPECT_EQ(fake.requests()[0].body, "client_id=cli&grant_type=refresh_token&refresh_token=old-refresh");
    EXPECT_EQ(tok->RefreshToken, "old-refresh");
    ASSERT_TRUE(tok->Expiry);

    fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"n.e.w2","refresh_token":"rotated"})");
    auto tok2 = refresh(fake, c, "old-refresh");
    ASSERT_TRUE(tok2);
    EXPECT_EQ(tok2->RefreshToken, "rotated");
    // An answer without expires_in leaves the token without an expiry.
    EXPECT_FALSE(tok2->Expiry.has_value());
}

TEST_F(TokenRequestTest, RefreshWithoutRefreshTokenFailsWithoutRequest) {
    Config c;
    // No reply is queued; refresh fails before any request is made.
    auto tok = refresh(fake, c, "");
    ASSERT_FALSE(tok);
    EXPECT_TRUE(tok.error().is(ErrTokenExpiredNoRefresh));
    EXPECT_EQ(tok.error().message(), "oauth2: token expired and refresh token is not set");
    EXPECT_TRUE(fake.requests().empty());
}

struct AnswerCase {
    const char* name;
    std::string contentType;
    std::string body;
    // An empty wantError means the case must succeed; wantAccess then holds the expected access
    // token.
    std::string wantError;  // empty: success
    std::string wantAccess;
    // 0 only fills failing cases, where it is never read.
    long long wantExpiresIn;  // -1: no expiry
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, ReadsAnswer) {
    const auto& c = GetParam();
    base::Response r;
    r.statusCode = 200;
    r.status = "200 OK";
    r.header.set("Content-Type", c.contentType);
    r.body = c.body;
    const Time now = Clock::now();
    auto tok = parseTokenResponse(r, now);
    if (!c.wantError.empty()) {
        ASSERT_FALSE(tok);
        EXPECT_EQ(tok.error().message(), c.wantError);
        // Failing bodies hold "sekrit", and no error text may quote it.
        EXPECT_EQ(tok.error().message().find("sekrit"), std::string::npos);
        return;
    }
    ASSERT_TRUE(tok) << tok.error().message();
    EXPECT_EQ(tok->AccessToken, c.wantAccess);
    if (c.wantExpiresIn < 0) {
        EXPECT_FALSE(tok->Expiry.has_value());
    } else {
        ASSERT_TRUE(tok->Expiry.has_value());
        // `now` is passed in, so the expiry equals now plus expires_in exactly.
        EXPECT_EQ(*tok->Expiry - now, std::chrono::seconds(c.wantExpiresIn));
    }
}

// An empty Content-Type goes to the JSON branch and gives "empty answer". 0 means no expiry, and
// 99999999999 saturates to 2147483647. In form answers "soon" is ignored, but in JSON 1.5 is
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTest,
    ::testing::Values(
        AnswerCase{"JsonNumber", "application/json", R"({"access_token":"a","expires_in":30})", "", "a", 30},
        AnswerCase{"JsonString", "application/json; charset=utf-8", R"({"access_token":"a","expires_in":"45"})", "",
                   "a", 45},
        AnswerCase{"JsonZeroMeansNone", "application/json", R"({"access_token":"a","expires_in":0})", "", "a", -1},
        AnswerCase{"JsonHugeSaturates", "application/json", R"({"access_token":"a","expires_in":99999999999})", "",
                   "a", 2147483647},
        AnswerCase{"FormText", "text/plain", "access_token=a%2Bb&expires_in=10&token_type=bearer", "", "a+b", 10},
        AnswerCase{"FormBadExpiryIgnored", "application/x-www-form-urlencoded", "access_token=a&expires_in=soon", "",
                   "a", -1},
        AnswerCase{"MissingAccessToken", "application/json", R"({"token_type":"bearer"})",
                   "oauth2: server response missing access_token", "", 0},
        AnswerCase{"ErrorBodyWith200", "application/json", R"({"error":"invalid_grant"})",
                   "oauth2: server response missing access_token", "", 0},
        AnswerCase{"Html", "text/html", "<html><body>sekrit</body></html>",
                   "oauth2: cannot parse response: answer is not JSON", "", 0},
        AnswerCase{"Empty", "", "", "oauth2: cannot parse response: empty answer", "", 0},
        AnswerCase{"Truncated", "application/json", R"({"access_token":"sekrit)",
                   "oauth2: cannot parse response: answer is not JSON", "", 0},
        AnswerCase{"ArrayShape", "application/json", R"(["sekrit"])",
                   "oauth2: cannot parse response: answer is not a JSON object", "", 0},
        AnswerCase{"WrongType", "application/json", R"({"access_token":5})",
                   "oauth2: cannot parse response: access_token is not a text", "", 0},
        AnswerCase{"FractionalExpiry", "application/json", R"({"access_token":"sekrit","expires_in":1.5})",
                   "oauth2: cannot parse response: expires_in is not a whole number", "", 0},
        AnswerCase{"BadFormEscape", "text/plain", "access_token=sekrit%zz",
                   "oauth2: cannot parse response: invalid URL escape", "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailedAnswerTest, ServerErrorCarriesStatusLineAndBody) {
    FakeTransport fake;
    fake.expect("POST", kTokenURL).reply(500, "<html>oops</html>", "text/html");
    ClientCredentialsConfig c = ccConfig();
    // InParams rules out a second try, so the 500 produces exactly one request.
    c.authStyle = AuthStyle::InParams;
    auto tok = clientCredentialsToken(fake, c);
    ASSERT_FALSE(tok);
    // The refusal shows the status text and the body unchanged, since the body contains none of
    // the sent credentials.
    EXPECT_EQ(tok.error().message(), "oauth2: cannot fetch token: 500 Internal Server Error\nResponse: <html>oops</html>");
    EXPECT_EQ(fake.requests().size(), 1u);
}

TEST(AuthCodeUrlTest, ParametersInNameOrderAndJoinedWithAmpersandWhenQueryPresent) {
    Config c;
    c.ClientID = "cid";
    c.endpoint.AuthURL = "https://auth.kor.example/oauth2/auth";
    c.RedirectURL = "http://localhost:8443/oidc/callback";
    c.Scopes = {"openid", "offline_access"};
    const Values extra{{"access_type", {"offline"}},
                       {"audience", {"https://api.kor.example"}},
                       {"code_challenge", {"ch"}},
                       {"code_challenge_method", {"S256"}}};
    // Sorting interleaves `extra` with the fixed parameters, and the space in scope is encoded as
    // '+'.
    EXPECT_EQ(authCodeURL(c, "st", extra),
              "https://auth.kor.example/oauth2/auth?access_type=offline&audience=https%3A%2F%2Fapi.kor.example&client_"
              "id=cid&code_challenge=ch&code_challenge_method=S256&redirect_uri=http%3A%2F%2Flocalhost%3A8443%2Foidc%"
              "2Fcallback&response_type=code&scope=openid+offline_access&state=st");
    c.endpoint.AuthURL = "https://auth.kor.example/oauth2/auth?x=1";
    // The existing query is continued with '&'; with no extra, client_id is the first parameter in
    // name order.
    EXPECT_EQ(authCodeURL(c, "st").rfind("https://auth.kor.example/oauth2/auth?x=1&client_id=cid", 0), 0u);
}

TEST(TokenValidityTest, ExpiryWithinTenSecondsCountsAsExpired) {
    const Time now = Clock::now();
    Token t{"a", "", "", now + std::chrono::seconds(5)};
    // 5 s ahead falls inside the expiry margin and counts as expired, while 11 s does not.
    EXPECT_FALSE(t.valid(now));
    t.Expiry = now + std::chrono::seconds(11);
    EXPECT_TRUE(t.valid(now));
    t.Expiry.reset();
    // Without an expiry, the access token alone makes the token valid.
    EXPECT_TRUE(t.valid(now));
    t.AccessToken.clear();
    EXPECT_FALSE(t.valid(now));
    // An empty type still reads as "Bearer".
    EXPECT_EQ(t.type(), "Bearer");
}

}  // namespace
}  // namespace oauth2
