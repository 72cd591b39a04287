/*
 * Table-driven tests that run the apps commands through the rig. Each case gives the arguments,
 * the exact requests expected with their canned replies, and the expected output, error text and
 * exit status. The cases fall into three groups: successful paths and their request bodies,
 * refusals that must send nothing, and service failures. A refusal case lists no calls, so any
 * request it sent would fail the fake transport's expectations.
 */
#include "command/apps.hpp"

#include <gtest/gtest.h>

#include "command/command_rig_test.hpp"
#include "command/help_texts.hpp"

namespace command {
namespace {

using testing::Case;
using testing::runCase;

// The help text is printed through the UI, which adds the newline.
const std::string kAppsHelpLine = std::string(kAppsHelp) + "\n";
const std::string kWebApp = R"({"name":"web","description":"the <web> & co","created_at":"2023-04-05T06:07:08.12Z"})";

TEST(AppsCommands, MainPathsAndRequests) {
    // Notable cases: a description holding a newline spans two table rows with the other cells
    // blank; the format name is compared without case, so JSON works and Yaml is warned about by
    // its given name before the table is printed; JSON output has sorted keys with
    // sync_integrations null and a zero updated_at; an empty list gives [] but a reply with no
    // list gives null; the setup function sets other configured IDs to prove -o and -p replace
    // them.
    const Case cases[] = {
        {"list as a table",
         {"apps"},
         {{"GET", "/apps", "", 200, R"({"apps":[)" + kWebApp + R"(,{"name":"api","description":"two\nlines"}]})"}},
         "Name  Description     Created At                \n"
         "web   the <web> & co  2023-04-05T06:07:08.120Z  \n"
         "api   two             0001-01-01T00:00:00.000Z  \n"
         "      lines                                     \n"},
        {"list as JSON, format compared in lower case",
         {"apps", "-f", "JSON"},
         {{"GET", "/apps", "", 200, R"({"apps":[)" + kWebApp + "]}"}},
         R"([{"created_at":"2023-04-05T06:07:08.120Z","description":"the \u003cweb\u003e \u0026 co","name":"web",)"
         R"("sync_integrations":null,"updated_at":"0001-01-01T00:00:00.000Z"}])"
         "\n"},
        {"an empty list warns, and no table",
         {"apps"},
         {{"GET", "/apps", "", 200, R"({"apps":[]})"}},
         "No apps were found. Try running `tarv apps create` to create a new application\n"},
        {"JSON of an empty list is [] and of no list null",
         {"apps", "--format=json"},
         {{"GET", "/apps", "", 200, R"({"apps":[]})"}},
         "[]\n"},
        {"JSON of no list is null", {"apps", "-f", "json"}, {{"GET", "/apps", "", 200, "{}"}}, "null\n"},
        {"an unknown format warns with the name as given, then the table",
         {"apps", "-f", "Yaml"},
         {{"GET", "/apps", "", 200, R"({"apps":[{"name":"a"}]})"}},
         "The output format Yaml is not supported\n"
         "Name  Description  Created At                \n"
         "a                  0001-01-01T00:00:00.000Z  \n"},
        {"get shows the app as a one-row table",
         {"apps", "get", "web"},
         {{"GET", "/apps/web", "", 200, R"({"app":)" + kWebApp + "}"}},
         "Name  Description     Created At                \n"
         "web   the <web> & co  2023-04-05T06:07:08.120Z  \n"},
        {"create without a description sends the name alone",
         {"apps", "create", "web"},
         {{"POST", "/apps", R"({"name":"web","sync_integrations":null})", 200, R"({"app":{"name":"web"}})"}},
         "Successfully created app with name web\n"},
        {"create with a description, JSON shows the app record itself",
         {"apps", "create", "-d", "front end", "-f", "json", "web"},
         {{"POST", "/apps", R"({"description":"front end","name":"web","sync_integrations":null})", 200,
           R"({"app":{"name":"web","description":"front end"}})"}},
         R"({"created_at":"0001-01-01T00:00:00.000Z","description":"front end","name":"web",)"
         R"("sync_integrations":null,"updated_at":"0001-01-01T00:00:00.000Z"})"
         "\n"},
        {"update with an empty description passes and sends no description",
         {"apps", "update", "-d", "", "web"},
         {{"PATCH", "/apps/web", R"({"sync_integrations":null})", 200, R"({"app":{"name":"web"}})"}},
         "Successfully updated app with name web\n"},
        {"delete", {"apps", "delete", "web"}, {{"DELETE", "/apps/web", "", 200, "{}"}}, "Successfully deleted app\n"},
        {"delete as JSON prints the reply as received",
         {"apps", "delete", "-f", "json", "web"},
         {{"DELETE", "/apps/web", "", 200, "{}"}},
         "{}\n"},
        {"delete as JSON with no body prints null",
         {"apps", "delete", "-f", "json", "web"},
         {{"DELETE", "/apps/web", "", 200, ""}},
         "null\n"},
        {"organization and project options replace the configured ones",
         {"apps", "-o", "o", "-p", "p"},
         {{"GET", "/apps", "", 200, R"({"apps":[]})"}},
         "No apps were found. Try running `tarv apps create` to create a new application\n",
         "",
         0,
         [](Config& c) { c.OrganizationID = "other"; c.ProjectID = "other"; }},
    };
    // runCase builds a new Rig for each case, so no configuration or transport state carries over
    // between cases.
    for (const Case& c : cases) runCase(c);
}

TEST(AppsCommands, RefusalsSendNothing) {
    // Parsing stops at the first positional argument, so "-d x" after the name becomes extra
    // positionals and only the help text is printed; "-o ''" empties the organization, which the
    // configuration check then refuses; get and create/delete refuse a missing name with different
    // texts; update without -d fails before sending.
    const Case cases[] = {
        {"positional argument to apps", {"apps", "extra"}, {}, kAppsHelpLine, "", 1},
        {"undefined option: apps repeats the parser's text",
         {"apps", "-x"},
         {},
         kAppsHelpLine + "flag provided but not defined: -x\n",
         "flag provided but not defined: -x\n",
         1},
        {"undefined option: apps get does not repeat it",
         {"apps", "get", "-x"},
         {},
         std::string(kAppsGetHelp) + "\n",
         "flag provided but not defined: -x\n",
         1},
        {"a flag after the name is a positional argument",
         {"apps", "create", "web", "-d", "x"},
         {},
         std::string(kAppsCreateHelp) + "\n",
         "",
         1},
        {"no name", {"apps", "delete"}, {}, std::string(kAppsDeleteHelp) + "\n", "", 1},
        {"an empty organization option empties it",
         {"apps", "-o", ""},
         {},
         "Error: organization ID must be set via `tarv config init` or passed in\n",
         "",
         1},
        {"no project", {"apps"}, {}, "Error: project ID must be set via `tarv config init` or passed in\n", "", 1,
         [](Config& c) { c.ProjectID.clear(); }},
        {"get with - as the name",
         {"apps", "get", "-"},
         {},
         "Error: no application name was provided for an operation on a secret\n",
         "",
         1},
        {"create with - as the name",
         {"apps", "create", "-"},
         {},
         "Error: there was no application name provided for the application call made\n",
         "",
         1},
        {"delete with an empty name",
         {"apps", "delete", ""},
         {},
         "Error: there was no application name provided for the application call made\n",
         "",
         1},
        {"update without a description", {"apps", "update", "web"}, {}, "Error: no description was provided\n", "", 1},
    };
    // Every refusal exits with status 1 and, with an empty call list, sends no request.
    for (const Case& c : cases) runCase(c);
}

TEST(AppsCommands, ServiceFailures) {
    // A failed get prints its own line before the error; an error reply without a message leaves
    // "Error: " alone; an escape character in the message prints as \x1b; a 200 reply of {} to
    // update is turned into the missing-app error.
    const Case cases[] = {
        {"get of an unknown app says so first",
         {"apps", "get", "web"},
         {{"GET", "/apps/web", "", 404, R"({"code":5,"message":"app \"web\" not found"})"}},
         "Failed to get app\nError: app \"web\" not found\n",
         "",
         1},
        {"an error record without a message prints the prefix alone",
         {"apps", "create", "web"},
         {{"POST", "/apps", "", 409, R"({"code":6})"}},
         "Error: \n",
         "",
         1},
        {"escape sequences in the service's message are shown inert",
         {"apps"},
         {{"GET", "/apps", "", 500, "{\"code\":13,\"message\":\"boom\\u001b[2J\"}"}},
         "Error: boom\\x1b[2J\n",
         "",
         1},
        {"a success without its app is an error, not an empty record",
         {"apps", "update", "-d", "x", "web"},
         {{"PATCH", "/apps/web", "", 200, "{}"}},
         "Error: the service's reply holds no app\n",
         "",
         1},
    };
    for (const Case& c : cases) runCase(c);
}

}  // namespace
}  // namespace command
