#pragma once

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "cli/command.hpp"

namespace cli {

// What the argument scan found.
struct ScannedArgs {
    bool isHelp = false;
    bool isVersion = false;
    std::vector<std::string> topFlags;  // options placed before the command
    std::string subcommand;             // "" when no command is named
    std::vector<std::string> subcommandArgs;
};

// Scans left to right up to the first "--": help and version requests,
// options before the command, and the longest command name of the table that
// the leading words spell.
ScannedArgs scanArgs(const std::vector<std::string>& args, const CommandTable& table);

// The top-level listing ("Usage: tarv [--version] [--help] <command> [<args>]"
// and one line per one-word command). Factories are called for synopses.
std::string commandListing(const std::string& program, const CommandTable& table);

// The command's help, followed by its subcommands when it has any.
std::string commandHelp(const std::string& name, Command& command, const CommandTable& table);

struct DispatchResult {
    int status = 0;
    // Set when a command could not be built; the caller reports it.
    std::optional<base::Error> error;
};

// Finds the one command that the arguments name, builds it and runs it, or
// prints the listing or help on `help`. Statuses: the command's own, 0 for a
// help request, 1 for options before the command, 127 when no known command
// was named.
DispatchResult dispatch(const std::string& program, const std::vector<std::string>& args, const CommandTable& table,
                        std::ostream& help = std::cerr);

}  // namespace cli
