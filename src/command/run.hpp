#pragma once

// The run command: a program started with every secret of an app added to
// its environment, tarv's own standard streams, and its exit status passed on.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "child/child.hpp"
#include "command/frame.hpp"
#include "secrets/models.hpp"

namespace command {

// The program and its arguments: `command` cut at every single space, with
// no quoting, so two adjacent spaces give an empty piece and tabs stay inside
// pieces.
std::vector<std::string> splitCommand(std::string_view command);

// A secret's name as a variable name: upper-cased character by character
// (Unicode letters included); bytes that are no UTF-8 stay as they are.
std::string envName(std::string_view secretName);

// The environment as the program gets it: `entries` in their order with
// only the last occurrence of each name kept (the name ends at the first
// "="), since execve passes duplicates on and programs disagree about which
// one they read.
std::vector<std::string> lastOccurrenceWins(std::vector<std::string> entries);

// The inherited `environment` followed by one NAME=value entry per secret,
// in the reply's order, the last occurrence of a name winning. Fails when a
// secret arrived without its value.
base::Result<std::vector<std::string>> buildEnvironment(
    const std::vector<std::string>& environment,
    const base::List<std::optional<secrets::Secrets20221201OpenSecret>>& secrets);

class RunCommand final : public ResourceCommand {
public:
    explicit RunCommand(CommandBase base);

    // The value of --command.
    std::string command;
    // The program's standard input, output and error: tarv's own, shared
    // directly (a test hands others).
    std::array<int, 3> childStdio{0, 1, 2};

    // The environment list, or the error of the secrets call.
    base::Result<std::vector<std::string>> getAllSecretsForEnv();
    // A supervisor for the command string with `envVars`, or New's error.
    base::Result<std::unique_ptr<child::Child>> setupChildProcess(const std::string& commandString,
                                                                  std::vector<std::string> envVars);

protected:
    void declare(Frame& frame) override;
    std::optional<base::Error> validate() override;
    int call() override;
};

}  // namespace command
