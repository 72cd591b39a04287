#pragma once

// The value kinds a record's members may have, and the field list a record
// declares (see base/record.hpp for the whole picture): List, Enum, field(),
// and the traits that tell the kinds apart for the reading, writing,
// validation and verbose parts.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.hpp"
#include "base/error.hpp"

namespace base {

class FormatRegistry;

// A list that remembers whether it was ever set, so that it can be written as
// null (never set) or [] (set, empty).
template <class T>
class List : public std::vector<T> {
public:
    List() = default;
    List(std::initializer_list<T> items) : std::vector<T>(items), set_(true) {}
    List(std::vector<T> items) : std::vector<T>(std::move(items)), set_(true) {}

    // An empty list that is written as [].
    static List emptyList() { return List(std::vector<T>{}); }

    bool isNull() const { return !set_ && this->empty(); }
    void markSet() { set_ = true; }

private:
    bool set_ = false;
};

// A text enumeration. Derived supplies `static constexpr std::string_view
// enumName` and `static constexpr std::array<std::string_view, N> values`.
template <class Derived>
struct Enum {
    std::string value;

    Enum() = default;
    explicit Enum(std::string v) : value(std::move(v)) {}
    explicit Enum(const char* v) : value(v) {}

    bool operator==(const Enum&) const = default;
    bool operator==(std::string_view other) const { return value == other; }

    // A stored copy, for filling optional members.
    std::optional<Derived> Pointer() const { return static_cast<const Derived&>(*this); }
    // Defined with validation (base/record_validation.hpp).
    Result<void> Validate(const FormatRegistry* = nullptr) const;
    Result<void> ContextValidate(const Context&, const FormatRegistry* = nullptr) const { return {}; }
};

enum FieldFlags : unsigned {
    ByKind = 0,     // the rule of the member's kind
    OmitEmpty = 1,  // left out when empty
    Always = 2,     // always written
    Sensitive = 4,  // a secret: the verbose form never shows it
};

template <class R, class M>
struct Field {
    using Record = R;
    using Member = M;
    std::string_view name;  // the member's name, for the verbose form
    std::string_view key;   // the JSON key
    M R::*member;
    unsigned flags;
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view name, std::string_view key, M R::*member, unsigned flags = ByKind) {
    return Field<R, M>{name, key, member, flags};
}

template <class T>
concept IsRecord = requires { T::fields(); T::recordName; };

template <class T>
concept IsEnum = std::derived_from<T, Enum<T>>;

// A member kind kept in JSON as a string in a text form of its own, as a
// date-time is: `T::textKind` names it in errors ("date-time"), `T::parse`
// reads it (its error is the whole message) and `String()` writes it.
template <class T>
concept IsTextKind = requires(const T& v, std::string_view text) {
    { T::textKind } -> std::convertible_to<std::string_view>;
    { T::parse(text) } -> std::same_as<Result<T>>;
    { v.String() } -> std::convertible_to<std::string>;
};

template <class T>
struct IsListT : std::false_type {};
template <class T>
struct IsListT<List<T>> : std::true_type {};
template <class T>
struct IsOptionalT : std::false_type {};
template <class T>
struct IsOptionalT<std::optional<T>> : std::true_type {};
template <class T>
struct IsMapT : std::false_type {};
template <class T>
struct IsMapT<std::map<std::string, T>> : std::true_type {};

namespace detail {

// A member's empty value: what OmitEmpty leaves out. Text kinds (date-times)
// never count as empty.
template <class T>
bool isEmptyValue(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) return v.empty();
    else if constexpr (std::is_same_v<T, bool>) return !v;
    else if constexpr (std::is_integral_v<T>) return v == 0;
    else if constexpr (IsTextKind<T>) return false;
    else if constexpr (IsEnum<T>) return v.value.empty();
    else if constexpr (IsOptionalT<T>::value) return !v.has_value();
    else if constexpr (IsListT<T>::value || IsMapT<T>::value) return v.empty();
    else if constexpr (std::is_same_v<T, nlohmann::json>) return v.is_null();
    else return false;
}

}  // namespace detail
}  // namespace base
