#pragma once

// The frame every command runs in: declaring and parsing its options,
// checking its positional arguments, settling organization, project, app
// and output format (option over TARV_* variable over file over platform
// profile), validating, and reporting. A command supplies only what differs.

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/command.hpp"
#include "cli/flags.hpp"
#include "cli/ui.hpp"
#include "command/command_config.hpp"
#include "command/output.hpp"
#include "platform/auth/session.hpp"
#include "platform/httpclient/config.hpp"
#include "platform/httpclient/runtime.hpp"
#include "secrets/secret_service.hpp"

namespace command {

// A text option that still holds this was not given.
inline constexpr const char* kNotGiven = "-";

// The errors the commands share, each with one identity for the whole
// process. They are function-local statics, so no order of static
// initialisation can hand out two different identities.
const base::Error& ErrorNoOrganizationID();
const base::Error& ErrorNoProjectId();
const base::Error& ErrorNoApplicationNameProvided();
const base::Error& ErrorNoAppProvided();
const base::Error& ErrorNoSecretsProvided();
const base::Error& ErrorIncorrectOrgId();
const base::Error& ErrorIncorrectProjId();
const base::Error& ErrorIncorrectAppName();
const base::Error& errNoAppExists();

// Makes a new platform HTTP client (API client runtime) from a platform HTTP
// client configuration. main.cpp hands down the real one; tests put a fake
// transport under it.
using HttpClientFactory = std::function<base::Result<std::shared_ptr<httpclient::Runtime>>(httpclient::Config)>;

// What every resource command is built from: the console UI, the one Config
// of the process, the platform configuration (absent without a login), the
// secrets service client shared by all commands (absent likewise), the
// factory for commands that need an HTTP client of their own, and the
// transport of token requests (login builds a platform configuration itself).
struct CommandBase {
    cli::Ui& Ui;
    Config& config;
    // Only its platform configuration is set.
    httpclient::Config kor;
    std::shared_ptr<secrets::ClientService> secretsClient;
    HttpClientFactory newHttpClient;
    std::shared_ptr<base::RoundTripper> tokenTransport;
    // main.cpp's wall clock and browser opener, for login and logout.
    auth::Clock clock;
    auth::BrowserOpener openBrowser;
};

// A format value that is neither "-" nor empty becomes the output format.
void updateFormat(Config& config, const std::string& format);
// Each value that is not "-" (the empty text included) replaces the project,
// organization or app name; returns whether at least one did.
bool update(Config& config, const std::string& project, const std::string& organization,
            const std::string& appName);
// Writes the organization and project into the platform user profile, each
// only when it is neither empty nor "-". Nothing flows back.
void updateProfile(const Config& config, const httpclient::Config& kor);
// ErrorNoOrganizationID or ErrorNoProjectId when one is empty, else nothing.
std::optional<base::Error> validateConfiguration(const Config& config);

// How many positional arguments a command takes.
struct ArgRule {
    std::size_t min = 0;
    std::size_t max = 0;
    // Printed through Output in place of the help when more than `max` are
    // given; null: the help.
    const char* tooMany = nullptr;

    static constexpr ArgRule none() { return {0, 0, nullptr}; }
    static constexpr ArgRule exactly(std::size_t n) { return {n, n, nullptr}; }
    static constexpr ArgRule any() { return {0, std::numeric_limits<std::size_t>::max(), nullptr}; }
    static constexpr ArgRule oneOrTwo(const char* tooManyMessage) { return {1, 2, tooManyMessage}; }
};

// One run's option parser and the values it settles. Declare the options,
// parse, settle; the frame remembers the values of the shared options.
class Frame {
public:
    // `help` is printed through Output by the usage printer.
    Frame(cli::Ui& ui, std::string parserName, std::string help);

    // Also print a parse error through Error, after the parser has written it
    // to standard error and printed the usage.
    Frame& repeatParseError();

