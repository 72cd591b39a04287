#include "child/terminal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// Sends `sig` to every process of the group `pgrp` but this one (the other
// commands of a pipeline, say).
void signalOthersOfGroup(pid_t pgrp, int sig) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid == self) continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n <= 0) continue;
        buf[n] = '\0';
        // "pid (comm) state ppid pgrp ...": comm may hold anything, so the
        // fields are counted from its last ")".
        const char* close = std::strrchr(buf, ')');
        char state = 0;
        long ppid = 0;
        long group = 0;
        if (close == nullptr || std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &group) != 3) continue;
        if (group == pgrp) ::kill(static_cast<pid_t>(pid), sig);
    }
    ::closedir(proc);
}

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
        // The whole job stops, as it would have at the terminal. This process
        // stops through a signal to this very thread, which takes effect
        // before raise returns, so that nothing below runs before the
        // continue. (A signal to the group is taken by any thread, maybe
        // after this one has gone on.) Both are discarded for an orphaned
        // group, which no shell could continue.
        signalOthersOfGroup(ownPgrp_, selfSig);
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
