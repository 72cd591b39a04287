/*
 * Assembles the table of commands. Login, logout and version get only the pieces they use, while
 * each resource command gets a copy of the shared CommandBase. MakeCommands builds the HTTP
 * runtime and secrets client once, and only when a platform configuration exists. It also fills an
 * empty organization or project from the user profile before any command reads the config.
 */
#include "command/commands.hpp"

#include "command/apps.hpp"
#include "command/config.hpp"
#include "command/config_init.hpp"
#include "command/login_logout.hpp"
#include "command/requester_transport.hpp"
#include "command/run.hpp"
#include "command/secrets.hpp"
#include "command/secrets_versions.hpp"
#include "command/version.hpp"

namespace command {

namespace {

// The resource commands, in the order the table is filled.
struct Row {
    const char* name;
    // Builds a new command from the shared base; each entry is a makeCommand instantiation.
    std::unique_ptr<cli::Command> (*make)(const CommandBase&);
};
constexpr Row kResourceCommands[] = {
    {"config init", makeCommand<ConfigInitCommand>},
    {"config", makeCommand<ConfigCommand>},
    {"run", makeCommand<RunCommand>},
    {"apps", makeCommand<AppsCommand>},
    {"apps get", makeCommand<AppsGetCommand>},
    {"apps create", makeCommand<AppsCreateCommand>},
    {"apps delete", makeCommand<AppsDeleteCommand>},
    {"apps update", makeCommand<AppsUpdateCommand>},
    {"secrets", makeCommand<SecretsListCommand>},
    {"secrets get", makeCommand<SecretsGetCommand>},
    {"secrets create", makeCommand<SecretsCreateCommand>},
    {"secrets update", makeCommand<SecretsUpdateCommand>},
    {"secrets delete", makeCommand<SecretsDeleteCommand>},
    {"secrets versions", makeCommand<SecretsVersionsListCommand>},
};

// Wraps a maker that takes no arguments as a CommandFactory, turning its unique_ptr into a Result;
// the maker is captured by value, so each call of the factory builds a fresh command.
template <class F>
cli::CommandFactory factoryOf(F make) {
    return [make]() -> base::Result<std::unique_ptr<cli::Command>> { return make(); };
}

}  // namespace

void useProfileDefaults(Config& config, const std::shared_ptr<platformconfig::KORConfig>& kor) {
    if (!kor) return;
    const auto profile = kor->Profile();
    if (!profile) return;
    // Only empty fields are filled, so values from the file or the environment win over the
    // profile.
    if (config.OrganizationID.empty()) config.OrganizationID = profile->OrganizationID;
    if (config.ProjectID.empty()) config.ProjectID = profile->ProjectID;
}

base::Result<cli::CommandTable> MakeCommands(cli::Ui& ui, Config& config,
                                             std::shared_ptr<platformconfig::KORConfig> kor,
                                             HttpClientFactory newHttpClient,
                                             std::shared_ptr<base::RoundTripper> tokenTransport, auth::Clock clock,
                                             auth::BrowserOpener openBrowser) {
    httpclient::Config korClient;
    korClient.KORConfig = kor;
    std::shared_ptr<secrets::ClientService> secretsClient;
    // Without a platform configuration secretsClient stays null and korClient has no KORConfig;
    // verifyConfiguration then refuses any configured app name.
    if (kor) {
        auto runtime = newHttpClient(korClient);
        if (!runtime) return base::fail(runtime.error());
        // This is applied to the runtime before the secrets client is built on it, so the client's
        // requests go out through the changed runtime.
        injectRequestInformation(**runtime);
        secretsClient = secrets::New(*runtime);
        useProfileDefaults(config, kor);
    }
    return commandTable(
        CommandBase{ui, config, korClient, secretsClient, std::move(newHttpClient), std::move(tokenTransport),
                    std::move(clock), std::move(openBrowser)});
}

cli::CommandTable commandTable(const CommandBase& base) {
    cli::CommandTable table;
    cli::Ui& ui = base.Ui;
    // ui is captured by reference, so the Ui must outlive the table; the transport, clock and
    // opener are copied into the lambda.
    table["login"] = factoryOf([&ui, tokens = base.tokenTransport, clock = base.clock, open = base.openBrowser] {
        return makeLoginCommand(ui, tokens, clock, open);
    });
    table["logout"] = factoryOf([&ui, clock = base.clock] { return makeLogoutCommand(ui, clock); });
    for (const Row& row : kResourceCommands) {
        // base is captured by value, so each factory keeps its own copy of CommandBase alive after
        // this function returns.
        table[row.name] = factoryOf([base, make = row.make] { return make(base); });
    }
    table["version"] = factoryOf([&ui] { return makeVersionCommand(ui); });
    return table;
}

}  // namespace command
