#include "platform/auth/cache.hpp"

#include <cerrno>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/datetime.hpp"
#include "base/files.hpp"
#include "base/record.hpp"
#include "base/text.hpp"

namespace auth {
namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Three groups of base64url characters separated by two dots, nothing else.
bool looksLikeJwt(std::string_view token) {
    int dots = 0;
    for (const char c : token) {
        if (c == '.') {
            if (++dots > 2) return false;
        } else if (!isTokenChar(c)) {
            return false;
        }
    }
    return dots == 2;
}

// Refuses a credential directory or file that someone else could have
// written: their tokens would log us in as them, or a link of theirs take our
// tokens elsewhere. Root's and our own are fine, as long as only the owner
// may write.
std::optional<base::Error> unsafe(const std::string& path) {
    struct stat st {};
    // Missing, or of the wrong kind: the read or write says so.
    if (::stat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
    std::string why;
    if (st.st_uid != ::geteuid() && st.st_uid != 0) {
        why = fmt::format("{} is owned by another user (uid {}); remove it or take it over", path, st.st_uid);
    } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        why = fmt::format("{} is writable by group or others; run chmod go-w {}", path, path);
    } else {
        return std::nullopt;
    }
    return base::Error::withPayload(std::move(why), UnsafeCache{});
}

// The error of Read or Write: `prefix` and the reason, keeping the payload.
base::Error unsafeError(std::string_view prefix, const base::Error& why) {
    return base::Error::wrap(std::string(prefix) + why.message(), why);
}

}  // namespace

base::Result<std::string> formatTime(Time t) {
    if (t == kZeroTime) return base::DateTime().rfc3339Nano();
    const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns / kNanosPerSecond;
    std::int64_t frac = ns % kNanosPerSecond;
    if (frac < 0) {
        frac += kNanosPerSecond;
        secs -= 1;
    }
    const auto offset = base::localOffset(secs);
    if (!offset) return base::fail("time outside the representable range");
    return base::DateTime::fromUnix(secs, static_cast<std::int32_t>(frac), *offset).rfc3339Nano();
}

base::Result<Time> parseTime(std::string_view s) {
    auto t = base::DateTime::parseRfc3339(s);
    if (!t) return base::fail(t.error());
    // Instants the clock cannot hold clamp to its ends; the zero date-time and
    // anything before it read as kZeroTime.
    constexpr std::int64_t kMinSecs = std::numeric_limits<std::int64_t>::min() / kNanosPerSecond + 1;
    constexpr std::int64_t kMaxSecs = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
    const std::int64_t secs = t->unixSeconds();
    if (secs < kMinSecs) return kZeroTime;
    if (secs > kMaxSecs) return Time::max();
    return Time(duration_cast<Time::duration>(nanoseconds(secs * kNanosPerSecond + t->nanosecond())));
}

base::Result<std::pair<std::string, std::string>> getCredentialPaths() {
    // Looked up anew on every call: tests and `HOME=... tarv` change it.
    const std::string home = base::getEnv("HOME");
    if (home.empty()) {
        return base::fail("failed to retrieve user's home directory path: $HOME is not defined");
    }
    const bool testMode = base::lookupEnv("KOR_CACHE_TEST_MODE") == std::optional<std::string>("true");
    const std::string dir = base::joinPath(home, testMode ? "kortest" : ".config/kor");
    return std::pair{base::joinPath(dir, "credentials.json"), dir};
}

namespace {

// A date-time of the credential file: RFC 3339 in the machine's zone with the
// fraction digits needed; kZeroTime is the zero date-time.
struct FileTime {
    Time value = kZeroTime;

    static constexpr std::string_view textKind = "date-time";
    static base::Result<FileTime> parse(std::string_view text) {
        auto t = parseTime(text);
        if (!t) return base::fail(t.error());
        return FileTime{*t};
    }
    // Only written once formatTime has accepted the value.
    std::string String() const { return formatTime(value).value_or(""); }
};

// The file's record: the tokens are left out when empty, the times always written.
struct CacheFile : base::Record<CacheFile> {
    std::string AccessToken;
    std::string RefreshToken;
    FileTime AccessTokenExpiry;
    FileTime SessionExpiry;

