/*
 * Exercises the child supervisor end to end by running real programs, mostly through sh -c, and
 * checking exit codes, log lines, streams and what /proc shows afterwards. Pipe carries the
 * child's output back and feeds its input, and Recorder collects the supervisor's log lines.
 * exitCode waits on a start's exit channel with a bound, so a broken supervisor fails rather than
 * hangs, and endsSoon polls /proc for a process's end. Tests that read a pipe first close their
 * own copy of the write end, so end of input comes only once the child's copies close.
 */
#include "child/child.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_support/environment.hpp"

namespace child {
namespace {

using namespace std::chrono_literals;

// Long enough never to be reached by a passing test; a bound only so that a
// broken supervisor fails instead of hanging.
constexpr auto kNever = std::chrono::seconds(60);

// Both ends are close-on-exec; if pipe2 fails, both stay -1.
struct Pipe {
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            r = fds[0];
            w = fds[1];
        }
    }
    ~Pipe() {
        closeWrite();
        if (r >= 0) ::close(r);
    }
    void closeWrite() {
        if (w >= 0) ::close(w);
        w = -1;
    }
    // One line, without its newline; empty at end of input.
    std::string readLine() const {
        std::string line;
        char c;
        while (::read(r, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Reads until end of input, so it returns only after every copy of the write end, the child's
    // included, has been closed.
    std::string readAll() const {
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(r, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
    int r = -1;
    int w = -1;
};

class Recorder {
public:
    // The returned function captures this, so the Recorder must outlive every Child given it; the
    // mutex lets it be called from any thread while lines() copies.
    LogFunc logger() {
        return [this](std::string_view line) {
            std::lock_guard lock(mu_);
            lines_.emplace_back(line);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }

private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

NewInput shell(const std::string& script) {
    NewInput in;
    in.Command = "sh";
    in.Args = {"-c", script};
    return in;
}

// A failed New is recorded as a test failure and yields nullptr.
std::unique_ptr<Child> make(NewInput in) {
    auto c = New(std::move(in));
    EXPECT_TRUE(c) << c.error().message();
    return c ? std::move(*c) : nullptr;
}

// The code on the exit channel, failing the test instead of hanging.
std::optional<int> exitCode(Child& c) {
    auto ch = c.ExitCh();
    EXPECT_NE(ch, nullptr);
    if (!ch) return std::nullopt;
    // After this wait, receive gives nullopt when the channel was closed without a code, as after
    // a stop or after Start took the code.
    EXPECT_TRUE(ch->waitReadyFor(kNever)) << "the child did not end";
    return ch->receive();
}

// True once `pid` is gone or a zombie (killed, awaiting its new parent).
bool endsSoon(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kNever;
    while (std::chrono::steady_clock::now() < deadline) {
        // A missing /proc entry means the process is gone and already reaped.
        const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return true;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        if (n <= 0) return true;
        const std::string all(buf, static_cast<std::size_t>(n));
        // The state field follows the last ')' and one space, because the command name in
        // parentheses may itself hold ')'; for "1234 (sleep) S ..." close+2 points at 'S'.
        const auto close = all.rfind(')');
        if (close == std::string::npos || all.substr(close + 2, 1) == "Z") return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(ChildNew, WithoutCommandFailsWithTheSharedError) {
    auto none = New();
    auto empty = New(shell(""));
    // The result checked as empty is the one for arguments with no Command.
    empty = New(NewInput{.Args = {"a"}});
    for (auto* r : {&none, &empty}) {
        ASSERT_FALSE(*r);
        EXPECT_TRUE(r->error().is(ErrMissingCommand));
        EXPECT_EQ(r->error().message(), "missing command");
    }
    auto c = make(shell("exit 0"));
    EXPECT_EQ(c->ExitCh(), nullptr);  // nothing started
    EXPECT_EQ(c->Pid(), 0);
}

TEST(ChildExit, CodeOfTheProgramOr128PlusTheSignal) {
    struct Case {
        const char* script;
        int code;
    };
    // 143 is 128 + 15 (SIGTERM) and 137 is 128 + 9 (SIGKILL).
    const Case cases[] = {
        {"exit 0", ExitCodeOK}, {"exit 3", 3},         {"exit 255", 255},
        {"kill -TERM $$", 143}, {"kill -KILL $$", 137}, {"kill -SEGV $$", 128 + SIGSEGV},
    };
    for (const auto& c : cases) {
        // Each script runs once in this process's group and once in a group of its own.
        for (bool group : {false, true}) {
            auto in = shell(c.script);
            in.Setpgid = group;
            auto child = make(std::move(in));
            ASSERT_TRUE(child->Start()) << c.script;
            EXPECT_EQ(exitCode(*child), std::optional<int>(c.code)) << c.script << " group " << group;
            EXPECT_EQ(child->ExitCh()->receive(), std::nullopt) << "the code is handed over once";
        }
    }
}

TEST(ChildStart, ArgumentsEnvironmentAndStreamsReachTheProgramAsGiven) {
    Pipe out;
    Pipe in;
    // Prints the arguments, then the two variables, then standard input through cat, and finally
    // the number of environment lines on standard error, all into the one pipe.
    NewInput input = shell(R"(printf '[%s]' "$@"; printf '|%s|%s|' "$ONE" "$TWO"; cat; env | wc -l >&2)");
    // sh -c takes argv0 as $0, so $@ begins at a.
    input.Args.insert(input.Args.end(), {"argv0", "a", "", "b c", "\"quoted\""});
    input.Env = {"ONE=1", "TWO=two words", "PATH=/usr/bin:/bin"};
    input.Stdin = in.r;
    input.Stdout = out.w;
    input.Stderr = out.w;
    auto c = make(std::move(input));
    ASSERT_TRUE(c->Start());
    // Without this, the test's own copy of the write end would keep readAll from ever seeing end
    // of input.
    out.closeWrite();
    ASSERT_EQ(::write(in.w, "from stdin", 10), 10);
    // cat ends only once its input reaches end, which this close gives it.
    in.closeWrite();
    // sh may add PWD, SHLVL and _ to what env prints; never more than that.
    const std::string all = out.readAll();
    // wc's count lands on the same line as cat's output, as in "...from stdin4\n", so the line
    // minus its last character is compared; this holds while the count has one digit.
    EXPECT_EQ(all.substr(0, all.find('\n') - 1),
              "[a][][b c][\"quoted\"]|1|two words|from stdin");
    EXPECT_EQ(exitCode(*c), std::optional<int>(0));
    // Parses the count that follows "from stdin"; three variables were given, so at least three
    // lines print.
    const int lines = std::stoi(all.substr(all.rfind("stdin") + 5));
    EXPECT_GE(lines, 3);
    EXPECT_LE(lines, 6);
}

TEST(ChildStart, EmptyEnvironmentInheritsOursAndMissingStreamsAreDevNull) {
    test_support::ScopedEnv mark("TARV_CHILD_TEST_MARK", "inherited");
    Pipe out;
    // No Stdin or Stderr is given, so cat reads /dev/null and the echo to standard error goes
    // nowhere the test can see.
    NewInput input = shell(R"(printf '%s' "$TARV_CHILD_TEST_MARK"; cat; echo lost >&2)");
    input.Stdout = out.w;
    auto c = make(std::move(input));
    ASSERT_TRUE(c->Start());
    out.closeWrite();
    EXPECT_EQ(out.readAll(), "inherited");  // cat read an empty stdin and ended
    EXPECT_EQ(exitCode(*c), std::optional<int>(0));
}

TEST(ChildStart, OnlyTheStandardDescriptorsReachTheProgram) {
    Pipe out;
    const int plain = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(plain, 0);
    NewInput input;
    input.Command = "/bin/sh";
    input.Args = {"-c", "ls /proc/self/fd"};
    input.Stdout = out.w;
    auto c = make(std::move(input));
    ASSERT_TRUE(c->Start());
    out.closeWrite();
    // 0, 1, 2 and the directory that ls reads.
    EXPECT_EQ(out.readAll(), "0\n1\n2\n3\n");
    EXPECT_EQ(exitCode(*c), std::optional<int>(0));
    ::close(plain);
}

TEST(ChildStart, ProgramThatCannotBeStartedIsAnErrorAndNothingRuns) {
    struct Case {
        NewInput input;
        std::string message;
    };
    NewInput notFound;
    notFound.Command = "tarv-no-such-program";
    NewInput nulEnv;
    nulEnv.Command = "/bin/sh";
    // The explicit length 7 keeps the NUL inside the string; a plain literal would end at it.
    nulEnv.Env = {"GOOD=1", std::string("BAD=a\0b", 7)};
    NewInput dir;
    dir.Command = "/";
    // Three failures: a name not found in PATH, a NUL in the environment that is rejected before
    // any clone, and a directory reported as one.
    const Case cases[] = {
        {notFound, "exec: \"tarv-no-such-program\": executable file not found in $PATH"},
        {nulEnv, "fork/exec /bin/sh: invalid argument"},
        {dir, "fork/exec /: is a directory"},
    };
    for (const auto& c : cases) {
        Recorder log;
        NewInput in = c.input;
        in.Logger = log.logger();
        auto child = make(std::move(in));
        auto started = child->Start();
        ASSERT_FALSE(started) << c.message;
        EXPECT_EQ(started.error().message(), c.message);
        EXPECT_EQ(child->ExitCh(), nullptr);
        EXPECT_EQ(child->Pid(), 0);
        // A failed start logs only its spawning line.
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[INFO] (child) spawning: " + c.input.Command});
    }
    // With no child of this process left, running or unreaped, waitpid fails with ECHILD.
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ChildTimeLimit, OverrunIsKilledAndReported) {
    NewInput in;
    in.Command = "sleep";
    in.Args = {"1000"};
    // The 50ms limit appears in the message as "50ms".
    in.Timeout = 50ms;
    auto c = make(std::move(in));
    auto started = c->Start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(), "command did not exit within time limit (\"50ms\"):\n    sleep 1000");
    // The forced kill's code follows.
    EXPECT_EQ(exitCode(*c), std::optional<int>(128 + SIGKILL));
}

TEST(ChildTimeLimit, EndWithinTheLimitIsWaitedFor) {
    auto ok = shell("exit 0");
    // A limit of kNever makes Start wait for the exit, which comes first.
    ok.Timeout = kNever;
    auto c = make(std::move(ok));
    EXPECT_TRUE(c->Start());
    EXPECT_EQ(exitCode(*c), std::nullopt) << "Start took the code";

    auto bad = shell("exit 3");
    bad.Timeout = kNever;
    c = make(std::move(bad));
    auto started = c->Start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message(),
              "command exited with a non-zero exit status:\n\n    sh -c exit 3\n\nPlease ensure the command exits "
              "with a zero (0) exit status to indicate success");
    // Start took the non-zero code too, so the channel holds none.
    EXPECT_EQ(c->ExitCh()->receive(), std::nullopt);
}

// A stop of a running child, under each kill setting.
TEST(ChildStop, EndsTheChildWhateverItDoesWithTheKillSignal) {
    struct Case {
        const char* name;
        const char* script;
        std::optional<int> killSignal;
        std::chrono::nanoseconds killTimeout;
    };
    const Case cases[] = {
        // Ignores the kill signal (the ignoring survives exec): the forced
        // kill after the time-out ends it.
        {"ignores TERM", "trap '' TERM; echo ready; exec sleep 1000", SIGTERM, 50ms},
        // No kill signal: straight to the forced kill; a wait of KillTimeout
        // would hang this test.
        {"no kill signal", "echo ready; exec sleep 1000", std::nullopt, std::chrono::hours(1)},
        // Ends on the kill signal; the wait ends with it, not with the time-out.
        {"obeys TERM", "echo ready; exec sleep 1000", SIGTERM, std::chrono::hours(1)},
        // A stopped child gets the kill signal once continued.
        {"stopped", "echo ready; kill -STOP $$; exec sleep 1000", SIGTERM, std::chrono::hours(1)},
    };
    for (const auto& c : cases) {
        Pipe out;
        Recorder log;
        NewInput in = shell(c.script);
        in.Stdout = out.w;
        in.KillSignal = c.killSignal;
        in.KillTimeout = c.killTimeout;
        in.Logger = log.logger();
        auto child = make(std::move(in));
        ASSERT_TRUE(child->Start()) << c.name;
        out.closeWrite();
        // Waiting for "ready" makes sure the script has set its trap and finished its setup before
        // the stop sends anything.
        ASSERT_EQ(out.readLine(), "ready") << c.name;
        const pid_t pid = child->Pid();
        ASSERT_GT(pid, 0);

        child->Stop();
        EXPECT_EQ(child->Pid(), 0) << "the process is forgotten after a stop";
        // Stopped before its code was handed over: closed without one.
        EXPECT_EQ(exitCode(*child), std::nullopt) << c.name;
        EXPECT_TRUE(endsSoon(pid)) << c.name;
        // Every case logs the same two lines, so the kill path taken leaves no log line of its
        // own.
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] (child) spawning: sh -c " + std::string(c.script),
                                                          "[INFO] (child) stopping process"}))
            << c.name;
    }
}

TEST(ChildStop, SecondStopOnlyWarns) {
    Recorder log;
    NewInput in;
    in.Command = "sleep";
    in.Args = {"1000"};
    // SIGKILL as the kill signal ends the wait at once, so kNever is never used up.
    in.KillSignal = SIGKILL;
    in.KillTimeout = kNever;
    in.Logger = log.logger();
    auto c = make(std::move(in));
    ASSERT_TRUE(c->Start());
    c->Stop();
    // The second Stop logs "stopping process" before it finds the child already stopped.
    c->Stop();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] (child) spawning: sleep 1000",
                                                      "[INFO] (child) stopping process",
                                                      "[INFO] (child) stopping process",
                                                      "[WARN] (child) already stopped"}));
    EXPECT_EQ(exitCode(*c), std::nullopt);
}

