#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace cli {

// One command of a command-line program.
class Command {
public:
    virtual ~Command() = default;
    // The help text, leading and trailing white space removed.
    virtual std::string Help() = 0;
    // Runs with the arguments that follow the command's name; returns the exit status.
    virtual int Run(const std::vector<std::string>& args) = 0;
    // One line for the command listing.
    virtual std::string Synopsis() = 0;
};

using CommandFactory = std::function<base::Result<std::unique_ptr<Command>>()>;
// Command names are one word or two joined by one space ("apps get").
using CommandTable = std::map<std::string, CommandFactory>;

}  // namespace cli
