#include "child/signals.hpp"

#include <csignal>

#include <fmt/format.h>

namespace child {
namespace {

std::map<std::string, int> makeLookup() {
    return {
        {"SIGNULL", SIGNULL}, {"SIGHUP", SIGHUP},   {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT}, {"SIGILL", SIGILL},
        {"SIGTRAP", SIGTRAP}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},   {"SIGKILL", SIGKILL},
        {"SIGSEGV", SIGSEGV}, {"SIGPIPE", SIGPIPE}, {"SIGALRM", SIGALRM}, {"SIGTERM", SIGTERM},
    };
}

// Both lists are derived from the table defined above them in this file, so
// their initialisation order is fixed.
std::vector<std::string> makeNames() {
    std::vector<std::string> names;
    for (const auto& [name, number] : SignalLookup) names.push_back(name);  // a std::map iterates sorted
    return names;
}

std::vector<int> makeNumbers() {
    std::vector<int> numbers;
    for (const auto& [name, number] : SignalLookup) numbers.push_back(number);
    return numbers;
}

}  // namespace

const std::map<std::string, int> SignalLookup = makeLookup();
const std::vector<std::string> ValidSignals = makeNames();
const std::vector<int> MonitoredSignals = makeNumbers();

bool isSystemSignal(int sig) { return sig >= 0 && sig < NSIG; }

std::string signalName(int sig) {
    for (const auto& [name, number] : SignalLookup) {
        if (number == sig) return name;
    }
    return fmt::format("signal {}", sig);
}

}  // namespace child
