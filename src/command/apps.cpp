/*
 * Implements the apps family: each command declares its options on a Frame, passes the
 * configuration and name checks in validate, sends one request through the shared secrets client
 * located at the configured organization and project, and wraps the reply in a result record. A
 * record's Print renders a table or a one-line message, and its Payload gives the JSON form that
 * the tests show for the json format. A failed request or a success reply without its app ends in
 * fail, and anything else ends in show. Get, create and delete share AppNamedCommand's declaration
 * and checks, while update keeps its own because its name is not checked before sending.
 */
#include "command/apps.hpp"

#include <fmt/format.h>

#include "command/help_texts.hpp"

namespace command {
namespace {

// Each record pairs the command's words with its synopsis, help text and positional rule; apps
// takes no positional, so the tests show "apps extra" refused with the help text.
constexpr CommandInfo kAppsInfo{"apps", "Lists the apps in the project", kAppsHelp, ArgRule::none()};
constexpr CommandInfo kAppsGetInfo{"apps get", "Returns an app in the project", kAppsGetHelp, ArgRule::exactly(1)};
constexpr CommandInfo kAppsCreateInfo{"apps create", "Creates a new app in the project", kAppsCreateHelp,
                                      ArgRule::exactly(1)};
// The update command's parser carries the family's name.
constexpr CommandInfo kAppsUpdateInfo{"apps", "Updates an app description in the project", kAppsUpdateHelp,
                                      ArgRule::exactly(1)};
constexpr CommandInfo kAppsDeleteInfo{"apps delete", "Deletes an app in the project", kAppsDeleteHelp,
                                      ArgRule::exactly(1)};

// One function-local static built on first call and returned by reference, so every refusal
// carries the same error text.
const base::Error& errNoDescription() {
    static const base::Error err("no description was provided");
    return err;
}

// The cells follow the App table's heading of Name, Description and Created At; the tests show an
// app without created_at printed as the zero time 0001-01-01T00:00:00.000Z.
void addAppRow(cli::Table& table, const secrets::Secrets20221201App& app) {
    table.addRow({app.Name, app.Description, app.CreatedAt.String()});
}

// A success reply is expected to hold the app; without it there is nothing
// to show or name, and saying so beats printing an empty record.
template <class Reply>
std::optional<base::Error> missingApp(const Reply& reply) {
    // Get, create and update all call this before building a record, because their Print methods
    // dereference App unchecked.
    if (reply.App) return std::nullopt;
    return base::Error("the service's reply holds no app");
}

}  // namespace

void appListResp::Print() {
    const auto& apps = reply_.Apps;
    // The tests show only the warning here, with no table heading printed.
    if (apps.empty()) {
        ui_->Warn("No apps were found. Try running `tarv apps create` to create a new application");
        return;
    }
    auto table = newTable(TableType::App, *ui_);
    for (const auto& app : apps) {
        // An empty entry in the list is skipped, so it produces no row.
        if (app) addAppRow(table, *app);
    }
    table.print();
}

void appGetResp::Print() {
    auto table = newTable(TableType::App, *ui_);
    // This dereference needs the missingApp check that call makes before this record is built.
    addAppRow(table, *reply_.App);
    table.print();
}

// base::inert turns control characters in the service's text into visible escapes, as the tests
// show for \x1b in an error message.
void appCreateResp::Print() { ui_->Output(fmt::format("Successfully created app with name {}", base::inert(reply_.App->Name))); }
void appUpdateResp::Print() { ui_->Output(fmt::format("Successfully updated app with name {}", base::inert(reply_.App->Name))); }
// Delete's reply is not read here; only the JSON form shows it, as received.
void appDeleteResp::Print() { ui_->Output("Successfully deleted app"); }

// ---------------------------------------------------------------- apps

AppsCommand::AppsCommand(CommandBase base) : ResourceCommand(std::move(base), kAppsInfo) {}

// With repeatParseError an undefined option's parser text also reaches the output after the help
// text; the tests show apps get leaving it on standard error only.
void AppsCommand::declare(Frame& frame) { frame.repeatParseError().organization().project().format(); }

int AppsCommand::call() {
    // located fills in the organization and project of the request's location.
    auto reply = secretsClient->ListApps(located<secrets::ListAppsParams>());
    if (!reply) return fail(reply.error());
    appListResp result(std::move(reply->Payload), Ui);
    return show(result);
}

// ---------------------------------------------------------------- one named app

void AppNamedCommand::declare(Frame& frame) {
    frame.organization(config.OrganizationID).project(config.ProjectID).format();
}

std::optional<base::Error> AppNamedCommand::validate() {
    // The configuration is checked first, so a missing project is reported before a missing name.
    if (auto err = validateConfiguration(config)) return err;
    // The tests show "-" refused here like an empty name, each subclass giving its own error
    // through the function pointer.
    if (applicationName.empty() || applicationName == kNotGiven) return missingName_();
    return std::nullopt;
}

// ---------------------------------------------------------------- apps get

AppsGetCommand::AppsGetCommand(CommandBase base)
    : AppNamedCommand(std::move(base), kAppsGetInfo, ErrorNoApplicationNameProvided) {}

int AppsGetCommand::call() {
    auto reply = secretsClient->GetApp(located<secrets::GetAppParams>().WithName(applicationName));
    if (!reply) {
        // The tests expect this line before the error line that fail prints.
        Ui.Info("Failed to get app");
        return fail(reply.error());
    }
    if (auto err = missingApp(reply->Payload)) return fail(*err);
    appGetResp result(std::move(reply->Payload), Ui);
    return show(result);
}

// ---------------------------------------------------------------- apps create

AppsCreateCommand::AppsCreateCommand(CommandBase base)
    : AppNamedCommand(std::move(base), kAppsCreateInfo, ErrorNoAppProvided) {}

void AppsCreateCommand::declare(Frame& frame) {
    AppNamedCommand::declare(frame);
    // The default is empty, and the tests show a create without -d sending no description field.
    frame.text(&description, "description", "d", "");
}

int AppsCreateCommand::call() {
    secrets::CreateAppBody body;
    body.Name = applicationName;
    body.Description = description;
    auto reply = secretsClient->CreateApp(located<secrets::CreateAppParams>().WithBody(std::move(body)));
    if (!reply) return fail(reply.error());
    if (auto err = missingApp(reply->Payload)) return fail(*err);
    appCreateResp result(std::move(reply->Payload), Ui);
    return show(result);
}

// ---------------------------------------------------------------- apps update

AppsUpdateCommand::AppsUpdateCommand(CommandBase base) : ResourceCommand(std::move(base), kAppsUpdateInfo) {}

void AppsUpdateCommand::declare(Frame& frame) {
    frame.organization().project().format();
    // The kNotGiven default tells an absent option from an empty one, so "-d ''" passes validate
    // and, per the tests, sends no description.
    frame.text(&description, "description", "d", kNotGiven);
}

// The app name is not checked here: the service answers for it.
std::optional<base::Error> AppsUpdateCommand::validate() {
    if (auto err = validateConfiguration(config)) return err;
    if (description == kNotGiven) return errNoDescription();
    return std::nullopt;
}

int AppsUpdateCommand::call() {
    secrets::UpdateAppBody body;
    body.Description = description;
    // The name goes out unchecked; an unknown app comes back as the service's error through fail.
    auto reply = secretsClient->UpdateApp(
        located<secrets::UpdateAppParams>().WithName(applicationName_).WithBody(std::move(body)));
    if (!reply) return fail(reply.error());
    if (auto err = missingApp(reply->Payload)) return fail(*err);
    appUpdateResp result(std::move(reply->Payload), Ui);
    return show(result);
}

// ---------------------------------------------------------------- apps delete

AppsDeleteCommand::AppsDeleteCommand(CommandBase base)
    : AppNamedCommand(std::move(base), kAppsDeleteInfo, ErrorNoAppProvided) {}

int AppsDeleteCommand::call() {
    // No missingApp check: the delete reply is not expected to hold an app, and the tests show
    // "{}" and an empty body both accepted.
    auto reply = secretsClient->DeleteApp(located<secrets::DeleteAppParams>().WithName(applicationName));
    if (!reply) return fail(reply.error());
    appDeleteResp result(std::move(reply->Payload), Ui);
    return show(result);
}

}  // namespace command
