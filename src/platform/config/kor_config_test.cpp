/*
 * Tests how KORConfig is built and behaves: defaults, how FromEnv maps KOR_* variables into the
 * record, the exact error chains of construction, token reuse, renewal and retry, and sharing
 * between threads. The helpers set up the state each test needs. CleanEnv clears every KOR_*
 * variable, so the developer's environment cannot change results. fixedClock pins "now" so that a
 * cache written around kNow counts as fresh. FakeSession and FakeTransport take the place of the
 * user session and the network. applied() runs options on the raw default record without
 * NewKORConfig, so FromEnv's effect can be checked before any session lookup or validation.
 */
#include "platform/config/kor_config.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/auth/cache.hpp"
#include "platform/auth/session.hpp"
#include "platform/config/build_settings.hpp"
#include "platform/config/kor_config_record.hpp"
#include "test_support/environment.hpp"
#include "test_support/fake_transport.hpp"

namespace platformconfig {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempHome;
using test_support::FakeTransport;

// CleanEnv unsets only the names listed here, so a KOR_* variable left off this list keeps
// whatever value the surrounding environment gives it.
const char* const kVars[] = {"KOR_CLIENT_ID",     "KOR_CLIENT_SECRET", "KOR_AUTH_URL",      "KOR_OAUTH_CLIENT_ID",
                             "KOR_PORTAL_URL",    "KOR_API_ADDRESS",   "KOR_API_HOST",      "KOR_API_TLS",
                             "KOR_AUTH_TLS",      "KOR_SCADA_ADDRESS", "KOR_SCADA_TLS",     "KOR_ORGANIZATION_ID",
                             "KOR_PROJECT_ID"};

using Vars = std::vector<std::pair<const char*, std::string>>;

// Every KOR_* variable unset for the test, then the given ones set.
struct CleanEnv {
    // Holds every change for as long as the CleanEnv object lives.
    ScopedEnv vars;
    explicit CleanEnv(Vars set = {}) {
        // Everything is unset first, so a name given in `set` is unset and then set, and the given
        // value is the one seen.
        for (const char* v : kVars) vars.unset(v);
        for (auto& [k, v] : set) vars.set(k, v);
    }
};

// The instant these tests take for "now" (in 2027), and a clock that reads it.
const auth::Time kNow = auth::Time{} + std::chrono::seconds(1'800'000'000);
// The lambda captures nothing and always returns kNow. A cache written with expiries of kNow+1h
// and kNow+2h is therefore judged fresh on every run.
ConfigOption fixedClock() {
    return WithClock([] { return kNow; });
}

// The token endpoints of the tests: one on a local address, and the build's default.
const std::string kTokenURL = "https://127.0.0.1:9/oauth2/token";
// Matches the TokenURL that defaultConfig builds (DefaultsTest checks it). Tests that give no
// WithAuth or KOR_AUTH_URL expect their requests here.
const std::string kDefaultTokenURL = std::string(settings::kAuthURL) + "/oauth2/token";

// A session that hands out a fixed answer and counts its calls.
struct FakeSession : auth::Session {
    // Returned unchanged by every GetToken call.
    base::Result<oauth2::Token> answer;
    int calls = 0;
    // The oauth2::Config of the last call, so a test can check which token endpoint NewKORConfig
    // handed to the session.
    oauth2::Config seen;
    explicit FakeSession(base::Result<oauth2::Token> a) : answer(std::move(a)) {}
    // The RoundTripper is ignored, so the fake makes no requests of its own.
    base::Result<oauth2::Token> GetToken(base::RoundTripper&, const oauth2::Config& c) override {
        ++calls;
        seen = c;
        return answer;
    }
};

// Skips NewKORConfig, so there is no session step and no validate(). Each failed option is
// reported, but the rest still run on the record.
korConfig applied(std::vector<ConfigOption> options) {
    korConfig c = defaultConfig();
    for (auto& o : options) EXPECT_TRUE(o(c));
    return c;
}

// With no options the record already validates. The build hosts get fixed ports appended, 443 for
// the API and 7224 for SCADA, and API TLS is present but verifying.
TEST(DefaultsTest, BuildSettingsUnderReservedDomainAndFixedPorts) {
    CleanEnv env;
    const korConfig c = defaultConfig();
    EXPECT_EQ(c.apiAddress, std::string(settings::kAPIHost) + ":443");
    EXPECT_EQ(c.scadaAddress, std::string(settings::kSCADAHost) + ":7224");
    EXPECT_EQ(c.authURL.Scheme, "https");
    EXPECT_EQ(c.oauth2Config.endpoint.AuthURL, std::string(settings::kAuthURL) + "/oauth2/auth");
    EXPECT_EQ(c.oauth2Config.endpoint.TokenURL, std::string(settings::kAuthURL) + "/oauth2/token");
    EXPECT_EQ(c.oauth2Config.RedirectURL, "http://localhost:8443/oidc/callback");
    EXPECT_EQ(c.oauth2Config.Scopes, (std::vector<std::string>{"openid", "offline_access"}));
    EXPECT_EQ(c.clientCredentialsConfig.EndpointParams.at("audience"),
              std::vector<std::string>{settings::kAPIAudience});
    EXPECT_TRUE(c.apiTLSConfig.has_value());
    EXPECT_FALSE(c.apiTLSConfig->insecureSkipVerify);
    EXPECT_TRUE(validate(c));
}

TEST(FromEnvTest, ValuesLandInTheRecord) {
    CleanEnv env(Vars{{"KOR_AUTH_URL", "https://127.0.0.1:9443/"},
                  {"KOR_OAUTH_CLIENT_ID", "oc"},
                  {"KOR_PORTAL_URL", "https://portal.test"},
                  {"KOR_API_ADDRESS", "ignored:1"},
                  {"KOR_API_HOST", "HtTpS://Api.Test:8443"},
                  {"KOR_API_TLS", "disabled"},
                  {"KOR_AUTH_TLS", "insecure"},
                  {"KOR_SCADA_ADDRESS", "scada.test:1"},
                  {"KOR_SCADA_TLS", "insecure"},
                  {"KOR_ORGANIZATION_ID", "o"},
                  {"KOR_PROJECT_ID", "p"},
                  {"KOR_CLIENT_ID", "only-id"}});
    const korConfig c = applied({FromEnv()});
    // The trailing slash of KOR_AUTH_URL is kept and "/oauth2/auth" is appended to it, giving
    // "9443//oauth2/auth".
    EXPECT_EQ(c.oauth2Config.endpoint.AuthURL, "https://127.0.0.1:9443//oauth2/auth");
    EXPECT_EQ(c.oauth2Config.endpoint.TokenURL, "https://127.0.0.1:9443//oauth2/token");
    EXPECT_EQ(c.oauth2Config.ClientID, "oc");
    EXPECT_EQ(c.portalURL.Host, "portal.test");
    EXPECT_EQ(c.apiAddress, "Api.Test:8443");
    // "disabled" gives std::nullopt, which means plain HTTP.
    EXPECT_FALSE(c.apiTLSConfig.has_value());
    ASSERT_TRUE(c.authTLSConfig.has_value());
    EXPECT_TRUE(c.authTLSConfig->insecureSkipVerify);
    EXPECT_EQ(c.scadaAddress, "scada.test:1");
    EXPECT_TRUE(c.scadaTLSConfig->insecureSkipVerify);
    EXPECT_EQ(*c.profile, (UserProfile{"o", "p"}));
    // One client-credentials value alone is ignored.
    EXPECT_EQ(c.clientCredentialsConfig.ClientID, "");
}

TEST(FromEnvTest, HttpPrefixStaysAndSingleProfileVariableIgnored) {
    CleanEnv env(Vars{{"KOR_API_HOST", "http://api.test"}, {"KOR_ORGANIZATION_ID", "o"}});
    const korConfig c = applied({FromEnv()});
    EXPECT_EQ(c.apiAddress, "http://api.test");
    EXPECT_EQ(*c.profile, UserProfile{});
}

// FromEnv runs after WithAuth. With KOR_AUTH_URL set and KOR_AUTH_TLS unset, it puts the default
// verifying settings back in place of the insecure ones, so option order decides the result.
TEST(FromEnvTest, AuthUrlResetsAuthTlsToDefault) {
    CleanEnv env(Vars{{"KOR_AUTH_URL", "https://a.test"}});
    const korConfig c = applied({WithAuth("https://b.test", TlsConfig{true}), FromEnv()});
    ASSERT_TRUE(c.authTLSConfig.has_value());
    EXPECT_FALSE(c.authTLSConfig->insecureSkipVerify);
}

// `name` becomes the test's name through the lambda at the end of the instantiation, `vars` are
// set over a clean environment, and `want` is the whole error message.
struct EnvCase {
    const char* name;
    std::vector<std::pair<const char*, std::string>> vars;
    std::string want;
};

class ConstructionErrorTest : public ::testing::TestWithParam<EnvCase> {};

// Errors reached with a usable cached session, so that they come from the
// options or the validation, as `tarv login` shows them.
TEST_P(ConstructionErrorTest, ExactChain) {
    TempHome home;
    CleanEnv env(GetParam().vars);
    // The cache's expiries are one and two hours after kNow, and fixedClock reads kNow.
    ASSERT_TRUE(auth::Write(auth::Cache{"a.b.c", "r", kNow + 1h, kNow + 2h}, kNow));
    // Wrapped below with a no-op deleter so the config never frees this stack object. `kor` is
    // declared later and so is destroyed first.
    FakeTransport fake;
    auto kor = NewKORConfig({FromEnv(), WithLoggingSuppressed(), fixedClock(),
                             WithTokenTransport(std::shared_ptr<FakeTransport>(&fake, [](FakeTransport*) {}))});
    ASSERT_FALSE(kor);
    EXPECT_EQ(kor.error().message(), GetParam().want);
    // Neither option parsing nor validation may reach the token endpoint.
    EXPECT_TRUE(fake.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConstructionErrorTest,
    ::testing::Values(
        EnvCase{"ApiTlsCapitalised", {{"KOR_API_TLS", "Disabled"}},
                "failed to apply configuration option: failed to configure TLS based on environment variable "
                "KOR_API_TLS: invalid TLS setting value: \"Disabled\""},
        EnvCase{"AuthTlsEmpty", {{"KOR_AUTH_TLS", ""}},
                "failed to apply configuration option: failed to configure TLS based on environment variable "
                "KOR_AUTH_TLS: invalid TLS setting value: \"\""},
        EnvCase{"ScadaTlsDefault", {{"KOR_SCADA_TLS", "default"}},
                "failed to apply configuration option: failed to configure TLS based on environment variable "
                "KOR_SCADA_TLS: invalid TLS setting value: \"default\""},
        EnvCase{"AuthUrlBadHost", {{"KOR_AUTH_URL", "https://a b"}},
                "failed to apply configuration option: failed to parse environment variable KOR_AUTH_URL: failed to "
                "parse auth URL: parse \"https://a b\": invalid character \" \" in host name"},
        EnvCase{"AuthUrlNoScheme", {{"KOR_AUTH_URL", "://x"}},
                "failed to apply configuration option: failed to parse environment variable KOR_AUTH_URL: failed to "
                "parse auth URL: parse \"://x\": missing protocol scheme"},
        EnvCase{"PortalUrlControl", {{"KOR_PORTAL_URL", "https://p\x01"}},
                "failed to apply configuration option: failed to parse environment variable KOR_PORTAL_URL: failed "
                "to parse portal URL: parse \"https://p\\x01\": net/url: invalid control character in URL"},
        EnvCase{"AuthUrlBadPort", {{"KOR_AUTH_URL", "https://h:port"}},
                "failed to apply configuration option: failed to parse environment variable KOR_AUTH_URL: failed to "
                "parse auth URL: parse \"https://h:port\": invalid port \":port\" after host"},
        EnvCase{"AuthUrlHttp", {{"KOR_AUTH_URL", "http://127.0.0.1:1"}},
                "the configuration is not valid: the auth URL has to use https at its scheme"},
        EnvCase{"AuthUrlEmpty", {{"KOR_AUTH_URL", ""}},
                "the configuration is not valid: the auth URL has to be non-empty"},
        EnvCase{"AuthUrlHostPortOnly", {{"KOR_AUTH_URL", "auth.test:443"}},
                "the configuration is not valid: the auth URL has to be non-empty"},
        EnvCase{"PortalNoScheme", {{"KOR_PORTAL_URL", "portal.test"}},
                "the configuration is not valid: the portal URL has to be non-empty"},
        EnvCase{"EmptyClientIdWithSecret", {{"KOR_CLIENT_ID", ""}, {"KOR_CLIENT_SECRET", "s"}},
                "the configuration is not valid: both client ID and secret must be provided"},
        EnvCase{"EmptyOAuthClient", {{"KOR_OAUTH_CLIENT_ID", ""}},
                "the configuration is not valid: either client credentials or oauth2 client ID must be provided"},
        EnvCase{"HalfProfile", {{"KOR_ORGANIZATION_ID", "o"}, {"KOR_PROJECT_ID", ""}},
                "the configuration is not valid: when setting a user profile, both organization ID and project ID "
                "must be provided"},
        EnvCase{"EmptyApiAddress", {{"KOR_API_ADDRESS", ""}},
                "the configuration is not valid: the API address has to be non-empty"},
        EnvCase{"EmptyApiHostAfterPrefix", {{"KOR_API_HOST", "https://"}},
                "the configuration is not valid: the API address has to be non-empty"},
        EnvCase{"EmptyScada", {{"KOR_SCADA_ADDRESS", ""}},
                "the configuration is not valid: the SCADA address has to be non-empty"}),
    [](const auto& info) { return std::string(info.param.name); });

// `is` finds the sentinel through the "failed to find existing session" wrapping.
TEST(NewKORConfigTest, NoCacheAndBrowserDisabledGivesSessionError) {
    TempHome home;
    CleanEnv env;
    auto kor = NewKORConfig({WithLoggingSuppressed(), WithBrowserLoginDisabled(), FromEnv(), fixedClock()});
    ASSERT_FALSE(kor);
    EXPECT_EQ(kor.error().message(),
              "failed to find existing session or set up new: there were no credentials found present on the machine");
    EXPECT_TRUE(kor.error().is(auth::ErrorNoLocalCredsFound));
}

// The cached login is judged by the clock given, and without one no user
// session is built (the system clock is not read in its place).
TEST(NewKORConfigTest, CachedLoginIsJudgedByTheGivenClock) {
    // The second clock reads kNow+3h, past both expiries written to the cache, so the cache is
    // treated as absent. The third build has no clock, and the system clock is not read in its
    // place.
    TempHome home;
    CleanEnv env;
    ASSERT_TRUE(auth::Write(auth::Cache{"a.b.c", "r", kNow + 1h, kNow + 2h}, kNow));
    auto fresh = NewKORConfig({WithLoggingSuppressed(), WithBrowserLoginDisabled(), FromEnv(), fixedClock()});
    ASSERT_TRUE(fresh) << fresh.error().message();
    auto later = NewKORConfig({WithLoggingSuppressed(), WithBrowserLoginDisabled(), FromEnv(),
                               WithClock([] { return kNow + 3h; })});
    ASSERT_FALSE(later);
    EXPECT_TRUE(later.error().is(auth::ErrorNoLocalCredsFound));
    auto noClock = NewKORConfig({WithLoggingSuppressed(), WithBrowserLoginDisabled(), FromEnv()});
    ASSERT_FALSE(noClock);
    EXPECT_EQ(noClock.error().message(),
              "failed to find existing session or set up new: no clock to judge the cached login by");
}

// No cache, browser login allowed (as `tarv login` builds it): a
// configuration that will be refused starts no browser login (so a plain-HTTP
// provider is never asked), and the refusal names the real reason rather than
// the missing credentials.
TEST(NewKORConfigTest, InvalidConfigurationNeverStartsABrowserLoginAndSaysWhy) {
    // With browser login allowed and BROWSER pointing nowhere, each case must fail with its
    // validation message. Validation therefore runs before any browser login would start.
    const EnvCase cases[] = {
        {"AuthUrlHttp", {{"KOR_AUTH_URL", "http://127.0.0.1:1"}},
         "the configuration is not valid: the auth URL has to use https at its scheme"},
        {"EmptyScada", {{"KOR_SCADA_ADDRESS", ""}},
         "the configuration is not valid: the SCADA address has to be non-empty"},
        {"HalfProfile", {{"KOR_ORGANIZATION_ID", "o"}, {"KOR_PROJECT_ID", ""}},
         "the configuration is not valid: when setting a user profile, both organization ID and project ID must be "
         "provided"},
    };
    for (const auto& c : cases) {
        TempHome home;
        CleanEnv env(c.vars);
        home.env().set("BROWSER", "/nonexistent/browser");
        auto kor = NewKORConfig({FromEnv(), WithLoggingSuppressed(), fixedClock()});
        ASSERT_FALSE(kor) << c.name;
        EXPECT_EQ(kor.error().message(), c.want) << c.name;
    }
    // The entry point forbids browser logins: without a cache it reports the
    // missing credentials, the gate's cue, whatever else is wrong.
    TempHome home;
    // With browser login forbidden and no cache, the missing-credentials error wins even over an
    // http auth URL.
    CleanEnv env(Vars{{"KOR_AUTH_URL", "http://127.0.0.1:1"}});
    auto kor = NewKORConfig({WithLoggingSuppressed(), WithBrowserLoginDisabled(), FromEnv(), fixedClock()});
    ASSERT_FALSE(kor);
    EXPECT_TRUE(kor.error().is(auth::ErrorNoLocalCredsFound));
}

// Client credentials make construction finish without a request, and the first token is fetched
// only by the first Token() call.
TEST(NewKORConfigTest, ClientCredentialsNeedNoNetworkUntilFirstToken) {
    TempHome home;
    CleanEnv env(Vars{{"KOR_AUTH_URL", "https://127.0.0.1:9/some/path"}});
    auto fake = std::make_shared<FakeTransport>();
    auto kor = NewKORConfig({FromEnv(), WithClientCredentials("id", "secret"), WithTokenTransport(fake)});
    ASSERT_TRUE(kor) << kor.error().message();
    EXPECT_TRUE(fake->requests().empty());
    // "/some/path" from KOR_AUTH_URL is replaced, not extended.
    EXPECT_EQ((*kor)->AuthURL().path, "/oauth2/token");

    fake->expect("POST", kTokenURL).reply(200, R"({"access_token":"t1","expires_in":3600})");
    auto t = (*kor)->Token();
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->AccessToken, "t1");
    ASSERT_EQ(fake->requests().size(), 1u);
    EXPECT_EQ(fake->requests()[0].url.toString(), "https://127.0.0.1:9/oauth2/token");
    // A form-encoded body of the audience and the grant type. No client ID or secret appears in
    // it.
    EXPECT_EQ(fake->requests()[0].body,
              "audience=" + base::queryEscape(settings::kAPIAudience) + "&grant_type=client_credentials");
    // Reused while valid: no second request.
    EXPECT_EQ((*kor)->Token()->AccessToken, "t1");
    EXPECT_EQ(fake->requests().size(), 1u);
}

// Without FromEnv the KOR_* variables are never read, so even the bogus KOR_API_TLS causes no
// error, and the API keeps its default verifying TLS.
TEST(NewKORConfigTest, ClientCredentialsIgnoreProfileOnlyWhenNotFromEnv) {
    TempHome home;
    CleanEnv env(Vars{{"KOR_ORGANIZATION_ID", "o"}, {"KOR_PROJECT_ID", "p"}, {"KOR_API_TLS", "bogus"}});
    auto kor = NewKORConfig({WithLoggingSuppressed(), WithClientCredentials("id", "secret")});
    ASSERT_TRUE(kor) << kor.error().message();
    EXPECT_EQ(*(*kor)->Profile(), UserProfile{});
    EXPECT_TRUE((*kor)->APITLSConfig().has_value());
    // No transport was given, and none is made here.
    auto token = (*kor)->Token();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().message(), "no transport for token requests");
}

// Two 500 replies are queued because one failing Token() call sends two requests. The failure is
// not kept: the next call fetches again and gets a third reply.
TEST(NewKORConfigTest, TokenFailureIsReturnedAndRetriedNextCall) {
    TempHome home;
    CleanEnv env;
    auto fake = std::make_shared<FakeTransport>();
    auto kor = NewKORConfig({WithClientCredentials("id", "secret"), WithTokenTransport(fake)});
    ASSERT_TRUE(kor);
    fake->expect("POST", kDefaultTokenURL).reply(500, "down", "text/plain");
    fake->expect("POST", kDefaultTokenURL).reply(500, "down", "text/plain");
    auto bad = (*kor)->Token();
    ASSERT_FALSE(bad);
    // No expires_in is given for "ok", and the call still succeeds.
    EXPECT_EQ(bad.error().message(), "oauth2: cannot fetch token: 500 Internal Server Error\nResponse: down");
    // Both client-authentication styles were refused; the retry's first one is accepted.
    fake->expect("POST", kDefaultTokenURL).reply(200, R"({"access_token":"ok"})");
    auto good = (*kor)->Token();
    ASSERT_TRUE(good) << good.error().message();
    EXPECT_EQ(good->AccessToken, "ok");
    EXPECT_EQ(fake->requests().size(), 3u);
}

// A token expiring 5 s from now is inside the 10 s window, so the first Token() call renews it.
TEST(NewKORConfigTest, SessionTokenRenewedByRefreshWhenNearExpiry) {
    TempHome home;
    CleanEnv env;
    auto session = std::make_shared<FakeSession>(
        oauth2::Token{"old", "", "refresh-1", std::chrono::system_clock::now() + 5s});
    auto fake = std::make_shared<FakeTransport>();
    auto kor = NewKORConfig({WithSession(session), WithTokenTransport(fake), WithAuth("https://127.0.0.1:9", std::nullopt)});
    ASSERT_TRUE(kor) << kor.error().message();
    // The session is asked once, during construction, and is not asked again on renewal.
    EXPECT_EQ(session->calls, 1);
    EXPECT_EQ(session->seen.endpoint.TokenURL, "https://127.0.0.1:9/oauth2/token");
    fake->expect("POST", kTokenURL).reply(200, R"({"access_token":"new","expires_in":3600})");
    auto t = (*kor)->Token();
    ASSERT_TRUE(t) << t.error().message();
    EXPECT_EQ(t->AccessToken, "new");
    // The refresh reply carries no refresh token, so the old one is kept on the new token.
    EXPECT_EQ(t->RefreshToken, "refresh-1");
    ASSERT_EQ(fake->requests().size(), 1u);
    EXPECT_NE(fake->requests()[0].body.find("grant_type=refresh_token&refresh_token=refresh-1"), std::string::npos);
}

// Expired and without a refresh token: the error comes back without any request being sent.
TEST(NewKORConfigTest, ExpiredTokenWithoutRefreshToken) {
    TempHome home;
    CleanEnv env;
    auto session =
        std::make_shared<FakeSession>(oauth2::Token{"old", "", "", std::chrono::system_clock::now() - 1s});
    auto fake = std::make_shared<FakeTransport>();
    auto kor = NewKORConfig({WithSession(session), WithTokenTransport(fake)});
    ASSERT_TRUE(kor);
    auto t = (*kor)->Token();
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().message(), "oauth2: token expired and refresh token is not set");
    EXPECT_TRUE(fake->requests().empty());
}

