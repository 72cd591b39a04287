/*
 * Exercises lookPath and spawn against scripts built in a fresh temporary directory. The lookPath
 * tests lay out directories whose entries differ only in mode or kind, then check which path wins
 * and which error text comes back; one test changes the working directory so that relative entries
 * can match. The spawn test feeds requests that must fail before the program starts and checks
 * both the message and that no child is left behind.
 */
#include "child/spawn.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "test_support/environment.hpp"

namespace child {
namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// A script `name` under `dir` in `t`, with the given mode.
std::string program(const TempDir& t, const std::string& dir, const std::string& name, mode_t mode) {
    fs::create_directories(t.path() / dir);
    const auto p = t.path() / dir / name;
    // chmod follows the write so that the file ends up with exactly `mode`, whatever the umask
    // gave the newly created file.
    std::ofstream(p) << "#!/bin/sh\nexit 0\n";
    ::chmod(p.c_str(), mode);
    return p.string();
}

TEST(LookPath, TakesTheFirstExecutableRegularFileAlongThePath) {
    TempDir t;
    program(t, "plain", "prog", 0644);  // not executable
    fs::create_directories(t.path() / "dirs" / "prog");  // a directory of that name
    const auto wanted = program(t, "exec", "prog", 0755);
    const auto later = program(t, "later", "prog", 0755);
    const std::string base = t.path().string();

    struct Case {
        std::string pathList;
        std::string found;  // empty: not found
    };
    // The first case passes over a non-executable file and a directory named prog for exec/prog,
    // even though later/prog also qualifies; the second shows that order alone decides. The ""
    // entry depends on the test's working directory holding no prog.
    const Case cases[] = {
        {base + "/plain:" + base + "/dirs:" + base + "/exec:" + base + "/later", wanted},
        {base + "/later:" + base + "/exec", later},
        {base + "/missing::" + base + "/exec", wanted},  // "" is the working directory, which has no prog
        {base + "/plain:" + base + "/dirs", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto r = lookPath("prog", c.pathList);
        if (c.found.empty()) {
            ASSERT_FALSE(r) << c.pathList;
            EXPECT_EQ(r.error().message(), "exec: \"prog\": executable file not found in $PATH");
        } else {
            ASSERT_TRUE(r) << c.pathList << ": " << r.error().message();
            EXPECT_EQ(*r, c.found) << c.pathList;
        }
    }
}

TEST(LookPath, NameWithASlashIsTakenAsItIs) {
    for (const char* name : {"/no/such/prog", "./prog", "bin/prog"}) {
        auto r = lookPath(name, "/usr/bin");
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(*r, name);
    }
}

TEST(LookPath, RefusesAMatchUnderARelativeEntry) {
    TempDir t;
    program(t, "rel", "prog", 0755);
    const fs::path before = fs::current_path();
    // The working directory is restored before any ASSERT, since a failing ASSERT returns from the
    // test and would leave the process inside the temporary directory.
    fs::current_path(t.path());
    // "rel" is relative, so rel/prog is found and refused; the first ":/nonexistent" lookup finds
    // nothing and gets the plain not-found text, while the same lookup after ./prog exists is
    // refused.
    auto dot = lookPath("prog", "rel");
    auto empty = lookPath("prog", ":/nonexistent");  // leading "" entry
    program(t, ".", "prog", 0755);
    auto emptyHit = lookPath("prog", ":/nonexistent");
    fs::current_path(before);

    ASSERT_FALSE(dot);
    EXPECT_EQ(dot.error().message(), "exec: \"prog\": cannot run executable found relative to current directory");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "exec: \"prog\": executable file not found in $PATH");
    ASSERT_FALSE(emptyHit);
    EXPECT_EQ(emptyHit.error().message(),
              "exec: \"prog\": cannot run executable found relative to current directory");
}

TEST(Spawn, FailuresCarryTheSystemsReasonAndLeaveNoChild) {
    TempDir t;
    const auto noExec = program(t, "d", "noexec", 0644);
    const auto noFormat = t.path() / "d" / "garbage";
    std::ofstream(noFormat) << "\x7f" "ELF garbage";
    ::chmod(noFormat.c_str(), 0755);
    // The explicit length keeps the NUL and the byte after it; built from the bare C string, the
    // value would stop at the NUL.
    const std::vector<std::string> nulEnv = {"A=1", std::string("B=x\0y", 5)};

    struct Case {
        std::string path;
        std::vector<std::string> argv;
        const std::vector<std::string>* env;
        std::string message;
    };
    const Case cases[] = {
        {"/no/such/prog", {"x"}, nullptr, "fork/exec /no/such/prog: no such file or directory"},
        {t.path().string(), {"x"}, nullptr, "fork/exec " + t.path().string() + ": is a directory"},
        {noExec, {"x"}, nullptr, "fork/exec " + noExec + ": permission denied"},
        {noFormat.string(), {"x"}, nullptr, "fork/exec " + noFormat.string() + ": exec format error"},
        {"/bin/sh", {"sh"}, &nulEnv, "fork/exec /bin/sh: invalid argument"},
        {"/bin/sh", {"sh", std::string("-c\0x", 4)}, nullptr, "fork/exec /bin/sh: invalid argument"},
    };
    for (const auto& c : cases) {
        SpawnRequest req;
        req.path = c.path;
        req.argv = c.argv;
        req.env = c.env;
        auto r = spawn(req);
        ASSERT_FALSE(r) << c.path;
        EXPECT_EQ(r.error().message(), c.message);
    }
    // Every child that failed to exec was collected.
    errno = 0;
    // With WNOHANG and no children at all, waitpid fails with ECHILD; this holds only while the
    // test process has no other children.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace child
