#include "command/commands.hpp"

#include "command/help_texts.hpp"
#include "command/login_logout.hpp"
#include "command/requester_transport.hpp"
#include "platform/httpclient/client.hpp"
#include "command/version.hpp"

namespace command {

namespace {

// A command of the table whose work is not part of this build yet: it has its
// place, synopsis and help, and refuses to run rather than pretend success.
class UnavailableCommand : public cli::Command {
public:
    UnavailableCommand(CommandBase base, std::string name, std::string synopsis, std::string help)
        : base_(std::move(base)), name_(std::move(name)), synopsis_(std::move(synopsis)), help_(std::move(help)) {}

    std::string Help() override { return help_; }
    std::string Synopsis() override { return synopsis_; }
    int Run(const std::vector<std::string>&) override {
        base_.Ui.Error("Error: \"tarv " + name_ + "\" is not available in this build of tarv");
        return 1;
    }

private:
    CommandBase base_;
    std::string name_;
    std::string synopsis_;
    std::string help_;
};

struct ResourceEntry {
    const char* name;
    const char* synopsis;
    const char* help;
};

constexpr ResourceEntry kResourceCommands[] = {
    {"config init", "Interactive tool for configuring system level values", kConfigInitHelp},
    {"config", "Lists or updates the current config", kConfigHelp},
    {"run", "Run a process while injecting secrets as ENV vars", kRunHelp},
    {"apps", "Lists the apps in the project", kAppsHelp},
    {"apps get", "Returns an app in the project", kAppsGetHelp},
    {"apps create", "Creates a new app in the project", kAppsCreateHelp},
    {"apps delete", "Deletes an app in the project", kAppsDeleteHelp},
    {"apps update", "Updates an app description in the project", kAppsUpdateHelp},
    {"secrets", "Lists the secrets in an app", kSecretsHelp},
    {"secrets get", "Retrieves a secret in an app", kSecretsGetHelp},
    {"secrets create", "Creates a secret in an app", kSecretsCreateHelp},
    {"secrets update", "Updates a secret in an app", kSecretsUpdateHelp},
    {"secrets delete", "Deletes a secret in the app", kSecretsDeleteHelp},
    {"secrets versions", "Gets version information about a secret", kSecretsVersionsHelp},
};

template <class F>
cli::CommandFactory factoryOf(F make) {
    return [make]() -> base::Result<std::unique_ptr<cli::Command>> { return make(); };
}

}  // namespace

void useProfileDefaults(Config& config, const std::shared_ptr<platformconfig::KORConfig>& kor) {
    if (!kor) return;
    const auto profile = kor->Profile();
    if (!profile) return;
    if (config.OrganizationID.empty()) config.OrganizationID = profile->OrganizationID;
    if (config.ProjectID.empty()) config.ProjectID = profile->ProjectID;
}

base::Result<cli::CommandTable> MakeCommands(cli::Ui& ui, Config& config,
                                             std::shared_ptr<platformconfig::KORConfig> kor) {
    httpclient::Config korClient;
    korClient.KORConfig = kor;
    std::shared_ptr<secrets::ClientService> secretsClient;
    if (kor) {
        auto runtime = httpclient::New(korClient);
        if (!runtime) return base::fail(runtime.error());
        injectRequestInformation(**runtime);
        secretsClient = secrets::New(*runtime);
        useProfileDefaults(config, kor);
    }

    cli::CommandTable table;
    table["login"] = factoryOf([&ui] { return makeLoginCommand(ui); });
    table["logout"] = factoryOf([&ui] { return makeLogoutCommand(ui); });
    for (const ResourceEntry& entry : kResourceCommands) {
        table[entry.name] = factoryOf([&ui, &config, korClient, secretsClient, entry]() -> std::unique_ptr<cli::Command> {
            return std::make_unique<UnavailableCommand>(CommandBase{ui, config, korClient, secretsClient}, entry.name,
                                                        entry.synopsis, entry.help);
        });
    }
    table["version"] = factoryOf([&ui] { return makeVersionCommand(ui); });
    return table;
}

}  // namespace command
