/*
 * Runs the interactive setup for the default organization, project and app, or, with
 * --non-interactive, only checks the values already configured. Run parses the flags and merges
 * them into the config. It then walks organization, project and app in that order, and each choice
 * sets the scope of the next request. Every list goes through selectItem. A list with a single
 * organization or project is taken without asking, but the app list is always shown. Any failure
 * returns 1 before writeConfigFile, so the existing file stays as it was. The one exception is an
 * empty app list, which still lets the file be written.
 */
#include "command/config_init.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include "base/text.hpp"
#include "command/config.hpp"
#include "command/help_texts.hpp"
#include "secrets/secret_service.hpp"

namespace command {

namespace {

// The State field is optional; when it is absent, the details block shows an empty value instead
// of failing.
template <class E>
std::string stateText(const std::optional<E>& state) {
    return state ? state->value : std::string();
}

// Label in faint, then the value, the values lined up by the padding.
cli::Line detail(const char* label, const char* padding, const std::string& value) {
    // The padding is joined to the value inside the plain span, so only the label is faint. Each
    // label plus its padding has the same width: "Name:" plus 3 spaces and "ID:" plus 5 spaces
    // both reach 8 columns.
    return {{label, cli::kFaint}, {padding + value, cli::kPlain}};
}

// Replies may hold null entries; there is nothing to offer for those.
template <class T>
std::vector<T> present(const base::List<std::optional<T>>& entries) {
    // Order is kept, and null entries are dropped. The selector's index therefore points into this
    // vector and not into the raw reply. With the reply [acme, null, beta], index 1 means beta.
    std::vector<T> out;
    for (const auto& entry : entries) {
        if (entry) out.push_back(*entry);
    }
    return out;
}

// The lambdas capture copies of the names and records, so the Select stays usable after the
// caller's vector is gone. The selected text is the name followed by the ID, e.g. "acme (o1)" for
// Name acme and ID o1.
template <class T>
cli::Select namedSelect(std::string label, const std::vector<T>& records) {
    cli::Select s;
    s.label = std::move(label);
    for (const auto& r : records) s.items.push_back(r.Name);
    s.templates.active = [names = s.items](std::size_t i) { return cli::Line{{"> " + names[i], cli::kPlain}}; };
    s.templates.inactive = [names = s.items](std::size_t i) { return cli::Line{{names[i], cli::kPlain}}; };
    s.templates.selected = [records](std::size_t i) { return fmt::format("{} ({})", records[i].Name, records[i].ID); };
    return s;
}

}  // namespace

cli::Select organizationSelect(const std::vector<resource_manager::ResourcemanagerOrganization>& orgs) {
    cli::Select s =
        namedSelect("Multiple organizations found. Please select the one you would like to configure.", orgs);
    // Each details block begins with an empty line and then a heading, followed by the label/value
    // rows.
    s.templates.details = [orgs](std::size_t i) {
        const auto& o = orgs[i];
        return std::vector<cli::Line>{{},
                                      {{"----- Organization -----", cli::kPlain}},
                                      detail("Name:", "   ", o.Name),
                                      detail("ID:", "     ", o.ID),
                                      detail("State:", "  ", stateText(o.State))};
    };
    return s;
}

cli::Select projectSelect(const std::vector<resource_manager::ResourcemanagerProject>& projects) {
    cli::Select s =
        namedSelect("Multiple projects found. Please select the one you would like to configure.", projects);
    s.templates.details = [projects](std::size_t i) {
        const auto& p = projects[i];
        return std::vector<cli::Line>{{},
                                      {{"----- Project -----", cli::kPlain}},
                                      detail("Name:", "        ", p.Name),
                                      detail("ID:", "          ", p.ID),
                                      detail("Description:", " ", p.Description),
                                      detail("State:", "       ", stateText(p.State))};
    };
    return s;
}

// No templates are set here, so the selector uses its default look. The tests check that active,
// details and selected stay unset.
cli::Select appSelect(const std::vector<std::string>& names) {
    cli::Select s;
    s.label = "Select an application name";
    s.items = names;
    return s;
}

// Tests assign their own selectItem after construction, which replaces this terminal one.
ConfigInitCommand::ConfigInitCommand(CommandBase base) : CommandBase(std::move(base)) {
    selectItem = [this](const cli::Select& select) {
        // The selector writes to the descriptor; what the UI holds goes first.
        Ui.out().flush();
        return cli::runSelect(select, {STDIN_FILENO, STDOUT_FILENO, 0});
    };
}

std::string ConfigInitCommand::Help() {
    return std::string(base::trimSpace(kConfigInitHelp));
}
std::string ConfigInitCommand::Synopsis() {
    return "Interactive tool for configuring system level values";
}

int ConfigInitCommand::Run(const std::vector<std::string>& args) {
    bool nonInteractive = false;
    Frame frame(Ui, "init", Help());
    frame.boolean(&nonInteractive, "non-interactive").boolean(&useLocal, "local").organization().project().appName();
    // A stop result means parsing ended early. For an unknown flag, for example, that result is
    // returned as the exit code and no HTTP client is made.
    if (auto stop = frame.parse(args, ArgRule::any())) return *stop;
    frame.settle(config);
    // This must be set before validate, because validate uses it to skip checking in interactive
    // mode.
    isInteractive = !nonInteractive;

    if (auto invalid = validate()) {
        Ui.Error(base::inert(invalid->message()));
        return 1;
    }
    // Only the interactive path makes a client here; the non-interactive check goes through
    // verifyConfiguration.
    if (isInteractive) {
        auto client = newHttpClient(kor);
        if (!client) {
            Ui.Error(fmt::format("unable to create kor client error: {}\n", base::inert(client.error().message())));
            return 1;
        }
        if (auto err = interactiveConfigPopulation(*client)) {
            Ui.Error(
                fmt::format("unable to get necessary config information error: {}\n", base::inert(err->message())));
            return 1;
        }
    }
    // Both modes reach this line. The file record leaves out empty values, so an empty app name
    // adds no application_name key.
    if (!writeConfigFile(Ui, fileRecord(config), useLocal)) return 1;
    Ui.Output("Successfully wrote configuration to system");
    return 0;
}

std::optional<base::Error> ConfigInitCommand::validate() {
    if (isInteractive) return std::nullopt;
    return verifyConfiguration(*this);
}

std::optional<base::Error> ConfigInitCommand::interactiveConfigPopulation(
    const std::shared_ptr<httpclient::Runtime>& client) {
    const auto rm = resource_manager::NewCloudResourceManager(client);

    // Each value is stored before its error is checked, and gatherProjectID reads
    // config.OrganizationID from it. On failure an empty value is stored, but Run returns before
    // writing.
    auto org = gatherOrganizationID(rm);
    config.OrganizationID = org.value_or("");
    if (!org) return org.error();

    auto project = gatherProjectID(rm);
    config.ProjectID = project.value_or("");
    if (!project) return project.error();

    updateProfile(config, kor);

    auto app = gatherAppName(client);
    config.ApplicationName = app.value_or("");
    if (!app) {
        // Only the no-apps error is tolerated. Other failures from the selector, such as an
        // interrupt, are passed up unchanged.
        if (!app.error().is(errNoAppExists())) return app.error();
        // The file is still written, with organization and project only.
        Ui.Output("You have no applications to configure. Try running `tarv apps create` to create a new application");
    }
    return std::nullopt;
}

base::Result<std::string> ConfigInitCommand::gatherOrganizationID(const resource_manager::CloudResourceManager& rm) {
    auto reply = rm.OrganizationService->OrganizationServiceList(std::nullopt);
    if (!reply) return base::fail(reply.error());
    const auto orgs = present(reply->Payload.Organizations);
    // A reply made only of null entries also counts as empty here.
    if (orgs.empty()) return base::fail("there are no valid organizations for your account");
    std::string id;
    if (orgs.size() == 1) {
        id = orgs.front().ID;
    } else {
        auto chosen = selectItem(organizationSelect(orgs));
        if (!chosen) return base::fail(chosen.error());
        id = orgs[*chosen].ID;
    }
    Ui.Output("Organization with ID " + base::inert(id) + " selected");
    return id;
}

base::Result<std::string> ConfigInitCommand::gatherProjectID(const resource_manager::CloudResourceManager& rm) {
    // The project list is scoped to the chosen organization. The request carries the query
    // scope.id=<org>&scope.type=ORGANIZATION.
    auto params = resource_manager::ProjectServiceListParams{}
                      .WithScopeType("ORGANIZATION")
                      .WithScopeID(config.OrganizationID)
                      .WithContext(base::Context::WithTimeout(std::chrono::seconds(30)));  // never forever
    auto reply = rm.ProjectService->ProjectServiceList(std::move(params));
    if (!reply) return base::fail(reply.error());
    const auto projects = present(reply->Payload.Projects);
    if (projects.empty()) return base::fail("there are no valid projects for your account");
    std::string id;
    if (projects.size() == 1) {
        id = projects.front().ID;
    } else {
        auto chosen = selectItem(projectSelect(projects));
        if (!chosen) return base::fail(chosen.error());
        id = projects[*chosen].ID;
    }
    Ui.Output("Project with ID " + base::inert(id) + " selected");
    return id;
}

base::Result<std::string> ConfigInitCommand::gatherAppName(const std::shared_ptr<httpclient::Runtime>& client) {
    // A client of its own on the plain runtime: no requester header here.
    const auto apps = secrets::New(client);
    auto params = secrets::ListAppsParams{}
                      .WithLocationOrganizationID(config.OrganizationID)
                      .WithLocationProjectID(config.ProjectID);
    auto reply = apps->ListApps(std::move(params));
    if (!reply) return base::fail(reply.error());
    std::vector<std::string> names;
    for (const auto& app : reply->Payload.Apps) {
        if (app) names.push_back(app->Name);
    }
    // This returns the errNoAppExists error, which interactiveConfigPopulation recognises so it
    // can write the file without an app.
    if (names.empty()) return base::fail(errNoAppExists());
    // Even a single app is offered, so the user sees what is written.
    auto chosen = selectItem(appSelect(names));
    if (!chosen) return base::fail(chosen.error());
    // The chosen index comes from the selector over names, so it refers to this filtered list.
    return names[*chosen];
}

}  // namespace command
