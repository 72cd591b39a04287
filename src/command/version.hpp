#pragma once

#include <memory>
#include <string>

#include "cli/command.hpp"
#include "cli/ui.hpp"

namespace command {

// "0.1.5, git sha (<40 hex digits>), <compiler and version> <architecture>"
std::string versionLine();

std::unique_ptr<cli::Command> makeVersionCommand(cli::Ui& ui);

}  // namespace command
