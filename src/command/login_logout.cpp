#include "command/login_logout.hpp"

#include <chrono>
#include <optional>

#include "base/text.hpp"
#include "cli/flags.hpp"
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

// Parses a command that takes no flags and no arguments. Returns the exit
// status when the command must stop, nothing when it may go on.
std::optional<int> parseNoFlags(const std::string& name, cli::Command& command, cli::Ui& ui,
                                const std::vector<std::string>& args) {
    cli::FlagSet flags(name);
    flags.setUsage([&] { ui.Output(command.Help()); });
    if (auto r = flags.parse(args); !r) {
        ui.Error(r.error().message());
        return 1;
    }
    if (!flags.args().empty()) {
        ui.Output(command.Help());
        return 1;
    }
    return std::nullopt;
}

}  // namespace

std::string LoginCommand::Help() { return std::string(base::trimSpace(kLoginHelp)); }
std::string LoginCommand::Synopsis() { return "Login to the Tarvo Secrets web services"; }

int LoginCommand::Run(const std::vector<std::string>& args) {
    if (auto stop = parseNoFlags("login", *this, Ui, args)) return *stop;
    return realRun();
}

int LoginCommand::realRun() {
    auto kor = platformconfig::NewKORConfig({platformconfig::FromEnv(), platformconfig::WithLoggingSuppressed()});
    if (!kor) {
        Ui.Error("Unable to login to the Tarvo Secrets web servers: " + kor.error().message());
        return 1;
    }
    Ui.Output("Successfully logged in");
    return 0;
}

std::string LogoutCommand::Help() { return std::string(base::trimSpace(kLogoutHelp)); }
std::string LogoutCommand::Synopsis() { return "Log out of the Tarvo Secrets web services"; }

int LogoutCommand::Run(const std::vector<std::string>& args) {
    if (auto stop = parseNoFlags("logout", *this, Ui, args)) return *stop;
    return realRun();
}

int LogoutCommand::realRun() {
    if (auto r = Logout(); !r) {
        Ui.Error("Unable to log out properly: " + r.error().message());
        return 1;
    }
    Ui.Output("Successfully logged out");
    return 0;
}

base::Result<void> Logout() {
    auto cache = auth::Read();
    if (!cache) return base::fail(cache.error());
    cache->AccessTokenExpiry = std::chrono::system_clock::now();
    cache->AccessToken.clear();
    return auth::Write(*cache);
}

std::unique_ptr<cli::Command> makeLoginCommand(cli::Ui& ui) { return std::make_unique<LoginCommand>(ui); }
std::unique_ptr<cli::Command> makeLogoutCommand(cli::Ui& ui) { return std::make_unique<LogoutCommand>(ui); }

}  // namespace command
