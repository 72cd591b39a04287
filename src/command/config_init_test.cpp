/*
 * Tests config init through InitRun. InitRun builds the command on ConfigRig's fake transport and
 * temporary config file, and replaces selectItem with scripted answers. It also records every
 * Select the command opens, drawn as plain text through that Select's templates. The JSON helpers
 * build the organization, project and app list replies, and projectsOf gives the exact
 * project-list target the command requests. The cases cover: single organizations and projects
 * taken without a prompt, the detail blocks, project lists of several sizes, an empty app list,
 * failures that leave an existing file alone, non-interactive verification, and parse errors.
 */
#include "command/config_init.hpp"

#include <gtest/gtest.h>

#include "command/config_rig_test.hpp"
#include "command/help_texts.hpp"

namespace command {
namespace {

using testing::ConfigRig;
using testing::kOrgs;
using testing::kProjects;

std::string orgJson(const std::string& id, const std::string& name, const std::string& state = "ACTIVE") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","state":")" + state + R"("})";
}
std::string projectJson(const std::string& id, const std::string& name, const std::string& description = "") {
    return R"({"id":")" + id + R"(","name":")" + name + R"(","description":")" + description + R"(","state":"ACTIVE"})";
}
// A comma goes before every entry except the first. Entries are raw JSON, so "null" can be passed
// as an entry.
std::string orgList(const std::vector<std::string>& orgs) {
    std::string s = R"({"organizations":[)";
    for (std::size_t i = 0; i < orgs.size(); ++i) s += (i ? "," : "") + orgs[i];
    return s + "]}";
}
std::string projectList(const std::vector<std::string>& projects) {
    std::string s = R"({"projects":[)";
    for (std::size_t i = 0; i < projects.size(); ++i) s += (i ? "," : "") + projects[i];
    return s + "]}";
}
std::string appList(const std::vector<std::string>& names) {
    std::string s = R"({"apps":[)";
    // The std::string wrapper is needed because the ternary yields a const char*, and adding two
    // string literals does not compile.
    for (std::size_t i = 0; i < names.size(); ++i) s += std::string(i ? "," : "") + R"({"name":")" + names[i] + "\"}";
    return s + "]}";
}
std::string projectsOf(const std::string& org) {
    // The query keys appear in the order scope.id, scope.type, and the fake expects exactly this
    // target.
    return kProjects + "?scope.id=" + org + "&scope.type=ORGANIZATION";
}

// What a selector was shown, drawn as plain text through its templates.
struct Shown {
    std::string label;
    std::vector<std::string> items;
    std::vector<std::string> active, inactive, details, selected;
};

// Faint spans are wrapped in angle brackets so the tests can tell label from value, e.g. "<Name:>
// acme".
std::string plain(const cli::Line& line) {
    std::string s;
    for (const auto& span : line) s += span.style == cli::kFaint ? "<" + span.text + ">" : span.text;
    return s;
}

// Only the templates the Select sets are called. An empty vector therefore means that template was
// absent, which the app-selector test relies on.
Shown show(const cli::Select& s) {
    Shown shown{s.label, s.items, {}, {}, {}, {}};
    for (std::size_t i = 0; i < s.items.size(); ++i) {
        if (s.templates.active) shown.active.push_back(plain(s.templates.active(i)));
        if (s.templates.inactive) shown.inactive.push_back(plain(s.templates.inactive(i)));
        if (s.templates.selected) shown.selected.push_back(s.templates.selected(i));
        if (s.templates.details) {
            std::string block;
            for (const auto& line : s.templates.details(i)) block += plain(line) + "\n";
            shown.details.push_back(block);
        }
    }
    return shown;
}

// Runs config init with scripted answers for the selectors it opens.
struct InitRun {
    ConfigRig rig;
    std::vector<base::Result<std::size_t>> answers;
    std::vector<Shown> shown;

    // Each call builds a fresh command and uses the answers in order. If more selectors open than
    // there are answers, the test records a failure and returns ErrEOF, so the run ends instead of
    // reading past the vector.
    int run(const std::vector<std::string>& args) {
        ConfigInitCommand command(rig.base());
        command.selectItem = [this](const cli::Select& s) -> base::Result<std::size_t> {
            shown.push_back(show(s));
            if (shown.size() > answers.size()) {
                ADD_FAILURE() << "unexpected selector: " << s.label;
                return base::fail(cli::ErrEOF());
            }
            // shown was just appended to, so shown.size() - 1 is the index of this selector and of
            // its answer.
            return answers[shown.size() - 1];
        };
        return command.Run(args);
    }
};

const std::string kOk = "Successfully wrote configuration to system\n";

