// The selector on a real pseudo-terminal: raw mode while it runs, and the
// terminal as it was found after every way out, signals included.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "base/text.hpp"
#include "cli/selector.hpp"

namespace cli {
namespace {

// Only the start of the help line, without the arrow glyphs. Because the help line is drawn last
// in a frame, its appearance means the first frame is complete.
const std::string kHelp = "Use the arrow keys to navigate";

// Owns both ends of a 24-by-40 pseudo-terminal. The selector gets the slave end, and the test uses
// the master as keyboard and screen. original_ records the slave's mode at creation, so asFound
// can compare against it after the selector exits.
class Pty {
public:
    Pty() {
        winsize ws{};
        ws.ws_row = 24;
        ws.ws_col = 40;
        EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
        EXPECT_EQ(::tcgetattr(slave_, &original_), 0);
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
    }

    int master() const { return master_; }
    int slave() const { return slave_; }
    // Setting master_ to -1 keeps the destructor from closing the descriptor a second time.
    void closeMaster() {
        ::close(master_);
        master_ = -1;
    }

    // Reads what was drawn until `needle` appears (count times in all);
    // a generous bound only keeps a broken build from hanging.
    bool readUntil(const std::string& needle, int count = 1) {
        for (;;) {
            int seen = 0;
            // Counts non-overlapping matches over everything read so far. out is never cleared, so
            // matches from earlier reads and earlier calls count too.
            for (std::size_t p = 0; (p = out.find(needle, p)) != std::string::npos; p += needle.size()) ++seen;
            if (seen >= count) return true;
            pollfd p{master_, POLLIN, 0};
            // A 20-second poll timeout ends the wait with false.
            if (::poll(&p, 1, 20000) <= 0) return false;
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            // End of file or a read error also ends the wait with false.
            if (n <= 0) return false;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    void send(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    termios now() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }
    // Only the local, input and output flags and VMIN/VTIME are compared; line speeds and the
    // other control characters are not.
    bool asFound() const {
        const termios t = now();
        return t.c_lflag == original_.c_lflag && t.c_iflag == original_.c_iflag && t.c_oflag == original_.c_oflag &&
               t.c_cc[VMIN] == original_.c_cc[VMIN] && t.c_cc[VTIME] == original_.c_cc[VTIME];
    }
    // Raw here means canonical input, echo and signal generation all off. With ISIG off, Ctrl-C
    // reaches the selector as a byte rather than as SIGINT.
    bool raw() const {
        const termios t = now();
        return (t.c_lflag & (ICANON | ECHO | ISIG)) == 0;
    }

    std::string out;

private:
    int master_ = -1;
    int slave_ = -1;
    termios original_{};
};

Select fruit() {
    Select s;
    s.label = "Fruit";
    s.items = {"apple", "banana", "cherry", "damson", "elder", "fig", "grape"};
    return s;
}

TEST(SelectPty, RawWhileRunningAndAsFoundAfterAChoice) {
    Pty pty;
    ASSERT_TRUE(pty.asFound());
    base::Result<std::size_t> result = base::fail("not run");
    // runSelect blocks reading the slave, so it runs on a thread while this thread reads the
    // master and types keys. columns 0 makes it ask the terminal for its width.
    std::thread runner([&] { result = runSelect(fruit(), {pty.slave(), pty.slave(), 0}); });
    const bool drawn = pty.readUntil(kHelp);
    // Sampled after the first frame and before any key, while the selector is still waiting.
    const bool rawWhileRunning = pty.raw();
    // One Down in normal mode and one in application mode move the cursor from 0 to 2; Enter then
    // chooses cherry.
    pty.send("\x1b[B\x1bOB\r");
    runner.join();
    ASSERT_TRUE(drawn) << base::quote(pty.out);
    EXPECT_TRUE(rawWhileRunning);
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(*result, 2u);
    EXPECT_TRUE(pty.asFound());
    // The cursor-show sequence is written last by the clean-up, so once it is read the whole
    // choice line is in out.
    ASSERT_TRUE(pty.readUntil("\x1b[?25h"));
    EXPECT_NE(pty.out.find("\x1b[32m\u2714\x1b[0m \x1b[2mcherry\x1b[0m\r\n\x1b[?25h"), std::string::npos)
        << base::quote(pty.out);
}

TEST(SelectPty, CutsLinesToTheTerminalsWidth) {
    Pty pty;
    Select s;
    s.label = "Long";
    s.items = {std::string(100, 'n'), "x"};
    base::Result<std::size_t> result = base::fail("not run");
    // columns 0 here, so the 40 columns set in Pty decide the cut.
    std::thread runner([&] { result = runSelect(s, {pty.slave(), pty.slave(), 0}); });
    pty.readUntil(kHelp);
    pty.send("\r");
    runner.join();
    // 40 columns: at most 39 drawn, the last an ellipsis.
    EXPECT_NE(pty.out.find("\x1b[4m" + std::string(36, 'n') + "\x1b[0m\u2026\r\n"), std::string::npos)
        << base::quote(pty.out);
    // No line anywhere, inactive ones included, carries a run of 37 n.
    EXPECT_EQ(pty.out.find(std::string(37, 'n')), std::string::npos);
}

// Runs the selector in a child on the terminal, does `act` once the frame is
// drawn, and returns the child's wait status.
template <class Act>
int inChild(Pty& pty, Act act) {
    // The selector runs in a child, so signals and stops can reach it without touching the test
    // process; the child inherits both pty ends.
    const pid_t pid = ::fork();
    // In the child, _exit encodes the outcome: 10 plus the index for a choice, 3 for ErrInterrupt,
    // 4 for ErrEOF, and 5 for any other error.
    if (pid == 0) {
        ::setpgid(0, 0);
        // Only the test holds the other end, so closing it hangs up.
        ::close(pty.master());
        auto r = runSelect(fruit(), {pty.slave(), pty.slave(), 0});
        // _exit skips atexit handlers and stdio flushing inherited from the test process.
        if (r) ::_exit(10 + static_cast<int>(*r));
        ::_exit(r.error().is(ErrInterrupt()) ? 3 : r.error().is(ErrEOF()) ? 4 : 5);
    }
    // Raw mode is on before the first frame is drawn.
    EXPECT_TRUE(pty.readUntil(kHelp)) << base::quote(pty.out);
    // Raw mode must already be on when the first frame appears.
    EXPECT_TRUE(pty.raw());
    act(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(SelectPty, TerminatingSignalsRestoreTheTerminalThenTakeEffect) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        Pty pty;
        // The signal arrives while the child waits in poll. The child must then die by that same
        // signal, after the terminal has been put back.
        const int status = inChild(pty, [&](pid_t pid) { ::kill(pid, sig); });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(pty.asFound());
        // Waiting for the cursor-show sequence makes sure the clean-up output has been read before
        // its ending is checked.
        ASSERT_TRUE(pty.readUntil("\x1b[?25h"));
        // The frame was taken away, nothing left in its place.
        EXPECT_TRUE(pty.out.ends_with("\r\x1b[J\x1b[?25h")) << base::quote(pty.out);
    }
}

TEST(SelectPty, CtrlCAndSigintAbortWithTheInterruptError) {
    // One pass sends the 0x03 byte, which ISIG-off raw mode delivers as input; the other sends
    // SIGINT directly. Both must end in a normal exit with code 3 rather than a death by signal.
    for (bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Ctrl-C" : "SIGINT");
        Pty pty;
        const int status = inChild(pty, [&](pid_t pid) {
            if (byKey) {
                pty.send("\x03");
            } else {
                ::kill(pid, SIGINT);
            }
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_TRUE(pty.asFound());
        ASSERT_TRUE(pty.readUntil("\x1b[?25h"));
        EXPECT_TRUE(pty.out.ends_with("\r\x1b[J\x1b[?25h")) << base::quote(pty.out);
    }
}

TEST(SelectPty, EndOfInputAndAClosedTerminalAbortWithTheEndError) {
    {
        Pty pty;
        // 0x04 decodes to EndOfInput, which exits with code 4.
        const int status = inChild(pty, [&](pid_t) { pty.send("\x04"); });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 4);
        EXPECT_TRUE(pty.asFound());
    }
    {
        Pty pty;
        // Closing the only master hangs up the terminal; the child's read then fails or ends,
        // which also gives ErrEOF and code 4.
        const int status = inChild(pty, [&](pid_t) { pty.closeMaster(); });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 4);
    }
}

TEST(SelectPty, CtrlZGivesTheTerminalBackWhileStopped) {
    Pty pty;
    bool stopped = false, cookedWhileStopped = false;
    const int status = inChild(pty, [&](pid_t pid) {
        // Down first puts the cursor on banana. With ISIG off, the 0x1a byte reaches the selector,
        // which suspends itself.
        pty.send("\x1b[B\x1a");
        int st = 0;
        // WUNTRACED makes waitpid report the stop instead of waiting for an exit.
        stopped = ::waitpid(pid, &st, WUNTRACED) == pid && WIFSTOPPED(st);
        // Checked while the child is stopped: the mode it found must already be back.
        cookedWhileStopped = pty.asFound();
        ::kill(pid, SIGCONT);
        // Drawn again, raw again, once continued.
        EXPECT_TRUE(pty.readUntil("\x1b[4mbanana", 2));
        EXPECT_TRUE(pty.raw());
        pty.send("\x1b[B\r");
    });
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(cookedWhileStopped);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // 10 plus index 2: the Down sent after resuming moved the cursor from banana to cherry.
    EXPECT_EQ(WEXITSTATUS(status), 12);
    EXPECT_TRUE(pty.asFound());
}

}  // namespace
}  // namespace cli
