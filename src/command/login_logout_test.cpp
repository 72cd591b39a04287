/*
 * Tests the login and logout commands through a Console that captures the UI's output, fixes the
 * clock and counts browser launches. Each test makes a TempHome first, so the credential cache
 * under kCredentials starts absent, and some tests seed it with auth::Write before running a
 * command. Login is checked for refused arguments, client-credential login from the environment, a
 * malformed variable, and a valid cache it must leave alone. Logout is checked for the rewritten
 * cache, its permissions, and its messages when the cache is missing or can no longer be read.
 */
#include "command/login_logout.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/files.hpp"
#include "platform/auth/cache.hpp"
#include "test_support/environment.hpp"
#include "test_support/fake_transport.hpp"

namespace command {
namespace {

using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempHome;

// Where the credential cache lives under HOME.
const char* const kCredentials = ".config/kor/credentials.json";

// The instant these tests take for "now" (in 2027).
const auth::Time kNow = auth::Time{} + std::chrono::seconds(1'800'000'000);

// Members are built in declaration order, so out and in must stay above ui, which is built from
// both of them.
struct Console {
    std::ostringstream out;
    std::istringstream in;
    cli::Ui ui{out, in};
    // Where login's token requests would go; these tests expect none.
    std::shared_ptr<test_support::RequestRecorder> tokens = std::make_shared<test_support::RequestRecorder>();
    // A fixed instant makes the expiry times the tests compare exact.
    auth::Clock clock = [] { return kNow; };
    // No browser is started in these tests; a login that tries is seen here.
    int browsersOpened = 0;
    // The lambda captures this, so launches are counted in the Console that made it; a copy's open
    // would still count into the original.
    auth::BrowserOpener open = [this](const std::string&) -> base::Result<void> {
        ++browsersOpened;
        // Failing here means a login that tried the browser cannot end in success unnoticed.
        return base::fail("no browser in tests");
    };
};

// The help texts are compared byte for byte, including the spaces before some line breaks, so any
// change to them must be repeated here.
TEST(LoginLogoutHelpTest, TextsAndSynopses) {
    Console c;
    auto login = makeLoginCommand(c.ui, c.tokens, c.clock, c.open);
    auto logout = makeLogoutCommand(c.ui, c.clock);
    EXPECT_EQ(login->Synopsis(), "Login to the Tarvo Secrets web services");
    EXPECT_EQ(logout->Synopsis(), "Log out of the Tarvo Secrets web services");
    EXPECT_EQ(login->Help(),
              "Usage: tarv login\n\n"
              "  Log in to the Tarvo Secrets web services. The default functionality\n"
              "  is to open a web portal to manage authentication. However you can also \n"
              "  provide a clientID/clientSecret pair to login headless via environment variables.\n"
              "  i.e.\n\n"
              "  KOR_CLIENT_ID=\"...\" KOR_CLIENT_SECRET=\"...\" tarv ...");
    EXPECT_EQ(logout->Help(),
              "Usage: tarv logout [options]\n\n"
              "  Log out of the Tarvo Secrets web services, this does not invalidate the web browser session \n"
              "  if you logged in via the browser. This does however remove the validated auth token from your "
              "machine.");
}

// One refused invocation: which command runs, its arguments, and the parser message expected after
// the help text.
struct ArgCase {
    const char* name;
    bool login;
    std::vector<std::string> args;
    std::string wantTail;  // what follows the help text on the console
};

class LoginLogoutArgsTest : public ::testing::TestWithParam<ArgCase> {};

// A refused invocation prints the help, a newline, then the parser's own message (empty for a
// stray positional argument), and returns 1.
TEST_P(LoginLogoutArgsTest, RefusedWithHelpAndStatusOne) {
    TempHome home;
    Console c;
    auto cmd = GetParam().login ? makeLoginCommand(c.ui, c.tokens, c.clock, c.open) : makeLogoutCommand(c.ui, c.clock);
    EXPECT_EQ(cmd->Run(GetParam().args), 1);
    EXPECT_EQ(c.out.str(), cmd->Help() + "\n" + GetParam().wantTail);
    // Nothing was attempted: no cache appeared.
    EXPECT_FALSE(std::filesystem::exists(home.file(kCredentials)));
}

// Each case's name becomes the test's name, so names must be unique and usable as identifiers; the
// unknown-flag message shows "--force" with a single dash.
INSTANTIATE_TEST_SUITE_P(Cases, LoginLogoutArgsTest,
                         ::testing::Values(ArgCase{"LoginPositional", true, {"extra"}, ""},
                                           ArgCase{"LogoutPositional", false, {"extra"}, ""},
                                           ArgCase{"LoginUnknownFlag", true, {"-x"}, "flag provided but not defined: -x\n"},
                                           ArgCase{"LogoutUnknownFlag", false, {"--force"},
                                                   "flag provided but not defined: -force\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// With both client variables set, login reports success with no request on the token transport and
// no cache file written.
TEST(LoginTest, ClientCredentialsSucceedWithoutNetworkOrCache) {
    TempHome home;
    ScopedEnv id("KOR_CLIENT_ID", "id");
    ScopedEnv secret("KOR_CLIENT_SECRET", "secret");
    ScopedEnv auth("KOR_AUTH_URL", "https://127.0.0.1:1");
    Console c;
    EXPECT_EQ(makeLoginCommand(c.ui, c.tokens, c.clock, c.open)->Run({}), 0);
    EXPECT_EQ(c.out.str(), "Successfully logged in\n");
    EXPECT_FALSE(std::filesystem::exists(home.file(kCredentials)));
    EXPECT_EQ(c.tokens->count(), 0u);
}

// "Disabled" is refused, while the lower-case "disabled" is accepted in the requester transport's
// emulator test; the message chains every wrapping layer, joined by ": ".
TEST(LoginTest, BadVariableGivesTheWholeChain) {
    TempHome home;
    ScopedEnv tls("KOR_API_TLS", "Disabled");
    Console c;
    EXPECT_EQ(makeLoginCommand(c.ui, c.tokens, c.clock, c.open)->Run({}), 1);
    EXPECT_EQ(c.out.str(),
              "Unable to login to the Tarvo Secrets web servers: failed to apply configuration option: failed to "
              "configure TLS based on environment variable KOR_API_TLS: invalid TLS setting value: \"Disabled\"\n");
}

// With the client id unset, login has to use the cache; the access token is valid for another
// hour, so it succeeds without a token request, a browser, or any change to the file.
TEST(LoginTest, ValidCacheLogsInWithoutTouchingIt) {
    TempHome home;
    ScopedEnv id("KOR_CLIENT_ID", std::nullopt);
    ScopedEnv browser("BROWSER", "/nonexistent/browser");
    ASSERT_TRUE(auth::Write(auth::Cache{"a.b.c", "r", kNow + 1h, kNow + 20h}, kNow));
    const auto before = base::readFile(home.file(kCredentials)).value();
    Console c;
    EXPECT_EQ(makeLoginCommand(c.ui, c.tokens, c.clock, c.open)->Run({}), 0);
    EXPECT_EQ(c.out.str(), "Successfully logged in\n");
    EXPECT_EQ(base::readFile(home.file(kCredentials)).value(), before);
    EXPECT_EQ(c.tokens->count(), 0u);
    EXPECT_EQ(c.browsersOpened, 0);
}

TEST(LogoutTest, EmptiesAccessTokenAndExpiresItNow) {
    TempHome home;
    const auto session = kNow + 20h;
    ASSERT_TRUE(auth::Write(auth::Cache{"a.b.c", "refresh", kNow + 1h, session}, kNow));
    Console c;
    // The clock is replaced before the command is made, so logout stamps kNow + 5min rather than
    // kNow.
    c.clock = [] { return kNow + 5min; };
    EXPECT_EQ(makeLogoutCommand(c.ui, c.clock)->Run({}), 0);
    EXPECT_EQ(c.out.str(), "Successfully logged out\n");
    const auto raw = base::readFile(home.file(kCredentials)).value();
    // The access_token key is removed entirely, not left empty; rfind(..., 0) is a starts-with
    // test that pins the field order.
    EXPECT_EQ(raw.find("\"access_token\""), std::string::npos);
    EXPECT_EQ(raw.rfind("{\"refresh_token\":\"refresh\",\"access_token_expiry\":", 0), 0u);
    const auto j = nlohmann::json::parse(raw);
    const auto expiry = auth::parseTime(j.at("access_token_expiry").get<std::string>()).value();
    // The new expiry is the logout's own time, not the cached kNow + 1h, while the session's end
    // stays unchanged.
    EXPECT_EQ(expiry, kNow + 5min);
    EXPECT_EQ(auth::parseTime(j.at("session_expiry").get<std::string>()).value(), session);
    struct stat st{};
    ASSERT_EQ(::stat(home.file(kCredentials).c_str(), &st), 0);
    // The rewritten file keeps owner-only permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // With no access token left, reading the cache now fails with a format error.
    auto again = auth::Read();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "bad format: failed to get cache access token");

    // A second logout cannot read the cache any more.
    Console c2;
    // c2's clock is kNow again, but the failure comes from reading the cache, so the time plays no
    // part.
    EXPECT_EQ(makeLogoutCommand(c2.ui, c2.clock)->Run({}), 1);
    EXPECT_EQ(c2.out.str(), "Unable to log out properly: bad format: failed to get cache access token\n");
}

// Without a cache, logout fails with the read error, including the full path, and does not create
// the file.
TEST(LogoutTest, NoCacheFile) {
    TempHome home;
    Console c;
    EXPECT_EQ(makeLogoutCommand(c.ui, c.clock)->Run({}), 1);
    EXPECT_EQ(c.out.str(), "Unable to log out properly: failed to read file from user's credential path: open " +
                               home.file(kCredentials) + ": no such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(home.file(kCredentials)));
}

// Error texts reach the terminal inert: here a home directory whose name
// holds control sequences, which the path in the message repeats.
TEST(LogoutTest, ErrorTextShownInert) {
    // HOME is pointed at a directory whose name holds escape and bell bytes, so the path in the
    // error message carries them.
    TempHome home;
    const std::string odd = home.file("x\x1b]0;title\x07\x1b[2J");
    std::filesystem::create_directories(odd);
    ScopedEnv homeVar("HOME", odd);
    Console c;
    EXPECT_EQ(makeLogoutCommand(c.ui, c.clock)->Run({}), 1);
    const std::string out = c.out.str();
    // No raw escape byte reaches the output.
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
    // Each control byte is shown as backslash, x and two hex digits, and the rest of the path
    // follows unchanged.
    EXPECT_NE(out.find("x\\x1b]0;title\\x07\\x1b[2J/.config/kor/credentials.json: no such file or directory\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace command