// Only one reply is queued. Eight concurrent first calls must end in a single fetch, and every
// thread must see the same token.
TEST(NewKORConfigTest, ConcurrentCallersShareOneFetch) {
    TempHome home;
    CleanEnv env;
    auto fake = std::make_shared<FakeTransport>();
    fake->expect("POST", kDefaultTokenURL).reply(200, R"({"access_token":"shared","expires_in":3600})");
    auto kor = NewKORConfig({WithClientCredentials("id", "secret"), WithTokenTransport(fake)});
    ASSERT_TRUE(kor);
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            auto t = (*kor)->Token();
            if (t && t->AccessToken == "shared") ++ok;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
    EXPECT_EQ(fake->requests().size(), 1u);
}

// PortalURL gives a copy, so editing it leaves the config untouched. Profile() is shared, so a
// write through one call is seen by the next.
TEST(NewKORConfigTest, AccessorsHandOutCopiesButShareTheProfile) {
    TempHome home;
    CleanEnv env;
    auto kor = NewKORConfig({WithClientCredentials("id", "secret"), WithAPI("127.0.0.1:1", std::nullopt),
                             WithPortalURL("https://portal.test/x")});
    ASSERT_TRUE(kor);
    EXPECT_EQ((*kor)->APIAddress(), "127.0.0.1:1");
    EXPECT_FALSE((*kor)->APITLSConfig().has_value());
    auto portal = (*kor)->PortalURL();
    portal.host = "changed";
    EXPECT_EQ((*kor)->PortalURL().host, "portal.test");
    (*kor)->Profile()->OrganizationID = "org";
    EXPECT_EQ((*kor)->Profile()->OrganizationID, "org");
}

// "::" fails to parse, and construction stops before the hand-written option that follows.
TEST(NewKORConfigTest, FailingOptionStopsLaterOnes) {
    CleanEnv env;
    bool laterRan = false;
    // An option written inline: any callable taking korConfig& and returning base::Result<void>
    // works as a ConfigOption.
    auto kor = NewKORConfig({WithPortalURL("::"), [&](korConfig&) -> base::Result<void> {
                                 laterRan = true;
                                 return {};
                             }});
    ASSERT_FALSE(kor);
    EXPECT_EQ(kor.error().message(),
              "failed to apply configuration option: failed to parse portal URL: parse \"::\": missing protocol scheme");
    EXPECT_FALSE(laterRan);
}

}  // namespace
}  // namespace platformconfig
