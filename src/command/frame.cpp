/*
 * Implements the shared command frame: process-wide error objects, helpers that lay parsed option
 * values over the Config and the platform profile, the option parser wrapper Frame, and the fixed
 * Run sequences of the two command kinds. A ResourceCommand run builds a Frame, lets the subclass
 * declare its options, parses and checks the positional count, settles values into config, copies
 * organization and project into the profile, hands the positional arguments to takeArgs,
 * validates, then calls. A PlainCommand run only parses before realRun. Every text option starts
 * at kNotGiven, so the helpers can tell an absent option from one given as empty text.
 */
#include "command/frame.hpp"

#include "base/text.hpp"

namespace command {

const base::Error& ErrorNoOrganizationID() {
    static const base::Error err("organization ID must be set via `tarv config init` or passed in");
    return err;
}
const base::Error& ErrorNoProjectId() {
    static const base::Error err("project ID must be set via `tarv config init` or passed in");
    return err;
}
const base::Error& ErrorNoApplicationNameProvided() {
    static const base::Error err("no application name was provided for an operation on a secret");
    return err;
}
const base::Error& ErrorNoAppProvided() {
    static const base::Error err("there was no application name provided for the application call made");
    return err;
}
const base::Error& ErrorNoSecretsProvided() {
    static const base::Error err("there was no secret name provided in the command invocation");
    return err;
}
const base::Error& ErrorIncorrectOrgId() {
    static const base::Error err("organization ID provided could not be found");
    return err;
}
const base::Error& ErrorIncorrectProjId() {
    static const base::Error err("project ID provided could not be found");
    return err;
}
const base::Error& ErrorIncorrectAppName() {
    static const base::Error err("app name provided could not be found");
    return err;
}
const base::Error& errNoAppExists() {
    static const base::Error err("there are no applications in this project");
    return err;
}

void updateFormat(Config& config, const std::string& format) {
    // Both "-" and "" leave the format alone, so "-f ''" keeps a configured "json"; update, by
    // contrast, lets an empty value through.
    if (format != kNotGiven && !format.empty()) config.OutputFormat = format;
}

bool update(Config& config, const std::string& project, const std::string& organization, const std::string& appName) {
    bool taken = false;
    // Pairs of source and destination, walked in the order project, organization, app name; an
    // empty source still overwrites, so "-p ''" clears ProjectID and makes the result true.
    const std::pair<const std::string*, std::string*> values[] = {
        {&project, &config.ProjectID}, {&organization, &config.OrganizationID}, {&appName, &config.ApplicationName}};
    for (const auto& [value, target] : values) {
        if (*value == kNotGiven) continue;
        *target = *value;
        taken = true;
    }
    return taken;
}

void updateProfile(const Config& config, const httpclient::Config& kor) {
    const auto profile = kor.Profile();
    // A null profile means there is nowhere to write, so nothing happens.
    if (!profile) return;
    // Unlike update, empty text is skipped here too, so a project cleared in the Config leaves the
    // profile's project as it was.
    const auto given = [](const std::string& v) { return !v.empty() && v != kNotGiven; };
    if (given(config.OrganizationID)) profile->OrganizationID = config.OrganizationID;
    if (given(config.ProjectID)) profile->ProjectID = config.ProjectID;
}

std::optional<base::Error> validateConfiguration(const Config& config) {
    // Organization is checked first, so when both are empty only ErrorNoOrganizationID is
    // reported.
    if (config.OrganizationID.empty()) return ErrorNoOrganizationID();
    if (config.ProjectID.empty()) return ErrorNoProjectId();
    return std::nullopt;
}

Frame::Frame(cli::Ui& ui, std::string parserName, std::string help)
    : ui_(ui), help_(std::move(help)), flags_(std::move(parserName), ui.errors()) {
    // The usage callback captures this, so a Frame must stay where it was built for as long as the
    // parser can call back.
    flags_.setUsage([this] { usage(); });
}

Frame& Frame::repeatParseError() {
    repeatParseError_ = true;
    return *this;
}

// The long and short names are bound to the same string, so whichever appears last on the command
// line wins.
Frame& Frame::organization(std::string start) { return text(&organization_, "organization", "o", std::move(start)); }
Frame& Frame::project(std::string start) { return text(&project_, "project", "p", std::move(start)); }
Frame& Frame::appName() { return text(&appName_, "app-name", "a", kNotGiven); }
Frame& Frame::format() { return text(&format_, "format", "f", kNotGiven); }

Frame& Frame::formatInto(Config& config) {
    formatBound_ = true;
    // Starting from the current OutputFormat means an absent -f keeps it; formatBound_ makes
    // settle skip updateFormat, since format_ stays "-".
    return text(&config.OutputFormat, "format", "f", config.OutputFormat);
}

Frame& Frame::text(std::string* target, const std::string& name, const std::string& shortName, std::string start) {
    flags_.stringVar(target, name, start);
    // start is moved only here, after the long name has already used it.
    if (!shortName.empty()) flags_.stringVar(target, shortName, std::move(start));
    return *this;
}

Frame& Frame::boolean(bool* target, const std::string& name) {
    flags_.boolVar(target, name, false);
    return *this;
}

std::optional<int> Frame::parse(const std::vector<std::string>& args, ArgRule rule) {
    if (auto parsed = flags_.parse(args); !parsed) {
        if (repeatParseError_) ui_.Error(parsed.error().message());
        return 1;
    }
    const std::size_t n = flags_.args().size();
    // The custom message replaces the help only for too many arguments; too few always prints the
    // help, e.g. oneOrTwo with three arguments prints the message, with none prints the help.
    if (n > rule.max && rule.tooMany != nullptr) {
        ui_.Output(rule.tooMany);
        return 1;
    }
    // ArgRule::any sets max to the largest size_t, so no count exceeds it.
    if (n < rule.min || n > rule.max) {
        usage();
        return 1;
    }
    return std::nullopt;
}

bool Frame::settle(Config& config) const {
    if (!formatBound_) updateFormat(config, format_);
    return update(config, project_, organization_, appName_);
}

void Frame::usage() const { ui_.Output(base::trimSpace(help_)); }

std::string ResourceCommand::Help() { return std::string(base::trimSpace(info_.help)); }

int ResourceCommand::Run(const std::vector<std::string>& args) {
    Frame frame(Ui, info_.parserName, Help());
    declare(frame);
    if (auto stop = frame.parse(args, info_.args)) return *stop;
    // The result of settle is not needed here.
    frame.settle(config);
    // Runs after settle so the profile receives the values the options overrode.
    updateProfile(config, kor);
    takeArgs(frame.args());
    // takeArgs comes before validate, so a validate override can check state taken from the
    // positional arguments.
    if (auto invalid = validate()) return reportInvalid(*invalid);
    return call();
}

std::string PlainCommand::Help() { return std::string(base::trimSpace(info_.help)); }

int PlainCommand::Run(const std::vector<std::string>& args) {
    Frame frame(Ui, info_.parserName, Help());
    // No options are declared, so any option is a parse error, which is then also shown through
    // Error.
    frame.repeatParseError();
    if (auto stop = frame.parse(args, info_.args)) return *stop;
    return realRun();
}

}  // namespace command