// The loop runs once with two apps and once with one. The answer apps.size() - 1 picks "web" both
// times (index 1, then index 0). This shows that even a single app is offered.
TEST(ConfigInitCommand, OneOrganizationAndProjectAreTakenWithoutAskingButAnAppIsAlwaysOffered) {
    for (const std::vector<std::string>& apps : {std::vector<std::string>{"api", "web"}, {"web"}}) {
        InitRun r;
        r.rig.config = Config{.ProjectID = "X", .OrganizationID = "Y", .ApplicationName = "Z"};
        // noHeader checks that the command's own runtime sends no requester header; only the
        // shared secrets client adds one.
        r.rig.fake->expect("GET", kOrgs).noHeader("x-kts-requester").reply(200, orgList({orgJson("o1", "acme")}));
        r.rig.fake->expect("GET", projectsOf("o1")).reply(200, projectList({projectJson("p1", "web")}));
        r.rig.fake->expect("GET", testing::appsOf("o1", "p1")).noHeader("x-kts-requester").reply(200, appList(apps));
        r.answers = {apps.size() - 1};
        // The options given are replaced by the choices.
        EXPECT_EQ(r.run({"-o", "X", "-p", "Y", "-a", "Z"}), 0);
        EXPECT_EQ(r.rig.out.str(), "Organization with ID o1 selected\nProject with ID p1 selected\n" + kOk);
        ASSERT_EQ(r.shown.size(), 1u);
        EXPECT_EQ(r.shown[0].label, "Select an application name");
        EXPECT_EQ(r.shown[0].items, apps);
        // The selector's default look: no templates of its own.
        EXPECT_TRUE(r.shown[0].active.empty() && r.shown[0].details.empty() && r.shown[0].selected.empty());
        EXPECT_EQ(r.rig.file(), R"({"project_id":"p1","organization_id":"o1","application_name":"web"})");
    }
}

// The organization reply has three entries, the middle one null. Answer 1 must land on o2, which
// proves the index counts only the entries offered. The answers {1, 1, 0} choose o2, p2 and svc.
TEST(ConfigInitCommand, OffersOrganizationsAndProjectsWithTheirDetails) {
    InitRun r;
    r.rig.fake->expect("GET", kOrgs)
        .reply(200, orgList({orgJson("o1", "acme"), "null", orgJson("o2", "b\\u001b[2Jeta", "PENDING_DELETE")}));
    r.rig.fake->expect("GET", projectsOf("o2"))
        .reply(200, projectList({projectJson("p1", "web", "front"), projectJson("p2", "api", "back")}));
    r.rig.fake->expect("GET", testing::appsOf("o2", "p2")).reply(200, appList({"svc"}));
    r.answers = {1, 1, 0};
    EXPECT_EQ(r.run({}), 0);
    ASSERT_EQ(r.shown.size(), 3u);

    const Shown& orgs = r.shown[0];
    EXPECT_EQ(orgs.label, "Multiple organizations found. Please select the one you would like to configure.");
    // The null entry is not offered.
    EXPECT_EQ(orgs.items, (std::vector<std::string>{"acme", "b\x1b[2Jeta"}));
    EXPECT_EQ(orgs.active, (std::vector<std::string>{"> acme", "> b\x1b[2Jeta"}));
    EXPECT_EQ(orgs.inactive, (std::vector<std::string>{"acme", "b\x1b[2Jeta"}));
    // Index 1 is o2, the second entry offered. Its details show the name exactly as it arrived,
    // faint labels marked by angle brackets.
    EXPECT_EQ(orgs.details[1],
              "\n----- Organization -----\n<Name:>   b\x1b[2Jeta\n<ID:>     o2\n<State:>  PENDING_DELETE\n");
    EXPECT_EQ(orgs.selected[0], "acme (o1)");

    const Shown& projects = r.shown[1];
    EXPECT_EQ(projects.label, "Multiple projects found. Please select the one you would like to configure.");
    EXPECT_EQ(projects.items, (std::vector<std::string>{"web", "api"}));
    EXPECT_EQ(projects.active[0], "> web");
    EXPECT_EQ(
        projects.details[0],
        "\n----- Project -----\n<Name:>        web\n<ID:>          p1\n<Description:> front\n<State:>       ACTIVE\n");

    EXPECT_EQ(r.rig.out.str(), "Organization with ID o2 selected\nProject with ID p2 selected\n" + kOk);
    EXPECT_EQ(r.rig.file(), R"({"project_id":"p2","organization_id":"o2","application_name":"svc"})");
}

