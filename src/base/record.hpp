#pragma once

// Records: plain structs that list their fields once, in declaration order,
//
//     struct LocationRegion : base::Record<LocationRegion> {
//         std::string Provider;
//         std::string Region;
//         static constexpr std::string_view recordName = "LocationRegion";
//         static constexpr auto fields() {
//             return std::tuple{base::field("Provider", "provider", &LocationRegion::Provider),
//                               base::field("Region", "region", &LocationRegion::Region)};
//         }
//     };
//
// and get JSON reading and writing, validation, binary marshalling and the
// verbose "%+v" form. This is the one include users write; the parts live in
//     base/record_kinds.hpp       member kinds, List, Enum, field lists
//     base/record_read.hpp        JSON text into values (fromJson, readJson)
//     base/record_write.hpp       values into JSON text (toJson, writeJson)
//     base/record_validation.hpp  formats, ValidationFailure, validationError
//     base/record_verbose.hpp     the "%+v" form (verbose)
// and this file joins them into the Record base that every record derives
// from, with binary marshalling.
//
// Member kinds: std::string, std::int32_t, std::int64_t, bool, text kinds
// (DateTime, or any type with a text form of its own: see IsTextKind),
// another record, an Enum, std::optional of those, List<T>, std::map of text
// to T, and nlohmann::json for values kept as read.
//
// Reading: keys match exactly, else without regard to case; an exact match
// wins. A record that declares `static constexpr bool laterKeyWins = true` (a
// file people edit by hand) takes keys in document order instead, the later
// of two spellings winning.
//
// Writing: text, numbers, bools, optionals and maps are left out when empty;
// text kinds (date-times) always written; lists always written, null when
// never set and [] when set but empty. A field's flags can override this.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/record_kinds.hpp"
#include "base/record_read.hpp"
#include "base/record_validation.hpp"
#include "base/record_verbose.hpp"
#include "base/record_write.hpp"

namespace base {

// The four operations every record offers, as members.
template <class Derived>
struct Record {
    // Checks date-times, enumerations and nested records; all failures are
    // collected into one "validation failure list" error.
    Result<void> Validate(const FormatRegistry* registry = nullptr) const {
        auto failures = detail::validateRecord(self(), registry ? *registry : FormatRegistry::Default());
        if (failures.empty()) return {};
        // Request bodies name their failures from "body" down.
        if constexpr (requires { Derived::validationPrefix; })
            for (auto& f : failures) f.prefix(Derived::validationPrefix);
        return fail(validationError(std::move(failures)));
    }
    // No member of these APIs is read-only, so there is nothing to check.
    Result<void> ContextValidate(const Context&, const FormatRegistry* = nullptr) const { return {}; }
    Result<std::string> MarshalBinary() const { return toJson(self()); }
    // Replaces the content only when reading succeeds.
    Result<void> UnmarshalBinary(std::string_view data) {
        Derived fresh{};
        if (auto r = fromJson(data, fresh); !r) return r;
        static_cast<Derived&>(*this) = std::move(fresh);
        return {};
    }

private:
    const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// A record of one member, the form of many response wrappers:
// BASE_ONE_MEMBER_RECORD(GetAppResponse, App, "app", std::optional<App>);
#define BASE_ONE_MEMBER_RECORD(Type, Member, key, MemberType)                             \
    struct Type : ::base::Record<Type> {                                                  \
        MemberType Member{};                                                              \
        static constexpr std::string_view recordName = #Type;                             \
        static constexpr auto fields() { return std::tuple{::base::field(#Member, key, &Type::Member)}; } \
    }

// An absent record marshals to no bytes and no error.
template <class R>
Result<std::string> MarshalBinary(const std::optional<R>& r) {
    if (!r) return std::string();
    return r->MarshalBinary();
}

}  // namespace base
