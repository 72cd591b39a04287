/*
 * Table-driven checks of readRegularFile against many kinds of file and size caps, and of
 * writeFileAtomically's removal of stale temporary files and its handling of symbolic links. Every
 * case builds its files in a fresh Scratch directory, so the same names can be reused across
 * cases.
 */
#include "base/files.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <ctime>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace base {
namespace {

namespace fs = std::filesystem;

// A fresh directory, removed with its contents at the end of the test.
class Scratch {
public:
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "tarv-files-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the buffer is writable; a failure
        // aborts the whole run.
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir_ = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(dir_, ec);
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file of `size` bytes that takes no room on disk.
void sparse(const std::string& path, off_t size) {
    // ftruncate extends the file with a hole, so the 200 MiB case goes over the cap without
    // writing any data.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(ReadRegularFile, RefusesWhatIsNotASmallRegularFile) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::size_t maxBytes;
        const char* error;  // after "<path>"; nullptr: read back as "0123456789"
    };
    // readRegularFile reads up to 11 bytes for a cap of 10 and gets 10, so it passes. With a cap
    // of 9, st_size 10 fails before any read, and sizeText(9) gives "9 bytes". The FIFO opens at
    // once thanks to O_NONBLOCK. /dev/zero is reached through the link and is not regular. The
    // directory's text is errnoText's lower-cased "is a directory".
    const Case cases[] = {
        {"plain", [](const std::string& p) { put(p, "0123456789"); }, kSmallFileLimit, nullptr},
        {"exactly the cap", [](const std::string& p) { put(p, "0123456789"); }, 10, nullptr},
        {"one byte over", [](const std::string& p) { put(p, "0123456789"); }, 9, ": file larger than 9 bytes"},
        {"huge", [](const std::string& p) { sparse(p, off_t{200} << 20); }, kSmallFileLimit,
         ": file larger than 1 MiB"},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, kSmallFileLimit,
         ": not a regular file"},
        {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, kSmallFileLimit,
         ": not a regular file"},
        {"directory", [](const std::string& p) { fs::create_directory(p); }, kSmallFileLimit, ": is a directory"},
        {"socket",
         [](const std::string& p) {
             // bind creates a socket file at the path, and closing the socket leaves that file
             // behind. addr is zero-filled and the path is shorter than sun_path, so the copied
             // name stays terminated.
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             ASSERT_LT(p.size(), sizeof addr.sun_path);
             p.copy(addr.sun_path, p.size());
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(s);
         },
         kSmallFileLimit, ": not a regular file"},
        {"missing", [](const std::string&) {}, kSmallFileLimit, ": no such file or directory"},
    };
    for (const auto& c : cases) {
        Scratch dir;
        const std::string path = dir.file("f");
        c.make(path);
        auto got = readRegularFile(path, c.maxBytes);
        if (c.error == nullptr) {
            // The streamed text is evaluated only when the assertion fails, so error() is reached
            // only when got holds an error.
            ASSERT_TRUE(got) << c.name << ": " << got.error().message();
            EXPECT_EQ(*got, "0123456789") << c.name;
            continue;
        }
        ASSERT_FALSE(got) << c.name;
        // Only the missing file fails at "open"; the socket fails to open too, but readRegularFile
        // reports it as "read ... not a regular file".
        const std::string op = std::string(c.name) == "missing" ? "open " : "read ";
        EXPECT_EQ(got.error().message(), op + path + c.error) << c.name;
    }
}

