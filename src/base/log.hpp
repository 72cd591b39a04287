#pragma once

#include <string_view>

namespace base {

// The process-wide diagnostic logger: lines go to standard error until
// discardLogs() is called, after which every line from anywhere is dropped.
void logLine(std::string_view line);
void discardLogs();
bool logsDiscarded();

}  // namespace base
