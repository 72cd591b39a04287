#pragma once

#include <memory>

#include "base/error.hpp"
#include "cli/command.hpp"
#include "cli/ui.hpp"
#include "command/command_config.hpp"
#include "platform/config/kor_config.hpp"
#include "platform/httpclient/config.hpp"
#include "secrets/secret_service.hpp"

namespace command {

// What every resource command is built from: the console UI, the one Config
// of the process, the platform configuration (absent without a login) and
// the secrets service client shared by all commands (absent likewise).
struct CommandBase {
    cli::Ui& Ui;
    Config& config;
    // Only its platform configuration is set.
    httpclient::Config kor;
    std::shared_ptr<secrets::ClientService> secretsClient;
};

// Fills an empty organization or project of `config` from the platform user
// profile, when there is one.
void useProfileDefaults(Config& config, const std::shared_ptr<platformconfig::KORConfig>& kor);

// The table of all commands. With a platform configuration it also builds the
// HTTP client and the secrets service client the commands share; fails when
// the HTTP client cannot be created.
base::Result<cli::CommandTable> MakeCommands(cli::Ui& ui, Config& config,
                                             std::shared_ptr<platformconfig::KORConfig> kor);

}  // namespace command
