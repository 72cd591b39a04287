/*
 * Exercises New and Config::Canonicalize against FakeKor, a platform configuration with fixed
 * answers. Most tests push requests through the runtime's transport into a RequestRecorder and
 * inspect what arrived at the bottom. The connection tests put a real pooled transport in front of
 * a LocalServer to check scheme choice, certificate checks and connection reuse. The Canonicalize
 * tests clear the platform environment first, so only the fields under test shape the built
 * configuration.
 */
#include "platform/httpclient/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/httpclient/version.hpp"
#include "test_support/environment.hpp"
#include "test_support/fake_transport.hpp"
#include "test_support/local_server.hpp"
#include "test_support/pki.hpp"

namespace httpclient {
namespace {

using cleanhttp::TlsConfig;
using test_support::LocalServer;
using test_support::RequestRecorder;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::TestPki;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A platform configuration with fixed answers.
struct FakeKor : platformconfig::KORConfig {
    std::string api = "api.example:443";
    // Default settings rather than nullopt, so the runtime picks https unless a test clears this.
    std::optional<TlsConfig> tls = TlsConfig{};
    // Shared with the runtime's config, which lets tests change the IDs after New to show the
    // stack ignores later changes.
    std::shared_ptr<platformconfig::UserProfile> profile = std::make_shared<platformconfig::UserProfile>();
    oauth2::Token token{.AccessToken = "tok", .TokenType = "BEARER"};
    std::optional<base::Error> tokenError;
    // Mutable because Token is const yet counts every call.
    mutable int tokenCalls = 0;

