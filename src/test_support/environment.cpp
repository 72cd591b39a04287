/*
 * Puts the process environment back by saving each variable's previous value before changing it
 * and replaying the saved values in reverse at destruction; temporary directories come from
 * mkdtemp and are removed recursively.
 */
#include "test_support/environment.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

#include "base/env.hpp"

namespace test_support {
namespace {

void setVar(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) { set(std::move(name), std::move(value)); }

ScopedEnv::ScopedEnv(std::initializer_list<Var> vars) {
    for (const auto& [name, value] : vars) set(name, value);
}

ScopedEnv::~ScopedEnv() {
    // Reverse order means a name changed twice gets its first saved value last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) setVar(it->first, it->second);
}

void ScopedEnv::set(std::string name, std::optional<std::string> value) {
    saved_.emplace_back(name, base::lookupEnv(name.c_str()));
    setVar(name, value);
}

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path_, ec);
}

TempHome::TempHome() {
    env_.set("HOME", dir_.path().string());
    env_.unset("KOR_CACHE_TEST_MODE");
}

}  // namespace test_support
