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
    // The same checks as every other read: the depth cap first, then
    // nlohmann's own verdict, so its messages stay the messages.
    if (auto err = describeJsonError(text, maxDepth)) return fail(std::move(*err));
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return fail("json: invalid document");
    return j;
}

namespace detail {

bool keyFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

Error readFailure(std::string_view text, const JsonReader& reader, DecodeFailure f, std::string_view rootName) {
    if (auto malformed = describeJsonError(text)) return std::move(*malformed);
    // The reader refused what nlohmann accepts: no document should get here.
    if (!reader.ok()) return Error("json: invalid document");
    return decodeError(std::move(f), rootName);
}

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
