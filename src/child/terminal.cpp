#include "child/terminal.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace child {
namespace {

// Runs `fn` with SIGTTOU blocked in this thread only: terminal calls from a
// background group must not stop the whole process, and the disposition is
// process-wide state that other threads may rely on.
template <class F>
auto withTtouBlocked(F fn) {
    sigset_t ttou;
    sigset_t old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &old);
    auto result = fn();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return result;
}

bool isTtyStop(int sig) { return sig == SIGTTIN || sig == SIGTTOU; }

}  // namespace

std::shared_ptr<TerminalJob> TerminalJob::open() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::shared_ptr<TerminalJob>(new TerminalJob(fd));
}

TerminalJob::TerminalJob(int fd) : fd_(fd), ownPgrp_(::getpgrp()) {
    termios modes{};
    if (::tcgetattr(fd_, &modes) == 0) ownModes_ = modes;
}

TerminalJob::~TerminalJob() { ::close(fd_); }

bool TerminalJob::ownsForeground() const { return ::tcgetpgrp(fd_) == ownPgrp_; }

bool TerminalJob::setForeground(int fd, pid_t pgid) {
    return withTtouBlocked([&] { return ::tcsetpgrp(fd, pgid) == 0; });
}

void TerminalJob::takeBack(pid_t childPgid) {
    if (::tcgetpgrp(fd_) == childPgid) setForeground(fd_, ownPgrp_);
}

void TerminalJob::childStopped(pid_t childPgid, int sig) {
    const pid_t foreground = ::tcgetpgrp(fd_);
    bool stopSelf = false;
    int selfSig = SIGTSTP;
    if (foreground == childPgid) {
        // Ctrl-Z (or a stop signal) while the child held the terminal: keep
        // the child's modes for its return and give the shell ours, as it
        // would find them after stopping any job.
        termios modes{};
        if (::tcgetattr(fd_, &modes) == 0) childModes_ = modes;
        withTtouBlocked([&] {
            if (ownModes_) ::tcsetattr(fd_, TCSADRAIN, &*ownModes_);
            return ::tcsetpgrp(fd_, ownPgrp_);
        });
        stopSelf = true;
    } else if (foreground != ownPgrp_) {
        // Both in the background: the child wants the terminal. Stop so
        // that the shell reports the job and `fg` brings it back.
        stopSelf = true;
        if (isTtyStop(sig)) selfSig = sig;
    }
    if (stopSelf) {
        // The signal to the group stops the whole job as the terminal would
        // have; the one to this thread makes the stop take effect before
        // kill returns here. Both are discarded for an orphaned group, which
        // no shell could continue.
        ::kill(0, selfSig);
        ::raise(selfSig);
    }
    if (ownsForeground()) {
        withTtouBlocked([&] {
            if (childModes_) ::tcsetattr(fd_, TCSADRAIN, &*childModes_);
            return ::tcsetpgrp(fd_, childPgid);
        });
        ::kill(-childPgid, SIGCONT);
    } else if (!isTtyStop(sig)) {
        ::kill(-childPgid, SIGCONT);
    }
}

}  // namespace child