TEST(ChildStop, AfterTheExitSendsNothingAndKeepsTheCode) {
    Recorder log;
    NewInput in = shell("exit 4");
    in.KillSignal = SIGTERM;
    in.Splay = std::chrono::hours(1);  // a wait for the splay would hang here
    in.Logger = log.logger();
    auto c = make(std::move(in));
    ASSERT_TRUE(c->Start());
    // Waiting until the code is ready means the child has ended before Stop, so Stop skips the
    // hour-long splay.
    ASSERT_TRUE(c->ExitCh()->waitReadyFor(kNever));
    c->Stop();
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"[INFO] (child) spawning: sh -c exit 4", "[INFO] (child) stopping process",
                                        "[DEBUG] (child) Kill() called but process dead; not waiting for splay."}));
    // A stop after the exit leaves the unreceived code on the channel.
    EXPECT_EQ(c->ExitCh()->receive(), std::optional<int>(4));
}

TEST(ChildStop, SplayIsLoggedAndABadKillSignalFallsBackToTheForcedKill) {
    Recorder log;
    NewInput in;
    in.Command = "sleep";
    in.Args = {"1000"};
    in.Splay = 1ns;  // draws 0
    // 999 is not a signal of this host, so sending it fails and is logged, and the forced kill
    // follows without waiting out the hour-long KillTimeout.
    in.KillSignal = 999;
    in.KillTimeout = std::chrono::hours(1);
    in.Logger = log.logger();
    auto c = make(std::move(in));
    ASSERT_TRUE(c->Start());
    c->Stop();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[INFO] (child) spawning: sleep 1000",
                                                      "[INFO] (child) stopping process",
                                                      "[DEBUG] (child) waiting 0.00s for random splay",
                                                      "[ERR] (child) Kill failed: bad signal: signal 999"}));
    EXPECT_EQ(exitCode(*c), std::nullopt);
}

