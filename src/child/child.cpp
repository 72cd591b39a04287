#include "child/child.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "child/spawn.hpp"
#include "child/terminal.hpp"

namespace child {

const base::Error ErrMissingCommand("missing command");

namespace {

using namespace std::chrono_literals;

// The process-wide generator of the splay, seeded once with the clock.
std::mutex randomMu;
std::mt19937_64& generator() {
    static std::mt19937_64 g(
        static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    return g;
}

int exitCode(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED:
            return info.si_status;
        case CLD_KILLED:
        case CLD_DUMPED:
            // As shells report it, so that a crash reads as a crash.
            return 128 + info.si_status;
        default:
            return ExitCodeError;
    }
}

// With SIGCHLD ignored (an inherited setting) the kernel reaps children by
// itself and no exit status can be read; the supervisor needs them.
void keepExitStatuses() {
    struct sigaction sa{};
    if (::sigaction(SIGCHLD, nullptr, &sa) != 0) return;
    if (sa.sa_handler == SIG_IGN || (sa.sa_flags & SA_NOCLDWAIT) != 0) {
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &dfl, nullptr);
    }
}

}  // namespace

struct Child::Shared {
    std::shared_mutex stopMu;  // the stop lock, guarding `stopped`
    Event stopCh;              // closed by the first stop
    bool stopped = false;
};

