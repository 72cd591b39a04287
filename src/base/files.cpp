#include "base/files.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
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

std::string sizeText(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
    return fmt::format("{} bytes", bytes);
}

}  // namespace

Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int code = errno;
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        struct stat st {};
        if (code == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            return fail(Error::withPayload(fmt::format("read {}: not a regular file", path), SystemError{code},
                                           "*fs.PathError"));
        }
        return fail(pathError("open", path, code));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The descriptor's file, not the path's: the path may be swapped meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(pathError("read", path, errno));
    if (S_ISDIR(st.st_mode)) return fail(pathError("read", path, EISDIR));
    if (!S_ISREG(st.st_mode)) {
        return fail(Error::withPayload(fmt::format("read {}: not a regular file", path), SystemError{EINVAL},
                                       "*fs.PathError"));
    }
    const auto tooLarge = [&] {
        return fail(Error::withPayload(fmt::format("read {}: file larger than {}", path, sizeText(maxBytes)),
                                       SystemError{EFBIG}, "*fs.PathError"));
    };
    if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge();
    std::string data;
    data.reserve(static_cast<std::size_t>(st.st_size) + 1);
    // The file may still grow while we read: one byte past the cap tells.
    char buf[65536];
    while (data.size() <= maxBytes) {
        const std::size_t want = std::min(sizeof buf, maxBytes + 1 - data.size());
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(pathError("read", path, errno));
        }
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    if (data.size() > maxBytes) return tooLarge();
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

// ".<base>.tmp-" and 16 lower-case hex digits: exactly what tempName makes.
bool isTempNameOf(std::string_view entry, std::string_view base) {
    const std::string_view tag = ".tmp-";
    if (entry.size() != 1 + base.size() + tag.size() + 16 || entry.front() != '.') return false;
    entry.remove_prefix(1);
    if (!entry.starts_with(base)) return false;
    entry.remove_prefix(base.size());
    if (!entry.starts_with(tag)) return false;
    entry.remove_prefix(tag.size());
    return std::all_of(entry.begin(), entry.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A writer killed between creating its temporary file and renaming it leaves
// the file behind, with whatever it held (live tokens, say). Only our own
// regular files of the exact name pattern go, and only old ones: a fresh one
// may belong to a writer at work right now. Best effort: nothing here fails
// the write.
void removeStaleTemps(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* d = ::fdopendir(dirFd);
    if (d == nullptr) {
        ::close(dirFd);
        return;
    }
    const auto now = ::time(nullptr);
    while (const dirent* e = ::readdir(d)) {
        if (!isTempNameOf(e->d_name, base)) continue;
        struct stat st {};
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (now - st.st_mtime < kStaleTempSeconds) continue;
        ::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(d);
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
    std::string target = path;
    if (!options.replaceLink) {
        auto resolved = resolveLinks(path);
        if (!resolved) return fail(resolved.error());
        target = std::move(*resolved);
    }

    // Without following a link: one that stays there is replaced, and what
    // it points to must not lend its mode to the new file.
    struct stat st {};
    bool exists = ::lstat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fail(pathError("open", path, EISDIR));
    if (exists && S_ISLNK(st.st_mode)) exists = false;

    removeStaleTemps(target);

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
