/*
 * Stamps each line with the local time and writes it to standard error under a mutex, so lines
 * from different threads do not interleave; an atomic flag turns all output off.
 */
#include "base/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace base {
namespace {
std::atomic<bool> discarded{false};
std::mutex writeMu;
}  // namespace

void logLine(std::string_view line) {
    if (discarded.load()) return;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
    std::string out = stamp;
    out += line;
    // The stamp makes out non-empty, so back() is always valid here.
    if (out.back() != '\n') out.push_back('\n');
    std::lock_guard lock(writeMu);
    std::fwrite(out.data(), 1, out.size(), stderr);
}

void discardLogs() { discarded.store(true); }
bool logsDiscarded() { return discarded.load(); }

}  // namespace base
