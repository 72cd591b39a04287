#pragma once

#include <memory>

#include "base/error.hpp"
#include "cli/command.hpp"
#include "cli/ui.hpp"
#include "command/command_config.hpp"
#include "command/frame.hpp"
#include "platform/config/kor_config.hpp"

namespace command {

// Fills an empty organization or project of `config` from the platform user
// profile, when there is one.
void useProfileDefaults(Config& config, const std::shared_ptr<platformconfig::KORConfig>& kor);

// The table of all commands. With a platform configuration it also builds,
// through `newHttpClient`, the HTTP client and the secrets service client the
// commands share; fails when the HTTP client cannot be created. Login sends
// its token requests through `tokenTransport` and starts the browser with
// `openBrowser`; login and logout read the time from `clock`.
base::Result<cli::CommandTable> MakeCommands(cli::Ui& ui, Config& config,
                                             std::shared_ptr<platformconfig::KORConfig> kor,
                                             HttpClientFactory newHttpClient,
                                             std::shared_ptr<base::RoundTripper> tokenTransport, auth::Clock clock,
                                             auth::BrowserOpener openBrowser);

// The seventeen commands, each factory building a fresh command from `base`.
cli::CommandTable commandTable(const CommandBase& base);

}  // namespace command
