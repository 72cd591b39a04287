#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/command.hpp"
#include "cli/ui.hpp"

namespace command {

// `tarv login`: builds a platform configuration that may run a browser
// login, which leaves the tokens in the credential cache.
class LoginCommand : public cli::Command {
public:
    explicit LoginCommand(cli::Ui& ui) : Ui(ui) {}
    std::string Help() override;
    int Run(const std::vector<std::string>& args) override;
    std::string Synopsis() override;

    cli::Ui& Ui;

private:
    int realRun();
};

// `tarv logout`: makes the cached tokens unusable.
class LogoutCommand : public cli::Command {
public:
    explicit LogoutCommand(cli::Ui& ui) : Ui(ui) {}
    std::string Help() override;
    int Run(const std::vector<std::string>& args) override;
    std::string Synopsis() override;

    cli::Ui& Ui;

private:
    int realRun();
};

// Empties the cached access token and marks it expired now; the refresh
// token and the session's end stay. Fails with the cache's own errors.
base::Result<void> Logout();

std::unique_ptr<cli::Command> makeLoginCommand(cli::Ui& ui);
std::unique_ptr<cli::Command> makeLogoutCommand(cli::Ui& ui);

}  // namespace command