    std::string APIAddress() const override { return api; }
    std::optional<TlsConfig> APITLSConfig() const override { return tls; }
    base::Url PortalURL() const override { return base::Url::parse("https://portal.example").value(); }
    std::shared_ptr<platformconfig::UserProfile> Profile() const override { return profile; }
    std::string SCADAAddress() const override { return "scada.example:7224"; }
    std::optional<TlsConfig> SCADATLSConfig() const override { return TlsConfig{}; }
    base::Result<oauth2::Token> Token() const override {
        ++tokenCalls;
        // Returns the stored error itself, so tests can match it with base::is through the
        // wrapping.
        if (tokenError) return std::unexpected(*tokenError);
        return token;
    }
    std::optional<TlsConfig> AuthTLSConfig() const override { return TlsConfig{}; }
    base::Url AuthURL() const override { return base::Url::parse("https://auth.example").value(); }
};


// What the runtime would send for a path under the base path.
base::Request requestFor(const Runtime& rt, const std::string& path, const std::string& method = "GET") {
    base::Request req;
    req.method = method;
    req.url = base::Url::parse(rt.schemes().at(0) + "://" + rt.host() + path).value();
    return req;
}

Config configWith(std::shared_ptr<FakeKor> kor) {
    Config c;
    // Only the platform configuration is set, so Canonicalize keeps it and builds nothing.
    c.KORConfig = std::move(kor);
    return c;
}

TEST(New, BuildsTheRuntimeForTheApi) {
    auto kor = std::make_shared<FakeKor>();
    auto rt = New(configWith(kor), std::make_shared<RequestRecorder>());
    ASSERT_TRUE(rt) << rt.error().message();
    // The host is the API address exactly as the configuration gives it, port included.
    EXPECT_EQ((*rt)->host(), "api.example:443");
    EXPECT_EQ((*rt)->basePath(), "/");
    EXPECT_THAT((*rt)->schemes(), ElementsAre("https"));
}

TEST(New, PlainHttpWhenTheApiHasNoTls) {
    auto kor = std::make_shared<FakeKor>();
    kor->tls = std::nullopt;
    kor->api = "127.0.0.1:28080";
    auto rt = New(configWith(kor), std::make_shared<RequestRecorder>());
    ASSERT_TRUE(rt);
    EXPECT_EQ((*rt)->host(), "127.0.0.1:28080");
    EXPECT_THAT((*rt)->schemes(), ElementsAre("http"));
}

TEST(New, StackFillsPathAndAddsBearerToken) {
    auto kor = std::make_shared<FakeKor>();
    *kor->profile = {"o1", "p1"};
    auto bottom = std::make_shared<RequestRecorder>();
    auto rt = New(configWith(kor), bottom).value();
    // Both empty segments are filled, with o1 and p1.
    ASSERT_TRUE(rt->transport()->roundTrip(requestFor(*rt, "/x/organizations//projects//apps")));
    // An organization already in the path stays; only the empty project segment gets p1.
    ASSERT_TRUE(rt->transport()->roundTrip(requestFor(*rt, "/x/organizations/o2/projects//apps")));
    ASSERT_EQ(bottom->count(), 2u);
    EXPECT_EQ(bottom->requests()[0].url.path, "/x/organizations/o1/projects/p1/apps");
    EXPECT_EQ(bottom->requests()[1].url.path, "/x/organizations/o2/projects/p1/apps");
    EXPECT_THAT(bottom->requests()[0].header.values("Authorization"), ElementsAre("Bearer tok"));
    // An empty SourceChannel adds no header, and no layer in the stack sets User-Agent.
    EXPECT_FALSE(bottom->requests()[0].header.has("X-Kor-Source-Channel"));
    EXPECT_FALSE(bottom->requests()[0].header.has("User-Agent"));
}

TEST(New, NoModifierWhenTheProfileHasOnlyAnOrganization) {
    auto kor = std::make_shared<FakeKor>();
    kor->profile->OrganizationID = "o1";
    auto bottom = std::make_shared<RequestRecorder>();
    auto rt = New(configWith(kor), bottom).value();
    // Settled later by a command: the stack keeps what it saw at New.
    kor->profile->ProjectID = "p1";
    ASSERT_TRUE(rt->transport()->roundTrip(requestFor(*rt, "/x/organizations//projects//apps")));
    // Still empty: New saw no ProjectID and added no ID modifier at all.
    EXPECT_EQ(bottom->requests().at(0).url.path, "/x/organizations//projects//apps");
}

TEST(New, ModifierKeepsTheIdsOfItsTime) {
    auto kor = std::make_shared<FakeKor>();
    *kor->profile = {"o1", "p1"};
    auto bottom = std::make_shared<RequestRecorder>();
    auto rt = New(configWith(kor), bottom).value();
    *kor->profile = {"o9", "p9"};
    ASSERT_TRUE(rt->transport()->roundTrip(requestFor(*rt, "/organizations//projects//")));
    // Still o1 and p1, the values copied into the modifier at New.
    EXPECT_EQ(bottom->requests().at(0).url.path, "/organizations/o1/projects/p1/");
}

TEST(New, SourceChannelHeader) {
    auto kor = std::make_shared<FakeKor>();
    auto bottom = std::make_shared<RequestRecorder>();
    Config c = configWith(kor);
    c.SourceChannel = "tool";
    auto rt = New(c, bottom).value();
    ASSERT_TRUE(rt->transport()->roundTrip(requestFor(*rt, "/x")));
    // The channel gets " korsdk/" and the Version constant appended.
    EXPECT_EQ(bottom->requests().at(0).header.get("X-Kor-Source-Channel"), "tool korsdk/" + std::string(Version));
    EXPECT_EQ(Version, "0.23.0");
}

TEST(New, TokenFailureSendsNothing) {
    auto kor = std::make_shared<FakeKor>();
    kor->tokenError = base::Error("oauth2: server response missing access_token");
    auto bottom = std::make_shared<RequestRecorder>();
    auto rt = New(configWith(kor), bottom).value();
    auto resp = rt->transport()->roundTrip(requestFor(*rt, "/x"));
    ASSERT_FALSE(resp);
    // The method shows as "Get", followed by the quoted URL and the token error.
    EXPECT_EQ(resp.error().message(),
              "Get \"https://api.example:443/x\": oauth2: server response missing access_token");
    // The token error stays attached as the cause.
    EXPECT_TRUE(base::is(resp.error(), *kor->tokenError));
    // Nothing reached the bottom transport.
    EXPECT_EQ(bottom->count(), 0u);
}

TEST(New, NeedsATransport) {
    auto rt = New(configWith(std::make_shared<FakeKor>()), nullptr);
    ASSERT_FALSE(rt);
    EXPECT_EQ(rt.error().message(), "no transport for API requests");
}

TEST(New, PooledBottomGetsTheApiTlsSettings) {
    // Three cases: no TLS, default TLS, and TLS without verification.
    for (const auto& tls : {std::optional<TlsConfig>{}, std::optional<TlsConfig>{TlsConfig{}},
                            std::optional<TlsConfig>{TlsConfig{.insecureSkipVerify = true}}}) {
        auto kor = std::make_shared<FakeKor>();
        kor->tls = tls;
        auto pooled = cleanhttp::NewPooledTransport({});
        // Preset to default settings, so the nullopt case proves New clears them rather than
        // leaving them.
        pooled->setTlsConfig(TlsConfig{});
        ASSERT_TRUE(New(configWith(kor), pooled));
        EXPECT_EQ(pooled->tlsConfig(), tls);
    }
}

TEST(New, TwoRequestsOverPlainHttpUseOneConnection) {
    LocalServer server;
    auto kor = std::make_shared<FakeKor>();
    kor->tls = std::nullopt;  // KOR_API_TLS=disabled
    kor->api = server.host();
    auto rt = New(configWith(kor), cleanhttp::NewPooledTransport({})).value();
    for (int i = 0; i < 2; ++i) {
        auto resp = rt->transport()->roundTrip(requestFor(*rt, "/secrets/2022-12-01/x"));
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ(resp->statusCode, 200);
    }
    // The pooled transport reuses the first connection for the second request.
    EXPECT_EQ(server.connections(), 1u);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].headers.find("Authorization")->second, "Bearer tok");
    // The Host header carries the address New took from the configuration.
    EXPECT_EQ(seen[0].headers.find("Host")->second, server.host());
}