TEST(ConfigInitCommand, OffersEveryProjectOfAnyCountAndTakesTheChosenOne) {
    // With a count of 1 no project selector opens, so only the app answer is scripted. Otherwise
    // the answer is count - 1; for 5 that is index 4, and the project written is "p4".
    for (std::size_t count : {1u, 5u, 6u, 100u}) {
        SCOPED_TRACE(count);
        std::vector<std::string> projects;
        for (std::size_t i = 0; i < count; ++i) {
            projects.push_back(projectJson("p" + std::to_string(i), "name-" + std::to_string(i)));
        }
        // The app list is requested under the chosen project, so the expected target uses this
        // same last ID.
        const std::string last = "p" + std::to_string(count - 1);
        InitRun r;
        r.rig.fake->expect("GET", kOrgs).reply(200, orgList({orgJson("o1", "acme")}));
        r.rig.fake->expect("GET", projectsOf("o1")).reply(200, projectList(projects));
        r.rig.fake->expect("GET", testing::appsOf("o1", last)).reply(200, appList({"web"}));
        if (count > 1) r.answers.push_back(count - 1);
        r.answers.push_back(0);
        EXPECT_EQ(r.run({}), 0);
        ASSERT_EQ(r.shown.size(), count > 1 ? 2u : 1u);
        if (count > 1) {
            EXPECT_EQ(r.shown[0].items.size(), count);
            EXPECT_EQ(r.shown[0].items.back(), "name-" + std::to_string(count - 1));
        }
        EXPECT_EQ(r.rig.file(), R"({"project_id":")" + last + R"(","organization_id":"o1","application_name":"web"})");
    }
}

// An app name left in the config is cleared by the empty app list, so the file has no
// application_name key at all.
TEST(ConfigInitCommand, NoAppsStillWritesOrganizationAndProject) {
    InitRun r;
    r.rig.fake->expect("GET", kOrgs).reply(200, orgList({orgJson("o1", "acme")}));
    r.rig.fake->expect("GET", projectsOf("o1")).reply(200, projectList({projectJson("p1", "web")}));
    r.rig.fake->expect("GET", testing::appsOf("o1", "p1")).reply(200, R"({"apps":[]})");
    r.rig.config.ApplicationName = "stale";
    EXPECT_EQ(r.run({}), 0);
    EXPECT_EQ(r.rig.out.str(),
              "Organization with ID o1 selected\nProject with ID p1 selected\n"
              "You have no applications to configure. Try running `tarv apps create` to create a new application\n" +
                  kOk);
    EXPECT_EQ(r.rig.file(), R"({"project_id":"p1","organization_id":"o1"})");
}

