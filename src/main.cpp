// Entry point: console UI, configuration, platform configuration, login gate,
// command table, dispatch. Exits with the dispatcher's status.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "base/heap.hpp"
#include "base/text.hpp"
#include "cli/dispatcher.hpp"
#include "cli/table.hpp"
#include "cli/terminal.hpp"
#include "cli/ui.hpp"
#include "command/command_config.hpp"
#include "command/commands.hpp"
#include "config/config.hpp"
#include "platform/auth/cache.hpp"
#include "platform/auth/open_browser.hpp"
#include "platform/cleanhttp/pooled_transport.hpp"
#include "platform/config/kor_config.hpp"
#include "platform/httpclient/client.hpp"

namespace {

// Arguments that may run without a usable login: a bare help or version
// request, exactly as typed.
bool isTopLevelCmd(const std::vector<std::string>& args) {
    if (args.size() != 1) return false;
    for (const char* allowed : {"-h", "-v", "--help", "version", "-version", "--version"}) {
        if (args[0] == allowed) return true;
    }
    return false;
}

std::vector<platformconfig::ConfigOption> platformOptions(const command::Config& config,
                                                          std::shared_ptr<base::RoundTripper> tokenTransport,
                                                          auth::Clock clock) {
    std::vector<platformconfig::ConfigOption> options{platformconfig::WithLoggingSuppressed(),
                                                      platformconfig::WithTokenTransport(std::move(tokenTransport)),
                                                      platformconfig::WithClock(std::move(clock))};
    if (!config.ClientID.empty() && !config.ClientSecret.empty()) {
        options.push_back(platformconfig::WithClientCredentials(config.ClientID, config.ClientSecret));
    } else {
        options.push_back(platformconfig::WithBrowserLoginDisabled());
        options.push_back(platformconfig::FromEnv());
    }
    return options;
}

int run(const std::vector<std::string>& args) {
    cli::Ui ui(std::cout, std::cin, std::cerr, cli::colourWanted(cli::isTerminal(STDOUT_FILENO)));
    // The only reader of the wall clock below: the credential cache's expiry
    // times are judged and written by it.
    const auth::Clock clock = [] { return std::chrono::system_clock::now(); };

    std::optional<config::Config> file;
    if (auto loaded = config::Load()) {
        file = *loaded;
    } else if (!loaded.error().is(config::ErrNoConfigFilePresent)) {
        ui.Error(fmt::format("Error loading configuration: {}\n", loaded.error().message()));
        return 1;
    } else {
        file = config::Config{};
    }

    command::Config config = command::LoadEnvConfig(file);

    // A bare help or version request runs the same with or without a login,
    // so it skips the platform configuration: reading the credential cache
    // and perhaps renewing a token would only add latency.
    const bool needsNoLogin = args.empty() || isTopLevelCmd(args);

    // Without a usable login the error itself is not shown: the gate below
    // says what to do instead.
    std::shared_ptr<platformconfig::KORConfig> kor;
    if (!needsNoLogin) {
        auto built = platformconfig::NewKORConfig(platformOptions(config, cleanhttp::DefaultPooledTransport(), clock));
        if (built) {
            kor = std::move(*built);
        } else if (built.error().as<auth::UnsafeCache>() != nullptr) {
            // Not a missing login: a new one would not help until the user
            // mends the permissions the message names.
            ui.Error(base::inert(built.error().message()));
            return 1;
        }
    }

    const bool gateOpen = kor != nullptr || needsNoLogin || args.front() == "login";
    if (!gateOpen) {
        ui.Error("You are not currently logged in. Please try using the tarv login command to get started");
        return 1;
    }

    // The real transports are made here and nowhere below: each API client,
    // and the token requests of a login, get a connection pool of their own.
    // Making one initialises nothing until its first request. So is the real
    // browser opener, which only a login uses.
    auto table = command::MakeCommands(
        ui, config, kor,
        [](httpclient::Config c) { return httpclient::New(std::move(c), cleanhttp::DefaultPooledTransport()); },
        cleanhttp::DefaultPooledTransport(), clock, auth::openURL);
    if (!table) {
        ui.Error("Unable to setup command from provided configuration");
        return 1;
    }

    const cli::DispatchResult result = cli::dispatch("tarv", args, *table, std::cerr);
    if (result.error) std::cerr << fmt::format("Error executing tarv: {}\n", result.error->message()) << std::flush;
    return result.status;
}

// A standard stream that tarv was started without gets /dev/null in its
// place: otherwise the next descriptor opened (a socket, say) would take its
// number and be written to as if it were the terminal, or handed to the
// program that `run` starts as its standard stream.
void ensureStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    base::configureHeap();
    ensureStandardStreams();
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = run(args);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // Ends here rather than through exit(): the work is done, the files are
    // written and closed, a program `run` started has ended, and the system
    // closes the connections. What exit() would add is only the teardown of
    // global state, the HTTP and TLS libraries' above all, which costs a
    // request as much time as half its reply.
#if defined(__SANITIZE_ADDRESS__)
    // The leak check that exit() would have run.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}
