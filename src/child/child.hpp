#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "child/channel.hpp"
#include "child/signals.hpp"

namespace child {

// "missing command": New without a program.
extern const base::Error ErrMissingCommand;
// The child ended without error.
inline constexpr int ExitCodeOK = 0;
// Waiting for the child failed without an exit status.
inline constexpr int ExitCodeError = 127;

// Receives the supervisor's log lines, each with its level in the text.
using LogFunc = std::function<void(std::string_view)>;

// The settings of one supervised child; all optional but Command.
struct NewInput {
    // Descriptors the child gets as its standard input, output and error,
    // used as they are (no pipes in between); none gives /dev/null.
    std::optional<int> Stdin;
    std::optional<int> Stdout;
    std::optional<int> Stderr;
    std::string Command;
    std::vector<std::string> Args;
    // Longest run time; zero means no limit (and Start returns at once).
    std::chrono::nanoseconds Timeout{0};
    // The child's whole environment; empty inherits this process's own.
    std::vector<std::string> Env;
    std::optional<int> ReloadSignal;
    // First signal of a stop; none goes straight to the forced kill.
    std::optional<int> KillSignal;
    // How long a stop waits for the child after the kill signal.
    std::chrono::nanoseconds KillTimeout{0};
    // Upper bound of the random delay before a stop; zero means none.
    std::chrono::nanoseconds Splay{0};
    bool Setsid = false;
    // The child leads a process group of its own, and signals go to that
    // group. When the group's leader ends, whatever is left in the group is
    // killed, so that no grandchild outlives the run.
    bool Setpgid = false;
    // With Setpgid: when this process is the foreground job of its
    // controlling terminal, the child's group takes the foreground while it
    // runs and gets it back when it ends, as a shell does for a job. Stops of
    // the child (Ctrl-Z) are reported on StopFd() for HandleStop().
    bool Foreground = false;
    // None writes to the process-wide logger (base::logLine).
    LogFunc Logger;
};

// The supervisor of one child process.
//
// Locks: the main lock (start, stop; ExitCh reads under it) is always taken
// before the stop lock (stopped flag; the exit watcher reads under it).
class Child {
public:
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts the program. Fails with the system's reason when it cannot be
    // started (nothing then runs and there is no exit channel). With a time
    // limit, waits for the end: fails with "command did not exit within time
    // limit (%q):\n    %s" after a forced kill, or with "command exited with a
    // non-zero exit status:..." for a non-zero code, whose code ExitCh then
    // no longer holds. The thread that calls Start must outlive the child:
    // the child is killed when it ends.
    base::Result<void> Start();

    // The exit channel of the current start (nullptr before one). One
    // receive gives the exit code: the program's status, 128 + the number of
    // the signal that ended it, or ExitCodeError. A stop that came first
    // closes it without a code.
    std::shared_ptr<ExitChannel> ExitCh();

    // Stops the child: the random splay, the kill signal, at most KillTimeout
    // for the end, then SIGKILL. A second stop only logs a warning.
    void Stop();

    // The running process's id, 0 when none is known (before the start,
    // after a stop).
    pid_t Pid();

    // With Foreground and a controlling terminal: a descriptor that polls
    // readable while a stop of the child's group waits for HandleStop();
    // -1 otherwise. Without HandleStop a stopped child stays stopped.
    int StopFd();
    // Handles a waiting stop as a shell handles a stopped job: takes the
    // terminal back, stops this process's job, and once continued in the
    // foreground gives the terminal back and continues the child. Call it on
    // the thread that also handles termination signals: a signal sent to
    // this process before its continue (a shell's `kill %1`) is then handled
    // before HandleStop returns. Does nothing when no stop waits.
    void HandleStop();

private:
    friend base::Result<std::unique_ptr<Child>> New(NewInput input);
    struct Process;
    struct Shared;

    explicit Child(NewInput input);
    // The exit watcher of one start.
    static void watch(std::shared_ptr<Shared> shared, std::shared_ptr<Process> proc,
                      std::shared_ptr<ExitChannel> channel);

    std::string commandLine() const;
    void log(std::string_view line) const;
    void internalStop(bool immediately);
    base::Result<void> start();
    base::Result<void> signal(int sig);
    void kill(bool immediately);
    std::chrono::nanoseconds randomSplay();
    bool running() const;

    mutable std::shared_mutex mu_;  // the main lock
    std::optional<int> stdin_;
    std::optional<int> stdout_;
    std::optional<int> stderr_;
    std::string command_;
    std::vector<std::string> args_;
    std::vector<std::string> env_;
    std::chrono::nanoseconds timeout_;
    std::optional<int> reloadSignal_;
    std::optional<int> killSignal_;
    std::chrono::nanoseconds killTimeout_;
    std::chrono::nanoseconds splay_;
    LogFunc logger_;
    bool setpgid_;
    bool setsid_;
    bool foreground_;

    std::shared_ptr<Process> cmd_;
    std::shared_ptr<ExitChannel> exitCh_;
    // The stop lock, the stop channel and the stopped flag, shared with the
    // exit watcher, which may outlive this object.
    std::shared_ptr<Shared> shared_;
};

// A supervisor for `input`, not started. Fails with ErrMissingCommand when
// there is no Command.
base::Result<std::unique_ptr<Child>> New(NewInput input = {});

}  // namespace child
