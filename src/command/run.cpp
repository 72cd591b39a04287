#include "command/run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unordered_set>

#include <fmt/format.h>

#include "base/text.hpp"
#include "command/help_texts.hpp"

extern char** environ;

namespace command {
namespace {

using namespace std::chrono_literals;

constexpr CommandInfo kRunInfo{"run", "Run a process while injecting secrets as ENV vars", kRunHelp, ArgRule::none()};

// The status of a run that a signal to tarv ended.
constexpr int kInterrupted = 127;

// ---------------------------------------------------------------- signals

// The write end of the queue's pipe, for the handler.
std::atomic<int> signalWriteFd{-1};

extern "C" void queueSignal(int sig) {
    const int saved = errno;
    const int fd = signalWriteFd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(sig);
        (void)::write(fd, &byte, 1);  // a full pipe already holds a notification
    }
    errno = saved;
}

// The interrupt, termination and hang-up signals, while it lives, as a
// readable descriptor; the previous handling comes back afterwards. Only one
// exists at a time.
class SignalQueue {
public:
    explicit SignalQueue(std::initializer_list<int> signals) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        readFd_ = fds[0];
        writeFd_ = fds[1];
        signalWriteFd.store(writeFd_);
        for (int sig : signals) {
            struct sigaction sa{};
            sa.sa_handler = queueSignal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            struct sigaction old{};
            if (::sigaction(sig, &sa, &old) == 0) saved_.push_back({sig, old});
        }
    }
    ~SignalQueue() {
        for (const auto& [sig, old] : saved_) ::sigaction(sig, &old, nullptr);
        signalWriteFd.store(-1);
        if (readFd_ >= 0) ::close(readFd_);
        if (writeFd_ >= 0) ::close(writeFd_);
    }
    SignalQueue(const SignalQueue&) = delete;
    SignalQueue& operator=(const SignalQueue&) = delete;

    // -1 when no queue could be made; poll skips it then.
    int fd() const { return readFd_; }

private:
    int readFd_ = -1;
    int writeFd_ = -1;
    std::vector<std::pair<int, struct sigaction>> saved_;
};

// Blocks until the program ends (its code) or a signal arrives (the program
// is stopped; 127), handling the program's stops (Ctrl-Z) on the way. An
// ended program wins over a signal, a signal over a stop: a shell's `kill` of
// the stopped job sends its signal before the continue, so it is queued here
// by the time the stop's handling returns.
int waitForChild(child::Child& program, const SignalQueue& signals) {
    const auto exitCh = program.ExitCh();
    const int stops = program.StopFd();
    for (;;) {
        pollfd fds[3] = {{exitCh->readyFd(), POLLIN, 0}, {signals.fd(), POLLIN, 0}, {stops, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            // Without poll only the exit is left to wait for.
            return exitCh->receive().value_or(child::ExitCodeError);
        }
        if ((fds[0].revents & POLLIN) != 0) return exitCh->receive().value_or(child::ExitCodeError);
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            program.Stop();
            return kInterrupted;
        }
        if ((fds[2].revents & POLLIN) != 0) program.HandleStop();
    }
}

// ---------------------------------------------------------------- environment

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> splitCommand(std::string_view command) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto space = command.find(' ', start);
        if (space == std::string_view::npos) {
            pieces.emplace_back(command.substr(start));
            return pieces;
        }
        pieces.emplace_back(command.substr(start, space - start));
        start = space + 1;
    }
}

std::string envName(std::string_view secretName) { return base::unicodeUpper(secretName); }

std::vector<std::string> lastOccurrenceWins(std::vector<std::string> entries) {
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    std::vector<bool> keep(entries.size(), false);
    for (std::size_t i = entries.size(); i-- > 0;) keep[i] = seen.insert(nameOf(entries[i])).second;
    std::vector<std::string> out;
    out.reserve(seen.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (keep[i]) out.push_back(std::move(entries[i]));
    }
    return out;
}

base::Result<std::vector<std::string>> buildEnvironment(
    const std::vector<std::string>& environment,
    const base::List<std::optional<secrets::Secrets20221201OpenSecret>>& secrets) {
    std::vector<std::string> entries;
    entries.reserve(environment.size() + secrets.size());
    entries.insert(entries.end(), environment.begin(), environment.end());
    for (const auto& secret : secrets) {
        if (!secret) continue;  // a null in the list names nothing
        // Running the program without a secret it expects, or with it empty,
        // would fail later and less clearly.
        if (!secret->Version) {
            return base::fail(
                fmt::format("the service's reply holds no value for the secret {}", base::inert(secret->Name)));
        }
        std::string entry = envName(secret->Name);
        entry += '=';
        entry += secret->Version->Value;
        entries.push_back(std::move(entry));
    }
    return lastOccurrenceWins(std::move(entries));
}

RunCommand::RunCommand(CommandBase base) : ResourceCommand(std::move(base), kRunInfo) {}

void RunCommand::declare(Frame& frame) {
    frame.repeatParseError().appName().organization().project().text(&command, "command", "c", "");
}

std::optional<base::Error> RunCommand::validate() {
    if (auto err = validateConfiguration(config)) return err;
    if (config.ApplicationName.empty() || config.ApplicationName == kNotGiven) return ErrorNoApplicationNameProvided();
    if (command.empty()) return base::Error("no child command provided for run command");
    return std::nullopt;
}

base::Result<std::vector<std::string>> RunCommand::getAllSecretsForEnv() {
    auto reply = secretsClient->OpenAppSecrets(inApp<secrets::OpenAppSecretsParams>());
    if (!reply) return base::fail(reply.error());
    std::vector<std::string> inherited;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) inherited.emplace_back(*e);
    return buildEnvironment(inherited, reply->Payload.Secrets);
}

base::Result<std::unique_ptr<child::Child>> RunCommand::setupChildProcess(const std::string& commandString,
                                                                          std::vector<std::string> envVars) {
    auto pieces = splitCommand(commandString);
    child::NewInput input;
    input.Command = std::move(pieces.front());
    input.Args.assign(std::make_move_iterator(pieces.begin() + 1), std::make_move_iterator(pieces.end()));
    input.Env = std::move(envVars);
    input.Stdin = childStdio[0];
    input.Stdout = childStdio[1];
    input.Stderr = childStdio[2];
    input.KillSignal = SIGKILL;
    input.KillTimeout = 30s;
    input.Setpgid = true;
    // A child in a group of its own must get the terminal, or reading it
    // stops the child (SIGTTIN) and the run hangs.
    input.Foreground = true;
    return child::New(std::move(input));
}

int RunCommand::call() {
    auto env = getAllSecretsForEnv();
    if (!env) return fail(env.error());
    auto program = setupChildProcess(command, std::move(*env));
    if (!program) return fail(program.error());
    if (auto started = (*program)->Start(); !started) return fail(started.error());
    // Only now: a signal before the start ends tarv the usual way. SIGHUP
    // too, so that a closed terminal leaves nothing of the program behind.
    SignalQueue signals{SIGINT, SIGTERM, SIGHUP};
    return waitForChild(**program, signals);
}

}  // namespace command
