/*
 * Tests the value overlay helpers, the order and identity of the validation errors, and a full
 * parse and settle round trip through Frame using long and short aliases together.
 */
#include "command/frame.hpp"

#include <gtest/gtest.h>

namespace command {
namespace {

TEST(Frame, UpdateTakesEveryValueButTheNotGivenMarker) {
    struct Case {
        std::string project, organization, app;
        bool taken;
        Config want;
    };
    const Config start{.ProjectID = "p0", .OrganizationID = "o0", .ApplicationName = "a0"};
    // All "-" leaves the start Config and reports false; an empty project clears only ProjectID;
    // "o1" with an empty app replaces both and keeps the project.
    const Case cases[] = {
        {"-", "-", "-", false, start},
        {"", "-", "-", true, {.ProjectID = "", .OrganizationID = "o0", .ApplicationName = "a0"}},
        {"-", "o1", "", true, {.ProjectID = "p0", .OrganizationID = "o1", .ApplicationName = ""}},
    };
    for (const auto& c : cases) {
        Config config = start;
        EXPECT_EQ(update(config, c.project, c.organization, c.app), c.taken);
        EXPECT_EQ(config.ProjectID, c.want.ProjectID);
        EXPECT_EQ(config.OrganizationID, c.want.OrganizationID);
        EXPECT_EQ(config.ApplicationName, c.want.ApplicationName);
    }
}

TEST(Frame, UpdateFormatIgnoresNotGivenAndEmpty) {
    Config config{.OutputFormat = "json"};
    updateFormat(config, "-");
    updateFormat(config, "");
    EXPECT_EQ(config.OutputFormat, "json");
    updateFormat(config, "table");
    EXPECT_EQ(config.OutputFormat, "table");
}

TEST(Frame, ValidationChecksOrganizationThenProject) {
    // With both empty, the organization error wins because it is checked first.
    EXPECT_TRUE(validateConfiguration({.ProjectID = "", .OrganizationID = ""})->is(ErrorNoOrganizationID()));
    EXPECT_TRUE(validateConfiguration({.ProjectID = "", .OrganizationID = "o"})->is(ErrorNoProjectId()));
    EXPECT_FALSE(validateConfiguration({.ProjectID = "p", .OrganizationID = "o"}).has_value());
    // One identity per shared error, whoever asks.
    EXPECT_TRUE(ErrorNoProjectId().sameIdentity(ErrorNoProjectId()));
    EXPECT_FALSE(ErrorNoProjectId().is(ErrorNoOrganizationID()));
}

TEST(Frame, ShortAndLongNamesShareOneValueLastWins) {
    std::ostringstream out, err;
    std::istringstream in;
    cli::Ui ui(out, in, err, false);
    Frame frame(ui, "apps", "help");
    frame.organization().project().appName().format();
    // "-o a" is overridden by the later "--organization=b", "-p ''" clears the project, -a is
    // absent, and "name" is the one positional argument exactly(1) requires; a nullopt result
    // means the command may go on.
    ASSERT_FALSE(frame.parse({"-o", "a", "--organization=b", "-f", "json", "-p", "", "name"}, ArgRule::exactly(1)));
    Config config{.ProjectID = "p", .OrganizationID = "o", .ApplicationName = "app"};
    EXPECT_TRUE(frame.settle(config));
    EXPECT_EQ(config.OrganizationID, "b");
    EXPECT_EQ(config.ProjectID, "");
    EXPECT_EQ(config.ApplicationName, "app");
    EXPECT_EQ(config.OutputFormat, "json");
    EXPECT_EQ(frame.args(), std::vector<std::string>{"name"});
    // A successful parse and settle print nothing on either stream.
    EXPECT_EQ(out.str() + err.str(), "");
}

}  // namespace
}  // namespace command
