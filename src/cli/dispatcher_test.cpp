/*
 * Checks scanArgs and dispatch against a fixed table of one- and two-word fake commands. The fake
 * command records its arguments into the fixture, so a case can tell whether Run happened and with
 * what, and the table's factories all point at that record. Cases cover name splitting, misplaced
 * options, help and listing output, statuses, and a factory failure.
 */
#include "cli/dispatcher.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace cli {
namespace {

class FakeCommand : public Command {
public:
    FakeCommand(std::string help, std::string synopsis, std::vector<std::string>* ran)
        : help_(std::move(help)), synopsis_(std::move(synopsis)), ran_(ran) {}
    std::string Help() override { return help_; }
    std::string Synopsis() override { return synopsis_; }
    int Run(const std::vector<std::string>& args) override {
        *ran_ = args;
        // The "ran" marker keeps the record non-empty even for a run with no arguments, which is
        // how the dispatch cases detect a run.
        ran_->insert(ran_->begin(), "ran");
        return 42;
    }

private:
    std::string help_, synopsis_;
    std::vector<std::string>* ran_;
};

struct Fixture {
    std::vector<std::string> ran;
    CommandTable table;
    Fixture() {
        for (const auto& [name, syn] : std::vector<std::pair<std::string, std::string>>{
                 {"apps", "Lists the apps"},
                 {"apps get", "Returns an app"},
                 {"apps create", "Creates an app"},
                 {"config", "Config"},
                 {"config init", "Init"},
                 {"version", "Version"}}) {
            // The factory captures this, so a Fixture must stay where it was built; a copy's table
            // would still record into the original's vector.
            table[name] = [this, name, syn]() -> base::Result<std::unique_ptr<Command>> {
                return std::make_unique<FakeCommand>("Usage: tarv " + name, syn, &ran);
            };
        }
    }
};

TEST(ScanArgs, FindsTheCommandItsArgumentsAndRequests) {
    Fixture f;
    struct Case {
        std::vector<std::string> args;
        std::string command;
        std::vector<std::string> commandArgs;
        bool help;
        std::size_t topFlags;
    };
    // {"-o","x","apps"} shows that an option's value is not recognised: "x" becomes the command
    // and "apps" its argument. {"apps","getx"} falls back to "apps" because the longest match ends
    // mid-word.
    const Case cases[] = {
        {{"apps", "get", "web"}, "apps get", {"web"}, false, 0},
        {{"apps", "getx"}, "apps", {"getx"}, false, 0},
        {{"apps", "get", "-h"}, "apps get", {"-h"}, true, 0},
        {{"apps", "get", "--", "-h"}, "apps get", {"--", "-h"}, false, 0},
        {{"-o", "x", "apps"}, "x", {"apps"}, false, 1},
        {{"--foo", "apps"}, "apps", {}, false, 1},
        {{"-v", "apps"}, "apps", {}, false, 0},
        {{"apps", "-v"}, "apps", {"-v"}, false, 0},
        {{"", "apps"}, "apps", {}, false, 0},
        {{"apps", "", "get"}, "apps", {"", "get"}, false, 0},
        {{"apps get"}, "", {}, false, 0},        // a word with a space names no command
        {{"-x", "apps get"}, "", {}, false, 1},  // not even after an option
        {{"apps", "get web"}, "apps", {"get web"}, false, 0},
        {{"-help"}, "", {}, true, 0},
        {{"config", "init", "--local"}, "config init", {"--local"}, false, 0},
    };
    for (const auto& c : cases) {
        const ScannedArgs s = scanArgs(c.args, f.table);
        EXPECT_EQ(s.subcommand, c.command) << testing::PrintToString(c.args);
        EXPECT_EQ(s.subcommandArgs, c.commandArgs) << testing::PrintToString(c.args);
        EXPECT_EQ(s.isHelp, c.help) << testing::PrintToString(c.args);
        EXPECT_EQ(s.topFlags.size(), c.topFlags) << testing::PrintToString(c.args);
    }
}

TEST(Dispatch, ListingHelpAndStatuses) {
    Fixture f;
    // Every one-word name is padded to the width of "version", seven characters, plus four spaces;
    // the listing ends in a blank line because dispatch adds a newline after it.
    const std::string listing =
        "Usage: tarv [--version] [--help] <command> [<args>]\n\n"
        "Available commands are:\n"
        "    apps       Lists the apps\n"
        "    config     Config\n"
        "    version    Version\n\n";
    const std::string appsHelp =
        "Usage: tarv apps\n\nSubcommands:\n"
        "    create    Creates an app\n"
        "    get       Returns an app\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string help;
        bool ran;
    };
    // "-v" gives the listing with 127 because dispatch ignores isVersion; {"apps","nope"} runs
    // apps with "nope" as its argument, since an unknown second word is no name.
    const Case cases[] = {
        {{}, 127, listing, false},
        {{"--help"}, 0, listing, false},
        {{"-v"}, 127, listing, false},
        {{"nope"}, 127, listing, false},
        {{"-o", "x", "apps"}, 127, listing, false},
        {{"apps", "-h"}, 0, appsHelp, false},
        {{"apps", "get", "--help"}, 0, "Usage: tarv apps get\n", false},
        {{"--foo", "apps"}, 1,
         "Invalid flags before the subcommand. If these flags are for\nthe subcommand, please put them after the "
         "subcommand.\n\n" + appsHelp,
         false},
        {{"apps", "nope"}, 42, "", true},
        {{"version", "extra", "words"}, 42, "", true},
    };
    for (const auto& c : cases) {
        std::ostringstream help;
        f.ran.clear();
        const DispatchResult r = dispatch("tarv", c.args, f.table, help);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(help.str(), c.help) << testing::PrintToString(c.args);
        EXPECT_EQ(!f.ran.empty(), c.ran) << testing::PrintToString(c.args);
        // No factory in this table fails, so no case returns an error.
        EXPECT_FALSE(r.error.has_value());
    }
}

TEST(Dispatch, AFactoryErrorIsReturnedWithStatusOne) {
    CommandTable table;
    // A failing factory gives status 1 and the factory's own error, which dispatch passes back for
    // the caller to report.
    table["broken"] = []() -> base::Result<std::unique_ptr<Command>> { return base::fail("cannot build"); };
    std::ostringstream help;
    const DispatchResult r = dispatch("tarv", {"broken"}, table, help);
    EXPECT_EQ(r.status, 1);
    ASSERT_TRUE(r.error.has_value());
    EXPECT_EQ(r.error->message(), "cannot build");
}

}  // namespace
}  // namespace cli
