#include "platform/auth/cache.hpp"

#include <cerrno>
#include <ctime>
#include <limits>
#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "base/datetime.hpp"
#include "base/files.hpp"
#include "base/json_writer.hpp"
#include "base/text.hpp"

namespace auth {
namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;
using std::chrono::seconds;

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

}  // namespace

base::Result<std::string> formatTime(Time t) {
    if (t == kZeroTime) return std::string("0001-01-01T00:00:00Z");
    const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
    std::int64_t secs = ns / kNanosPerSecond;
    std::int64_t frac = ns % kNanosPerSecond;
    if (frac < 0) {
        frac += kNanosPerSecond;
        secs -= 1;
    }
    const std::time_t tt = static_cast<std::time_t>(secs);
    std::tm local{};
    if (localtime_r(&tt, &local) == nullptr) return base::fail("time outside the representable range");
    const long offset = local.tm_gmtoff;
    const std::int64_t shifted = secs + offset;
    std::int64_t days = shifted / 86400;
    std::int64_t rem = shifted % 86400;
    if (rem < 0) {
        rem += 86400;
        days -= 1;
    }
    const auto [y, m, d] = base::civilFromDays(days);
    if (y < 0 || y > 9999) return base::fail("Time.MarshalJSON: year outside of range [0,9999]");
    std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", y, m, d, rem / 3600, rem / 60 % 60,
                                  rem % 60);
    if (frac != 0) {
        std::string digits = fmt::format("{:09d}", frac);
        while (digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    if (offset == 0) {
        out += "Z";
    } else {
        const long a = offset < 0 ? -offset : offset;
        out += fmt::format("{}{:02d}:{:02d}", offset < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    }
    return out;
}

base::Result<Time> parseTime(std::string_view s) {
    const auto bad = [&] { return base::fail(fmt::format("parsing time {} as RFC 3339: invalid date-time", base::quote(s))); };
    auto num = [&](std::size_t pos, std::size_t len, int& out) {
        if (pos + len > s.size()) return false;
        out = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!num(0, 4, year) || s.size() < 20 || s[4] != '-' || !num(5, 2, month) || s[7] != '-' || !num(8, 2, day) ||
        (s[10] != 'T' && s[10] != 't') || !num(11, 2, hour) || s[13] != ':' || !num(14, 2, minute) || s[16] != ':' ||
        !num(17, 2, second)) {
        return bad();
    }
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59) {
        return bad();
    }
    std::size_t pos = 19;
    std::int64_t frac = 0;
    if (s[pos] == '.') {
        std::size_t digits = 0;
        ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (digits < 9) frac = frac * 10 + (s[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0) return bad();
        for (std::size_t i = digits; i < 9; ++i) frac *= 10;
    }
    std::int64_t offset = 0;
    if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z') && pos + 1 == s.size()) {
        offset = 0;
    } else if (pos + 6 == s.size() && (s[pos] == '+' || s[pos] == '-') && s[pos + 3] == ':') {
        int oh, om;
        if (!num(pos + 1, 2, oh) || !num(pos + 4, 2, om) || oh > 23 || om > 59) return bad();
        offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    } else {
        return bad();
    }
    const std::int64_t secs =
        base::daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
        minute * 60 + second - offset;
    // Instants the clock cannot hold clamp to its ends; the zero date-time and
    // anything before it read as kZeroTime.
    constexpr std::int64_t kMinSecs = std::numeric_limits<std::int64_t>::min() / kNanosPerSecond + 1;
    constexpr std::int64_t kMaxSecs = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
    if (secs < kMinSecs) return kZeroTime;
    if (secs > kMaxSecs) return Time::max();
    return Time(duration_cast<Time::duration>(nanoseconds(secs * kNanosPerSecond + frac)));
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

base::Result<std::string> cacheToJson(const Cache& cache) {
    base::JsonWriter w;
    w.beginObject();
    if (!cache.AccessToken.empty()) w.key("access_token").string(cache.AccessToken);
    if (!cache.RefreshToken.empty()) w.key("refresh_token").string(cache.RefreshToken);
    for (auto [key, t] : {std::pair{"access_token_expiry", cache.AccessTokenExpiry},
                          std::pair{"session_expiry", cache.SessionExpiry}}) {
        auto text = formatTime(t);
        if (!text) return base::fail(text.error());
        w.key(key).string(*text);
    }
    w.endObject();
    return w.take();
}

base::Result<Cache> jsonToCache(std::string_view raw) {
    const auto unmarshal = [](std::string why) {
        return base::fail("failed to unmarshal the raw data to json: " + why);
    };
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(raw);
    } catch (const nlohmann::json::parse_error& e) {
        // Not the parser's own text: it quotes the bytes around the fault,
        // which may be part of a token.
        if (e.byte >= raw.size()) return unmarshal("unexpected end of JSON input");
        return unmarshal(fmt::format("invalid JSON at offset {}", e.byte));
    }
    if (!j.is_object()) return unmarshal(fmt::format("cannot unmarshal {} into a credential record", base::jsonKindName(j.type())));
    Cache c;
    for (auto [key, field] : {std::pair{"access_token", &c.AccessToken}, std::pair{"refresh_token", &c.RefreshToken}}) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) continue;
        if (!it->is_string()) {
            return unmarshal(fmt::format("cannot unmarshal {} into field {} of type string", base::jsonKindName(it->type()), key));
        }
        *field = it->get<std::string>();
    }
    for (auto [key, field] : {std::pair{"access_token_expiry", &c.AccessTokenExpiry},
                              std::pair{"session_expiry", &c.SessionExpiry}}) {
        auto it = j.find(key);
        if (it == j.end() || it->is_null()) continue;
        if (!it->is_string()) {
            return unmarshal(fmt::format("cannot unmarshal {} into field {} of type date-time", base::jsonKindName(it->type()), key));
        }
        auto t = parseTime(it->get_ref<const std::string&>());
        if (!t) return unmarshal(t.error().message());
        *field = *t;
    }
    if (c.AccessToken.empty()) return base::fail("failed to get cache access token");
    if (c.RefreshToken.empty()) return base::fail("failed to get cache refresh token");
    return c;
}

base::Result<void> Write(const Cache& cache) {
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

    if (cache.SessionExpiry > std::chrono::system_clock::now() + std::chrono::hours(24)) {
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
    if (auto r = base::writeFileAtomically(file, *json, opts); !r) {
        return base::fail("failed to write credentials to the cache file: " + r.error().message());
    }
    return {};
}

base::Result<Cache> Read() {
    auto paths = getCredentialPaths();
    if (!paths) return base::fail("failed to retrieve credential path and directory: " + paths.error().message());
    auto raw = base::readFile(paths->first);
    if (!raw) return base::fail("failed to read file from user's credential path: " + raw.error().message());
    auto cache = jsonToCache(*raw);
    if (!cache) return base::fail("bad format: " + cache.error().message());
    if (!looksLikeJwt(cache->AccessToken)) return base::fail("bad format: access token is not a valid JWT");
    return cache;
}

}  // namespace auth
