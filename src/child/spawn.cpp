#include "child/spawn.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "child/terminal.hpp"

extern char** environ;

namespace child {
namespace {

base::Error execError(const std::string& path, int err) {
    return base::Error(fmt::format("fork/exec {}: {}", path, base::errnoText(err)));
}

bool isExecutableFile(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

// Everything the child needs, prepared before the fork: between fork and
// exec a child of a threaded process may only make async-signal-safe calls,
// so nothing there allocates.
struct Plan {
    const char* path;
    char* const* argv;
    char* const* envp;
    int stdio[3];
    bool setsid;
    bool setpgid;
    int tty;
    int errFd;
    pid_t parent;
};

// The child side runs on a stack the address sanitizer did not make, which
// it would warn about (and then distrust) at each call that does not return;
// the child side only makes system calls, so it is left uninstrumented.
#define TARV_CHILD_SIDE __attribute__((no_sanitize_address))

[[noreturn]] TARV_CHILD_SIDE void failInChild(int errFd, int err) {
    while (::write(errFd, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

TARV_CHILD_SIDE void closeOthers(int keep) {
    if (keep > 3 && ::close_range(3, static_cast<unsigned>(keep - 1), 0) == 0 &&
        ::close_range(static_cast<unsigned>(keep + 1), ~0U, 0) == 0) {
        return;
    }
    if (keep == 3 && ::close_range(4, ~0U, 0) == 0) return;
    for (int fd = 3; fd < 4096; ++fd) {
        if (fd != keep) ::close(fd);
    }
}

[[noreturn]] TARV_CHILD_SIDE void runChild(const Plan& p) {
    // No child may outlive a supervisor that is killed outright (SIGKILL,
    // a crash): the kernel ends it with the thread that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != p.parent) ::_exit(127);

    if (p.setsid) {
        if (::setsid() < 0) failInChild(p.errFd, errno);
    } else if (p.setpgid) {
        if (::setpgid(0, 0) < 0) failInChild(p.errFd, errno);
    }
    // Every signal is still blocked here, SIGTTOU included.
    if (p.tty >= 0) ::tcsetpgrp(p.tty, ::getpid());

    int src[3] = {p.stdio[0], p.stdio[1], p.stdio[2]};
    // A source that sits on another standard slot is moved out of the way
    // first, so that no dup2 below overwrites a source still needed.
    for (int i = 0; i < 3; ++i) {
        if (src[i] >= 0 && src[i] < 3 && src[i] != i) {
            src[i] = ::fcntl(src[i], F_DUPFD_CLOEXEC, 3);
            if (src[i] < 0) failInChild(p.errFd, errno);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (src[i] == i) {
            ::fcntl(i, F_SETFD, 0);  // a closed standard stream stays closed
        } else if (::dup2(src[i], i) < 0) {
            failInChild(p.errFd, errno);
        }
    }
    closeOthers(p.errFd);

    // A handler of this process must not run in the child between the
    // unblocking and the exec.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa{};
        if (::sigaction(sig, nullptr, &sa) != 0) continue;
        if ((sa.sa_flags & SA_SIGINFO) != 0 || (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN)) {
            struct sigaction dfl{};
            dfl.sa_handler = SIG_DFL;
            ::sigaction(sig, &dfl, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    ::execve(p.path, p.argv, p.envp);
    failInChild(p.errFd, errno);
}

TARV_CHILD_SIDE int childEntry(void* plan) { runChild(*static_cast<const Plan*>(plan)); }

bool holdsNul(const std::string& s) { return s.find('\0') != std::string::npos; }

std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

base::Result<std::string> lookPath(std::string_view file, std::string_view pathList) {
    if (file.find('/') != std::string_view::npos) return std::string(file);
    std::size_t start = 0;
    while (start <= pathList.size()) {
        std::size_t end = pathList.find(':', start);
        if (end == std::string_view::npos) end = pathList.size();
        std::string dir(pathList.substr(start, end - start));
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + std::string(file);
        if (isExecutableFile(candidate)) {
            if (dir.front() != '/') {
                return base::fail(fmt::format("exec: {}: cannot run executable found relative to current directory",
                                              base::quote(file)));
            }
            return candidate;
        }
        start = end + 1;
    }
    return base::fail(fmt::format("exec: {}: executable file not found in $PATH", base::quote(file)));
}

base::Result<pid_t> spawn(const SpawnRequest& request) {
    for (const auto& a : request.argv) {
        if (holdsNul(a)) return base::fail(execError(request.path, EINVAL));
    }
    if (request.env != nullptr) {
        for (const auto& e : *request.env) {
            if (holdsNul(e)) return base::fail(execError(request.path, EINVAL));
        }
    }
    if (holdsNul(request.path)) return base::fail(execError(request.path, EINVAL));

    // execve would say EACCES for a directory; say what it is.
    struct stat st{};
    if (::stat(request.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return base::fail(execError(request.path, EISDIR));
    }

    auto argv = pointers(request.argv);
    std::vector<char*> envp;
    if (request.env != nullptr) envp = pointers(*request.env);

    int devNull = -1;
    for (const auto& s : request.stdio) {
        if (!s && devNull < 0) {
            devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (devNull < 0) return base::fail(execError(request.path, errno));
        }
    }
    int errPipe[2];
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int err = errno;
        if (devNull >= 0) ::close(devNull);
        return base::fail(execError(request.path, err));
    }

    Plan plan{};
    plan.path = request.path.c_str();
    plan.argv = argv.data();
    plan.envp = request.env != nullptr ? envp.data() : environ;
    for (int i = 0; i < 3; ++i) plan.stdio[i] = request.stdio[i].value_or(devNull);
    plan.setsid = request.setsid;
    plan.setpgid = request.setpgid && !request.setsid;
    plan.tty = plan.setpgid ? request.foregroundTty : -1;
    plan.errFd = errPipe[1];
    plan.parent = ::getpid();

    // All signals stay blocked across the clone, so that no handler of this
    // process runs in the child before it has reset them.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    // The child shares this process's memory until it executes the program,
    // on a stack of its own, while this thread waits (as posix_spawn does):
    // nothing is copied, whereas a fork would copy the page tables of a
    // process holding megabytes of secrets and then copy each page either
    // side writes to. runChild() makes only system calls and writes only to
    // its own stack.
    std::vector<char> childStack(64 * 1024);
    const pid_t pid = ::clone(childEntry, childStack.data() + childStack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD,
                              &plan);
    const int forkErr = errno;
    if (pid > 0 && plan.setpgid) {
        // Done on both sides, as shells do: whichever runs first wins and
        // the other's call is harmless.
        ::setpgid(pid, pid);
        if (plan.tty >= 0) ::tcsetpgrp(plan.tty, pid);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::close(errPipe[1]);
    if (devNull >= 0) ::close(devNull);
    if (pid < 0) {
        ::close(errPipe[0]);
        return base::fail(execError(request.path, forkErr));
    }

    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(errPipe[0], &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    ::close(errPipe[0]);
    if (n != static_cast<ssize_t>(sizeof childErr)) return pid;  // closed by exec: running

    // The child ended before exec; collect it so no zombie stays behind.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (plan.tty >= 0) TerminalJob::setForeground(plan.tty, ::getpgrp());
    return base::fail(execError(request.path, childErr));
}

}  // namespace child