// Each case starts from an existing file and must end with exit 1 and that file unchanged. The
// expected output shows the error text, which for interrupt and end of input is ^C and ^D, ending
// in two newlines.
TEST(ConfigInitCommand, FailuresOnTheWayLeaveTheFileAlone) {
    struct Case {
        const char* name;
        std::function<void(InitRun&)> script;
        std::string out;
    };
    const std::string unable = "unable to get necessary config information error: ";
    const auto twoOrgs = orgList({orgJson("o1", "a"), orgJson("o2", "b")});
    const Case cases[] = {
        {"Ctrl-C in the organization selector",
         [&](InitRun& r) {
             r.rig.fake->expect("GET", kOrgs).reply(200, twoOrgs);
             // The interrupt comes from the first selector, so nothing is printed before the
             // error.
             r.answers = {base::fail(cli::ErrInterrupt())};
         },
         unable + "^C\n\n"},
        {"end of input in the project selector",
         [&](InitRun& r) {
             r.rig.fake->expect("GET", kOrgs).reply(200, twoOrgs);
             r.rig.fake->expect("GET", projectsOf("o1"))
                 .reply(200, projectList({projectJson("p1", "a"), projectJson("p2", "b")}));
             r.answers = {0, base::fail(cli::ErrEOF())};
         },
         "Organization with ID o1 selected\n" + unable + "^D\n\n"},
        {"Ctrl-C in the app selector",
         [&](InitRun& r) {
             r.rig.fake->expect("GET", kOrgs).reply(200, orgList({orgJson("o1", "a")}));
             r.rig.fake->expect("GET", projectsOf("o1")).reply(200, projectList({projectJson("p1", "a")}));
             r.rig.fake->expect("GET", testing::appsOf("o1", "p1")).reply(200, appList({"web"}));
             r.answers = {base::fail(cli::ErrInterrupt())};
         },
         "Organization with ID o1 selected\nProject with ID p1 selected\n" + unable + "^C\n\n"},
        {"no organizations (null entries do not count)",
         [&](InitRun& r) { r.rig.fake->expect("GET", kOrgs).reply(200, R"({"organizations":[null]})"); },
         unable + "there are no valid organizations for your account\n\n"},
        {"no projects",
         [&](InitRun& r) {
             r.rig.fake->expect("GET", kOrgs).reply(200, orgList({orgJson("o1", "a")}));
             r.rig.fake->expect("GET", projectsOf("o1")).reply(200, "{}");
         },
         "Organization with ID o1 selected\n" + unable + "there are no valid projects for your account\n\n"},
        {"the organization list refused",
         [&](InitRun& r) { r.rig.fake->expect("GET", kOrgs).reply(403, R"({"code":7,"message":"denied"})"); },
         unable + "[GET /resource-manager/2019-12-10/organizations][403] OrganizationService_List default  "
                  "&{Code:7 Details:[] Message:denied}\n\n"},
        {"the app list unreachable",
         [&](InitRun& r) {
             r.rig.fake->expect("GET", kOrgs).reply(200, orgList({orgJson("o1", "a")}));
             r.rig.fake->expect("GET", projectsOf("o1")).reply(200, projectList({projectJson("p1", "a")}));
             r.rig.fake->expect("GET", testing::appsOf("o1", "p1")).fail("connection refused");
         },
         "Organization with ID o1 selected\nProject with ID p1 selected\n" + unable + "connection refused\n\n"},
        {"an HTTP client that cannot be made", [&](InitRun& r) { r.rig.factoryFails = true; },
         "unable to create kor client error: no client today\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitRun r;
        r.rig.writeFile(R"({"project_id":"old"})");
        c.script(r);
        EXPECT_EQ(r.run({}), 1);
        EXPECT_EQ(r.rig.out.str(), c.out);
        EXPECT_EQ(r.rig.file(), R"({"project_id":"old"})");
        // verify lets the fake compare the requests that were actually sent against its script.
        r.rig.fake->verify();
    }
}

// Every reply body is "{}", so only the status decides a check. Each case also asserts that no
// selector opened and compares the file, "(none)" when nothing was written.
TEST(ConfigInitCommand, NonInteractiveVerifiesEachConfiguredValueOnItsOwn) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Config config;
        std::vector<std::pair<std::string, int>> calls;  // target, status
        std::string out;
        int status;
        std::string file;
    };
    const std::string apps = testing::appsOf("o", "p");
    const Case cases[] = {
        {"nothing configured: no call, {} written", {"--non-interactive"}, Config{}, {}, kOk, 0, "{}"},
        {"a project alone is checked alone",
         {"-non-interactive", "-p", "p"},
         Config{},
         {{kProjects + "/p", 200}},
         kOk,
         0,
         R"({"project_id":"p"})"},
        {"all three",
         {"--non-interactive", "-a", "web"},
         Config{.ProjectID = "p", .OrganizationID = "o"},
         {{kOrgs + "/o", 200}, {kProjects + "/p", 200}, {apps + "/web", 200}},
         kOk,
         0,
         R"({"project_id":"p","organization_id":"o","application_name":"web"})"},
        {"unknown organization",
         {"--non-interactive"},
         Config{.ProjectID = "p", .OrganizationID = "o"},
         {{kOrgs + "/o", 404}},
         "organization ID provided could not be found\n",
         1,
         "(none)"},
        {"unknown project",
         {"--non-interactive"},
         Config{.ProjectID = "p", .OrganizationID = "o"},
         {{kOrgs + "/o", 200}, {kProjects + "/p", 404}},
         "project ID provided could not be found\n",
         1,
         "(none)"},
        {"unknown app",
         {"--non-interactive", "-a", "nope"},
         Config{.ProjectID = "p", .OrganizationID = "o"},
         {{kOrgs + "/o", 200}, {kProjects + "/p", 200}, {apps + "/nope", 404}},
         "app name provided could not be found\n",
         1,
         "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitRun r;
        r.rig.config = c.config;
        // Structured bindings unpack each (target, status) pair into an expectation that replies
        // with an empty body.
        for (const auto& [target, status] : c.calls) r.rig.fake->expect("GET", target).reply(status, "{}");
        EXPECT_EQ(r.run(c.args), c.status);
        EXPECT_EQ(r.rig.out.str(), c.out);
        EXPECT_EQ(r.rig.file(), c.file);
        EXPECT_TRUE(r.shown.empty());
        r.rig.fake->verify();
    }
}

// A parse error prints the parser's text to err and the help to out. It makes no client and
// creates no file.
TEST(ConfigInitCommand, ParseErrorsAreNotRepeated) {
    InitRun r;
    EXPECT_EQ(r.run({"--bogus"}), 1);
    EXPECT_EQ(r.rig.err.str(), "flag provided but not defined: -bogus\n");
    EXPECT_EQ(r.rig.out.str(), std::string(kConfigInitHelp) + "\n");
    EXPECT_EQ(r.rig.clientsMade, 0);
    EXPECT_EQ(r.rig.file(), "(none)");
}

}  // namespace
}  // namespace command
