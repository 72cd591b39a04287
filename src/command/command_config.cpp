/*
 * Builds the process Config by copying the file's three fields when a file record exists, then
 * letting each listed environment variable that is set replace its field.
 */
#include "command/command_config.hpp"

#include "base/env.hpp"

namespace command {

Config LoadEnvConfig(const std::optional<config::Config>& file) {
    Config c;
    if (file) {
        c.ApplicationName = file->ApplicationName;
        c.ProjectID = file->ProjectID;
        c.OrganizationID = file->OrganizationID;
    }
    // Each field has exactly one variable, so the order of these pairs does not change the result.
    const std::pair<const char*, std::string*> overlay[] = {
        {"TARV_PROJECT_ID", &c.ProjectID},   {"TARV_ORGANIZATION_ID", &c.OrganizationID},
        {"TARV_APPLICATION_NAME", &c.ApplicationName}, {"KOR_CLIENT_ID", &c.ClientID},
        {"KOR_CLIENT_SECRET", &c.ClientSecret},        {"TARV_OUTPUT_FORMAT", &c.OutputFormat},
    };
    for (const auto& [name, field] : overlay) {
        if (auto value = base::lookupEnv(name)) *field = std::move(*value);
    }
    return c;
}

}  // namespace command