    // The shared options: -organization/-o, -project/-p, -app-name/-a and
    // -format/-f, starting out as `start` (normally "-": not given).
    Frame& organization(std::string start = kNotGiven);
    Frame& project(std::string start = kNotGiven);
    Frame& appName();
    Frame& format();
    // -format/-f bound straight to the configuration's output format: a given
    // value, even an empty one, replaces it.
    Frame& formatInto(Config& config);
    // Options of the command's own. An empty short name declares none.
    Frame& text(std::string* target, const std::string& name, const std::string& shortName, std::string start);
    Frame& boolean(bool* target, const std::string& name);

    // Parses and checks the number of positional arguments. Returns the
    // status to end the command with (1) when either fails, else nothing.
    std::optional<int> parse(const std::vector<std::string>& args, ArgRule rule);

    // Lays the parsed values over `config`: the format (unless bound
    // straight), then project, organization and app name. Returns whether
    // one of the last three was given.
    bool settle(Config& config) const;

    const std::vector<std::string>& args() const { return flags_.args(); }
    // Prints the help text through Output.
    void usage() const;

private:
    cli::Ui& ui_;
    std::string help_;
    cli::FlagSet flags_;
    bool repeatParseError_ = false;
    bool formatBound_ = false;
    std::string organization_ = kNotGiven;
    std::string project_ = kNotGiven;
    std::string appName_ = kNotGiven;
    std::string format_ = kNotGiven;
};

// What a resource command is, apart from its behaviour: its option
// parser's name, its synopsis and help text, and its positional arguments.
struct CommandInfo {
    const char* parserName;
    const char* synopsis;
    const char* help;
    ArgRule args;
};

// A command that calls the service, run in the frame: parse, check the
// positional arguments, settle into the Config, write the profile, validate,
// then its own call. A command supplies what differs through the hooks.
class ResourceCommand : public cli::Command, public CommandBase {
public:
    ResourceCommand(CommandBase base, const CommandInfo& info) : CommandBase(std::move(base)), info_(info) {}

    std::string Help() override;
    std::string Synopsis() override { return info_.synopsis; }
    int Run(const std::vector<std::string>& args) final;

protected:
    // Declares the command's options on `frame`.
    virtual void declare(Frame& frame) = 0;
    // Takes the positional arguments (their number already checked).
    virtual void takeArgs(const std::vector<std::string>& args) { (void)args; }
    // The checks before the call; the first failure. By default the
    // organization and project.
    virtual std::optional<base::Error> validate() { return validateConfiguration(config); }
    // Prints a failed validation and returns the status.
    virtual int reportInvalid(const base::Error& err) { return reportFailure(Ui, err); }
    // The command's own work after validation; returns the exit status.
    virtual int call() = 0;

    // Prints fmtErr of `err` through Error; returns 1.
    int fail(const base::Error& err) { return reportFailure(Ui, err); }
    // Hands a result to displayOutput with the settled output format.
    int show(Displayer& result) { return displayOutput(config.OutputFormat, result); }

    // A secrets service parameter record located at the settled organization
    // and project, with the client's default time limit.
    template <class P>
    P located() const {
        P params;
        params.SetLocationOrganizationID(config.OrganizationID);
        params.SetLocationProjectID(config.ProjectID);
        return params;
    }
    // The same, for an operation on the settled app.
    template <class P>
    P inApp() const {
        P params = located<P>();
        params.SetAppName(config.ApplicationName);
        return params;
    }

private:
    const CommandInfo& info_;
};

// A command that holds only the console UI and takes no options and no
// positional arguments: the frame parses (repeating a parse error through
// Error), then the command does its work.
class PlainCommand : public cli::Command {
public:
    PlainCommand(cli::Ui& ui, const CommandInfo& info) : Ui(ui), info_(info) {}
    std::string Help() override;
    std::string Synopsis() override { return info_.synopsis; }
    int Run(const std::vector<std::string>& args) final;

    cli::Ui& Ui;

protected:
    virtual int realRun() = 0;

private:
    const CommandInfo& info_;
};

// The table entry of a resource command type: builds a fresh command from
// the shared base.
template <class C>
std::unique_ptr<cli::Command> makeCommand(const CommandBase& base) {
    return std::make_unique<C>(base);
}

}  // namespace command