// Sets a file's modification time `seconds` into the past, without following a link.
void age(const std::string& path, int seconds) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    // Access and modification times are both set back, and AT_SYMLINK_NOFOLLOW ages the link
    // itself rather than "elsewhere".
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(WriteFileAtomically, RemovesOnlyItsOwnStaleTemporaryFiles) {
    struct Case {
        const char* name;
        int ageSeconds;
        const char* kind;  // "file", "dir" or "link"
        bool removed;
    };
    // The target's base is "creds.json", so only ".creds.json.tmp-" plus 16 lower-case hex digits
    // match. Ages of 3600 and kStaleTempSeconds + 5 are stale; age 0 is not. A wrong digit count,
    // upper case, a non-hex digit, a missing dot, another base or ".bak-" all fail isTempNameOf.
    // The directory and the link fail the regular-file check.
    const Case cases[] = {
        {".creds.json.tmp-0123456789abcdef", 3600, "file", true},
        {".creds.json.tmp-00000000000000ff", kStaleTempSeconds + 5, "file", true},
        // Another writer's, perhaps still at work.
        {".creds.json.tmp-1123456789abcdef", 0, "file", false},
        // Not exactly the pattern, or not of this target.
        {".creds.json.tmp-0123456789abcde", 3600, "file", false},
        {".creds.json.tmp-0123456789abcdef0", 3600, "file", false},
        {".creds.json.tmp-0123456789ABCDEF", 3600, "file", false},
        {".creds.json.tmp-0123456789abcdeg", 3600, "file", false},
        {"creds.json.tmp-0123456789abcdef", 3600, "file", false},
        {".other.json.tmp-0123456789abcdef", 3600, "file", false},
        {".creds.json.bak-0123456789abcdef", 3600, "file", false},
        // Not a regular file.
        {".creds.json.tmp-2123456789abcdef", 3600, "dir", false},
        {".creds.json.tmp-3123456789abcdef", 3600, "link", false},
    };
    Scratch dir;
    // The links point here; the file must still read "kept", showing that removal never goes
    // through a link.
    put(dir.file("elsewhere"), "kept");
    for (const auto& c : cases) {
        const std::string p = dir.file(c.name);
        if (std::string(c.kind) == "dir") fs::create_directory(p);
        else if (std::string(c.kind) == "link") fs::create_symlink(dir.file("elsewhere"), p);
        else put(p, "stale");
        age(p, c.ageSeconds);
    }
    ASSERT_TRUE(writeFileAtomically(dir.file("creds.json"), "new"));
    EXPECT_EQ(readFile(dir.file("creds.json")).value_or(""), "new");
    for (const auto& c : cases) {
        // symlink_status checks the entry itself, so a kept link counts as existing without being
        // followed.
        EXPECT_EQ(fs::exists(fs::symlink_status(dir.file(c.name))), !c.removed) << c.name;
    }
    EXPECT_EQ(readFile(dir.file("elsewhere")).value_or(""), "kept");
}

TEST(WriteFileAtomically, ReplacesALinkOnlyWhenAsked) {
    struct Case {
        bool replaceLink;
        const char* target;  // what the link points to afterwards, "" when no link is left
        const char* pointedTo;  // the content of the link's old target afterwards
    };
    // Without replaceLink, the relative target "victim" is resolved against the link's directory,
    // so victim receives "new" and the link stays. With it, the link itself becomes a regular file
    // and victim keeps "precious".
    const Case cases[] = {
        {false, "victim", "new"},
        {true, "", "precious"},
    };
    for (const auto& c : cases) {
        Scratch dir;
        put(dir.file("victim"), "precious");
        ::chmod(dir.file("victim").c_str(), 0644);
        fs::create_symlink("victim", dir.file("creds.json"));
        AtomicWriteOptions opts;
        opts.forceMode = true;
        opts.forcedMode = 0600;
        opts.replaceLink = c.replaceLink;
        ASSERT_TRUE(writeFileAtomically(dir.file("creds.json"), "new", opts)) << c.replaceLink;
        const bool isLink = fs::is_symlink(dir.file("creds.json"));
        EXPECT_EQ(isLink, *c.target != '\0') << c.replaceLink;
        if (isLink) EXPECT_EQ(fs::read_symlink(dir.file("creds.json")).string(), c.target);
        EXPECT_EQ(readFile(dir.file("creds.json")).value_or(""), "new") << c.replaceLink;
        EXPECT_EQ(readFile(dir.file("victim")).value_or(""), c.pointedTo) << c.replaceLink;
        struct stat st {};
        // stat follows a remaining link, so in the first case this checks victim's mode.
        ASSERT_EQ(::stat(dir.file("creds.json").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.replaceLink;
    }
    // A link to a directory is replaced as well, not refused.
    Scratch dir;
    fs::create_directory(dir.file("d"));
    // lstat sees the link, not the directory, so there is no EISDIR; exists is cleared and the
    // rename puts a regular file in the link's place.
    fs::create_symlink("d", dir.file("creds.json"));
    AtomicWriteOptions opts;
    opts.replaceLink = true;
    ASSERT_TRUE(writeFileAtomically(dir.file("creds.json"), "new", opts));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("creds.json"))));
}

}  // namespace
}  // namespace base
