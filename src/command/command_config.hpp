#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "config/config.hpp"

namespace command {

// The command configuration: one per process, built at start from the
// configuration file and the environment, shared by reference with every
// command, which settles its values in place.
struct Config {
    std::string ProjectID;
    std::string OrganizationID;
    std::string ApplicationName;
    std::string ClientID;
    std::string ClientSecret;  // held in memory only, never written anywhere
    std::string OutputFormat;
};

// A new Config from the file record (when present) with the environment laid
// over it: a set variable wins, also when it is empty; an unset one leaves the
// field as it is.
Config LoadEnvConfig(const std::optional<config::Config>& file);

}  // namespace command
