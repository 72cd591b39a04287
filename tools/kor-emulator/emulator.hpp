#pragma once
// One running emulator: its directory, its data and its listeners. main()
// and the tests both start it through Emulator::start.

#include "diagnostics.hpp"
#include "identity.hpp"
#include "store.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

namespace kor_emulator {

struct Options {
    std::string listen = "127.0.0.1:0";
    std::optional<std::string> httpListen;
    std::filesystem::path dir;  // empty: a new temporary directory
    std::optional<std::filesystem::path> seed;
    int tokenTtl = 3600;
    bool verbose = false;
    int threads = 64;
};

struct HostPort {
    std::string host;
    int port = 0;
};

// HOST:PORT, [V6]:PORT or PORT alone (on 127.0.0.1).
std::expected<HostPort, std::string> parseHostPort(std::string_view text);

class Emulator {
public:
    static constexpr size_t kMaxBody = 1024 * 1024;

    // Prepares DIR, binds the listeners, serves in background threads and
    // writes DIR/emulator.json and then DIR/env.
    static std::expected<std::unique_ptr<Emulator>, std::string> start(Options options);
    ~Emulator();

    // Stops serving and saves the state; safe to call twice.
    void stop();

    int httpsPort() const { return httpsPort_; }
    int httpPort() const { return httpPort_; }
    const std::filesystem::path& dir() const { return dir_; }
    // The emulator.json document; the principal's secret only when asked.
    json info(bool withSecret) const;
    // NAME=value lines for a shell.
    std::string envText() const;
    Store& store() { return *store_; }

private:
    Emulator() = default;
    void handle(const httplib::Request& req, httplib::Response& res);
    void route(const httplib::Request& req, httplib::Response& res);
    void configure(httplib::Server& server, int& listenFd);
    std::string urlHost(const std::string& host) const;

    Options options_;
    std::filesystem::path dir_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<Identity> identity_;
    Diagnostics diagnostics_;
    Router router_;
    std::unique_ptr<httplib::Server> https_, http_;
    std::vector<std::thread> threads_;
    HostPort httpsAddr_, httpAddr_;
    int httpsPort_ = 0, httpPort_ = 0;
    int httpsFd_ = -1, httpFd_ = -1;
    bool stopped_ = false;
};

}  // namespace kor_emulator
