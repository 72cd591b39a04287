/*
 * Looks up named string formats, builds the shared default registry, rewrites failure names for
 * nesting, and wraps a failure list as an error.
 */
#include "base/record_validation.hpp"

#include "base/datetime.hpp"

namespace base {

bool FormatRegistry::validates(std::string_view name, std::string_view text) const {
    auto it = checks_.find(name);
    // Names with no registered check count as valid.
    return it == checks_.end() || it->second(text);
}

const FormatRegistry& FormatRegistry::Default() {
    // Built once, on the first call.
    static const FormatRegistry registry = [] {
        FormatRegistry r;
        r.add("date-time", &isDateTimeText);
        return r;
    }();
    return registry;
}

void ValidationFailure::prefix(std::string_view p) {
    if (p.empty()) return;
    // An empty name takes the prefix alone, with no dot between.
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

}  // namespace base
