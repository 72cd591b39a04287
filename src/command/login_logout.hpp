#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/command.hpp"
#include "cli/ui.hpp"
#include "command/frame.hpp"
#include "platform/auth/session.hpp"

namespace command {

// `tarv login`: builds a platform configuration that may run a browser
// login, which leaves the tokens in the credential cache.
class LoginCommand final : public PlainCommand {
public:
    // Token requests go through `tokenTransport` (main.cpp's pooled one);
    // `clock` and `openBrowser` are main.cpp's too.
    LoginCommand(cli::Ui& ui, std::shared_ptr<base::RoundTripper> tokenTransport, auth::Clock clock,
                 auth::BrowserOpener openBrowser);

protected:
    int realRun() override;

private:
    std::shared_ptr<base::RoundTripper> tokenTransport_;
    auth::Clock clock_;
    auth::BrowserOpener openBrowser_;
};

// `tarv logout`: makes the cached tokens unusable.
class LogoutCommand final : public PlainCommand {
public:
    LogoutCommand(cli::Ui& ui, auth::Clock clock);

protected:
    int realRun() override;

private:
    auth::Clock clock_;
};

// Empties the cached access token and marks it expired at `now`; the refresh
// token and the session's end stay. Fails with the cache's own errors.
base::Result<void> Logout(auth::Time now);

std::unique_ptr<cli::Command> makeLoginCommand(cli::Ui& ui, std::shared_ptr<base::RoundTripper> tokenTransport,
                                               auth::Clock clock, auth::BrowserOpener openBrowser);
std::unique_ptr<cli::Command> makeLogoutCommand(cli::Ui& ui, auth::Clock clock);

}  // namespace command