    static constexpr std::string_view recordName = "Cache";
    static constexpr auto fields() {
        return std::tuple{base::field("AccessToken", "access_token", &CacheFile::AccessToken, base::Sensitive),
                          base::field("RefreshToken", "refresh_token", &CacheFile::RefreshToken, base::Sensitive),
                          base::field("AccessTokenExpiry", "access_token_expiry", &CacheFile::AccessTokenExpiry),
                          base::field("SessionExpiry", "session_expiry", &CacheFile::SessionExpiry)};
    }
};

// Our own words, not the parser's: its messages quote the bytes around the
// fault, which may be part of a token.
std::string describe(const base::JsonReadFailure& f, std::size_t size) {
    if (f.syntax) {
        if (f.syntax->position > size) return "unexpected end of JSON input";
        return fmt::format("invalid JSON at offset {}", f.syntax->position);
    }
    if (!f.custom.empty()) return f.custom;
    if (f.path.empty()) return fmt::format("cannot unmarshal {} into a credential record", f.jsonKind);
    return fmt::format("cannot unmarshal {} into field {} of type {}", f.jsonKind, f.path.front(), f.typeName);
}


}  // namespace

base::Result<std::string> cacheToJson(const Cache& cache) {
    for (const Time t : {cache.AccessTokenExpiry, cache.SessionExpiry}) {
        if (auto text = formatTime(t); !text) return base::fail(text.error());
    }
    return base::toJson(CacheFile{.AccessToken = cache.AccessToken,
                                  .RefreshToken = cache.RefreshToken,
                                  .AccessTokenExpiry = {cache.AccessTokenExpiry},
                                  .SessionExpiry = {cache.SessionExpiry}});
}

base::Result<Cache> jsonToCache(std::string_view raw) {
    CacheFile file;
    // Any nesting: what no field names is skipped, not walked.
    if (auto failure = base::readJson(raw, file, 0, true)) {
        return base::fail("failed to unmarshal the raw data to json: " + describe(*failure, raw.size()));
    }
    const Cache c{file.AccessToken, file.RefreshToken, file.AccessTokenExpiry.value, file.SessionExpiry.value};
    if (c.AccessToken.empty()) return base::fail("failed to get cache access token");
    if (c.RefreshToken.empty()) return base::fail("failed to get cache refresh token");
    return c;
}

base::Result<void> Write(const Cache& cache, Time now) {
    auto paths = getCredentialPaths();
    if (!paths) return base::fail("failed to retrieve credential path and directory: " + paths.error().message());
    const auto& [file, dir] = *paths;

    // mkdir -p with 0755 for every missing level.
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            return base::fail("failed to create credential directory: " + base::pathError("mkdir", part, errno).message());
        }
        struct stat st{};
        if (::stat(part.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            return base::fail("failed to create credential directory: " + base::pathError("mkdir", part, ENOTDIR).message());
        }
    }

    if (auto why = unsafe(dir)) return base::fail(unsafeError("failed to write credentials to the cache file: ", *why));

    if (cache.SessionExpiry > now + std::chrono::hours(24)) {
        return base::fail("session expiry greater than 24 hours");
    }
    auto json = cacheToJson(cache);
    if (!json) return base::fail("failed to marshal the struct to json: " + json.error().message());

    // The file holds live tokens: replaced atomically, and owner-only whatever
    // mode an older file had.
    base::AtomicWriteOptions opts;
    opts.newFileMode = 0600;
    opts.forceMode = true;
    opts.forcedMode = 0600;
    // A link planted at the path would make the login overwrite whatever
    // file it points to.
    opts.replaceLink = true;
    if (auto r = base::writeFileAtomically(file, *json, opts); !r) {
        return base::fail("failed to write credentials to the cache file: " + r.error().message());
    }
    return {};
}

base::Result<Cache> Read() {
    auto paths = getCredentialPaths();
    if (!paths) return base::fail("failed to retrieve credential path and directory: " + paths.error().message());
    for (const std::string* p : {&paths->second, &paths->first}) {
        if (auto why = unsafe(*p)) {
            return base::fail(unsafeError("failed to read file from user's credential path: ", *why));
        }
    }
    auto raw = base::readRegularFile(paths->first);
    if (!raw) return base::fail("failed to read file from user's credential path: " + raw.error().message());
    auto cache = jsonToCache(*raw);
    if (!cache) return base::fail("bad format: " + cache.error().message());
    if (!looksLikeJwt(cache->AccessToken)) return base::fail("bad format: access token is not a valid JWT");
    return cache;
}

}  // namespace auth
