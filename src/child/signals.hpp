#pragma once

#include <map>
#include <string>
#include <vector>

namespace child {

// The null signal: delivering it checks nothing and does nothing.
inline constexpr int SIGNULL = 0;

// Signal names and the host's numbers for them, built at start-up.
extern const std::map<std::string, int> SignalLookup;
// The names of SignalLookup, sorted ascending.
extern const std::vector<std::string> ValidSignals;
// The signals of SignalLookup, in no fixed order.
extern const std::vector<int> MonitoredSignals;

// True when `sig` names a signal of this host (0, the null signal, included).
bool isSystemSignal(int sig);

// "SIGTERM" for a signal of the table, "signal 40" for any other number.
std::string signalName(int sig);

}  // namespace child