// One started process. The exit watcher is its only reaper; a signal is
// delivered only while it is not reaped, so that a pid the system has handed
// to another process is never hit.
struct Child::Process {
    Process(pid_t p, bool group, std::shared_ptr<TerminalJob> term)
        : pid(p), ownGroup(group), terminal(std::move(term)) {
        if (terminal && ::pipe2(stops, O_CLOEXEC | O_NONBLOCK) != 0) stops[0] = stops[1] = -1;
    }
    ~Process() {
        for (int fd : stops) {
            if (fd >= 0) ::close(fd);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // 0, or the errno of kill.
    int deliver(int sig, bool toGroup) {
        std::lock_guard lock(reapMu);
        if (reaped) return 0;
        return ::kill(toGroup ? -pid : pid, sig) == 0 ? 0 : errno;
    }

    // Waits for the end, handling stops on the way; kills what is left of
    // the child's group, takes the terminal back, reaps, and returns the code.
    int waitForEnd();

    const pid_t pid;
    const bool ownGroup;
    const std::shared_ptr<TerminalJob> terminal;  // set for job control
    // The signals that stopped the child, one byte each, for HandleStop.
    int stops[2] = {-1, -1};
    std::mutex reapMu;
    bool reaped = false;
    Event ended;
};

int Child::Process::waitForEnd() {
    bool waited = false;
    for (;;) {
        siginfo_t info{};
        const int flags = WEXITED | WNOWAIT | (terminal ? WSTOPPED : 0);
        if (::waitid(P_PID, pid, &info, flags) != 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (info.si_code == CLD_STOPPED || info.si_code == CLD_TRAPPED) {
            siginfo_t consumed{};
            ::waitid(P_PID, pid, &consumed, WSTOPPED | WNOHANG);
            if (info.si_code == CLD_STOPPED && stops[1] >= 0) {
                const auto sig = static_cast<unsigned char>(info.si_status);
                (void)::write(stops[1], &sig, 1);
            }
            continue;
        }
        waited = true;
        break;
    }
    int code = ExitCodeError;
    if (waited) {
        // The leader is a zombie until reaped below, so its id still names
        // this group and nothing else: grandchildren left in it go now.
        if (ownGroup) ::kill(-pid, SIGKILL);
        if (terminal) terminal->takeBack(pid);
    }
    {
        std::lock_guard lock(reapMu);
        if (waited) {
            siginfo_t done{};
            int r;
            do {
                r = ::waitid(P_PID, pid, &done, WEXITED);
            } while (r != 0 && errno == EINTR);
            if (r == 0) code = exitCode(done);
        }
        reaped = true;
    }
    ended.set();
    return code;
}

void Child::watch(std::shared_ptr<Shared> shared, std::shared_ptr<Process> proc, std::shared_ptr<ExitChannel> channel) {
    const int code = proc->waitForEnd();
    std::shared_lock lock(shared->stopMu);
    // The channel has room for the one code, so the send never waits.
    if (!shared->stopped) channel->send(code);
    channel->close();
}

Child::Child(NewInput in)
    : stdin_(in.Stdin),
      stdout_(in.Stdout),
      stderr_(in.Stderr),
      command_(std::move(in.Command)),
      args_(std::move(in.Args)),
      env_(std::move(in.Env)),
      timeout_(in.Timeout),
      reloadSignal_(in.ReloadSignal),
      killSignal_(in.KillSignal),
      killTimeout_(in.KillTimeout),
      splay_(in.Splay),
      logger_(in.Logger ? std::move(in.Logger) : LogFunc([](std::string_view line) { base::logLine(line); })),
      setpgid_(in.Setpgid && !in.Setsid),
      setsid_(in.Setsid),
      foreground_(in.Foreground),
      shared_(std::make_shared<Shared>()) {}

base::Result<std::unique_ptr<Child>> New(NewInput input) {
    if (input.Command.empty()) return base::fail(ErrMissingCommand);
    return std::unique_ptr<Child>(new Child(std::move(input)));
}

Child::~Child() {
    // A supervisor that goes away takes a still running child with it.
    std::unique_lock lock(mu_);
    if (cmd_) cmd_->deliver(SIGKILL, cmd_->ownGroup);
}

std::string Child::commandLine() const {
    std::string line = command_;
    for (const auto& a : args_) {
        line += ' ';
        line += a;
    }
    return line;
}

void Child::log(std::string_view line) const { logger_(line); }

base::Result<void> Child::Start() {
    log(fmt::format("[INFO] (child) spawning: {}", commandLine()));
    std::unique_lock lock(mu_);
    return start();
}

std::shared_ptr<ExitChannel> Child::ExitCh() {
    std::shared_lock lock(mu_);
    return exitCh_;
}

void Child::Stop() { internalStop(false); }

pid_t Child::Pid() {
    std::shared_lock lock(mu_);
    return cmd_ ? cmd_->pid : 0;
}

int Child::StopFd() {
    std::shared_lock lock(mu_);
    return cmd_ ? cmd_->stops[0] : -1;
}

void Child::HandleStop() {
    std::shared_ptr<Process> proc;
    {
        std::shared_lock lock(mu_);
        proc = cmd_;
    }
    // No lock is held while this process may be stopped.
    unsigned char sig = 0;
    if (!proc || proc->stops[0] < 0 || ::read(proc->stops[0], &sig, 1) != 1) return;
    proc->terminal->childStopped(proc->pid, sig);
}

base::Result<void> Child::start() {
    auto path = lookPath(command_, base::getEnv("PATH"));
    if (!path) return base::fail(path.error());
    auto channel = ExitChannel::make();
    if (!channel) return base::fail(channel.error());
    keepExitStatuses();

    std::shared_ptr<TerminalJob> terminal;
    if (foreground_ && setpgid_) terminal = TerminalJob::open();

    SpawnRequest request;
    request.path = std::move(*path);
    request.argv.reserve(args_.size() + 1);
    request.argv.push_back(command_);
    request.argv.insert(request.argv.end(), args_.begin(), args_.end());
    request.env = env_.empty() ? nullptr : &env_;
    request.stdio = {stdin_, stdout_, stderr_};
    request.setsid = setsid_;
    request.setpgid = setpgid_;
    request.foregroundTty = terminal && terminal->ownsForeground() ? terminal->fd() : -1;
    auto pid = spawn(request);
    if (!pid) return base::fail(pid.error());

    auto proc = std::make_shared<Process>(*pid, setpgid_ || setsid_, terminal);
    cmd_ = proc;
    exitCh_ = *channel;
    // The watcher takes no asynchronous signal: they are for the threads of
    // the caller, which handles them in order with the child's stops.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::optional<std::system_error> threadFailure;
    try {
        std::thread(watch, shared_, proc, exitCh_).detach();
    } catch (const std::system_error& e) {
        threadFailure = e;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (threadFailure) {
        const auto& e = *threadFailure;
        // Without a watcher nobody would reap it: end it here.
        proc->deliver(SIGKILL, proc->ownGroup);
        proc->waitForEnd();
        cmd_.reset();
        exitCh_.reset();
        return base::fail(fmt::format("fork/exec {}: {}", request.path, e.what()));
    }

    if (timeout_ <= 0ns) return {};
    if (!exitCh_->waitReadyFor(timeout_)) {
        std::unique_lock stop(shared_->stopMu);
        if (cmd_) (void)signal(SIGKILL);
        return base::fail(fmt::format("command did not exit within time limit ({}):\n    {}",
                                      base::quote(base::formatDuration(timeout_)), commandLine()));
    }
    const auto code = exitCh_->receive();
    if (code && *code != ExitCodeOK) {
        return base::fail(fmt::format(
            "command exited with a non-zero exit status:\n\n    {}\n\nPlease ensure the command exits with a zero (0) "
            "exit status to indicate success",
            commandLine()));
    }
    return {};
}

// Running: a process is known and its exit channel holds nothing yet. Unlike
// a receive, the test leaves a waiting code where it is, for ExitCh readers.
bool Child::running() const { return cmd_ && exitCh_ && !exitCh_->ready(); }

base::Result<void> Child::signal(int sig) {
    if (!running()) return {};
    if (!isSystemSignal(sig)) return base::fail(fmt::format("bad signal: {}", signalName(sig)));
    if (sig == SIGNULL) return {};
    if (const int err = cmd_->deliver(sig, setpgid_); err != 0) return base::fail(reasonText(err));
    return {};
}

void Child::internalStop(bool immediately) {
    log("[INFO] (child) stopping process");
    std::unique_lock main(mu_);
    std::unique_lock stop(shared_->stopMu);
    if (shared_->stopped) {
        log("[WARN] (child) already stopped");
        return;
    }
    kill(immediately);
    shared_->stopCh.set();
    shared_->stopped = true;
}

void Child::kill(bool immediately) {
    if (!running()) {
        log("[DEBUG] (child) Kill() called but process dead; not waiting for splay.");
        return;
    }
    if (immediately) {
        log("[DEBUG] (child) Kill() called but performing immediate shutdown; not waiting for splay.");
    } else if (const auto delay = randomSplay(); delay > 0ns) {
        shared_->stopCh.waitFor(delay);
    }

    bool exited = false;
    const auto finish = [&] {
        if (!exited) (void)signal(SIGKILL);
        cmd_.reset();
    };
    if (!killSignal_) return finish();
    if (auto sent = signal(*killSignal_); !sent) {
        log(fmt::format("[ERR] (child) Kill failed: {}", sent.error().message()));
        return finish();
    }
    // A stopped child (Ctrl-Z) acts on a catchable signal only once it is
    // continued, as a shell's kill of a stopped job knows.
    if (*killSignal_ != SIGKILL && *killSignal_ != SIGNULL && *killSignal_ != SIGCONT) (void)signal(SIGCONT);

    // The wait for the end: the exit watcher is the one reaper (a second
    // waitpid on the same pid would race it) and announces the end. The stop
    // channel cannot close meanwhile: only this stop closes it, afterwards.
    exited = cmd_->ended.waitFor(killTimeout_);
    finish();
}

std::chrono::nanoseconds Child::randomSplay() {
    if (splay_ <= 0ns) return 0ns;
    std::int64_t drawn;
    {
        std::lock_guard lock(randomMu);
        std::uniform_int_distribution<std::int64_t> dist(0, splay_.count() - 1);
        drawn = dist(generator());
    }
    const std::chrono::nanoseconds delay(drawn);
    log(fmt::format("[DEBUG] (child) waiting {:.2f}s for random splay", std::chrono::duration<double>(delay).count()));
    return delay;
}

}  // namespace child
