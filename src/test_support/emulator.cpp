/*
 * Starts an emulator process for tests. It finds the binary by walking up from the running
 * executable, then waits until the process writes its ready files into a private directory. It
 * then exposes the environment pairs and the JSON string entries those files hold. Failure at any
 * step is kept in failure_ rather than thrown, and the destructor stops the process while pid_
 * still names it.
 */
#include "test_support/emulator.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/files.hpp"

extern char** environ;

namespace test_support {
namespace {

// One word as the emulator writes it: plain, or in single quotes with '\''
// for a quote inside.
std::string unquote(const std::string& word) {
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        // Quotes only toggle the mode and are dropped. A backslash outside quotes takes the next
        // character literally, so 'it'\''s' becomes it's.
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == '\\' && !quoted && i + 1 < word.size()) {
            out += word[++i];
        } else {
            out += c;
        }
    }
    return out;
}

std::string tail(const std::filesystem::path& file) {
    auto text = base::readFile(file.string());
    if (!text) return "";
    // Keeps only the last 2000 characters, so a failure message quotes the end of a long log. An
    // unreadable log gives an empty tail.
    return text->size() > 2000 ? text->substr(text->size() - 2000) : *text;
}

}  // namespace

std::optional<std::filesystem::path> Emulator::binary() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    // Stops before the filesystem root without checking it, and gives nullopt when /proc/self/exe
    // cannot be read.
    for (auto dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "tools" / "kor-emulator" / "kor-emulator";
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

Emulator::Emulator(const std::filesystem::path& binary, std::vector<std::string> args) {
    const auto log = dir_.path() / "log";
    // Port 0 on both listeners lets the system pick free ports.
    std::vector<std::string> words = {binary.string(),  "--dir", dir_.path().string(), "--listen", "127.0.0.1:0",
                                      "--http-listen", "127.0.0.1:0"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is discarded, and standard error goes to the log that tail() quotes in
    // failure messages.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        failure_ = "cannot start " + binary.string();
        return;
    }

    // The env file is written last, after emulator.json.
    const auto envFile = dir_.path() / "env";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polls every 10 ms. A child that has already exited is reaped and pid_ cleared, so the
    // destructor does not signal it.
    while (!std::filesystem::exists(envFile)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            failure_ = "kor-emulator exited before it was ready:\n" + tail(log);
            return;
        }
        if (std::chrono::steady_clock::now() > until) {
            // On timeout pid_ stays set, so the destructor still terminates the process.
            failure_ = "kor-emulator was not ready within 30 s:\n" + tail(log);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream lines(envFile);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        // Lines without '=' are skipped. Keys are kept as written, and values are unquoted.
        if (eq != std::string::npos) env_.emplace_back(line.substr(0, eq), unquote(line.substr(eq + 1)));
    }
    std::ifstream in(dir_.path() / "emulator.json");
    // Parsing with exceptions off yields a discarded value on bad JSON, which then fails the
    // is_object check.
    auto info = nlohmann::json::parse(in, nullptr, false);
    if (!info.is_object()) {
        failure_ = "kor-emulator wrote no readable emulator.json";
        return;
    }
    info_ = std::move(info);
}

Emulator::~Emulator() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string Emulator::get(const std::string& key) const {
    // A missing key, a non-string value or an emulator that never became ready all give an empty
    // string.
    if (!info_.is_object()) return "";
    auto it = info_.find(key);
    return it != info_.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace test_support
