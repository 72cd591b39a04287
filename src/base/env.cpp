/*
 * Reads environment variables and builds paths from them. homeDir looks up the home directory once
 * and caches it under a function-local mutex. expandHome puts that directory in place of a leading
 * "~" through joinPath, which, like every path here, ends in cleanPath's purely lexical
 * normalisation.
 */
#include "base/env.hpp"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace base {

std::optional<std::string> lookupEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::string getEnv(const char* name) { return lookupEnv(name).value_or(""); }

Result<std::string> homeDir() {
    // Only a non-empty home is stored, so an empty cache means "not found yet", and a failed
    // lookup is tried again on every call.
    static std::mutex mu;
    static std::string cached;
    std::lock_guard lock(mu);
    if (!cached.empty()) return cached;
    std::string home = getEnv("HOME");
    if (home.empty()) home = getEnv("USERPROFILE");
    if (home.empty()) {
        const std::string drive = getEnv("HOMEDRIVE");
        const std::string path = getEnv("HOMEPATH");
        if (!drive.empty() && !path.empty()) home = drive + path;
    }
    if (home.empty()) return fail("HOMEDRIVE, HOMEPATH, or USERPROFILE are blank");
    cached = home;
    return cached;
}

Result<std::string> expandHome(std::string_view path) {
    if (path.empty() || path.front() != '~') return std::string(path);
    // Only a bare "~" or a "~" followed by a separator is expanded; "~name/x" fails instead of
    // looking up another user.
    if (path.size() > 1 && path[1] != '/' && path[1] != '\\') {
        return fail("cannot expand user-specific home dir");
    }
    auto home = homeDir();
    if (!home) return fail(home.error());
    return joinPath(*home, path.substr(1));
}

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // Running up to i == size lets the text after the last slash be seen; a trailing slash only
    // yields an empty part, which is skipped. Example: "a/./b/../c/" leaves parts a and c, giving
    // "a/c".
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view part = path.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." cancels the previous real part. At the root it is dropped, so "/../x" becomes
            // "/x"; otherwise it is kept, so "../../a" stays as it is.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out.push_back('/');
        out.append(parts[k]);
    }
    return out.empty() ? "." : out;
}

std::string joinPath(std::string_view a, std::string_view b) {
    // Two empty inputs give "", not ".".
    if (a.empty()) return b.empty() ? "" : cleanPath(b);
    if (b.empty()) return cleanPath(a);
    std::string joined(a);
    joined.push_back('/');
    joined.append(b);
    return cleanPath(joined);
}

}  // namespace base
