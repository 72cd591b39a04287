/*
 * Tests the secrets commands through the shared case runner. Each case gives arguments, the
 * requests the fake service must see with its replies, tarv's expected output and the exit status,
 * and optionally a change to the config. splitNameVal is checked first on its own. The main-path
 * cases fix the exact paths, bodies and lower-casing each command uses. The refusal cases fix the
 * order of checks and the wording of each error. The versions tests check the table's ten-row
 * limit, JSON listing every version, and the two spellings of the error prefix.
 */
#include "command/secrets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command/command_rig_test.hpp"
#include "command/help_texts.hpp"

namespace command {
namespace {

using testing::Case;
using testing::runCase;

// Its creation time has two fractional digits, and the output always shows three (.120Z), which
// checks that times are re-formatted rather than echoed.
const std::string kColor = R"({"name":"color","latest_version":"2","created_at":"2023-04-05T06:07:08.12Z"})";
// A 404 reply that the create cases use to mean "not there yet" and the update case to mean
// "refuse".
const std::string kNotFound = R"({"code":5,"message":"secret not found"})";

TEST(SplitNameVal, CutsAtTheFirstEquals) {
    // The same rule as in the header: cut at the first "=", and an absent "=" leaves the value
    // empty.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"COLOR=blue", "COLOR", "blue"}, {"MODE=a=b", "MODE", "a=b"}, {"NAME", "NAME", ""}, {"=x", "", "x"}, {"A=", "A", ""},
    };
    for (const auto& [in, name, value] : cases) {
        EXPECT_EQ(splitNameVal(in), std::make_pair(name, value)) << in;
    }
}

TEST(SecretsCommands, MainPathsAndRequests) {
    // Table columns are padded to the widest cell plus two spaces, and each line keeps trailing
    // spaces. With no rows, the header is as wide as the headers alone.
    const Case cases[] = {
        {"list as a table",
         {"secrets"},
         {{"GET", "/apps/web/secrets", "", 200, R"({"secrets":[)" + kColor + "]}"}},
         "Name   Latest Version  Created At                \n"
         "color  2               2023-04-05T06:07:08.120Z  \n"},
        {"an empty list is a header alone, no warning",
         {"secrets", "-a", "other"},
         {{"GET", "/apps/other/secrets", "", 200, R"({"secrets":[]})"}},
         "Name  Latest Version  Created At  \n"},
        {"get masks the value and never opens the secret",
         {"secrets", "get", "color"},
         {{"GET", "/apps/web/secrets/color", "", 200, R"({"secret":)" + kColor + "}"}},
         "Name   Value             Latest Version  Created At                \n"
         "color  ****************  2               2023-04-05T06:07:08.120Z  \n"},
        {"get --plaintext prints the value alone, byte for byte",
         {"secrets", "get", "--plaintext", "color"},
         {{"GET", "/apps/web/open/color", "", 200,
           R"({"secret":{"name":"color","version":{"version":"2","value":"a&b <c>\n\u001b[1m"}}})"}},
         "a&b <c>\n\x1b[1m\n"},
        {"get --plaintext as JSON shows the record without its value",
         {"secrets", "get", "-plaintext", "-f", "json", "color"},
         {{"GET", "/apps/web/open/color", "", 200,
           R"({"secret":{"name":"color","latest_version":"2","version":{"version":"2","value":"hidden"}}})"}},
         R"({"created_at":"0001-01-01T00:00:00.000Z","latest_version":"2","name":"color"})"
         "\n"},
        {"create looks up and stores the lower-cased name",
         {"secrets", "create", "COLOR=blue"},
         {{"GET", "/apps/web/secrets/color", "", 404, kNotFound},
          {"POST", "/apps/web/kv", R"({"secret_name":"color","secret_value":"blue"})", 200, R"({"secret":{"name":"color"}})"}},
         "Successfully created secret with name color\n"},
        {"create with two arguments keeps the value whole",
         {"secrets", "create", "MODE", "a=b=c&d"},
         {{"GET", "/apps/web/secrets/mode", "", 404, kNotFound},
          {"POST", "/apps/web/kv", R"({"secret_name":"mode","secret_value":"a=b=c&d"})", 200, R"({"secret":{"name":"mode"}})"}},
         "Successfully created secret with name mode\n"},
        {"create of a name alone sends no value",
         {"secrets", "create", "NAME"},
         {{"GET", "/apps/web/secrets/name", "", 404, kNotFound},
          {"POST", "/apps/web/kv", R"({"secret_name":"name"})", 400, R"({"code":3,"message":"secret value is empty"})"}},
         "Error: secret value is empty\n",
         "",
         1},
        {"a value beginning with - is a value",
         {"secrets", "create", "-a", "api", "K", "-v"},
         {{"GET", "/apps/api/secrets/k", "", 404, kNotFound},
          {"POST", "/apps/api/kv", R"({"secret_name":"k","secret_value":"-v"})", 200, R"({"secret":{"name":"k"}})"}},
         "Successfully created secret with name k\n"},
        {"create as JSON shows the whole reply",
         {"secrets", "create", "-f", "json", "k=v"},
         {{"GET", "/apps/web/secrets/k", "", 404, kNotFound},
          {"POST", "/apps/web/kv", "", 200, R"({"secret":{"name":"k","latest_version":"1"}})"}},
         R"({"secret":{"created_at":"0001-01-01T00:00:00.000Z","latest_version":"1","name":"k"}})"
         "\n"},
        {"update keeps the name's case, after finding the secret",
         {"secrets", "update", "Color=red"},
         {{"GET", "/apps/web/secrets/Color", "", 200, R"({"secret":)" + kColor + "}"},
          {"POST", "/apps/web/kv", R"({"secret_name":"Color","secret_value":"red"})", 200, R"({"secret":{"name":"color"}})"}},
         "Successfully updated secret with name color\n"},
        {"update's format option is taken as given, even empty",
         {"secrets", "update", "-f", "", "color", "red"},
         {{"GET", "/apps/web/secrets/color", "", 200, R"({"secret":)" + kColor + "}"},
          {"POST", "/apps/web/kv", R"({"secret_name":"color","secret_value":"red"})", 200, R"({"secret":{"name":"color"}})"}},
         "Successfully updated secret with name color\n",
         "",
         0,
         [](Config& c) { c.OutputFormat = "json"; }},
        {"delete uses the name as typed",
         {"secrets", "delete", "Color"},
         {{"DELETE", "/apps/web/secrets/Color", "", 200, "{}"}},
         "Successfully deleted secret\n"},
    };
    for (const Case& c : cases) runCase(c);
}

TEST(SecretsCommands, RefusalsAndFailures) {
    // These cases cover refused arguments, the order of the checks, and replies that cannot be
    // used. The help text of create and get is printed when the count of arguments is wrong. A
    // flag after the name is read as an extra argument, not as a flag.
    const Case cases[] = {
        {"create of an existing secret, found under the lower-cased name",
         {"secrets", "create", "COLOR=x"},
         {{"GET", "/apps/web/secrets/color", "", 200, R"({"secret":)" + kColor + "}"}},
         "Error: secret with name color already exists\n",
         "",
         1},
        {"create goes on after a lookup that failed for any reason",
         {"secrets", "create", "k=v"},
         {{"GET", "/apps/web/secrets/k", "", 500, R"({"code":13,"message":"down"})"},
          {"POST", "/apps/web/kv", "", 500, R"({"code":13,"message":"still down"})"}},
         "Error: still down\n",
         "",
         1},
        {"update of a secret that is not there",
         {"secrets", "update", "k=v"},
         {{"GET", "/apps/web/secrets/k", "", 404, kNotFound}},
         "Error: secret not found\n",
         "",
         1},
        {"three arguments to create", {"secrets", "create", "NAME", "hello", "world"}, {},
         "You will need to put your provided value in quotes.\n", "", 1},
        {"three arguments to update", {"secrets", "update", "NAME", "hello", "world"}, {},
         "Provided secret value must be in quotes.\n", "", 1},
        {"no argument to create", {"secrets", "create"}, {}, std::string(kSecretsCreateHelp) + "\n", "", 1},
        {"--plaintext after the name is a second argument",
         {"secrets", "get", "color", "--plaintext"},
         {},
         std::string(kSecretsGetHelp) + "\n",
         "",
         1},
        {"a bad boolean value is repeated through Error",
         {"secrets", "get", "-plaintext=maybe", "color"},
         {},
         std::string(kSecretsGetHelp) + "\ninvalid boolean value \"maybe\" for -plaintext: parsing \"maybe\": invalid syntax\n",
         "invalid boolean value \"maybe\" for -plaintext: parsing \"maybe\": invalid syntax\n",
         1},
        {"no app", {"secrets"}, {}, "Error: no application name was provided for an operation on a secret\n", "", 1,
         [](Config& c) { c.ApplicationName.clear(); }},
        {"an empty app option empties it",
         {"secrets", "delete", "-a", "", "k"},
         {},
         "Error: no application name was provided for an operation on a secret\n",
         "",
         1},
        {"the organization is checked before the app",
         {"secrets", "-o", "", "-a", ""},
         {},
         "Error: organization ID must be set via `tarv config init` or passed in\n",
         "",
         1},
        {"-o - counts as not given",
         {"secrets", "-o", "-"},
         {{"GET", "/apps/web/secrets", "", 200, R"({"secrets":[]})"}},
         "Name  Latest Version  Created At  \n"},
        {"a reply that is not whole JSON prints the reading error",
         {"secrets", "delete", "k"},
         {{"DELETE", "/apps/web/secrets/k", "", 200, "{"}},
         "Error: json: parse error at line 1, column 2: syntax error while parsing object key - unexpected end of "
         "input; expected string literal\n",
         "",
         1},
        {"an opened secret without its version is an error",
         {"secrets", "get", "--plaintext", "k"},
         {{"GET", "/apps/web/open/k", "", 200, R"({"secret":{"name":"k"}})"}},
         "Error: the service's reply holds no secret\n",
         "",
         1},
    };
    // Each case runs on its own rig, so queued replies never carry over.
    for (const Case& c : cases) runCase(c);
}

TEST(SecretsVersionsCommand, TableShowsTheFirstTenJsonAll) {
    // versions collects the reply's entries, json the expected JSON output, and table the expected
    // table output.
    std::string versions;
    std::string json;
    std::string table = "Version  Created At                Created By  \n";
    // Twelve versions are built so that the table, which stops at ten, and the JSON, which shows
    // all, differ by two entries.
    for (int i = 1; i <= 12; ++i) {
        const std::string v = R"({"version":")" + std::to_string(i) +
                              R"(","created_at":"2023-04-05T06:07:08.12Z","created_by":{"name":"Dev"}})";
        versions += (i > 1 ? "," : "") + v;
        // The JSON keys come out in alphabetical order, and the two-digit fraction is widened to
        // .120Z, as in kColor.
        json += std::string(i > 1 ? "," : "") + R"({"created_at":"2023-04-05T06:07:08.120Z","created_by":{"name":"Dev"},"version":")" +
                std::to_string(i) + R"("})";
        // {:<9} pads the version number to nine columns, so "1" becomes "1" followed by eight
        // spaces, matching the header's "Version  ".
        if (i <= 10) table += fmt::format("{:<9}2023-04-05T06:07:08.120Z  Dev         \n", i);
    }
    const std::string reply = R"({"versions":[)" + versions + "]}";
    const Case cases[] = {
        {"table", {"secrets", "versions", "color"}, {{"GET", "/apps/web/secrets/color/versions", "", 200, reply}}, table},
        {"json", {"secrets", "versions", "-f", "json", "color"}, {{"GET", "/apps/web/secrets/color/versions", "", 200, reply}},
         "[" + json + "]\n"},
        {"a version without its creator shows an empty cell",
         {"secrets", "versions", "color"},
         {{"GET", "/apps/web/secrets/color/versions", "", 200, R"({"versions":[{"version":"1"}]})"}},
         "Version  Created At                Created By  \n1        0001-01-01T00:00:00.000Z              \n"},
    };
    for (const Case& c : cases) runCase(c);
}

// Checks done before any call start with "ERROR:", while errors from the service start with
// "Error:". A parse error is printed once, on the error stream, and the help goes to the output.
TEST(SecretsVersionsCommand, ValidationSaysERRORServiceSaysError) {
    const Case cases[] = {
        {"- as the secret name",
         {"secrets", "versions", "-"},
         {},
         "ERROR: there was no secret name provided in the command invocation\n",
         "",
         1},
        {"no app", {"secrets", "versions", "k"}, {}, "ERROR: no application name was provided for an operation on a secret\n",
         "", 1, [](Config& c) { c.ApplicationName.clear(); }},
        {"a parse error is printed once",
         {"secrets", "versions", "-x", "k"},
         {},
         std::string(kSecretsVersionsHelp) + "\n",
         "flag provided but not defined: -x\n",
         1},
        {"the service's error",
         {"secrets", "versions", "k"},
         {{"GET", "/apps/web/secrets/k/versions", "", 404, kNotFound}},
         "Error: secret not found\n",
         "",
         1},
    };
    for (const Case& c : cases) runCase(c);
}

}  // namespace
}  // namespace command
