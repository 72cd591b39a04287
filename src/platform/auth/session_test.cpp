/*
 * Tests how UserSession chooses between the credential cache and a browser login, and tests
 * generateRandomString. Each UserSessionTest has a TempHome, and tests read its kCredentials file
 * to see what Write left there. A FakeTransport records requests, so a test can check that none
 * went out. A FakeBrowser stands in for the login and counts its calls. clockAt fixes the
 * session's clock, so every expiry decision is measured against kNow or an offset from it.
 */
#include "platform/auth/session.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/files.hpp"
#include "platform/auth/cache.hpp"
#include "platform/auth/test_fixtures.hpp"
#include "test_support/environment.hpp"
#include "test_support/fake_transport.hpp"

namespace auth {
namespace {

using namespace std::chrono_literals;
using test_support::FakeTransport;
using test_support::TempHome;

using fixtures::clockAt;
using fixtures::kCredentials;
using fixtures::kNow;
using fixtures::loginConfig;

// The tests only compare this access token for equality; UserSession passes it through without
// reading it.
constexpr char kJwt[] = "h.p.s";

// Returns the same answer on every call. A browser that must stay unused is given a failure, so an
// unexpected call would make GetToken fail, and calls would also show it.
struct FakeBrowser : Browser {
    base::Result<oauth2::Token> answer;
    int calls = 0;
    explicit FakeBrowser(base::Result<oauth2::Token> a) : answer(std::move(a)) {}
    base::Result<oauth2::Token> GetTokenFromBrowser(base::RoundTripper&, const oauth2::Config&) override {
        ++calls;
        return answer;
    }
};

class UserSessionTest : public ::testing::Test {
protected:
    TempHome home;
    FakeTransport fake;
};

// Access expires at kNow+1h and the session at kNow+20h. Neither is before kNow, so the token is
// built from the cache with an empty token type. The cache file's bytes must stay the same,
// because serving from the cache writes nothing.
TEST_F(UserSessionTest, UnexpiredCacheIsUsedWithoutNetworkOrBrowser) {
    ASSERT_TRUE(Write(Cache{kJwt, "ref", kNow + 1h, kNow + 20h}, kNow));
    const auto before = base::readFile(home.file(kCredentials)).value();
    auto browser = std::make_shared<FakeBrowser>(base::fail("must not be called"));
    UserSession s(false, clockAt(kNow), browser);
    auto tok = s.GetToken(fake, loginConfig());
    ASSERT_TRUE(tok) << tok.error().message();
    EXPECT_EQ(tok->AccessToken, kJwt);
    EXPECT_EQ(tok->RefreshToken, "ref");
    EXPECT_EQ(tok->TokenType, "");
    EXPECT_EQ(tok->Expiry, kNow + 1h);
    EXPECT_EQ(browser->calls, 0);
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_EQ(base::readFile(home.file(kCredentials)).value(), before);
}

struct StaleCase {
    const char* name;
    std::chrono::seconds accessFromNow;  // huge negative: zero time
    std::chrono::seconds sessionFromNow;
    bool noFile;
};

class StaleCacheTest : public UserSessionTest, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleCacheTest, WithBrowserLoginForbiddenNoCredentials) {
    const auto& c = GetParam();
    if (!c.noFile) {
        // An offset of 0 selects kZeroTime rather than kNow, so AccessZeroTime writes an expiry
        // long before kNow.
        const Time access = c.accessFromNow.count() == 0 ? kZeroTime : kNow + c.accessFromNow;
        ASSERT_TRUE(Write(Cache{kJwt, "ref", access, kNow + c.sessionFromNow}, kNow));
    }
    // Checked after the write, so only the NoFile case has no file. That case has nothing to
    // compare afterwards.
    const bool existed = std::filesystem::exists(home.file(kCredentials));
    const std::string before = existed ? base::readFile(home.file(kCredentials)).value() : "";
    // Browser login is forbidden and no browser is given. Every case needs a login, so each one
    // must stop with ErrorNoLocalCredsFound before any request.
    UserSession s(true, clockAt(kNow));
    auto tok = s.GetToken(fake, loginConfig());
    ASSERT_FALSE(tok);
    EXPECT_TRUE(tok.error().is(ErrorNoLocalCredsFound));
    EXPECT_EQ(tok.error().message(), "there were no credentials found present on the machine");
    EXPECT_TRUE(fake.requests().empty());
    if (existed) {
        EXPECT_EQ(base::readFile(home.file(kCredentials)).value(), before);
    }
}

// AccessExpiredAMinuteAgo fails on the access expiry (kNow-60s < kNow). SessionOver fails on the
// session expiry (kNow-1s < kNow). NoFile fails because Read finds nothing. The lambda names each
// instantiation after its case.
INSTANTIATE_TEST_SUITE_P(Cases, StaleCacheTest,
                         ::testing::Values(StaleCase{"AccessExpiredAMinuteAgo", -60s, 3600s, false},
                                           StaleCase{"AccessZeroTime", 0s, 3600s, false},
                                           StaleCase{"SessionOver", 3600s, -1s, false},
                                           StaleCase{"NoFile", 0s, 0s, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening the cache directory to everyone (0777) makes Read fail with UnsafeCache. GetToken
// returns that error as it is, without trying the browser, even though the tokens inside are still
// valid.
TEST_F(UserSessionTest, CacheOthersCanWriteIsAnErrorNotAMissingLogin) {
    ASSERT_TRUE(Write(Cache{kJwt, "ref", kNow + 1h, kNow + 20h}, kNow));
    ASSERT_EQ(::chmod(home.file(".config/kor").c_str(), 0777), 0);
    auto browser = std::make_shared<FakeBrowser>(base::fail("must not be called"));
    UserSession s(false, clockAt(kNow), browser);
    auto tok = s.GetToken(fake, loginConfig());
    ASSERT_FALSE(tok);
    EXPECT_NE(tok.error().as<UnsafeCache>(), nullptr);
    EXPECT_NE(tok.error().message().find("is writable by group or others"), std::string::npos);
    EXPECT_EQ(browser->calls, 0);
}

// The browser's token type "bearer" is not kept in the cache. The session is dated from the clock
// at kNow, so it ends at kNow+24h, while the access expiry is copied from the token.
TEST_F(UserSessionTest, BrowserTokenIsCachedWithSessionOfOneDay) {
    const auto expiry = kNow + 1h;
    auto browser = std::make_shared<FakeBrowser>(oauth2::Token{kJwt, "bearer", "ref2", expiry});
    UserSession s(false, clockAt(kNow), browser);
    auto tok = s.GetToken(fake, loginConfig());
    ASSERT_TRUE(tok) << tok.error().message();
    EXPECT_EQ(browser->calls, 1);
    auto cached = Read();
    ASSERT_TRUE(cached) << cached.error().message();
    EXPECT_EQ(cached->AccessToken, kJwt);
    EXPECT_EQ(cached->RefreshToken, "ref2");
    EXPECT_EQ(cached->AccessTokenExpiry, expiry);
    EXPECT_EQ(cached->SessionExpiry, kNow + 24h);
}

// The wrapped error still matches the browser's cause through is(). No cache file exists
// afterwards, because Write runs only after a successful login.
TEST_F(UserSessionTest, BrowserFailureIsWrappedAndCacheUntouched) {
    const base::Error cause("timed out waiting for response from provider");
    auto browser = std::make_shared<FakeBrowser>(std::unexpected(cause));
    UserSession s(false, clockAt(kNow), browser);
    auto tok = s.GetToken(fake, loginConfig());
    ASSERT_FALSE(tok);
    EXPECT_EQ(tok.error().message(), "failed to get access token: timed out waiting for response from provider");
    EXPECT_TRUE(tok.error().is(cause));
    EXPECT_FALSE(std::filesystem::exists(home.file(kCredentials)));
}

// The same cache read at different times of the injected clock: only the
// clock decides whether it still serves, and a stale one with no browser
// given asks for a login instead of starting one.
TEST_F(UserSessionTest, InjectedClockDecidesWhetherTheCacheServes) {
    // The expiry tests use a strict "<". In AccessLastSecond, reading at kNow+1h-1s against an
    // expiry of kNow+1h still serves, and one second past the expiry does not. The session cases
    // set access to 30h, so only the 20h session decides.
    struct Case {
        const char* name;
        std::chrono::seconds accessFromNow;
        std::chrono::seconds sessionFromNow;
        std::chrono::seconds readAt;  // after kNow
        bool served;
    };
    const Case cases[] = {
        {"Fresh", 1h, 20h, 0s, true},
        {"AccessLastSecond", 1h, 20h, 1h - 1s, true},
        {"AccessOver", 1h, 20h, 1h + 1s, false},
        {"SessionLastSecond", 30h, 20h, 20h - 1s, true},
        {"SessionOver", 30h, 20h, 20h + 1s, false},
    };
    // Each case rewrites the cache dated kNow and builds its own session, so one case's result
    // cannot affect the next.
    for (const auto& c : cases) {
        ASSERT_TRUE(Write(Cache{kJwt, "ref", kNow + c.accessFromNow, kNow + c.sessionFromNow}, kNow)) << c.name;
        UserSession s(false, clockAt(kNow + c.readAt));
        auto tok = s.GetToken(fake, loginConfig());
        EXPECT_EQ(tok.has_value(), c.served) << c.name;
        if (!c.served) EXPECT_TRUE(tok.error().is(ErrorNoLocalCredsFound)) << c.name;
    }
    EXPECT_TRUE(fake.requests().empty());
}

// 32 bytes of base64url without padding: 30 bytes make 40 characters and the last 2 bytes make 3
// more, giving 43. Two draws should differ.
TEST(RandomStringTest, ThirtyTwoBytesGiveFortyThreeUrlSafeCharacters) {
    auto a = generateRandomString(32);
    auto b = generateRandomString(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 43u);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

}  // namespace
}  // namespace auth
