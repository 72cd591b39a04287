#include "base/record.hpp"

#include "base/json_writer.hpp"

#include <cstdio>

namespace base {

bool FormatRegistry::validates(std::string_view name, std::string_view text) const {
    auto it = checks_.find(name);
    return it == checks_.end() || it->second(text);
}

const FormatRegistry& FormatRegistry::Default() {
    static const FormatRegistry registry = [] {
        FormatRegistry r;
        r.add("date-time", &isDateTimeText);
        return r;
    }();
    return registry;
}

void ValidationFailure::prefix(std::string_view p) {
    if (p.empty()) return;
    if (Name.empty()) {
        Name = std::string(p);
        Message = std::string(p) + Message;
    } else {
        Name = std::string(p) + "." + Name;
        Message = std::string(p) + "." + Message;
    }
}

Error validationError(std::vector<ValidationFailure> failures) {
    return Error::withPayload("validation failure list", CompositeValidationError{std::move(failures)},
                              "errors.CompositeError");
}

Result<nlohmann::json> parseJson(std::string_view text, int maxDepth) {
    // The parser keeps its own stack, but values nested this deep are no
    // honest reply, and the code that walks them afterwards recurses.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth) return fail(fmt::format("json: nesting deeper than {} levels", maxDepth));
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        std::string_view what = e.what();
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        if (!what.empty() && what.front() == '[') {
            if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
        }
        return fail(fmt::format("json: {}", what));
    }
}

namespace detail {

std::string_view jsonKind(const nlohmann::json& j) { return jsonKindName(j.type()); }

Error decodeError(DecodeFailure f, std::string_view rootName) {
    if (!f.custom.empty()) return Error(std::move(f.custom));
    std::string kind(f.jsonKind);
    if (!f.numberText.empty()) kind += " " + f.numberText;
    if (f.path.empty()) return Error(fmt::format("json: cannot unmarshal {} into value of type {}", kind, f.typeName));
    std::string where(rootName);
    for (auto it = f.path.rbegin(); it != f.path.rend(); ++it) where += "." + *it;
    return Error(fmt::format("json: cannot unmarshal {} into field {} of type {}", kind, where, f.typeName));
}

std::string hexReference(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace detail
}  // namespace base
