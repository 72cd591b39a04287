/*
 * Holds the commands' help texts as constant string literals, each a usage line, a short
 * description and an option list; none ends with a newline.
 */
#pragma once

// Help texts of the commands, as printed by the dispatcher and the usage printers.

namespace command {

// The only option listed is --local, with no short name.
inline constexpr const char* kConfigHelp =
    "Usage: tarv config [options]\n"
    "\n"
    "  Retrieves the current configuration information including,\n"
    "  configured app, organization id and project id. If flags\n"
    "  are provided, it will update the associated flags.\n"
    "\n"
    "Options:\n"
    "  --local string                    Writes to a . config file in the current directory";

// The short names -o, -p and -a match the ones Frame declares for its shared options.
inline constexpr const char* kConfigInitHelp =
    "Usage: tarv config init [options]\n"
    "\n"
    "Options:\n"
    "\n"
    "--organization string, -o string  KOR Organization that the app is in\n"
    "--project string, -p string       KOR Project that the app is in\n"
    "--app-name string, -a string      Name of the Tarvo Secrets App\n"
    "--non-interactive string          Writes to the configuration file only values passed in as flags\n"
    "--local string                    Writes to a . config file in the current directory";

// Lists organization, project and format but not --app-name, since the listing shown is scoped to
// an organization and project.
inline constexpr const char* kAppsHelp =
    "Usage: tarv apps <subcommand> [options]\n"
    "\n"
    "  Lists all active apps within the organization,\n"
    "  if no subcommand is specified.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string  KOR Organization that the app is in\n"
    "  --project string, -p string       KOR Project that the app is in\n"
    "  --format string, -f string        The output format you would like (json)";

// APP_NAME is a positional argument, written after the options in the usage line.
inline constexpr const char* kAppsGetHelp =
    "Usage: tarv apps get [options] APP_NAME\n"
    "\n"
    "  Retrieves basic application information given an app name.\n"
    "  If no app exists with that name, an error is returned.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string  KOR Organization that the app is in\n"
    "  --project string, -p string       KOR Project that the app is in\n"
    "  --format string, -f string        The output format you would like (json)";

// --description/-d is not among Frame's shared options, so a command offering it has to declare it
// as its own text option.
inline constexpr const char* kAppsCreateHelp =
    "Usage: tarv apps create [options] APP_NAME\n"
    "\n"
    "  Creates a new application (a logical grouping of secrets) \n"
    "  given an app name and description. If an app already\n"
    "  exists with that name an error will be returned.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --description string, -d string      Description for the app to create\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --format string, -f string           The output format you would like (json)";

// The brackets around app_name show the positional argument as optional in this usage line.
inline constexpr const char* kAppsUpdateHelp =
    "Usage: tarv apps update [options] [app_name]\n"
    "\n"
    "  Updates the basic information about an app given an app name.\n"
    "  If no app exists with that name, an error is returned.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --description string, -d string      Description for the app to create\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --format string, -f string           The output format you would like (json)";

inline constexpr const char* kAppsDeleteHelp =
    "Usage: tarv apps delete [options] APP_NAME\n"
    "\n"
    "  Deletes an app given the app name. If no app exists\n"
    "  with that name, an error is returned.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string  KOR Organization that the app is in\n"
    "  --project string, -p string       KOR Project that the app is in\n"
    "  --format string, -f string        The output format you would like (json)";

// Lists all four shared options, the app name included, since secrets live inside an app.
inline constexpr const char* kSecretsHelp =
    "Usage: tarv secrets <subcommand> [options]\n"
    "\n"
    "  Lists all active secrets within the an app,\n"
    "  if no subcommand is specified.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --app-name string, -a string         The app that the secret is in\n"
    "  --format string, -f string           The output format you would like (json)";

// --plaintext is listed without "string": it is a switch taking no value, and unlike the others it
// has no short name.
inline constexpr const char* kSecretsGetHelp =
    "Usage: tarv secrets get [options] secret_name\n"
    "\n"
    "  Retrieves secret information for the given secret name.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --app-name string, -a string         The app that the secret is in\n"
    "  --format string, -f string           The output format you would like (json)\n"
    "  --plaintext                          Displays the secret's value in plain text";

// The [=] in the usage line shows the equals sign between secret name and value as optional.
inline constexpr const char* kSecretsCreateHelp =
    "Usage: tarv secrets create [options] secret_name[=]secret_value\n"
    "\n"
    "  Creates a secret in the given app.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --app-name string, -a string         The app that the secret is in\n"
    "  --format string, -f string           The output format you would like (json)";

// Uses the same name and value form as the create text.
inline constexpr const char* kSecretsUpdateHelp =
    "Usage: tarv secrets update [options] secret_name[=]secret_value\n"
    "\n"
    "  Updates a secret, creating a new version, in the given app.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --app-name string, -a string         The app that the secret is in\n"
    "  --format string, -f string           The output format you would like (json)";

inline constexpr const char* kSecretsDeleteHelp =
    "Usage: tarv secrets delete [options] secret_name\n"
    "\n"
    "  Deletes a secret in a given app.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --app-name string, -a string         The app that the secret is in\n"
    "  --format string, -f string           The output format you would like (json)";

inline constexpr const char* kSecretsVersionsHelp =
    "Usage: tarv secrets versions [options] secret_name\n"
    "\n"
    "  Retrieves the latest 10 versions for the provided secret.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --app-name string, -a string         The app that the secret is in\n"
    "  --format string, -f string           The output format you would like (json)";

// --command has the short name -c, and no --format option is listed for this command.
inline constexpr const char* kRunHelp =
    "Usage: tarv run [options] --command=\"child process invocation\"\n"
    "\n"
    "  Runs the provided command as a child process while injecting\n"
    "  all of the app's secrets as environment variables, with all secret names\n"
    "  converted to upper-case. Logs and exit codes from the command are\n"
    "  forwarded to the run output.\n"
    "\n"
    "Options:\n"
    "\n"
    "  --command string, -c string          Defines the invocation of the child process to inject secrets to\n"
    "  --organization string, -o string     KOR Organization that the app is in\n"
    "  --project string, -p string          KOR Project that the app is in\n"
    "  --app-name string, -a string         The app that we pull all secrets from";

}  // namespace command
