#pragma once

// kor-emulator as a child process for unit tests that need the whole
// platform: started in a fresh temporary directory on free loopback ports
// (HTTPS and an extra plain-HTTP listener), stopped and cleaned up with the
// object.
//
//     auto binary = test_support::Emulator::binary();
//     if (!binary) GTEST_SKIP() << "kor-emulator is not built";
//     test_support::Emulator emu(*binary);
//     ASSERT_TRUE(emu.ready()) << emu.failure();
//     test_support::ScopedEnv env;
//     for (const auto& [name, value] : emu.env()) env.set(name, value);

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/environment.hpp"

namespace test_support {

class Emulator {
public:
    // The kor-emulator of this build tree, looked for from the test
    // executable's directory upwards; nothing when it is not built.
    static std::optional<std::filesystem::path> binary();

    // `args` are added to the command line (say {"--token-ttl", "5"}).
    explicit Emulator(const std::filesystem::path& binary, std::vector<std::string> args = {});
    // Stops the emulator (SIGTERM, then waits for it) and removes its directory.
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // True once the emulator has written its emulator.json and env files.
    bool ready() const { return info_.is_object(); }
    // Why it is not ready, with the end of its log.
    std::string failure() const { return failure_; }

    // emulator.json: addresses, CA file, client credentials, default scope.
    const nlohmann::json& info() const { return info_; }
    // A text field of emulator.json, or the empty text.
    std::string get(const std::string& key) const;
    // The variables of its env file, values unquoted: what points a client at it.
    const std::vector<std::pair<std::string, std::string>>& env() const { return env_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

private:
    TempDir dir_{"tarv-emulator"};
    pid_t pid_ = -1;
    nlohmann::json info_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::string failure_;
};

}  // namespace test_support
