/*
 * Finds, reads, decodes, encodes and writes the configuration file. Reading and writing choose
 * paths by different rules: `getLoadPath` falls back to the local file only when it exists, while
 * `getConfigPath` takes it whenever asked. `Load` turns only a missing file into
 * `ErrNoConfigFilePresent` and passes other read errors through. `ParseConfig` rewords syntax
 * errors in its own form.
 */
#include "config/config.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

namespace config {

const base::Error ErrNoConfigFilePresent{"there is no configuration file present on system"};

namespace {

constexpr const char* kLocalFile = ".tarv.json";
constexpr const char* kUserFile = "~/.tarv.json";

base::Result<std::string> expand(const std::string& path) {
    auto expanded = base::expandHome(path);
    if (!expanded) {
        // The new message names the path as given, before expansion, and the expansion error is
        // passed along with it.
        return base::fail(base::Error::wrap(
            fmt::format("error expanding config path {}: {}", base::quote(path), expanded.error().message()),
            expanded.error()));
    }
    return expanded;
}

bool exists(const char* path) {
    struct stat st {};
    // Any successful stat counts, a directory included; reading such a path then fails in `Load`
    // rather than falling back to the home file.
    return ::stat(path, &st) == 0;
}

}  // namespace

base::Result<std::string> getLoadPath() {
    std::string path = base::getEnv("TARV_CONFIG_PATH");
    // An empty variable counts as unset.
    if (path.empty()) path = exists(kLocalFile) ? kLocalFile : kUserFile;
    return expand(path);
}

base::Result<std::string> getConfigPath(bool local) {
    // When `local` is set, the variable is ignored.
    std::string path = local ? kLocalFile : base::getEnv("TARV_CONFIG_PATH");
    if (path.empty()) path = kUserFile;
    return expand(path);
}

base::Result<Config> Load() {
    auto path = getLoadPath();
    if (!path) return base::fail(path.error());
    auto data = base::readRegularFile(*path);
    if (!data) {
        // Only a missing file becomes the sentinel; other failures, such as a directory, keep
        // their own error.
        if (base::isNotExist(data.error())) return base::fail(ErrNoConfigFilePresent);
        return base::fail(data.error());
    }
    return ParseConfig(*data);
}

namespace {

// The offending byte and its offset, counted from one: the parser's own
// words would quote more than that byte.
std::string syntaxError(const base::JsonSyntaxError& f, std::size_t size) {
    // Position 0, a position past the end, or no token means the input ran out. Otherwise, "{x}"
    // has position 2 and last byte 'x', giving "invalid character 'x' at offset 2".
    if (f.position == 0 || f.position > size || f.lastToken.empty()) return "unexpected end of JSON input";
    const unsigned char c = static_cast<unsigned char>(f.lastToken.back());
    const std::string shown =
        c >= 0x20 && c < 0x7F ? fmt::format("'{}'", static_cast<char>(c)) : fmt::format("'\\x{:02x}'", c);
    return fmt::format("invalid character {} at offset {} of the JSON input", shown, f.position);
}

}  // namespace

base::Result<Config> ParseConfig(std::string_view data) {
    Config record;
    // Any nesting: what no field names is skipped, not walked.
    // Tolerant: a hand-edited file may hold anything the grammar allows.
    if (auto failure = base::readJson(data, record, 0, true)) {
        if (failure->syntax) return base::fail(syntaxError(*failure->syntax, data.size()));
        // Type mismatches name the record, for example "Config.project_id".
        return base::fail(failure->error(Config::recordName));
    }
    return record;
}

std::string encode(const Config& record) { return base::toJson(record); }

base::Result<void> Write(const Config& record, bool local) {
    auto path = getConfigPath(local);
    if (!path) return base::fail(path.error());
    // The file's bytes are passed to `writeFileAtomically` for the chosen path.
    return base::writeFileAtomically(*path, encode(record));
}

}  // namespace config
