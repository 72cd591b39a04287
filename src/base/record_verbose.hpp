#pragma once

// The verbose "%+v" form of records and the other member kinds, with
// Sensitive members redacted.

#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/record_kinds.hpp"

namespace base {
namespace detail {

// The opaque reference a nested optional value shows as.
std::string hexReference(const void* p);

template <class T>
void appendVerbose(std::string& out, const T& v, bool nested);

template <class R>
void appendRecordVerbose(std::string& out, const R& r) {
    out += '{';
    bool first = true;
    std::apply(
        [&](const auto&... fs) {
            auto one = [&](const auto& fd) {
                if (!first) out += ' ';
                first = false;
                out += fd.name;
                out += ':';
                if ((fd.flags & Sensitive) && !isEmptyValue(r.*(fd.member))) out += "[redacted]";
                else appendVerbose(out, r.*(fd.member), true);
            };
            (one(fs), ...);
        },
        R::fields());
    out += '}';
}

template <class T>
void appendVerbose(std::string& out, const T& v, bool nested) {
    if constexpr (std::is_same_v<T, std::string>) out += v;
    else if constexpr (std::is_same_v<T, bool>) out += v ? "true" : "false";
    else if constexpr (std::is_integral_v<T>) out += std::to_string(v);
    else if constexpr (IsTextKind<T>) out += v.String();
    else if constexpr (IsEnum<T>) out += v.value;
    else if constexpr (IsRecord<T>) appendRecordVerbose(out, v);
    else if constexpr (IsOptionalT<T>::value) {
        // A nested optional value shows as an opaque reference, as a pointer would.
        if (!v) out += "<nil>";
        else if (nested) out += hexReference(&*v);
        else appendVerbose(out, *v, nested);
    } else if constexpr (IsListT<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ' ';
            appendVerbose(out, v[i], true);
        }
        out += ']';
    } else if constexpr (IsMapT<T>::value) {
        out += "map[";
        bool first = true;
        for (const auto& [k, e] : v) {
            if (!first) out += ' ';
            first = false;
            out += k;
            out += ':';
            appendVerbose(out, e, true);
        }
        out += ']';
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        out += v.is_null() ? "<nil>" : v.dump();
    }
}

}  // namespace detail

// The verbose "%+v" form of a pointer to the value: &{Code:5 Details:[] Message:x}.
template <class T>
std::string verbose(const T& v) {
    std::string out;
    if constexpr (IsRecord<T>) out += '&';
    detail::appendVerbose(out, v, false);
    return out;
}

}  // namespace base
