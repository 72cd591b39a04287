#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/record.hpp"

namespace config {

// The configuration file's record: the user's default organization, project
// and app. Nothing else is ever stored in the file.
struct Config {
    std::string ProjectID;
    std::string OrganizationID;
    std::string ApplicationName;

    bool operator==(const Config&) const = default;

    // The file's form: these keys in this order, empty ones left out. People
    // edit it by hand: "PROJECT_ID" is "project_id", and of two spellings of
    // a key the later counts.
    static constexpr std::string_view recordName = "Config";
    static constexpr bool laterKeyWins = true;
    static constexpr auto fields() {
        return std::tuple{base::field("ProjectID", "project_id", &Config::ProjectID),
                          base::field("OrganizationID", "organization_id", &Config::OrganizationID),
                          base::field("ApplicationName", "application_name", &Config::ApplicationName)};
    }
};

// Returned by Load, with an empty record, when no file exists at the read path.
extern const base::Error ErrNoConfigFilePresent;

// The path to read: TARV_CONFIG_PATH, else ".tarv.json" when it exists, else
// "~/.tarv.json"; "~" expanded. Fails with "error expanding config path %q: %w".
base::Result<std::string> getLoadPath();
// The path to write: ".tarv.json" when local, else TARV_CONFIG_PATH, else
// "~/.tarv.json"; "~" expanded.
base::Result<std::string> getConfigPath(bool local);

// Reads the file at the read path. ErrNoConfigFilePresent (with an empty
// record) when there is none; read and decoding errors otherwise.
base::Result<Config> Load();
// Decodes a file's bytes: one JSON object, keys matched without regard to
// case, unknown keys ignored, null leaving a field empty.
base::Result<Config> ParseConfig(std::string_view data);
// The file's bytes: compact JSON in field order, empty fields left out.
std::string encode(const Config& record);
// Writes the record to the write path, replacing the file atomically.
base::Result<void> Write(const Config& record, bool local);

}  // namespace config
