#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/command.hpp"
#include "cli/ui.hpp"
#include "command/frame.hpp"

namespace command {

// `tarv login`: builds a platform configuration that may run a browser
// login, which leaves the tokens in the credential cache.
class LoginCommand final : public PlainCommand {
public:
    // Token requests go through `tokenTransport` (main.cpp's pooled one).
    LoginCommand(cli::Ui& ui, std::shared_ptr<base::RoundTripper> tokenTransport);

protected:
    int realRun() override;

private:
    std::shared_ptr<base::RoundTripper> tokenTransport_;
};

// `tarv logout`: makes the cached tokens unusable.
class LogoutCommand final : public PlainCommand {
public:
    explicit LogoutCommand(cli::Ui& ui);

protected:
    int realRun() override;
};

// Empties the cached access token and marks it expired now; the refresh
// token and the session's end stay. Fails with the cache's own errors.
base::Result<void> Logout();

std::unique_ptr<cli::Command> makeLoginCommand(cli::Ui& ui, std::shared_ptr<base::RoundTripper> tokenTransport);
std::unique_ptr<cli::Command> makeLogoutCommand(cli::Ui& ui);

}  // namespace command
