// kor-emulator: a local stand-in for the KOR platform's identity provider,
// resource manager and secrets service.

#include "approve.hpp"
#include "emulator.hpp"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Printed in full on --help and after every usage error.
constexpr const char* kUsage =
    "usage: kor-emulator [--listen HOST:PORT] [--http-listen HOST:PORT] [--dir DIR]\n"
    "                    [--seed FILE] [--token-ttl SECONDS] [--threads N] [--verbose]\n"
    "       kor-emulator approve [--cafile FILE] [--dir DIR] [--timeout SECONDS] URL\n"
    "       kor-emulator URL     (the same as approve URL, for BROWSER=kor-emulator)\n";

// Exit status 2 marks a usage error, separate from status 1 for a failed start.
int usageError(const std::string& message) {
    std::cerr << "kor-emulator: " << message << "\n" << kUsage;
    return 2;
}

// Accepts only plain decimal digits, at most nine, so stoi cannot overflow an int. "090" gives 90;
// "-5", "1e3" and "" fail before parsing; 0 or anything above max fails after. out is written even
// when the range check fails.
bool positiveInt(const std::string& text, int& out, int max) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoi(text);
    return out > 0 && out <= max;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The approve subcommand gets every remaining argument, and its exit status becomes the
    // program's.
    if (!args.empty() && args[0] == "approve") return kor_emulator::runApprove({args.begin() + 1, args.end()});
    // A client that runs BROWSER as one program name with the URL as its only
    // argument can use the plain binary (or a link named kor-emulator-approve).
    std::string self = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "";
    // A program name ending in "approve", or a first argument that is an http(s) URL, also goes to
    // approve with all the arguments.
    if (self.ends_with("approve") ||
        (!args.empty() && (args[0].starts_with("https://") || args[0].starts_with("http://"))))
        return kor_emulator::runApprove(args);

    kor_emulator::Options options;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        std::string value;
        bool hasValue = false;
        // Handles the "--name=value" form. It splits at the first '=', so the value itself may
        // contain '='. take() then uses that value instead of consuming the next argument.
        if (size_t eq = a.find('='); a.starts_with("--") && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        // Fails only when a flag needs a value and no argument is left.
        auto take = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--verbose" || a == "-v") {
            options.verbose = true;
        } else if (a == "--listen") {
            if (!take()) return usageError("--listen needs HOST:PORT");
            options.listen = value;
        } else if (a == "--http-listen") {
            if (!take()) return usageError("--http-listen needs HOST:PORT");
            options.httpListen = value;
        } else if (a == "--dir") {
            if (!take() || value.empty()) return usageError("--dir needs a directory");
            options.dir = value;
        } else if (a == "--seed") {
            if (!take() || value.empty()) return usageError("--seed needs a file");
            options.seed = value;
        } else if (a == "--token-ttl") {
            // The upper bound is ten 365-day years: 315,360,000 seconds, which fits in the
            // nine-digit limit.
            if (!take() || !positiveInt(value, options.tokenTtl, 10 * 365 * 86400))
                return usageError("--token-ttl needs a positive number of seconds");
        } else if (a == "--threads") {
            if (!take() || !positiveInt(value, options.threads, 1024)) return usageError("--threads needs a number from 1 to 1024");
        } else {
            return usageError("unknown argument \"" + a + "\"");
        }
    }

    // Blocked before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // The mask set here is inherited by every thread the emulator starts afterwards.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto emulator = kor_emulator::Emulator::start(options);
    if (!emulator) {
        std::cerr << "kor-emulator: " << emulator.error() << "\n";
        return 1;
    }
    // envText goes to stdout and is flushed at once, so a parent reading the output sees it while
    // the process keeps running.
    std::cout << (*emulator)->envText() << std::flush;
    if (options.verbose) std::cerr << "kor-emulator: serving from " << (*emulator)->dir().string() << std::endl;

    int sig = 0;
    // Blocks until SIGINT, SIGTERM or SIGHUP arrives, then stops the emulator and exits 0.
    sigwait(&stopSignals, &sig);
    (*emulator)->stop();
    if (options.verbose) std::cerr << "kor-emulator: stopped on signal " << sig << ", state saved" << std::endl;
    return 0;
}
