/*
 * Tests the run command's helpers and the command itself. The helpers (splitCommand, envName,
 * lastOccurrenceWins and buildEnvironment) are checked against tables of inputs and expected
 * outputs. The refusals that stop a run before any program starts go through the shared case
 * runner. RealRun runs real programs: it answers the secrets call from the rig's fake service,
 * gives the command /dev/null and a pipe as the program's standard streams, and reads back what
 * the program wrote. The last tests check three things: the environment, arguments and exit status
 * reach the program, a termination signal stops it with status 127, and the signal handling from
 * before the run comes back.
 */
#include "command/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "command/command_rig_test.hpp"
#include "command/help_texts.hpp"
#include "test_support/environment.hpp"

namespace command {
namespace {

using testing::Case;
using testing::runCase;

TEST(SplitCommand, CutsAtEverySingleSpaceAndNothingElse) {
    // The cases pin down that no shell rules apply. Each space cuts, so "   " gives four empty
    // pieces and a trailing space gives an empty last piece. Tabs stay inside a piece. Quotes stay
    // glued to their words, so "sh -c 'echo hi'" gives "'echo" and "hi'" as separate arguments.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"printenv", {"printenv"}},
        {"printf [%s] a b", {"printf", "[%s]", "a", "b"}},
        {"printf [%s] a  b", {"printf", "[%s]", "a", "", "b"}},
        {" printenv", {"", "printenv"}},
        {"   ", {"", "", "", ""}},
        {"echo ", {"echo", ""}},
        {"a\tb c", {"a\tb", "c"}},
        {"sh -c 'echo hi'", {"sh", "-c", "'echo", "hi'"}},
        {"echo \"a b\"", {"echo", "\"a", "b\""}},
    };
    // The input is streamed after a failed comparison so the report names the case that broke.
    for (const auto& [in, pieces] : cases) EXPECT_EQ(splitCommand(in), pieces) << in;
}

TEST(EnvName, UpperCasesEachCharacter) {
    // "straße" stays "STRAßE": each character maps on its own, so ß is not widened into two
    // letters. The byte \xff is no valid UTF-8 and passes through while the letters around it are
    // still upper-cased. An empty name gives an empty result.
    const std::pair<std::string, std::string> cases[] = {
        {"greeting", "GREETING"}, {"Api_Key2", "API_KEY2"}, {"path", "PATH"},  {"a=b", "A=B"},
        {"straße", "STRAßE"},     {"émoji✓", "ÉMOJI✓"},     {"", ""},          {"x\xff" "y", "X\xff" "Y"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(envName(in), out) << in;
}

TEST(LastOccurrenceWins, KeepsTheLastOfEachNameInItsPlace) {
    // Each kept entry stays where its last occurrence stood, so "B=2" moves ahead of the surviving
    // "A=3". An entry with nothing before "=" has the empty name, and one with no "=" at all is a
    // name on its own, so duplicates of each collapse to the last.
    const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
        {{"A=1", "B=2", "A=3"}, {"B=2", "A=3"}},
        {{"PATH=/bin", "HOME=/h", "GREETING=hello", "PATH=/x"}, {"HOME=/h", "GREETING=hello", "PATH=/x"}},
        {{"A=1", "a=2"}, {"A=1", "a=2"}},  // names are case-sensitive here
        {{"A=x=y", "A=z"}, {"A=z"}},       // the name ends at the first "="
        {{"=1", "=2", "NOEQ", "NOEQ"}, {"=2", "NOEQ"}},
        {{}, {}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(lastOccurrenceWins(in), out);
}

TEST(BuildEnvironment, InheritedFirstThenSecretsWithTheLastOccurrenceWinning) {
    // Builds an optional open secret. When `value` is absent, the version is left unset, which is
    // the shape buildEnvironment refuses.
    auto secret = [](std::string name, std::optional<std::string> value) {
        secrets::Secrets20221201OpenSecret s;
        s.Name = std::move(name);
        if (value) {
            s.Version.emplace();
            s.Version->Value = *value;
        }
        return std::optional(s);
    };
    // The list mixes an empty slot (std::nullopt, which adds nothing), two secrets whose names
    // both upper-case to PATH, and a value holding a newline.
    base::List<std::optional<secrets::Secrets20221201OpenSecret>> list{
        secret("greeting", "hello"), std::nullopt, secret("path", "/opt"), secret("Path", "/later"),
        secret("multi", "line 1\nline 2")};
    auto env = buildEnvironment({"PATH=/bin", "HOME=/h"}, list);
    ASSERT_TRUE(env);
    // Traced: the inherited PATH=/bin and HOME=/h come first, then GREETING, PATH=/opt,
    // PATH=/later and MULTI. Only the last PATH survives, in its own place, so HOME=/h comes first
    // and PATH=/later falls between GREETING and MULTI. The newline in MULTI's value is kept as
    // is.
    EXPECT_EQ(*env, (std::vector<std::string>{"HOME=/h", "GREETING=hello", "PATH=/later", "MULTI=line 1\nline 2"}));

    auto none = buildEnvironment({"HOME=/h"}, {});
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::vector<std::string>{"HOME=/h"});

    // A secret without a version makes the whole build fail, even though every other entry is
    // good.
    list.push_back(secret("hollow\x1b", std::nullopt));
    auto missing = buildEnvironment({}, list);
    ASSERT_FALSE(missing);
    // The control character in the name shows up escaped as \x1b in the message rather than raw.
    EXPECT_EQ(missing.error().message(), "the service's reply holds no value for the secret hollow\\x1b");
}

// The path of the call that opens every secret of the app "web", which the cases address when no
// -a is given.
const std::string kOpen = "/apps/web/open";
const std::string kHello = R"({"secrets":[{"name":"greeting","version":{"version":"1","value":"hello"}}]})";

TEST(RunCommand, RefusalsBeforeTheStart) {
    const std::string help = std::string(kRunHelp) + "\n";
    // The refusal cases are listed in the order the checks run. A missing --command comes before
    // any call, and an empty organization is reported before the empty app. A leading space or a
    // string of only spaces leaves an empty program name, which is refused only after the secrets
    // have been fetched. A NUL inside a secret's value fails at the start, because no environment
    // entry can hold it.
    const Case cases[] = {
        {"no --command calls nothing", {"run"}, {}, "Error: no child command provided for run command\n", "", 1},
        {"app \"-\" fails on the app first",
         {"run", "-a", "-"},
         {},
         "Error: no application name was provided for an operation on a secret\n",
         "",
         1,
         [](Config& c) { c.ApplicationName.clear(); }},
        {"an empty organization first of all",
         {"run", "-o", "", "-a", "", "-c", ""},
         {},
         "Error: organization ID must be set via `tarv config init` or passed in\n",
         "",
         1},
        {"the program as a positional argument gives the help", {"run", "printenv"}, {}, help, "", 1},
        {"a flag after the command string is positional too", {"run", "-c", "printenv", "extra"}, {}, help, "", 1},
        {"an undefined flag is repeated through Error",
         {"run", "-x"},
         {},
         help + "flag provided but not defined: -x\n",
         "flag provided but not defined: -x\n",
         1},
        {"-c without its value",
         {"run", "-c"},
         {},
         help + "flag needs an argument: -c\n",
         "flag needs an argument: -c\n",
         1},
        {"the secrets call fails",
         {"run", "-c", "printenv"},
         {{"GET", kOpen, "", 404, R"({"code":5,"message":"app not found"})"}},
         "Error: app not found\n",
         "",
         1},
        {"a command string that begins with a space",
         {"run", "-c", " printenv"},
         {{"GET", kOpen, "", 200, kHello}},
         "Error: missing command\n",
         "",
         1},
        {"only spaces", {"run", "-c", "   "}, {{"GET", kOpen, "", 200, kHello}}, "Error: missing command\n", "", 1},
        {"a program that is not on the PATH",
         {"run", "--command=tarv-no-such-program arg"},
         {{"GET", kOpen, "", 200, kHello}},
         "Error: exec: \"tarv-no-such-program\": executable file not found in $PATH\n",
         "",
         1},
        {"a directory",
         {"run", "-c", "/"},
         {{"GET", kOpen, "", 200, kHello}},
         "Error: fork/exec /: is a directory\n",
         "",
         1},
        {"a value holding NUL cannot reach a program",
         {"run", "-c", "/usr/bin/env"},
         {{"GET", kOpen, "", 200, R"({"secrets":[{"name":"bad","version":{"value":"a\u0000b"}}]})"}},
         "Error: fork/exec /usr/bin/env: invalid argument\n",
         "",
         1},
        {"a secret without its value",
         {"run", "-c", "/usr/bin/env"},
         {{"GET", kOpen, "", 200, R"({"secrets":[{"name":"bare"}]})"}},
         "Error: the service's reply holds no value for the secret bare\n",
         "",
         1},
    };
    // Each case is run on its own rig, with its expected requests, output and exit status checked.
    for (const Case& c : cases) runCase(c);
}

// A run of a real program, its standard output caught in a pipe.
struct RealRun {
    // Holds the fake service, the config and the output that tarv itself writes, kept apart from
    // what the program writes.
    testing::Rig rig;
    int out[2] = {-1, -1};
    // /dev/null serves as the program's standard input, so a program that reads it sees end of
    // input at once.
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    // Both pipe ends are close-on-exec, so a started program keeps only the copies it is given as
    // its streams and never an extra write end that would hold the pipe open.
    RealRun() { EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0); }
    ~RealRun() {
        // The -1 check skips ends already closed, since run() closes the write end and marks it
        // -1.
        for (int fd : {out[0], out[1], devNull}) {
            if (fd >= 0) ::close(fd);
        }
    }
    // Queues one reply for the secrets call, under the fake's path prefix, and the test's verify()
    // checks later that it was requested.
    void reply(const std::string& body) { rig.fake->expect("GET", testing::kPrefix + kOpen).reply(200, body); }
    int run(const std::vector<std::string>& args) {
        // The runtime sends its requests to the rig's fake, so the secrets client built from it
        // never reaches a real service.
        auto runtime = std::make_shared<httpclient::Runtime>("api.test", "/", std::vector<std::string>{"https"},
                                                             rig.fake);
        RunCommand command(CommandBase{rig.ui, rig.config, httpclient::Config{}, secrets::New(runtime), nullptr});
        // Standard output and error both go to the pipe's write end, and standard input comes from
        // /dev/null.
        command.childStdio = {devNull, out[1], out[1]};
        // Returns the exit status that Run hands back, which is the program's own status or 1 or
        // 127 in the cases below.
        const int status = command.Run(args);
        ::close(out[1]);
        // Closing tarv's write end here is what lets output() finish: reading the pipe returns 0
        // only once every write end is closed, and the program's copies closed when it ended.
        out[1] = -1;
        return status;
    }
    // Reads until end of file, so it must come after run(). Otherwise the write end held open by
    // RealRun would keep read() waiting.
    std::string output() const {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
        return all;
    }
};

TEST(RunCommand, ProgramSeesTheInheritedVariablesThenTheSecrets) {
    // GREETING is inherited as "inherited" so that the secret of the same name must replace it.
    // TARV_RUN_TEST_INHERITED must reach the program untouched.
    test_support::ScopedEnv env{{"TARV_RUN_TEST_INHERITED", "yes"}, {"GREETING", "inherited"}};
    RealRun r;
    r.reply(R"({"secrets":[{"name":"greeting","version":{"value":"hello"}},)"
            R"({"name":"path","version":{"value":"/nonexistent"}}]})");
    // Found along tarv's PATH, although the program's own PATH leads nowhere.
    EXPECT_EQ(r.run({"-c", "env"}), 0);
    const std::string out = r.output();
    // tarv writes nothing of its own when the program succeeds; everything is in the pipe.
    EXPECT_EQ(r.rig.out.str(), "") << "nothing of tarv's own on success";
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    // The two secrets come last, in the reply's order. greeting becomes GREETING and path becomes
    // PATH, and each is placed after every inherited entry because its occurrence is the last of
    // that name.
    EXPECT_EQ(lines[lines.size() - 2], "GREETING=hello");
    EXPECT_EQ(lines.back(), "PATH=/nonexistent");
    const auto count = [&](std::string_view prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    };
    EXPECT_EQ(count("TARV_RUN_TEST_INHERITED=yes"), 1);
    EXPECT_EQ(count("GREETING="), 1) << "the secret replaced the inherited one";
    // One PATH only: the secret's value replaced tarv's own PATH, yet `env` was still found
    // because the search used tarv's PATH.
    EXPECT_EQ(count("PATH="), 1);
    r.rig.fake->verify();
}

TEST(RunCommand, ArgumentsAndExitStatusPassThrough) {
    test_support::TempDir dir;
    const std::string script = dir.file("exit3");
    // The script prints each argument in brackets and exits with 3, so both the split and the
    // status pass-through can be checked.
    std::ofstream(script) << "#!/bin/sh\nprintf '[%s]' \"$@\"\nexit 3\n";
    ::chmod(script.c_str(), 0755);
    RealRun r;
    r.reply(R"({"secrets":[]})");
    // The string is cut at single spaces only, so the script gets "a", "", "'b", "c'" and "\"d\"".
    // The quotes are plain characters, and the doubled space gives the empty argument shown as [].
    EXPECT_EQ(r.run({"-c", script + " a  'b c' \"d\""}), 3);
    EXPECT_EQ(r.output(), "[a][]['b][c'][\"d\"]");
    EXPECT_EQ(r.rig.out.str(), "");
}

TEST(RunCommand, TerminationSignalStopsTheProgramAnd127) {
    test_support::TempDir dir;
    const std::string script = dir.file("wait");
    // The script prints its process id and then execs sleep. The id stays the same, so it names
    // the process that must be stopped.
    std::ofstream(script) << "#!/bin/sh\necho $$\nexec sleep 1000\n";
    ::chmod(script.c_str(), 0755);
    RealRun r;
    r.reply(R"({"secrets":[]})");
    pid_t programPid = 0;
    // Signals before the start get the default handling, so the signal is
    // sent once the program has announced itself and the handler is in place.
    std::thread sender([&] {
        std::string line;
        // Reads the pipe one byte at a time up to the newline, taking only the id line and leaving
        // the rest unread.
        char c;
        while (::read(r.out[0], &c, 1) == 1 && c != '\n') line += c;
        programPid = std::stoi(line);
        for (;;) {
            struct sigaction now{};
            ::sigaction(SIGTERM, nullptr, &now);
            // Waits until the run has installed its SIGTERM handler. A signal sent earlier would
            // get the default action and end the test process itself.
            if (now.sa_handler != SIG_DFL) break;
            std::this_thread::yield();
        }
        ::kill(::getpid(), SIGTERM);
    });
    // The handled SIGTERM stops the program and Run returns 127 rather than the program's own
    // status.
    EXPECT_EQ(r.run({"-c", script}), 127);
    sender.join();
    EXPECT_EQ(r.rig.out.str(), "");
    // Stopped, not waited for by anyone else: the program is gone.
    errno = 0;
    // kill with signal 0 only checks that the process exists. A zombie would still count, so ESRCH
    // shows the program was both stopped and reaped.
    EXPECT_EQ(::kill(programPid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    struct sigaction after{};
    ::sigaction(SIGTERM, nullptr, &after);
    // The default SIGTERM handling is in place again once Run has returned.
    EXPECT_EQ(after.sa_handler, SIG_DFL) << "the handling before the run is back";
}

}  // namespace
}  // namespace command
