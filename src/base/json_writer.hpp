#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace base {

// Appends `s` as a JSON string: "<", ">" and "&" as \u003c \u003e \u0026 so the
// text is safe inside HTML, U+2028/U+2029 escaped, invalid UTF-8 as U+FFFD.
void appendJsonString(std::string& out, std::string_view s);

// "object", "array", "string", "bool", "null" or "number": how error texts
// name the kind of a JSON value that did not fit.
std::string_view jsonKindName(nlohmann::json::value_t type);

// A compact JSON writer that keeps keys in the order they are written.
// Commas are placed automatically; the caller only opens and closes.
class JsonWriter {
public:
    JsonWriter() = default;
    // A writer that hands its text to `sink` in pieces of some 64 KiB as it
    // grows, so that a large document is never held whole; str() and take()
    // give what has not been handed on yet.
    explicit JsonWriter(std::ostream& sink) : sink_(&sink) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view k);
    JsonWriter& string(std::string_view v);
    JsonWriter& integer(std::int64_t v);
    JsonWriter& unsignedInteger(std::uint64_t v);
    JsonWriter& number(double v);
    JsonWriter& boolean(bool v);
    JsonWriter& null();
    // Any parsed JSON value, objects in the order they hold.
    JsonWriter& value(const nlohmann::ordered_json& v);
    JsonWriter& value(const nlohmann::json& v);

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void beforeValue();
    std::ostream* sink_ = nullptr;
    std::string out_;
    // One entry per open container: true once it holds an element.
    std::vector<bool> hasElement_;
    bool afterKey_ = false;
};

}  // namespace base
