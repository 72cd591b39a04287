#pragma once

// The config command: shows the default organization, project and app after
// checking them against the platform, and stores them when any was given.

#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "command/frame.hpp"
#include "config/config.hpp"

namespace command {

// The file record of what the Config holds now.
config::Config fileRecord(const Config& config);

// Writes the record, reporting a failure through Error with the write
// message. Returns whether it was written.
bool writeConfigFile(cli::Ui& ui, const config::Config& record, bool local);

// Checks each value the Config holds against the platform, the empty ones
// skipped: the organization and project through a resource manager client
// made from `kor`, the app through the secrets client. Only the fixed texts
// (ErrorIncorrectOrgId, ErrorIncorrectProjId, ErrorIncorrectAppName) are
// reported, never the reason; the client's creation error as it is.
std::optional<base::Error> verifyConfiguration(const CommandBase& base);

class ConfigCommand final : public cli::Command, public CommandBase {
public:
    explicit ConfigCommand(CommandBase base);

    std::string Help() override;
    std::string Synopsis() override;
    int Run(const std::vector<std::string>& args) override;

    // Write ".tarv.json" in the working directory instead of the per-user file.
    bool useLocal = false;
    // An organization, project or app name was given on the command line.
    bool updated = false;
};

}  // namespace command
