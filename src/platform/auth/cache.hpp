#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "base/error.hpp"

namespace auth {

using Time = std::chrono::system_clock::time_point;
// The zero date-time (0001-01-01T00:00:00Z); any earlier instant reads as it.
inline constexpr Time kZeroTime = Time::min();
// The wall clock, handed down from the program's entry point so that tests
// decide what "now" is; nothing below it reads the system clock itself.
using Clock = std::function<Time()>;

// The tokens of the last browser login, as kept in the credential file.
struct Cache {
    std::string AccessToken;
    std::string RefreshToken;
    Time AccessTokenExpiry = kZeroTime;
    Time SessionExpiry = kZeroTime;
};

// Carried by the errors of Read and Write that refuse a credential file or
// directory others could write to: such a cache is never used, and never
// taken for a missing one either (which would start a new login).
struct UnsafeCache {};

// Stores the record in the credential file (atomically, mode 0600, replacing
// a symbolic link at its path). Refuses a session that ends more than 24
// hours after `now`, and a directory writable by group or others.
base::Result<void> Write(const Cache& cache, Time now);
// The stored record, checked for tokens of the expected shape; expiry times
// are not judged here. A directory or file writable by group or others, or
// owned by another user, is refused (UnsafeCache).
base::Result<Cache> Read();

// The credential file's path and its directory.
base::Result<std::pair<std::string, std::string>> getCredentialPaths();
// Decodes and checks a credential file's contents.
base::Result<Cache> jsonToCache(std::string_view raw);
// The file's exact bytes for a record; fails for years outside 0..9999.
base::Result<std::string> cacheToJson(const Cache& cache);

// RFC 3339 with the fraction digits needed, in the machine's zone.
base::Result<std::string> formatTime(Time t);
base::Result<Time> parseTime(std::string_view text);

}  // namespace auth
