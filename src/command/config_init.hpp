#pragma once

// The config init command: picks the default organization, project and app
// from lists of what the account can reach (or, with --non-interactive,
// verifies the configured values) and writes them to the configuration file.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/selector.hpp"
#include "command/frame.hpp"
#include "platform/resource_manager/client.hpp"

namespace command {

// The selector's look for organizations and projects: the name after "> "
// under the cursor, the name alone otherwise, and a block of details.
cli::Select organizationSelect(const std::vector<resource_manager::ResourcemanagerOrganization>& orgs);
cli::Select projectSelect(const std::vector<resource_manager::ResourcemanagerProject>& projects);
// The selector's default look over the app names.
cli::Select appSelect(const std::vector<std::string>& names);

class ConfigInitCommand final : public cli::Command, public CommandBase {
public:
    explicit ConfigInitCommand(CommandBase base);

    std::string Help() override;
    std::string Synopsis() override;
    int Run(const std::vector<std::string>& args) override;

    bool isInteractive = true;
    bool useLocal = false;

    // Puts a list before the user and returns the index chosen. By default
    // the terminal selector on standard input and output; tests replace it.
    std::function<base::Result<std::size_t>(const cli::Select&)> selectItem;

private:
    // Each configured value on its own; nothing in interactive mode.
    std::optional<base::Error> validate();
    std::optional<base::Error> interactiveConfigPopulation(const std::shared_ptr<httpclient::Runtime>& client);
    base::Result<std::string> gatherOrganizationID(const resource_manager::CloudResourceManager& rm);
    base::Result<std::string> gatherProjectID(const resource_manager::CloudResourceManager& rm);
    base::Result<std::string> gatherAppName(const std::shared_ptr<httpclient::Runtime>& client);
};

}  // namespace command
