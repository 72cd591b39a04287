/*
 * Implements the login and logout commands, both PlainCommands with no options and no positional
 * arguments. Login builds a platform configuration from the environment, with the injected token
 * transport, clock and browser opener; success of that construction alone counts as being logged
 * in. Logout rewrites the cached auth data with an empty access token that expires at the current
 * time. Failures go through Error with the message passed through base::inert, and the status is
 * 1.
 */
#include "command/login_logout.hpp"

#include <optional>

#include "base/text.hpp"
#include "command/frame.hpp"
#include "platform/auth/cache.hpp"
#include "platform/config/kor_config.hpp"

namespace command {
namespace {

constexpr const char* kLoginHelp =
    "\nUsage: tarv login\n\n"
    "  Log in to the Tarvo Secrets web services. The default functionality\n"
    "  is to open a web portal to manage authentication. However you can also \n"
    "  provide a clientID/clientSecret pair to login headless via environment variables.\n"
    "  i.e.\n\n"
    "  KOR_CLIENT_ID=\"...\" KOR_CLIENT_SECRET=\"...\" tarv ...\n\n";

constexpr const char* kLogoutHelp =
    "\nUsage: tarv logout [options]\n\n"
    "  Log out of the Tarvo Secrets web services, this does not invalidate the web browser session \n"
    "  if you logged in via the browser. This does however remove the validated auth token from your machine.\n\n";

// ArgRule::none means any positional argument prints the help and ends the command with status 1.
constexpr CommandInfo kLoginInfo{"login", "Login to the Tarvo Secrets web services", kLoginHelp, ArgRule::none()};
constexpr CommandInfo kLogoutInfo{"logout", "Log out of the Tarvo Secrets web services", kLogoutHelp, ArgRule::none()};

}  // namespace

LoginCommand::LoginCommand(cli::Ui& ui, std::shared_ptr<base::RoundTripper> tokenTransport, auth::Clock clock,
                           auth::BrowserOpener openBrowser)
    : PlainCommand(ui, kLoginInfo),
      tokenTransport_(std::move(tokenTransport)),
      clock_(std::move(clock)),
      openBrowser_(std::move(openBrowser)) {}

int LoginCommand::realRun() {
    // Only the success of this call is checked; the configuration it returns is not kept.
    auto kor = platformconfig::NewKORConfig({platformconfig::FromEnv(), platformconfig::WithLoggingSuppressed(),
                                             platformconfig::WithTokenTransport(tokenTransport_),
                                             platformconfig::WithClock(clock_),
                                             platformconfig::WithBrowserOpener(openBrowser_)});
    if (!kor) {
        // The chain may hold the identity provider's answer: shown inert.
        Ui.Error("Unable to login to the Tarvo Secrets web servers: " + base::inert(kor.error().message()));
        return 1;
    }
    Ui.Output("Successfully logged in");
    return 0;
}

LogoutCommand::LogoutCommand(cli::Ui& ui, auth::Clock clock)
    : PlainCommand(ui, kLogoutInfo), clock_(std::move(clock)) {}

int LogoutCommand::realRun() {
    // clock_() is read once, and that instant is passed to Logout, which uses it for the expiry
    // and for the write.
    if (auto r = Logout(clock_()); !r) {
        Ui.Error("Unable to log out properly: " + base::inert(r.error().message()));
        return 1;
    }
    Ui.Output("Successfully logged out");
    return 0;
}

base::Result<void> Logout(auth::Time now) {
    auto cache = auth::Read();
    // A failed read is returned as it is, and nothing is written.
    if (!cache) return base::fail(cache.error());
    // Expiry at now together with an empty token marks the cached access token as expired; the
    // other cached fields are written back unchanged.
    cache->AccessTokenExpiry = now;
    cache->AccessToken.clear();
    return auth::Write(*cache, now);
}

std::unique_ptr<cli::Command> makeLoginCommand(cli::Ui& ui, std::shared_ptr<base::RoundTripper> tokenTransport,
                                               auth::Clock clock, auth::BrowserOpener openBrowser) {
    return std::make_unique<LoginCommand>(ui, std::move(tokenTransport), std::move(clock), std::move(openBrowser));
}
std::unique_ptr<cli::Command> makeLogoutCommand(cli::Ui& ui, auth::Clock clock) {
    return std::make_unique<LogoutCommand>(ui, std::move(clock));
}

}  // namespace command
