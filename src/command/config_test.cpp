/*
 * Runs table tests for the config command. Each Case scripts the fake's requests, runs
 * ConfigCommand, and compares out, err, exit status and the file afterwards. runCase also checks
 * that only /secrets/ requests carry a requester header starting with "cli-", and that every other
 * request has none. The cases cover the organization, project, app order of the checks, which
 * options count as given, the fixed refusal texts, a client that cannot be made, and a write that
 * fails.
 */
#include "command/config.hpp"

#include <gtest/gtest.h>

#include "command/config_rig_test.hpp"
#include "command/help_texts.hpp"

namespace command {
namespace {

using testing::ConfigRig;
using testing::kOrgs;
using testing::kProjects;

const std::string kApps = testing::appsOf("o", "p");

// One request and its answer; status 0 means a transport failure.
struct Call {
    std::string method;
    std::string target;
    int status = 200;
    std::string reply = "{}";
};

// Leaving a field out means exit 0, no file and nothing on err, so most cases list only what
// differs.
struct Case {
    const char* name;
    std::vector<std::string> args;
    Config config;
    std::vector<Call> calls;
    std::string out;
    int status = 0;
    std::string file = "(none)";  // the configuration file afterwards
    std::string err = "";
};

void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    ConfigRig rig;
    rig.config = c.config;
    for (const Call& call : c.calls) {
        auto& e = rig.fake->expect(call.method, call.target);
        // Only the app check goes through the shared secrets client.
        if (call.target.starts_with("/secrets/")) {
            e.check([](const base::Request& r) { EXPECT_TRUE(r.header.get("X-Kts-Requester").starts_with("cli-")); });
        } else {
            e.noHeader("x-kts-requester");
        }
        if (call.status == 0) {
            e.fail("connection refused");
        } else {
            e.reply(call.status, call.reply);
        }
    }
    ConfigCommand command(rig.base());
    EXPECT_EQ(command.Run(c.args), c.status);
    EXPECT_EQ(rig.out.str(), c.out);
    EXPECT_EQ(rig.err.str(), c.err);
    EXPECT_EQ(rig.file(), c.file);
    rig.fake->verify();
}

// kKnown holds all three values, so by default every check runs and the command prints three
// lines.
const Config kKnown{.ProjectID = "p", .OrganizationID = "o", .ApplicationName = "web"};
const std::string kThreeLines = "App Name: web\nProject ID: p\nOrganization ID: o\n";
// The order is organization, project, app; the command checks them in this sequence.
const std::vector<Call> kAllFound = {{"GET", kOrgs + "/o"}, {"GET", kProjects + "/p"}, {"GET", kApps + "/web"}};

// "extra" comes before -a, so the -a option that follows is not taken either: nothing is written
// and the app stays "web". The control-character name is percent-encoded in the request path, and
// on screen it is printed with the escape spelled out as text.
TEST(ConfigCommand, ShowsVerifiedValuesAndWritesOnlyGivenOnes) {
    const Case cases[] = {
        {"no options: verified, shown, nothing written", {}, kKnown, kAllFound, kThreeLines},
        {"--local alone writes nothing", {"--local"}, kKnown, kAllFound, kThreeLines},
        {"positional arguments are ignored", {"extra", "-a", "x"}, kKnown, kAllFound, kThreeLines},
        {"an app option is verified and written with the settled organization and project",
         {"-a", "api"},
         kKnown,
         {{"GET", kOrgs + "/o"}, {"GET", kProjects + "/p"}, {"GET", kApps + "/api"}},
         "App Name: api\nProject ID: p\nOrganization ID: o\n",
         0,
         R"({"project_id":"p","organization_id":"o","application_name":"api"})"},
        {"an empty app name counts as given: no app check, no key",
         {"-a", ""},
         kKnown,
         {{"GET", kOrgs + "/o"}, {"GET", kProjects + "/p"}},
         "App Name: \nProject ID: p\nOrganization ID: o\n",
         0,
         R"({"project_id":"p","organization_id":"o"})"},
        {"organization and project options replace the configured ones",
         {"-o", "o2", "--project=p2"},
         Config{.ProjectID = "p", .OrganizationID = "o"},
         {{"GET", kOrgs + "/o2"}, {"GET", kProjects + "/p2"}},
         "App Name: \nProject ID: p2\nOrganization ID: o2\n",
         0,
         R"({"project_id":"p2","organization_id":"o2"})"},
        {"- counts as not given", {"-o", "-"}, kKnown, kAllFound, kThreeLines},
        {"values that came with control characters are shown inert",
         {"-a", "w\x1b[2J"},
         kKnown,
         {{"GET", kOrgs + "/o"}, {"GET", kProjects + "/p"}, {"GET", kApps + "/w%1B%5B2J"}},
         "App Name: w\\x1b[2J\nProject ID: p\nOrganization ID: o\n",
         0,
         R"({"project_id":"p","organization_id":"o","application_name":"w\u001b[2J"})"},
    };
    for (const Case& c : cases) runCase(c);
}

// When organization or project is empty, the message tells the user to run config init and no
// request is sent. A failed check stops the ones after it, and an unreachable server gets the same
// fixed text as a 404.
TEST(ConfigCommand, RefusesWithTheFixedTextsAndWritesNothing) {
    const std::string help = std::string(kConfigHelp) + "\n";
    const Case cases[] = {
        {"nothing configured", {}, Config{}, {}, "No configuration has been found. Try running `tarv config init`\n"},
        {"an organization alone is not enough, even as an option",
         {"-o", "NEW"},
         Config{.OrganizationID = "o"},
         {},
         "No configuration has been found. Try running `tarv config init`\n"},
        {"an empty project option empties it",
         {"-p", "", "-a", "web"},
         kKnown,
         {},
         "No configuration has been found. Try running `tarv config init`\n"},
        {"unknown organization: no further checks",
         {"-a", "api"},
         kKnown,
         {{"GET", kOrgs + "/o", 404, R"({"code":5,"message":"no such organization"})"}},
         "organization ID provided could not be found\n",
         1},
        {"unreachable organization",
         {},
         kKnown,
         {{"GET", kOrgs + "/o", 0}},
         "organization ID provided could not be found\n",
         1},
        {"unknown project",
         {"-p", "p9"},
         kKnown,
         {{"GET", kOrgs + "/o"}, {"GET", kProjects + "/p9", 403, R"({"code":7,"message":"denied"})"}},
         "project ID provided could not be found\n",
         1},
        {"unknown app",
         {"-a", "gone"},
         kKnown,
         {{"GET", kOrgs + "/o"},
          {"GET", kProjects + "/p"},
          {"GET", kApps + "/gone", 404, R"({"code":5,"message":"x"})"}},
         "app name provided could not be found\n",
         1},
        {"an app reply that is no JSON",
         {},
         kKnown,
         {{"GET", kOrgs + "/o"}, {"GET", kProjects + "/p"}, {"GET", kApps + "/web", 200, "<html>"}},
         "app name provided could not be found\n",
         1},
        {"parse error: the parser's text, the help, the text again",
         {"-x"},
         kKnown,
         {},
         help + "flag provided but not defined: -x\n",
         1,
         "(none)",
         "flag provided but not defined: -x\n"},
    };
    for (const Case& c : cases) runCase(c);
}

// The client is made once, for the organization check. Its creation error is printed as it is, not
// replaced by a fixed text.
TEST(ConfigCommand, ReportsAClientThatCannotBeMade) {
    ConfigRig rig;
    rig.config = kKnown;
    rig.factoryFails = true;
    ConfigCommand command(rig.base());
    EXPECT_EQ(command.Run({"-a", "api"}), 1);
    EXPECT_EQ(rig.out.str(), "no client today\n");
    EXPECT_EQ(rig.clientsMade, 1);
    EXPECT_EQ(rig.file(), "(none)");
}

TEST(ConfigCommand, AFileThatCannotBeWrittenStaysAsItWas) {
    ConfigRig rig;
    rig.config = kKnown;
    rig.writeFile(R"({"project_id":"old"})");
    for (const Call& call : kAllFound) rig.fake->expect(call.method, call.target).reply(200, "{}");
    // A directory where the temporary file would have to go.
    test_support::ScopedEnv env("TARV_CONFIG_PATH", rig.dir.file("missing/tarv.json"));
    ConfigCommand command(rig.base());
    EXPECT_EQ(command.Run({"-a", "web"}), 1);
    EXPECT_EQ(rig.out.str(), "failed to write config data to system error: open " + rig.dir.file("missing/tarv.json") +
                                 ": no such file or directory\n\n");
    // The earlier file is left byte for byte as it was after the write fails.
    EXPECT_EQ(rig.file(), R"({"project_id":"old"})");
}

}  // namespace
}  // namespace command
