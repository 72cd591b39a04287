/*
 * Gives a test a temporary directory as HOME and unsets KOR_CACHE_TEST_MODE. Each variable is
 * changed through a ScopedEnv, which remembers the variable's earlier value and restores it on
 * destruction, or unsets it if it had none.
 */
#pragma once
// A fresh HOME for one test, removed afterwards; the previous HOME and
// KOR_CACHE_TEST_MODE come back when the test ends.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/env.hpp"

namespace auth::testing {

class ScopedEnv {
public:
    // The old value is read before set() overwrites it. A value of nullopt means the variable is
    // unset rather than set to empty.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(base::lookupEnv(name)) {
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& v) {
        if (v) {
            ::setenv(name_, v->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Holds the name pointer as given, without copying it, so the string must outlive this object.
    const char* name_;
    std::optional<std::string> old_;
};

class TempHome {
public:
    TempHome() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarv-home-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in tmpl's buffer with a unique suffix and creates the
        // directory.
        dir_ = ::mkdtemp(tmpl.data());
        home_.emplace("HOME", dir_);
        testMode_.emplace("KOR_CACHE_TEST_MODE", std::nullopt);
    }
    ~TempHome() {
        // Both variables are restored before the directory is removed. Errors from remove_all are
        // collected in ec and ignored.
        home_.reset();
        testMode_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    std::string credentialsPath() const { return dir_ + "/.config/kor/credentials.json"; }

private:
    std::string dir_;
    std::optional<ScopedEnv> home_;
    std::optional<ScopedEnv> testMode_;
};

}  // namespace auth::testing
