/*
 * Implements the config command and the configuration check it uses. Run parses the options into
 * the shared config and warns, exiting 0, when the organization or project is missing. It then
 * checks each set value against the platform and writes the file only when settle reports a
 * change. Finally it prints the three values. verifyConfiguration takes any CommandBase and
 * returns the first failed check as an error.
 */
#include "command/config.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "command/help_texts.hpp"
#include "platform/resource_manager/client.hpp"

namespace command {

// Only these three fields are copied into the file record; the client ID, secret and output format
// stay out of it.
config::Config fileRecord(const Config& config) {
    config::Config record;
    record.ApplicationName = config.ApplicationName;
    record.OrganizationID = config.OrganizationID;
    record.ProjectID = config.ProjectID;
    return record;
}

bool writeConfigFile(cli::Ui& ui, const config::Config& record, bool local) {
    // The --local option is passed on to config::Write; on failure the error's message is shown
    // inert and false stops Run with status 1.
    if (auto written = config::Write(record, local); !written) {
        ui.Error(
            fmt::format("failed to write config data to system error: {}\n", base::inert(written.error().message())));
        return false;
    }
    return true;
}

ConfigCommand::ConfigCommand(CommandBase base) : CommandBase(std::move(base)) {}

std::string ConfigCommand::Help() {
    return std::string(base::trimSpace(kConfigHelp));
}
std::string ConfigCommand::Synopsis() {
    return "Lists or updates the current config";
}

int ConfigCommand::Run(const std::vector<std::string>& args) {
    Frame frame(Ui, "config", Help());
    // With ArgRule::any, positional arguments are accepted and then ignored.
    frame.repeatParseError().boolean(&useLocal, "local").organization().project().appName();
    // parse returns a status when the command must stop here, as for help or a parse error.
    if (auto stop = frame.parse(args, ArgRule::any())) return *stop;
    // Whether settle changed a value decides below whether the file is written.
    updated = frame.settle(config);

    // Nothing to verify or store without both: options alone do not count.
    if (config.OrganizationID.empty() || config.ProjectID.empty()) {
        Ui.Warn("No configuration has been found. Try running `tarv config init`");
        return 0;
    }
    // Verification comes before the write, so a value the platform rejects is never stored.
    if (auto invalid = verifyConfiguration(*this)) {
        Ui.Error(base::inert(invalid->message()));
        return 1;
    }
    if (updated && !writeConfigFile(Ui, fileRecord(config), useLocal)) return 1;
    Ui.Output(fmt::format("App Name: {}", base::inert(config.ApplicationName)));
    Ui.Output(fmt::format("Project ID: {}", base::inert(config.ProjectID)));
    Ui.Output(fmt::format("Organization ID: {}", base::inert(config.OrganizationID)));
    return 0;
}

std::optional<base::Error> verifyConfiguration(const CommandBase& base) {
    const Config& config = base.config;
    // Each verification builds its own HTTP client from the platform configuration; failing to
    // build one is returned as the error.
    auto client = base.newHttpClient(base.kor);
    if (!client) return client.error();
    // Each check gets the 30 seconds every other call gets: a platform that
    // accepts the connection and never answers must not hold the command
    // forever.
    const auto rm = resource_manager::NewCloudResourceManager(*client);
    // A new context is made for each call, so every request gets its own 30 seconds rather than
    // sharing one deadline.
    const auto limit = [] { return base::Context::WithTimeout(std::chrono::seconds(30)); };
    // Checks run in the order organization, project, app, and the first failure is returned, so an
    // app is only looked up under IDs already checked.
    if (!config.OrganizationID.empty() &&
        !rm.OrganizationService->OrganizationServiceGet(
            resource_manager::OrganizationServiceGetParams{}.WithID(config.OrganizationID).WithContext(limit()))) {
        return ErrorIncorrectOrgId();
    }
    if (!config.ProjectID.empty() &&
        !rm.ProjectService->ProjectServiceGet(
            resource_manager::ProjectServiceGetParams{}.WithID(config.ProjectID).WithContext(limit()))) {
        return ErrorIncorrectProjId();
    }
    if (!config.ApplicationName.empty()) {
        // The secrets client carries the requester header.
        if (!base.secretsClient) return ErrorIncorrectAppName();
        auto params = secrets::GetAppParams{}
                          .WithLocationOrganizationID(config.OrganizationID)
                          .WithLocationProjectID(config.ProjectID)
                          .WithName(config.ApplicationName)
                          .WithContext(limit());
        // Any failure of the lookup, whether the app is missing or the request failed, is reported
        // as an incorrect app name.
        if (!base.secretsClient->GetApp(std::move(params))) return ErrorIncorrectAppName();
    }
    return std::nullopt;
}

}  // namespace command