TEST(New, TwoRequestsOverTlsUseOneConnection) {
    TestPki pki;
    TempDir dir;
    LocalServer server(pki);
    auto kor = std::make_shared<FakeKor>();
    kor->api = "localhost:" + std::to_string(server.port());
    // The CA file lets the pooled transport verify the test server's certificate.
    auto rt = New(configWith(kor), cleanhttp::NewPooledTransport({.caFile = pki.writeCaFile(dir.path())})).value();
    for (int i = 0; i < 2; ++i) {
        auto resp = rt->transport()->roundTrip(requestFor(*rt, "/x"));
        ASSERT_TRUE(resp) << resp.error().message();
    }
    EXPECT_EQ(server.connections(), 1u);
}

TEST(New, VerifiesTheServerUnlessInsecure) {
    TestPki pki;
    LocalServer server(pki);
    auto kor = std::make_shared<FakeKor>();
    kor->api = server.host();
    // No CA file, so the certificate from the test PKI is refused.
    auto strict = New(configWith(kor), cleanhttp::NewPooledTransport({})).value();
    auto refused = strict->transport()->roundTrip(requestFor(*strict, "/x"));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message(), HasSubstr("x509: certificate signed by unknown authority"));
    kor->tls = TlsConfig{.insecureSkipVerify = true};
    // New copies insecureSkipVerify into this fresh pooled transport, so the same server is now
    // accepted.
    auto lax = New(configWith(kor), cleanhttp::NewPooledTransport({})).value();
    EXPECT_TRUE(lax->transport()->roundTrip(requestFor(*lax, "/x")));
}

