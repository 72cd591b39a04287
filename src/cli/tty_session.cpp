/*
 * RawMode puts a terminal into unbuffered, unechoed input with the signal keys off, and puts the
 * saved settings back on restore or destruction. SignalWatch turns a set of signals into bytes on
 * a non-blocking pipe, so a poll loop can wait on fd() and collect them with take(); release puts
 * the earlier handlers back. suspend stops the process through the default SIGTSTP action and then
 * reinstates the handler. The pipe lives in the global gPipe that the handler writes to, so the
 * code supports one SignalWatch at a time.
 */
#include "cli/tty_session.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "cli/terminal.hpp"

namespace cli {

RawMode::RawMode(int fd) : fd_(fd) {
    // When fd is not a terminal or its settings cannot be read, saved_ stays false and reapply and
    // restore do nothing.
    if (!isTerminal(fd) || ::tcgetattr(fd, &original_) != 0) return;
    saved_ = true;
    reapply();
}

RawMode::~RawMode() {
    restore();
}

void RawMode::reapply() {
    if (!saved_) return;
    // Starts from original_ rather than from the current settings, so repeated calls always yield
    // the same mode. With ISIG off, Ctrl-C arrives as a byte instead of SIGINT, and VMIN 1 with
    // VTIME 0 makes a read wait for at least one byte.
    termios raw = original_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps keys typed ahead; a flush would lose them.
    raw_ = ::tcsetattr(fd_, TCSANOW, &raw) == 0;
}

void RawMode::restore() {
    // Acts only if raw mode was actually set, and clears raw_ so a later destructor does not write
    // the settings again.
    if (!saved_ || !raw_) return;
    ::tcsetattr(fd_, TCSANOW, &original_);
    raw_ = false;
}

namespace {

// A global because the signal handler cannot reach an object. Index 0 is the read end and 1 the
// write end; -1 means absent.
int gPipe[2] = {-1, -1};

// Uses only write, saving and restoring errno around it. Because the pipe is non-blocking, a full
// pipe drops the byte rather than blocking inside the handler.
void onSignal(int sig) {
    const int savedErrno = errno;
    const auto b = static_cast<unsigned char>(sig);
    [[maybe_unused]] auto n = ::write(gPipe[1], &b, 1);
    errno = savedErrno;
}

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

}  // namespace

SignalWatch::SignalWatch() {
    if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) gPipe[0] = gPipe[1] = -1;
    struct sigaction act {};
    act.sa_handler = onSignal;
    sigemptyset(&act.sa_mask);
    // No SA_RESTART: a blocked write or poll returns, and the loop looks.
    act.sa_flags = 0;
    for (int sig : kCaught) {
        Saved s{sig, {}, false};
        if (::sigaction(sig, nullptr, &s.action) != 0) continue;
        // A signal ignored on entry stays ignored, and caught stays false so release leaves it
        // alone.
        if (s.action.sa_handler == SIG_IGN && !(s.action.sa_flags & SA_SIGINFO)) {
            saved_.push_back(s);
            continue;
        }
        s.caught = gPipe[1] >= 0 && ::sigaction(sig, &act, nullptr) == 0;
        saved_.push_back(s);
    }
    Saved pipeSig{SIGPIPE, {}, false};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignoring SIGPIPE makes writes to a closed pipe or socket fail with an error instead of
    // ending the process; the old action is kept for release.
    pipeSig.caught = ::sigaction(SIGPIPE, &ignore, &pipeSig.action) == 0;
    saved_.push_back(pipeSig);
}

SignalWatch::~SignalWatch() {
    // Handlers are restored before the pipe is closed, so a late signal cannot write to a closed
    // or reused descriptor.
    release();
    for (int& fd : gPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

int SignalWatch::fd() const {
    return gPipe[0];
}

std::vector<int> SignalWatch::take() {
    std::vector<int> sigs;
    unsigned char buf[64];
    // Drains every pending byte and stops when read fails or returns 0, which on this non-blocking
    // pipe happens once it is empty. Signal numbers come back in arrival order, duplicates kept.
    while (gPipe[0] >= 0) {
        const ssize_t n = ::read(gPipe[0], buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        for (ssize_t i = 0; i < n; ++i) sigs.push_back(buf[i]);
    }
    return sigs;
}

void SignalWatch::release() {
    // Safe to call more than once; the destructor calls it as well.
    if (released_) return;
    released_ = true;
    for (const Saved& s : saved_) {
        if (s.caught) ::sigaction(s.sig, &s.action, nullptr);
    }
}

bool SignalWatch::suspend() {
    const bool stoppable =
        std::any_of(saved_.begin(), saved_.end(), [](const Saved& s) { return s.sig == SIGTSTP && s.caught; });
    // Ignored on entry (no job control): stay, as the program would have.
    if (!stoppable || released_) return false;
    struct sigaction dfl {
    }, ours{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &ours);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    sigset_t old;
    ::sigprocmask(SIG_UNBLOCK, &only, &old);
    ::raise(SIGTSTP);  // stops here until continued
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    return true;
}

std::size_t terminalColumns(int fd) {
    if (!isTerminal(fd)) return 0;
    winsize ws{};
    // Returns 0 when the width is unknown, the same value renderLine takes as no limit.
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
    return ws.ws_col;
}

}  // namespace cli
