/*
 * Lists the stored versions of one named secret in the configured app and prints them as a table.
 * The command binds organization, project and app into `config`, and `takeArgs` stores its single
 * argument as `secretName`. `validate` checks config, app name and secret name, and
 * `reportInvalid` prints its error. `call` asks the secrets client for the versions and hands the
 * reply to `secretsVersionListResp`, whose `Print` shows at most `displayVersions` rows.
 */
#include "command/secrets_versions.hpp"

#include <fmt/format.h>

#include "command/help_texts.hpp"

namespace command {
namespace {

constexpr CommandInfo kSecretsVersionsInfo{"secrets versions", "Gets version information about a secret",
                                           kSecretsVersionsHelp, ArgRule::exactly(1)};

}  // namespace

void secretsVersionListResp::Print() {
    auto table = newTable(TableType::Version, *ui_);
    std::size_t shown = 0;
    for (const auto& version : reply_.Versions) {
        // The limit is checked before the null test, so a null entry uses up one of the slots:
        // with a null third entry, only 9 rows print and the 11th version is never shown.
        if (shown == displayVersions) break;
        ++shown;
        if (!version) continue;
        // A version without its creator shows an empty cell.
        table.addRow({version->Version, version->CreatedAt.String(), version->CreatedBy ? version->CreatedBy->Name : ""});
    }
    table.print();
}

SecretsVersionsListCommand::SecretsVersionsListCommand(CommandBase base)
    : ResourceCommand(std::move(base), kSecretsVersionsInfo) {}

void SecretsVersionsListCommand::declare(Frame& frame) { frame.organization().project().appName().formatInto(config); }

std::optional<base::Error> SecretsVersionsListCommand::validate() {
    if (auto err = validateConfiguration(config)) return err;
    if (config.ApplicationName.empty()) return ErrorNoApplicationNameProvided();
    // A name equal to `kNotGiven` counts as missing, the same as an empty one.
    if (secretName.empty() || secretName == kNotGiven) return ErrorNoSecretsProvided();
    return std::nullopt;
}

int SecretsVersionsListCommand::reportInvalid(const base::Error& err) {
    Ui.Error(fmt::format("ERROR: {}", err.message()));
    // Status 1 after "ERROR: " and the message.
    return 1;
}

int SecretsVersionsListCommand::call() {
    auto reply = secretsClient->ListAppSecretVersions(
        inApp<secrets::ListAppSecretVersionsParams>().WithSecretName(secretName));
    // A failed request ends here, and nothing is printed as a table.
    if (!reply) return fail(reply.error());
    secretsVersionListResp result(std::move(reply->Payload), Ui);
    return show(result);
}

}  // namespace command
