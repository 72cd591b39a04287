#include "base/files.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/random.hpp"

namespace base {

std::string errnoText(int code) {
    // strerror_r, not strerror: this is called from any thread.
    char buf[256];
    std::string text = ::strerror_r(code, buf, sizeof buf);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

Error pathError(std::string_view op, std::string_view path, int code) {
    return Error::withPayload(fmt::format("{} {}: {}", op, path, errnoText(code)), SystemError{code}, "*fs.PathError");
}

bool isNotExist(const Error& err) {
    const SystemError* se = err.as<SystemError>();
    return se != nullptr && se->code == ENOENT;
}

Result<std::string> readFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(pathError("open", path, errno));
    std::string data;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        data.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            return fail(pathError("read", path, code));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

namespace {

// Follows a chain of symbolic links to the path that finally names the file,
// which may not exist yet. Relative link targets are taken from the link's
// directory.
Result<std::string> resolveLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), buf, sizeof buf - 1);
        if (n < 0) return fail(pathError("readlink", path, errno));
        std::string target(buf, static_cast<std::size_t>(n));
        if (!target.empty() && target.front() != '/') {
            const auto slash = current.rfind('/');
            target = slash == std::string::npos ? target : current.substr(0, slash + 1) + target;
        }
        current = target;
    }
    return fail(pathError("open", path, ELOOP));
}

// A fresh temporary name beside the target. The suffix comes from the
// kernel, so that threads (and processes) writing at once do not share a
// generator's state; creation with O_EXCL settles the rare collision.
Result<std::string> tempName(const std::string& target) {
    auto bytes = secureRandomBytes(8);
    if (!bytes) return fail(bytes.error());
    std::uint64_t suffix = 0;
    for (const char c : *bytes) suffix = suffix << 8 | static_cast<unsigned char>(c);
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return fmt::format("{}.{}.tmp-{:016x}", dir, base, suffix);
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Result<void> writeFileAtomically(const std::string& path, std::string_view data, const AtomicWriteOptions& options) {
    auto resolved = resolveLinks(path);
    if (!resolved) return fail(resolved.error());
    const std::string& target = *resolved;

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fail(pathError("open", path, EISDIR));

    std::string tmp;
    int fd = -1;
    const mode_t createMode = options.forceMode ? options.forcedMode : options.newFileMode;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        auto name = tempName(target);
        if (!name) return fail(fmt::format("open {}: {}", path, name.error().message()));
        tmp = std::move(*name);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
        if (fd < 0 && errno != EEXIST) return fail(pathError("open", path, errno));
    }
    if (fd < 0) return fail(pathError("open", path, EEXIST));

    auto abandon = [&](const char* op, int code) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(pathError(op, path, code));
    };
    if (options.forceMode) {
        if (::fchmod(fd, options.forcedMode) != 0) return abandon("chmod", errno);
    } else if (exists) {
        if (::fchmod(fd, st.st_mode & 07777) != 0) return abandon("chmod", errno);
    }
    if (!writeAll(fd, data)) return abandon("write", errno);
    if (::fsync(fd) != 0) return abandon("sync", errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(tmp.c_str());
        return fail(pathError("close", path, code));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(tmp.c_str());
        return fail(pathError("rename", path, code));
    }
    return {};
}

}  // namespace base