// Canonicalize builds the configuration from the environment; these clear
// every variable it reads and use client credentials so nothing is sent.
class CanonicalizeTest : public ::testing::Test {
protected:
    ScopedEnv env_;
    void SetUp() override {
        for (const char* name : {"KOR_CLIENT_ID", "KOR_CLIENT_SECRET", "KOR_AUTH_URL", "KOR_OAUTH_CLIENT_ID",
                                 "KOR_PORTAL_URL", "KOR_API_ADDRESS", "KOR_API_HOST", "KOR_API_TLS", "KOR_AUTH_TLS",
                                 "KOR_SCADA_ADDRESS", "KOR_SCADA_TLS", "KOR_ORGANIZATION_ID", "KOR_PROJECT_ID"}) {
            env_.unset(name);
        }
    }
    // ID and secret are set together, the pair that Canonicalize passes on as client credentials.
    Config credentials() {
        Config c;
        c.ClientID = "id";
        c.ClientSecret = "secret";
        return c;
    }
};

TEST_F(CanonicalizeTest, KeepsAPresentConfiguration) {
    auto kor = std::make_shared<FakeKor>();
    Config c = configWith(kor);
    c.HostPath = "https://elsewhere:1";
    ASSERT_TRUE(c.Canonicalize());
    // It is the same object, because Canonicalize returned early.
    EXPECT_EQ(c.KORConfig, kor);
    EXPECT_EQ(c.HostPath, "https://elsewhere:1");
}

TEST_F(CanonicalizeTest, BuildsFromFieldsAndDropsHttpsPrefix) {
    Config c = credentials();
    // An uppercase prefix is stripped too.
    c.HostPath = "HTTPS://api.local:8443";
    ASSERT_TRUE(c.Canonicalize()) << c.Canonicalize().error().message();
    ASSERT_NE(c.KORConfig, nullptr);
    EXPECT_EQ(c.HostPath, "api.local:8443");
    EXPECT_EQ(c.APIAddress(), "api.local:8443");
    // With no Client to borrow from, the built API gets default TLS settings.
    EXPECT_EQ(c.APITLSConfig(), TlsConfig{});
}

TEST_F(CanonicalizeTest, BorrowsTheTlsSettingsOfAPooledClient) {
    auto pooled = cleanhttp::NewPooledTransport({});
    pooled->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    Config c = credentials();
    c.HostPath = "api.local:8443";
    // The client's pooled transport lends its insecure setting to the built configuration.
    c.Client = std::make_shared<HTTPClient>(HTTPClient{pooled});
    ASSERT_TRUE(c.Canonicalize());
    EXPECT_EQ(c.APITLSConfig(), TlsConfig{.insecureSkipVerify = true});
}

TEST_F(CanonicalizeTest, FailureIsWrapped) {
    // "Disabled" is rejected, while "disabled" in NewWorksOnACopy gives plain http.
    ScopedEnv bad("KOR_API_TLS", "Disabled");
    Config c = credentials();
    auto ok = c.Canonicalize();
    ASSERT_FALSE(ok);
    EXPECT_THAT(ok.error().message(), StartsWith("failed to construct KOR config: "));
    EXPECT_THAT(ok.error().message(), HasSubstr("invalid TLS setting value: \"Disabled\""));
    // A failed build leaves the configuration absent.
    EXPECT_EQ(c.KORConfig, nullptr);
    auto rt = New(credentials(), std::make_shared<RequestRecorder>());
    ASSERT_FALSE(rt);
    // New puts its own prefix in front of Canonicalize's message.
    EXPECT_THAT(rt.error().message(), StartsWith("invalid config: failed to construct KOR config: "));
}

TEST_F(CanonicalizeTest, NewWorksOnACopy) {
    ScopedEnv plain("KOR_API_TLS", "disabled");
    ScopedEnv api("KOR_API_ADDRESS", "127.0.0.1:9");
    Config c = credentials();
    auto rt = New(c, std::make_shared<RequestRecorder>());
    ASSERT_TRUE(rt) << rt.error().message();
    // The caller's config is untouched, because New canonicalized its own copy.
    EXPECT_EQ(c.KORConfig, nullptr);
    // Address and scheme come from the environment variables set above.
    EXPECT_EQ((*rt)->host(), "127.0.0.1:9");
    EXPECT_THAT((*rt)->schemes(), ElementsAre("http"));
}

}  // namespace
}  // namespace httpclient
