#include "base/record_read.hpp"

#include <limits>

#include <fmt/format.h>

namespace base {

Result<nlohmann::json> parseJson(std::string_view text, int maxDepth) {
    // The same checks as every other read: the depth cap first, then
    // nlohmann's own verdict, so its messages stay the messages.
    if (auto err = findJsonSyntaxError(text, maxDepth)) return fail(std::move(err->message));
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return fail("json: invalid document");
    return j;
}

Error JsonReadFailure::error(std::string_view rootName) const {
    if (syntax) return Error(syntax->message);
    if (!custom.empty()) return Error(custom);
    std::string kind(jsonKind);
    if (!numberText.empty()) kind += " " + numberText;
    if (path.empty()) return Error(fmt::format("json: cannot unmarshal {} into value of type {}", kind, typeName));
    std::string where(rootName);
    for (auto it = path.rbegin(); it != path.rend(); ++it) where += "." + *it;
    return Error(fmt::format("json: cannot unmarshal {} into field {} of type {}", kind, where, typeName));
}

namespace detail {

JsonReadFailure readFailure(std::string_view text, const JsonReader& reader, JsonReadFailure f, int maxDepth) {
    if (reader.tolerant()) {
        // The reader stopped at the first fault of the text, or at a value of
        // the wrong kind: then the rest of the text may still be malformed.
        if (!reader.ok()) return JsonReadFailure{.syntax = syntaxErrorOf(reader)};
        JsonReader whole(text, maxDepth > 0 ? maxDepth : std::numeric_limits<int>::max(), true);
        if (!(whole.skipValue() && whole.finish())) return JsonReadFailure{.syntax = syntaxErrorOf(whole)};
        return f;
    }
    if (auto malformed = findJsonSyntaxError(text, maxDepth)) return JsonReadFailure{.syntax = std::move(malformed)};
    // The reader refused what nlohmann accepts: no document should get here.
    if (!reader.ok()) return JsonReadFailure{.syntax = JsonSyntaxError{0, {}, "json: invalid document"}};
    return f;
}

}  // namespace detail
}  // namespace base
