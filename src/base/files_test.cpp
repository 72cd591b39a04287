#include "base/files.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
        if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir_ = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file of `size` bytes that takes no room on disk.
void sparse(const std::string& path, off_t size) {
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
            ASSERT_TRUE(got) << c.name << ": " << got.error().message();
            EXPECT_EQ(*got, "0123456789") << c.name;
            continue;
        }
        ASSERT_FALSE(got) << c.name;
        const std::string op = std::string(c.name) == "missing" ? "open " : "read ";
        EXPECT_EQ(got.error().message(), op + path + c.error) << c.name;
    }
}

}  // namespace
}  // namespace base
