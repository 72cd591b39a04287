#pragma once

#include <termios.h>

#include <csignal>
#include <cstddef>
#include <vector>

namespace cli {

// Key-at-a-time mode for an input terminal: no echo, no line editing, no
// signals from Ctrl-C or Ctrl-Z (they arrive as bytes), output processing
// untouched. Does nothing when the descriptor is not a terminal. The
// destructor puts back the settings found, whatever path leaves the scope.
class RawMode {
public:
    explicit RawMode(int fd);
    ~RawMode();
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

    // The settings found, back (for a suspend), and raw mode again.
    void restore();
    void reapply();
    bool active() const { return saved_; }

private:
    int fd_;
    bool saved_ = false;
    bool raw_ = false;
    termios original_{};
};

// While it lives, the signals that end or stop a program, and the window
// size and continue signals, are caught and queued on a pipe that a poll
// loop can watch, so that whoever owns the terminal can put it right before
// the signal takes effect. SIGPIPE is ignored meanwhile, so that a closed
// output cannot kill the program with its terminal still raw. Signals that
// were ignored on entry (nohup) stay ignored. One at a time per process.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // Readable when a signal is queued; -1 if the pipe could not be made.
    int fd() const;
    // The queued signals, oldest first; empty when none.
    std::vector<int> take();

    // Puts every disposition back as found (before the owner re-raises).
    void release();
    // Stops the process as a default SIGTSTP would and returns true when it
    // is continued; false, without stopping, when SIGTSTP was ignored on entry.
    bool suspend();

private:
    struct Saved {
        int sig;
        struct sigaction action;
        bool caught;
    };
    std::vector<Saved> saved_;
    bool released_ = false;
};

// The width of the terminal at fd in columns, or 0 when it is not one.
std::size_t terminalColumns(int fd);

}  // namespace cli
