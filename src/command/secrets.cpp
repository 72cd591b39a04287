/*
 * Carries out the secrets commands of an app: list, get (masked or in plain text), create, update
 * and delete. Each command sends one or two calls to the secrets client and wraps the reply in a
 * result record, whose Print draws a table or a single line, or which is written as JSON. All
 * commands share one frame of options and one validation, and create and update share store().
 * create looks up the lower-cased name and stops if it is found. update first makes sure the name
 * as typed is found and then stores it unchanged.
 */
#include "command/secrets.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "command/help_texts.hpp"

namespace command {
namespace {

// The list takes no arguments, while get and delete take exactly one.
constexpr CommandInfo kSecretsInfo{"secrets", "Lists the secrets in an app", kSecretsHelp, ArgRule::none()};
// The get command's parser carries the family's name.
constexpr CommandInfo kSecretsGetInfo{"secrets", "Retrieves a secret in an app", kSecretsGetHelp, ArgRule::exactly(1)};
// oneOrTwo accepts "name=value" or a name and a value; with more arguments the text given here is
// what the user sees.
constexpr CommandInfo kSecretsCreateInfo{"secrets create", "Creates a secret in an app", kSecretsCreateHelp,
                                         ArgRule::oneOrTwo("You will need to put your provided value in quotes.")};
constexpr CommandInfo kSecretsUpdateInfo{"secrets update", "Updates a secret in an app", kSecretsUpdateHelp,
                                         ArgRule::oneOrTwo("Provided secret value must be in quotes.")};
constexpr CommandInfo kSecretsDeleteInfo{"secrets delete", "Deletes a secret in the app", kSecretsDeleteHelp,
                                         ArgRule::exactly(1)};

// One argument is "name=value"; two are the name and the value, each whole.
std::pair<std::string, std::string> nameAndValue(const std::vector<std::string>& args) {
    // With one argument, "COLOR=blue" gives ("COLOR", "blue") and "NAME" gives ("NAME", "") with
    // an empty value. With two arguments, each is used whole, so a value such as "a=b=c&d" is not
    // cut.
    if (args.size() == 1) return splitNameVal(args[0]);
    return {args[0], args[1]};
}

// A success reply is expected to hold the secret (and an opened secret its
// version); without it there is nothing to show, and saying so beats
// printing an empty record.
base::Error missingSecret() { return base::Error("the service's reply holds no secret"); }

void addSecretRow(cli::Table& table, const secrets::Secrets20221201Secret& secret) {
    // Gives the name, latest version and creation time, the three columns of the secrets table.
    table.addRow({secret.Name, secret.LatestVersion, secret.CreatedAt.String()});
}

}  // namespace

// Only the first "=" cuts: "MODE=a=b" gives ("MODE", "a=b"), "=x" gives ("", "x") and "A=" gives
// ("A", "").
std::pair<std::string, std::string> splitNameVal(const std::string& s) {
    const auto eq = s.find('=');
    if (eq == std::string::npos) return {s, ""};
    return {s.substr(0, eq), s.substr(eq + 1)};
}

// ---------------------------------------------------------------- results

void secretsListResp::Print() {
    auto table = newTable(TableType::Secret, *ui_);
    for (const auto& secret : reply_.Secrets) {
        // Empty entries of the reply's list are skipped, so an empty list prints the header alone.
        if (secret) addSecretRow(table, *secret);
    }
    table.print();
}

void secretsGetResp::Print() {
    if (plaintext_) {
        // The value the user asked for, byte for byte.
        ui_->Output(value_);
        return;
    }
    // Both get paths make sure the record holds a secret before building this result. callMasked
    // checks it and callPlainText sets it.
    const auto& secret = *reply_.Secret;
    auto table = newTable(TableType::SecretValue, *ui_);
    // value_ is the mask string or the opened value, whichever the get path chose.
    table.addRow({secret.Name, value_, secret.LatestVersion, secret.CreatedAt.String()});
    table.print();
}

void secretsCreateResp::Print() {
    ui_->Output(fmt::format("Successfully created secret with name {}", base::inert(reply_.Secret->Name)));
}

void secretsUpdateResp::Print() {
    ui_->Output(fmt::format("Successfully updated secret with name {}", base::inert(reply_.Secret->Name)));
}

void secretsDeleteResp::Print() { ui_->Output("Successfully deleted secret"); }

// ---------------------------------------------------------------- the family

void SecretsCommand::declare(Frame& frame) { frame.repeatParseError().appName().organization().project().format(); }

// The configuration is checked first, so an empty organization is reported before an empty app
// name.
std::optional<base::Error> SecretsCommand::validate() {
    if (auto err = validateConfiguration(config)) return err;
    if (config.ApplicationName.empty()) return ErrorNoApplicationNameProvided();
    return std::nullopt;
}

base::Result<secrets::Secrets20221201CreateAppKVSecretResponse> SecretsCommand::store(const std::string& name,
                                                                                       const std::string& value) {
    secrets::CreateAppKVSecretBody body;
    body.SecretName = name;
    body.SecretValue = value;
    // The new name and value travel in the body of a call addressed to the app the frame settled
    // on.
    auto reply = secretsClient->CreateAppKVSecret(inApp<secrets::CreateAppKVSecretParams>().WithBody(std::move(body)));
    if (!reply) return base::fail(reply.error());
    // A call that succeeded but carries no secret is still turned into a failure, because Print
    // reads the secret's name.
    if (!reply->Payload.Secret) return base::fail(missingSecret());
    return std::move(reply->Payload);
}

// ---------------------------------------------------------------- secrets

SecretsListCommand::SecretsListCommand(CommandBase base) : SecretsCommand(std::move(base), kSecretsInfo) {}

int SecretsListCommand::call() {
    auto reply = secretsClient->ListAppSecrets(inApp<secrets::ListAppSecretsParams>());
    // A failed call prints its error and gives the command's failing status.
    if (!reply) return fail(reply.error());
    secretsListResp result(std::move(reply->Payload), Ui);
    return show(result);
}

// ---------------------------------------------------------------- secrets get

SecretsGetCommand::SecretsGetCommand(CommandBase base) : SecretsCommand(std::move(base), kSecretsGetInfo) {}

void SecretsGetCommand::declare(Frame& frame) {
    SecretsCommand::declare(frame);
    frame.boolean(&plainText, "plaintext");
}

// The flag picks the call: the masked path never opens the secret, so the value is never fetched.
int SecretsGetCommand::call() { return plainText ? callPlainText() : callMasked(); }

int SecretsGetCommand::callMasked() {
    auto reply = secretsClient->GetAppSecret(inApp<secrets::GetAppSecretParams>().WithSecretName(secretName));
    if (!reply) return fail(reply.error());
    if (!reply->Payload.Secret) return fail(missingSecret());
    // The value column shows kMaskedValue, not the secret's value.
    secretsGetResp result(std::move(reply->Payload), false, kMaskedValue, Ui);
    return show(result);
}

int SecretsGetCommand::callPlainText() {
    auto reply = secretsClient->OpenAppSecret(inApp<secrets::OpenAppSecretParams>().WithSecretName(secretName));
    if (!reply) return fail(reply.error());
    const auto& opened = reply->Payload.Secret;
    // An opened secret without its version has no value to print, so it counts as a missing
    // secret.
    if (!opened || !opened->Version) return fail(missingSecret());
    // The record shown carries no version, so JSON output never holds the value.
    secrets::Secrets20221201Secret secret;
    secret.Name = opened->Name;
    secret.CreatedAt = opened->CreatedAt;
    secret.CreatedBy = opened->CreatedBy;
    secret.LatestVersion = opened->LatestVersion;
    secret.SyncStatus = opened->SyncStatus;
    secrets::Secrets20221201GetAppSecretResponse payload;
    payload.Secret = std::move(secret);
    // The value goes to the result separately from the record, so Print can output it while
    // Payload never sees it.
    secretsGetResp result(std::move(payload), true, opened->Version->Value, Ui);
    return show(result);
}

// ---------------------------------------------------------------- secrets create

SecretsCreateCommand::SecretsCreateCommand(CommandBase base) : SecretsCommand(std::move(base), kSecretsCreateInfo) {}

void SecretsCreateCommand::takeArgs(const std::vector<std::string>& args) {
    // Names and values come from one or two arguments as nameAndValue reads them, for example
    // "COLOR=blue" or "MODE" with "a=b".
    std::tie(secretName, secretValue) = nameAndValue(args);
}

int SecretsCreateCommand::call() {
    // The secret is stored under the lower-cased name, so that is the name
    // to look for: looking up the name as typed would miss an existing
    // secret and silently add a version to it.
    const std::string name = base::unicodeLower(secretName);
    // Any successful lookup counts as "already exists". A lookup that fails, whether with a 404 or
    // with a server error, lets the command go on to store, and the store's own error is the one
    // reported.
    if (secretsClient->GetAppSecret(inApp<secrets::GetAppSecretParams>().WithSecretName(name))) {
        return fail(base::Error(fmt::format("secret with name {} already exists", name)));
    }
    auto stored = store(name, secretValue);
    if (!stored) return fail(stored.error());
    secretsCreateResp result(std::move(*stored), Ui);
    return show(result);
}

// ---------------------------------------------------------------- secrets update

SecretsUpdateCommand::SecretsUpdateCommand(CommandBase base) : SecretsCommand(std::move(base), kSecretsUpdateInfo) {}

// Unlike the family's declare, the format option is tied to the config, and the tests show that an
// empty -f is taken as given here.
void SecretsUpdateCommand::declare(Frame& frame) { frame.repeatParseError().appName().organization().project().formatInto(config); }

void SecretsUpdateCommand::takeArgs(const std::vector<std::string>& args) {
    std::tie(secretName, secretValue) = nameAndValue(args);
}

int SecretsUpdateCommand::call() {
    // Only an existing secret is updated.
    if (auto found = secretsClient->GetAppSecret(inApp<secrets::GetAppSecretParams>().WithSecretName(secretName)); !found) {
        return fail(found.error());
    }
    // The name keeps its case in the stored call, while the success line shows the name the reply
    // carries.
    auto stored = store(secretName, secretValue);
    if (!stored) return fail(stored.error());
    secretsUpdateResp result(std::move(*stored), Ui);
    return show(result);
}

// ---------------------------------------------------------------- secrets delete

SecretsDeleteCommand::SecretsDeleteCommand(CommandBase base) : SecretsCommand(std::move(base), kSecretsDeleteInfo) {}

int SecretsDeleteCommand::call() {
    // The name goes to the call as typed, with no lower-casing.
    auto reply = secretsClient->DeleteAppSecret(inApp<secrets::DeleteAppSecretParams>().WithSecretName(secretName));
    if (!reply) return fail(reply.error());
    secretsDeleteResp result(std::move(reply->Payload), Ui);
    return show(result);
}

}  // namespace command
