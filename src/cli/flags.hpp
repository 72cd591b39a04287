#pragma once

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace cli {

// Returned by parse() when -h or -help was given but not declared.
extern const base::Error ErrHelp;

// A parser for single-dash options: "-name value", "-name=value", "--name"
// alike; booleans take no separate value ("-local", "-local=false"). Parsing
// stops at the first positional argument, a lone "-", or after "--".
// Errors are written with a newline to the error stream, followed by the
// usage printer, and returned.
class FlagSet {
public:
    explicit FlagSet(std::string name, std::ostream& errors = std::cerr);

    void stringVar(std::string* target, const std::string& name, std::string defaultValue);
    void boolVar(bool* target, const std::string& name, bool defaultValue);
    void setUsage(std::function<void()> usage) { usage_ = std::move(usage); }

    base::Result<void> parse(const std::vector<std::string>& args);
    // The arguments left after the options.
    const std::vector<std::string>& args() const { return args_; }
    const std::string& name() const { return name_; }

private:
    struct Flag {
        std::string* text = nullptr;
        bool* boolean = nullptr;
    };
    base::Error failf(std::string message);

    std::string name_;
    std::ostream* errors_;
    std::map<std::string, Flag> flags_;
    std::function<void()> usage_;
    std::vector<std::string> args_;
};

// "1", "t", "true", "TRUE"... as true; "0", "f", "false"... as false.
base::Result<bool> parseBool(const std::string& text);

}  // namespace cli
