#pragma once

#include <sys/types.h>
#include <termios.h>

#include <memory>
#include <optional>

namespace child {

// What a job-control shell does for a job, done for a child that runs in a
// process group of its own. Without it a child in a background group that
// reads the terminal is stopped by SIGTTIN and the run hangs, and Ctrl-Z
// stops the child but not this process, which leaves the terminal stuck.
class TerminalJob {
public:
    // The controlling terminal of this process, or nullptr when it has none
    // (a CI job, a service, a pipe-fed container).
    static std::shared_ptr<TerminalJob> open();
    ~TerminalJob();
    TerminalJob(const TerminalJob&) = delete;
    TerminalJob& operator=(const TerminalJob&) = delete;

    int fd() const { return fd_; }
    // True when this process's group is the terminal's foreground group now.
    bool ownsForeground() const;

    // Makes `pgid` the foreground group of the terminal `fd`. SIGTTOU is
    // blocked in the calling thread around the call: a background group that
    // changes the foreground is otherwise stopped by it. False on failure.
    static bool setForeground(int fd, pid_t pgid);

    // Takes the foreground back from the child's group, if it has it.
    void takeBack(pid_t childPgid);

    // The child's group was stopped by `sig`. Runs on the caller's thread
    // (see Child::HandleStop). When it stopped while holding
    // the terminal (Ctrl-Z), take the terminal and our own modes back and stop
    // this process's group, so that the shell sees the job stop; when this
    // process is in the background too, stop it likewise. Returns once this
    // process runs again: in the foreground the child gets the terminal and
    // its modes back and its group is continued; after a `bg` the child's
    // group is continued unless it stopped for terminal access, which would
    // only stop it again.
    void childStopped(pid_t childPgid, int sig);

private:
    explicit TerminalJob(int fd);

    int fd_;
    pid_t ownPgrp_;
    std::optional<termios> ownModes_;
    std::optional<termios> childModes_;
};

}  // namespace child
