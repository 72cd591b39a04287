/*
 * Checks the signal table against the host's numbers, then the two lists derived from it, and the
 * range and naming helpers.
 */
#include "child/signals.hpp"

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

namespace child {
namespace {

TEST(SignalTable, NamesTheHostsNumbers) {
    // SIGKILL and SIGTERM are given as 9 and 15, their fixed POSIX numbers, rather than through
    // the macros.
    const std::pair<const char*, int> expected[] = {
        {"SIGNULL", 0},        {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT}, {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP},  {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},   {"SIGKILL", 9},
        {"SIGSEGV", SIGSEGV},  {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM}, {"SIGTERM", 15},
    };
    ASSERT_EQ(SignalLookup.size(), std::size(expected));
    for (const auto& [name, number] : expected) {
        auto it = SignalLookup.find(name);
        ASSERT_NE(it, SignalLookup.end()) << name;
        EXPECT_EQ(it->second, number) << name;
    }
}

TEST(SignalTable, ListsAreTheTablesNamesSortedAndItsSignals) {
    ASSERT_EQ(ValidSignals.size(), SignalLookup.size());
    EXPECT_TRUE(std::is_sorted(ValidSignals.begin(), ValidSignals.end()));
    // Among the fourteen names, SIGABRT sorts first.
    EXPECT_EQ(ValidSignals.front(), "SIGABRT");
    for (const auto& name : ValidSignals) EXPECT_TRUE(SignalLookup.contains(name)) << name;

    // MonitoredSignals has no fixed order, so both lists are sorted before they are compared.
    std::vector<int> monitored = MonitoredSignals;
    std::vector<int> numbers;
    for (const auto& [name, number] : SignalLookup) numbers.push_back(number);
    std::sort(monitored.begin(), monitored.end());
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(monitored, numbers);
}

TEST(SignalTable, SystemSignalsAndTheirNames) {
    EXPECT_TRUE(isSystemSignal(SIGNULL));
    EXPECT_TRUE(isSystemSignal(SIGKILL));
    // Valid numbers run from 0 to NSIG - 1.
    EXPECT_TRUE(isSystemSignal(NSIG - 1));
    EXPECT_FALSE(isSystemSignal(NSIG));
    EXPECT_FALSE(isSystemSignal(-1));
    EXPECT_EQ(signalName(SIGTERM), "SIGTERM");
    EXPECT_EQ(signalName(999), "signal 999");
}

}  // namespace
}  // namespace child