// With a group of its own, the child's grandchildren end with it: on a stop,
// and when the child itself ends and leaves them behind.
TEST(ChildGroup, NothingOfTheGroupOutlivesTheChild) {
    struct Case {
        const char* script;
        bool stop;
        std::optional<int> code;
    };
    const Case cases[] = {
        {"sleep 1000 & echo $!; exit 5", false, 5},
        {"sleep 1000 & echo $!; wait", true, std::nullopt},
    };
    for (const auto& c : cases) {
        Pipe out;
        NewInput in = shell(c.script);
        in.Setpgid = true;
        in.Stdout = out.w;
        in.KillSignal = SIGTERM;
        in.KillTimeout = kNever;
        auto child = make(std::move(in));
        ASSERT_TRUE(child->Start());
        out.closeWrite();
        // The first line is $!, the pid of the background sleep.
        const pid_t grandchild = std::stoi(out.readLine());
        if (c.stop) child->Stop();
        EXPECT_EQ(exitCode(*child), c.code) << c.script;
        EXPECT_TRUE(endsSoon(grandchild)) << c.script;
        // The sleep holds a copy of the pipe's write end, so end of input here also shows that it
        // has ended.
        EXPECT_EQ(out.readAll(), "") << "the grandchild's copy of stdout closed with it";
    }
}

TEST(ChildLifetime, ChildEndsWithTheThreadThatStartedIt) {
    std::unique_ptr<Child> c;
    // The thread that starts the child ends right after Start returns, and that kills the child
    // with SIGKILL.
    std::thread starter([&c] {
        NewInput in;
        in.Command = "sleep";
        in.Args = {"1000"};
        c = make(std::move(in));
        ASSERT_TRUE(c->Start());
    });
    starter.join();
    // The kill shows on the exit channel as 128 + SIGKILL.
    EXPECT_EQ(exitCode(*c), std::optional<int>(128 + SIGKILL));
}

TEST(ChildLifetime, DroppedSupervisorTakesItsChildAlong) {
    pid_t pid;
    {
        NewInput in;
        in.Command = "sleep";
        in.Args = {"1000"};
        auto c = make(std::move(in));
        ASSERT_TRUE(c->Start());
        // Leaving this scope destroys the Child, which takes the running sleep with it.
        pid = c->Pid();
    }
    EXPECT_TRUE(endsSoon(pid));
}

}  // namespace
}  // namespace child
