#include "config/config.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "base/files.hpp"
#include "base/json_writer.hpp"
#include "base/text.hpp"

namespace config {

const base::Error ErrNoConfigFilePresent{"there is no configuration file present on system"};

namespace {

constexpr const char* kLocalFile = ".tarv.json";
constexpr const char* kUserFile = "~/.tarv.json";

base::Result<std::string> expand(const std::string& path) {
    auto expanded = base::expandHome(path);
    if (!expanded) {
        return base::fail(base::Error::wrap(
            fmt::format("error expanding config path {}: {}", base::quote(path), expanded.error().message()),
            expanded.error()));
    }
    return expanded;
}

bool exists(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0;
}

}  // namespace

base::Result<std::string> getLoadPath() {
    std::string path = base::getEnv("TARV_CONFIG_PATH");
    if (path.empty()) path = exists(kLocalFile) ? kLocalFile : kUserFile;
    return expand(path);
}

base::Result<std::string> getConfigPath(bool local) {
    std::string path = local ? kLocalFile : base::getEnv("TARV_CONFIG_PATH");
    if (path.empty()) path = kUserFile;
    return expand(path);
}

base::Result<Config> Load() {
    auto path = getLoadPath();
    if (!path) return base::fail(path.error());
    auto data = base::readFile(*path);
    if (!data) {
        if (base::isNotExist(data.error())) return base::fail(ErrNoConfigFilePresent);
        return base::fail(data.error());
    }
    return ParseConfig(*data);
}

namespace {

// Reads the top-level members one event at a time, so that the order of
// duplicate keys is kept (the later one wins) and nesting costs no recursion.
class ConfigReader : public nlohmann::json_sax<nlohmann::json> {
public:
    ConfigReader(Config& out, std::size_t inputSize) : out_(out), inputSize_(inputSize) {}

    std::optional<std::string> typeError;
    std::optional<std::string> syntaxError;

    bool null() override { return scalar(nlohmann::json::value_t::null, nullptr); }
    bool boolean(bool) override { return scalar(nlohmann::json::value_t::boolean, nullptr); }
    bool number_integer(number_integer_t) override { return scalar(nlohmann::json::value_t::number_integer, nullptr); }
    bool number_unsigned(number_unsigned_t) override { return scalar(nlohmann::json::value_t::number_unsigned, nullptr); }
    bool number_float(number_float_t, const string_t&) override {
        return scalar(nlohmann::json::value_t::number_float, nullptr);
    }
    bool string(string_t& v) override { return scalar(nlohmann::json::value_t::string, &v); }
    bool binary(binary_t&) override { return scalar(nlohmann::json::value_t::binary, nullptr); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            ++depth_;
            return true;
        }
        noteNested(nlohmann::json::value_t::object);
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) {
            topLevelNotObject(nlohmann::json::value_t::array);
        } else {
            noteNested(nlohmann::json::value_t::array);
        }
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1) key_ = k;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception&) override {
        syntaxError = position > inputSize_ ? std::string("unexpected end of JSON input")
                                             : describeSyntaxError(position, lastToken);
        return false;
    }

private:
    std::string* field(const std::string& k) {
        if (base::equalFold(k, "project_id")) return &out_.ProjectID;
        if (base::equalFold(k, "organization_id")) return &out_.OrganizationID;
        if (base::equalFold(k, "application_name")) return &out_.ApplicationName;
        return nullptr;
    }
    void mismatch(std::string_view kind, const std::string& k) {
        if (!typeError) {
            typeError = fmt::format("json: cannot unmarshal {} into field Config.{} of type string", kind, k);
        }
    }
    void topLevelNotObject(nlohmann::json::value_t t) {
        if (!typeError) {
            typeError = fmt::format("json: cannot unmarshal {} into value of type Config", base::jsonKindName(t));
        }
    }
    void noteNested(nlohmann::json::value_t t) {
        if (depth_ != 1) return;
        std::string* f = field(key_);
        if (f != nullptr) mismatch(base::jsonKindName(t), base::toLower(key_));
    }
    bool scalar(nlohmann::json::value_t t, std::string* value) {
        if (depth_ == 0) {
            if (t != nlohmann::json::value_t::null) topLevelNotObject(t);
            return true;
        }
        if (depth_ != 1) return true;
        std::string* f = field(key_);
        if (f == nullptr || t == nlohmann::json::value_t::null) return true;
        if (value == nullptr) {
            mismatch(base::jsonKindName(t), base::toLower(key_));
            return true;
        }
        *f = *value;
        return true;
    }
    static std::string describeSyntaxError(std::size_t position, const std::string& lastToken) {
        if (lastToken.empty() || lastToken.find('\0') != std::string::npos || position == 0) {
            return "unexpected end of JSON input";
        }
        const unsigned char c = static_cast<unsigned char>(lastToken.back());
        const std::string shown = c >= 0x20 && c < 0x7F ? fmt::format("'{}'", static_cast<char>(c))
                                                         : fmt::format("'\\x{:02x}'", c);
        return fmt::format("invalid character {} at offset {} of the JSON input", shown, position);
    }

    Config& out_;
    std::size_t inputSize_;
    int depth_ = 0;
    std::string key_;
};

}  // namespace

base::Result<Config> ParseConfig(std::string_view data) {
    Config record;
    ConfigReader reader(record, data.size());
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(data.begin(), data.end(), &reader);
    } catch (const nlohmann::json::exception& e) {
        return base::fail(e.what());
    }
    if (!ok || reader.syntaxError) {
        return base::fail(reader.syntaxError.value_or("unexpected end of JSON input"));
    }
    if (reader.typeError) return base::fail(*reader.typeError);
    return record;
}

std::string encode(const Config& record) {
    base::JsonWriter w;
    w.beginObject();
    if (!record.ProjectID.empty()) w.key("project_id").string(record.ProjectID);
    if (!record.OrganizationID.empty()) w.key("organization_id").string(record.OrganizationID);
    if (!record.ApplicationName.empty()) w.key("application_name").string(record.ApplicationName);
    w.endObject();
    return w.take();
}

base::Result<void> Write(const Config& record, bool local) {
    auto path = getConfigPath(local);
    if (!path) return base::fail(path.error());
    return base::writeFileAtomically(*path, encode(record));
}

}  // namespace config
