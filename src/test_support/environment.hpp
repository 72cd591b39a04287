#pragma once

// Process-environment fixtures for tests: variables and directories that are
// put back as they were when the object goes away.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

// Sets or unsets environment variables for the object's lifetime; every
// change is undone at destruction, latest first, so a variable changed twice
// ends up with the value it had before the first change.
class ScopedEnv {
public:
    using Var = std::pair<std::string, std::optional<std::string>>;

    ScopedEnv() = default;
    // std::nullopt unsets the variable; an empty text sets it empty.
    ScopedEnv(std::string name, std::optional<std::string> value);
    ScopedEnv(std::initializer_list<Var> vars);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(std::string name, std::optional<std::string> value);
    void unset(std::string name) { set(std::move(name), std::nullopt); }

private:
    std::vector<Var> saved_;  // previous values, in the order of the changes
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tarv-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / relative, as text.
    std::string file(std::string_view relative) const { return (path_ / relative).string(); }

private:
    std::filesystem::path path_;
};

// HOME pointed at a fresh empty directory for the object's lifetime. Variables
// that move per-user files to another place under HOME (the credential cache's
// test mode) are unset, so every test starts from the ordinary layout.
class TempHome {
public:
    TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }
    std::string file(std::string_view relative) const { return dir_.file(relative); }
    // Further variables to change for the same lifetime.
    ScopedEnv& env() { return env_; }

private:
    TempDir dir_{"tarv-home"};
    ScopedEnv env_;  // declared after dir_: HOME comes back before the directory goes
};

}  // namespace test_support
