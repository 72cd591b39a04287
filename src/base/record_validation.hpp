#pragma once

// Validation of records: named string formats, the failures one check finds,
// and the "validation failure list" error that carries them all.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "base/datetime.hpp"
#include "base/error.hpp"
#include "base/record_kinds.hpp"

namespace base {

// Named string formats, such as "date-time".
class FormatRegistry {
public:
    using Check = bool (*)(std::string_view);
    void add(std::string name, Check check) { checks_[std::move(name)] = check; }
    // True when `text` satisfies `name`; unknown names accept everything.
    bool validates(std::string_view name, std::string_view text) const;
    static const FormatRegistry& Default();

private:
    std::map<std::string, Check, std::less<>> checks_;
};

// One validation failure: which member, where ("body"), and why.
struct ValidationFailure {
    std::string Name;
    std::string In;
    std::string Message;

    // Puts `prefix` in front of the name (and message) as nested records do.
    void prefix(std::string_view p);
};

// The error of a failed validation: "validation failure list", carrying every
// failure as a CompositeValidationError payload.
struct CompositeValidationError {
    std::vector<ValidationFailure> Errors;
};
Error validationError(std::vector<ValidationFailure> failures);

namespace detail {

template <class T>
void validateMember(std::string_view key, const T& v, const FormatRegistry& reg, std::vector<ValidationFailure>& out);

template <class R>
std::vector<ValidationFailure> validateRecord(const R& r, const FormatRegistry& reg) {
    std::vector<ValidationFailure> failures;
    std::apply([&](const auto&... fs) { (validateMember(fs.key, r.*(fs.member), reg, failures), ...); }, R::fields());
    return failures;
}

// True when every member holds its empty value (a date-time: zero).
template <class R>
bool allEmpty(const R& r) {
    bool empty = true;
    auto one = [&](const auto& fd) {
        const auto& m = r.*(fd.member);
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, DateTime>) empty = empty && m.isZero();
        else empty = empty && isEmptyValue(m);
    };
    std::apply([&](const auto&... fs) { (one(fs), ...); }, R::fields());
    return empty;
}

template <class T>
void validateMember(std::string_view key, const T& v, const FormatRegistry& reg, std::vector<ValidationFailure>& out) {
    if constexpr (std::is_same_v<T, DateTime>) {
        if (v.isZero()) return;
        const std::string text = v.String();
        if (!reg.validates("date-time", text))
            out.push_back({std::string(key), "body",
                           fmt::format("{} in body must be of type date-time: \"{}\"", key, text)});
    } else if constexpr (IsEnum<T>) {
        std::string allowed;
        for (auto a : T::values) allowed += (allowed.empty() ? "" : " ") + std::string(a);
        if (std::find(T::values.begin(), T::values.end(), v.value) == T::values.end())
            out.push_back({std::string(key), "body", fmt::format("{} in body should be one of [{}]", key, allowed)});
    } else if constexpr (IsRecord<T>) {
        auto inner = validateRecord(v, reg);
        for (auto& f : inner) f.prefix(key);
        out.insert(out.end(), inner.begin(), inner.end());
    } else if constexpr (IsOptionalT<T>::value) {
        if (v) validateMember(key, *v, reg, out);
    } else if constexpr (IsListT<T>::value) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::vector<ValidationFailure> inner;
            validateMember(std::to_string(i), v[i], reg, inner);
            if (!inner.empty()) {
                for (auto& f : inner) f.prefix(key);
                out.insert(out.end(), inner.begin(), inner.end());
                return;
            }
        }
    } else if constexpr (IsMapT<T>::value) {
        using E = typename T::mapped_type;
        for (const auto& [k, e] : v) {
            const std::string name = std::string(key) + "." + k;
            if constexpr (IsRecord<E>) {
                if (allEmpty(e)) {
                    out.push_back({name, "body", name + " in body is required"});
                    return;
                }
            }
            std::vector<ValidationFailure> inner;
            validateMember(k, e, reg, inner);
            if (!inner.empty()) {
                for (auto& f : inner) f.prefix(key);
                out.insert(out.end(), inner.begin(), inner.end());
                return;
            }
        }
    }
}

}  // namespace detail

template <class Derived>
Result<void> Enum<Derived>::Validate(const FormatRegistry*) const {
    std::vector<ValidationFailure> failures;
    detail::validateMember("", static_cast<const Derived&>(*this), FormatRegistry::Default(), failures);
    if (failures.empty()) return {};
    return fail(validationError(std::move(failures)));
}

}  // namespace base
