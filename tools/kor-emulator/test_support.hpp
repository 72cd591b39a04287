/*
 * Gives each test an emulator running in its own scratch directory, plus HTTP helpers that talk to
 * it. EmulatorTest's SetUp starts an emulator on loopback ports picked by the OS, stores it and
 * keeps the info JSON it reports. call and form both go through send to that emulator's HTTP port.
 * principalToken takes the client credentials from that info and exchanges them for a bearer
 * token, which a test can then pass to call. runProcess stands apart: it spawns an external
 * program and waits for its exit code.
 */
#pragma once
// Shared test scaffolding: an emulator started in-process in a temporary
// directory (plain HTTP listener on a free loopback port) and small request
// helpers.

#include "emulator.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kor_emulator::testing {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the string's writable buffer.
        std::string tmpl = (std::filesystem::temp_directory_path() / "kor-emu-test.XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path, ec);
    }
};

struct Reply {
    int status = 0;  // 0: no answer (connection failed or broke)
    json body;       // discarded when not JSON
    std::string raw;
    httplib::Headers headers;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string{} : it->second;
    }
};

inline Reply send(int port, const std::string& method, const std::string& path, const std::string& body = {},
                  httplib::Headers headers = {}, const std::string& contentType = "application/json") {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    client.set_connection_timeout(5, 0);
    // Any method name not listed here is sent as POST, and GET sends no body or content type.
    httplib::Result r = method == "GET"      ? client.Get(path.c_str(), headers)
                        : method == "DELETE" ? client.Delete(path.c_str(), headers, body, contentType.c_str())
                        : method == "PATCH"  ? client.Patch(path.c_str(), headers, body, contentType.c_str())
                        : method == "PUT"    ? client.Put(path.c_str(), headers, body, contentType.c_str())
                                             : client.Post(path.c_str(), headers, body, contentType.c_str());
    Reply reply;
    // A transport failure leaves status at 0 and the body empty.
    if (!r) return reply;
    reply.status = r->status;
    reply.raw = r->body;
    reply.headers = r->headers;
    reply.body = json::parse(r->body, nullptr, false);
    return reply;
}

// Runs a program and returns its exit status (-1 when it did not exit).
inline int runProcess(const std::vector<std::string>& args, const std::string& stderrFile = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stderr, file descriptor 2, is opened in the child and truncated or created with mode 0600,
    // so each run overwrites the previous output.
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so args[0] must be a path to the executable. The child
    // inherits this process's environment.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal, not by a normal exit, also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { startEmulator(); }
    void TearDown() override {
        if (emu) emu->stop();
    }

    void startEmulator(Options options = {}) {
        options.dir = dir.path;
        // Port 0 lets the OS choose a free port, and the actual port is read back later through
        // httpPort.
        options.listen = "127.0.0.1:0";
        options.httpListen = "127.0.0.1:0";
        auto started = Emulator::start(options);
        // On failure ASSERT_TRUE returns from this function before emu is set, which is why
        // TearDown checks emu first.
        ASSERT_TRUE(started.has_value()) << started.error();
        emu = std::move(*started);
        info = emu->info(true);
    }

    int port() const { return emu->httpPort(); }

    Reply call(const std::string& method, const std::string& path, const std::string& body = {},
               const std::string& token = {}) {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        return send(port(), method, path, body, headers);
    }

    Reply form(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
        return send(port(), "POST", path, body, headers, "application/x-www-form-urlencoded");
    }

    // An access token of the default service principal.
    std::string principalToken() {
        std::string body = "grant_type=client_credentials&client_id=" + info["client_id"].get<std::string>() +
                           "&client_secret=" + info["client_secret"].get<std::string>();
        Reply r = form("/oauth2/token", body);
        EXPECT_EQ(r.status, 200) << r.raw;
        // Yields an empty string when the reply is not a JSON object or has no access_token.
        return r.body.is_object() ? r.body.value("access_token", "") : std::string{};
    }

    std::string scopePath(const std::string& org, const std::string& project) const {
        return "/secrets/2022-12-01/organizations/" + org + "/projects/" + project;
    }
    std::string secretsBase() const {
        return scopePath(info["organization_id"].get<std::string>(), info["project_id"].get<std::string>());
    }

    // Members are destroyed in reverse order, so emu is destroyed before the temporary directory
    // is removed.
    TempDir dir;
    std::unique_ptr<Emulator> emu;
    json info;
};

}  // namespace kor_emulator::testing
