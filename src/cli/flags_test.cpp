/*
 * Drives FlagSet through one fixed set of declared options and checks three paths: the accepted
 * forms and where option parsing stops, errors written to the error stream followed by a single
 * usage call, and undeclared help. parseWith builds a fresh FlagSet for every call, so no state
 * carries from one case to the next. It captures the error stream in a string and counts usage
 * calls through the usage callback.
 */
#include "cli/flags.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace cli {
namespace {

// Collects everything one parse leaves behind. org and format start as "?", so an expected "-"
// shows that the declared default was stored even when no option named them.
struct Parsed {
    std::string org = "?";
    std::string format = "?";
    bool local = false;
    std::vector<std::string> rest;
    std::string error;   // the returned error's text, "" on success
    std::string stderrText;
    int usageCalls = 0;
};

Parsed parseWith(const std::vector<std::string>& args) {
    Parsed p;
    std::ostringstream err;
    FlagSet flags("apps", err);
    // "organization" and "o" both write into p.org, so the cases can check that the last
    // occurrence wins whichever name it used.
    flags.stringVar(&p.org, "organization", "-");
    flags.stringVar(&p.org, "o", "-");
    flags.stringVar(&p.format, "format", "-");
    flags.boolVar(&p.local, "local", false);
    // Counting calls lets the tests require exactly one usage call on an error or help, and none
    // on success.
    flags.setUsage([&p] { ++p.usageCalls; });
    auto result = flags.parse(args);
    if (!result) p.error = result.error().message();
    // The leftover arguments are copied whether or not parse failed.
    p.rest = flags.args();
    p.stderrText = err.str();
    return p;
}

TEST(FlagSet, AcceptsTheUsualSingleDashForms) {
    struct Case {
        std::vector<std::string> args;
        std::string org;
        bool local;
        std::vector<std::string> rest;
    };
    // An org of "-" means the option was never given; rest is what args() holds once parsing
    // stops.
    const Case cases[] = {
        {{"-o", "acme"}, "acme", false, {}},
        {{"--organization=acme", "name"}, "acme", false, {"name"}},
        {{"-organization", "a", "-o", "b"}, "b", false, {}},  // the last occurrence wins
        {{"-o", "-"}, "-", false, {}},                       // a value is taken whatever it looks like
        {{"-o", "-x", "rest"}, "-x", false, {"rest"}},
        {{"-o="}, "", false, {}},
        {{"-local", "x"}, "-", true, {"x"}},
        {{"--local=false", "x"}, "-", false, {"x"}},
        {{"-local=T"}, "-", true, {}},
        {{"name", "-o", "acme"}, "-", false, {"name", "-o", "acme"}},  // options stop at the first positional
        {{"-", "-o", "acme"}, "-", false, {"-", "-o", "acme"}},
        {{"--", "-o", "acme"}, "-", false, {"-o", "acme"}},
        {{"-o", "a", "--", "--", "b"}, "a", false, {"--", "b"}},
        {{}, "-", false, {}},
    };
    for (const auto& c : cases) {
        const Parsed p = parseWith(c.args);
        // Only the argument count identifies a failing case in the message.
        EXPECT_EQ(p.error, "") << c.args.size();
        EXPECT_EQ(p.org, c.org);
        EXPECT_EQ(p.local, c.local);
        EXPECT_EQ(p.rest, c.rest);
        EXPECT_EQ(p.stderrText, "");
        EXPECT_EQ(p.usageCalls, 0);
    }
}

TEST(FlagSet, ReportsErrorsOnTheErrorStreamThenCallsUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // Names are reported with a single dash even when given with two, "---o" and an empty name are
    // syntax errors, a string option at the end with no value fails, and a bad boolean carries
    // parseBool's own error text.
    const Case cases[] = {
        {{"-x"}, "flag provided but not defined: -x"},
        {{"--nope=1"}, "flag provided but not defined: -nope"},
        {{"---o"}, "bad flag syntax: ---o"},
        {{"-=x"}, "bad flag syntax: -=x"},
        {{"-o"}, "flag needs an argument: -o"},
        {{"-format"}, "flag needs an argument: -format"},
        {{"-local=maybe"}, "invalid boolean value \"maybe\" for -local: parsing \"maybe\": invalid syntax"},
    };
    for (const auto& c : cases) {
        const Parsed p = parseWith(c.args);
        EXPECT_EQ(p.error, c.error);
        // The stream holds the same text as the returned error plus one newline; the usage
        // callback here only counts and writes nothing.
        EXPECT_EQ(p.stderrText, c.error + "\n");
        EXPECT_EQ(p.usageCalls, 1) << c.error;
    }
}

TEST(FlagSet, UndeclaredHelpCallsUsageSilentlyAndReturnsErrHelp) {
    // Help is not declared here, so every spelling, even one with a value, returns ErrHelp. The
    // error stream stays empty, but usage still runs once.
    for (const std::string arg : {"-h", "-help", "--help=1", "-h=x"}) {
        const Parsed p = parseWith({arg});
        EXPECT_EQ(p.error, "flag: help requested") << arg;
        EXPECT_EQ(p.stderrText, "");
        EXPECT_EQ(p.usageCalls, 1);
    }
}

}  // namespace
}  // namespace cli
