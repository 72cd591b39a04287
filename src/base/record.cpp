/*
 * Provides the registry of named text checks, the path prefixing of validation failures, the
 * composite "validation failure list" error, tree parsing behind a depth check, the wording of
 * JSON read failures, and small helpers for key matching, choosing a read failure and printing a
 * pointer. FormatRegistry::Default and ValidationFailure::prefix serve Record::Validate.
 * parseJson, JsonReadFailure::error and detail::readFailure serve the JSON readers.
 */
#include "base/record.hpp"

#include "base/json_writer.hpp"

#include <cstdio>

namespace base {

// A name with no registered check passes, so only a registered check can refuse text.
bool FormatRegistry::validates(std::string_view name, std::string_view text) const {
    auto it = checks_.find(name);
    return it == checks_.end() || it->second(text);
}

// Built once, on the first call, as a function-local static; it holds the "date-time" check and
// nothing else.
const FormatRegistry& FormatRegistry::Default() {
    static const FormatRegistry registry = [] {
        FormatRegistry r;
        r.add("date-time", &isDateTimeText);
        return r;
    }();
    return registry;
}

// Called outermost last, so paths grow leftward: Name "k.updated_at" with p "sync_status" becomes
// "sync_status.k.updated_at". With no Name yet, p becomes the name and is put before Message with
// no dot.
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

// The message is fixed; callers reach the individual failures through the payload, as
// as<CompositeValidationError>() does in the tests.
Error validationError(std::vector<ValidationFailure> failures) {
    return Error::withPayload("validation failure list", CompositeValidationError{std::move(failures)},
                              "errors.CompositeError");
}

Result<nlohmann::json> parseJson(std::string_view text, int maxDepth) {
    // The same checks as every other read: the depth cap first, then
    // nlohmann's own verdict, so its messages stay the messages.
    if (auto err = findJsonSyntaxError(text, maxDepth)) return fail(std::move(err->message));
    // No callback and exceptions off: malformed text gives a discarded value instead of throwing.
    auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return fail("json: invalid document");
    return j;
}

// Malformed text takes precedence, then a value's own error, then the wrong kind. path is
// innermost first, so {"name","1","helpers"} with rootName "Item" reads "Item.helpers.1.name". A
// number that did not fit adds its literal: "number 99999999999".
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

// ASCII-only folding: only A–Z are lowered, so other bytes must match exactly. Strings of unequal
// length fail at once.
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

// The whole text is checked again, so a fault anywhere in it outranks a wrong kind that the reader
// met earlier.
JsonReadFailure readFailure(std::string_view text, const JsonReader& reader, JsonReadFailure f, int maxDepth) {
    if (auto malformed = findJsonSyntaxError(text, maxDepth)) return JsonReadFailure{.syntax = std::move(malformed)};
    // The reader refused what nlohmann accepts: no document should get here.
    if (!reader.ok()) return JsonReadFailure{.syntax = JsonSyntaxError{0, {}, "json: invalid document"}};
    return f;
}

// The text is whatever the C library prints for %p; snprintf truncates to the buffer rather than
// overrunning it.
std::string hexReference(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace detail
}  // namespace base
