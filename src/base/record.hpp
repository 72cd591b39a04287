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
// verbose "%+v" form from the templates below.
//
// Member kinds: std::string, std::int32_t, std::int64_t, bool, DateTime,
// another record, an Enum, std::optional of those, List<T>, std::map of text
// to T, and nlohmann::json for values kept as read.
//
// Writing: text, numbers, bools, optionals and maps are left out when empty;
// date-times always written; lists always written, null when never set and
// [] when set but empty. A field's flags can override this.

#include <algorithm>
#include <concepts>
#include <limits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/context.hpp"
#include "base/datetime.hpp"
#include "base/error.hpp"
#include "base/json_writer.hpp"
#include "base/text.hpp"

namespace base {

class FormatRegistry;

// ---------------------------------------------------------------- value kinds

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
    Result<void> Validate(const FormatRegistry* = nullptr) const;
    Result<void> ContextValidate(const Context&, const FormatRegistry* = nullptr) const { return {}; }
};

// ---------------------------------------------------------------- fields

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

// ---------------------------------------------------------------- formats and validation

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

// ---------------------------------------------------------------- JSON parsing

// Parses JSON text with nesting capped at `maxDepth` levels before the parser
// sees it, so hostile input cannot exhaust the stack. Errors read "json: ...".
Result<nlohmann::json> parseJson(std::string_view text, int maxDepth = 512);

namespace detail {

// Why reading a document failed, with the path built on the way back up.
struct DecodeFailure {
    std::string custom;          // a whole message (a date-time's error)
    std::string_view jsonKind;   // "string", "number 1e99", ...
    std::string numberText;
    std::string typeName;
    std::vector<std::string> path;  // innermost first
};

std::string_view jsonKind(const nlohmann::json& j);
Error decodeError(DecodeFailure f, std::string_view rootName);
std::string hexReference(const void* p);

template <class T>
std::string typeName() {
    if constexpr (std::is_same_v<T, std::string>) return "string";
    else if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "int32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "int64";
    else if constexpr (std::is_same_v<T, DateTime>) return "date-time";
    else if constexpr (IsEnum<T>) return std::string(T::enumName);
    else if constexpr (IsRecord<T>) return std::string(T::recordName);
    else if constexpr (IsOptionalT<T>::value) return typeName<typename T::value_type>();
    else if constexpr (IsListT<T>::value) return "[]" + typeName<typename T::value_type>();
    else if constexpr (IsMapT<T>::value) return "map[string]" + typeName<typename T::mapped_type>();
    else return "any";
}

template <class T>
bool mismatch(const nlohmann::json& j, DecodeFailure& f) {
    f.jsonKind = jsonKind(j);
    f.typeName = typeName<T>();
    return false;
}

template <class T>
bool read(const nlohmann::json& j, T& out, DecodeFailure& f);

template <class R>
bool readRecord(const nlohmann::json& j, R& out, DecodeFailure& f) {
    if (!j.is_object()) return mismatch<R>(j, f);
    bool ok = true;
    std::apply(
        [&](const auto&... fs) {
            auto one = [&](const auto& fd) {
                if (!ok) return;
                auto it = j.find(fd.key);
                if (it == j.end()) {
                    // Keys match without regard to case when no exact match exists.
                    for (it = j.begin(); it != j.end(); ++it) {
                        if (equalFold(it.key(), fd.key)) break;
                    }
                    if (it == j.end()) return;
                }
                if (!read(*it, out.*(fd.member), f)) {
                    f.path.emplace_back(fd.key);
                    ok = false;
                }
            };
            (one(fs), ...);
        },
        R::fields());
    return ok;
}

template <class T>
bool read(const nlohmann::json& j, T& out, DecodeFailure& f) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        out = j;
        return true;
    } else {
        // Null leaves a member as it was.
        if (j.is_null()) return true;
        if constexpr (std::is_same_v<T, std::string>) {
            if (!j.is_string()) return mismatch<T>(j, f);
            out = j.get_ref<const std::string&>();
            return true;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!j.is_boolean()) return mismatch<T>(j, f);
            out = j.get<bool>();
            return true;
        } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
            if (j.is_number_integer()) {
                const std::int64_t v = j.get<std::int64_t>();
                if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max()) {
                    out = static_cast<T>(v);
                    return true;
                }
            }
            if (j.is_number()) f.numberText = j.dump();
            return mismatch<T>(j, f);
        } else if constexpr (std::is_same_v<T, DateTime>) {
            if (!j.is_string()) return mismatch<T>(j, f);
            auto t = DateTime::parse(j.get_ref<const std::string&>());
            if (!t) {
                f.custom = t.error().message();
                return false;
            }
            out = *t;
            return true;
        } else if constexpr (IsEnum<T>) {
            if (!j.is_string()) return mismatch<T>(j, f);
            out.value = j.get_ref<const std::string&>();
            return true;
        } else if constexpr (IsRecord<T>) {
            return readRecord(j, out, f);
        } else if constexpr (IsOptionalT<T>::value) {
            typename T::value_type v{};
            if (!read(j, v, f)) return false;
            out = std::move(v);
            return true;
        } else if constexpr (IsListT<T>::value) {
            if (!j.is_array()) return mismatch<T>(j, f);
            T list = T::emptyList();
            list.reserve(j.size());
            for (std::size_t i = 0; i < j.size(); ++i) {
                typename T::value_type v{};
                if (!read(j[i], v, f)) {
                    f.path.push_back(std::to_string(i));
                    return false;
                }
                list.push_back(std::move(v));
            }
            out = std::move(list);
            return true;
        } else if constexpr (IsMapT<T>::value) {
            if (!j.is_object()) return mismatch<T>(j, f);
            T m;
            for (auto it = j.begin(); it != j.end(); ++it) {
                typename T::mapped_type v{};
                if (!read(it.value(), v, f)) {
                    f.path.push_back(it.key());
                    return false;
                }
                m.emplace(it.key(), std::move(v));
            }
            out = std::move(m);
            return true;
        } else {
            static_assert(sizeof(T) == 0, "unsupported record member kind");
        }
    }
}

// ---- writing

template <class T>
bool isEmptyValue(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) return v.empty();
    else if constexpr (std::is_same_v<T, bool>) return !v;
    else if constexpr (std::is_integral_v<T>) return v == 0;
    else if constexpr (std::is_same_v<T, DateTime>) return false;
    else if constexpr (IsEnum<T>) return v.value.empty();
    else if constexpr (IsOptionalT<T>::value) return !v.has_value();
    else if constexpr (IsListT<T>::value || IsMapT<T>::value) return v.empty();
    else if constexpr (std::is_same_v<T, nlohmann::json>) return v.is_null();
    else return false;
}

template <class T>
unsigned kindFlags() {
    if constexpr (std::is_same_v<T, DateTime> || IsListT<T>::value) return Always;
    else if constexpr (IsRecord<T>) return Always;
    else return OmitEmpty;
}

template <class T>
void write(JsonWriter& w, const T& v);

template <class R>
void writeRecord(JsonWriter& w, const R& r) {
    w.beginObject();
    std::apply(
        [&](const auto&... fs) {
            auto one = [&](const auto& fd) {
                using M = typename std::decay_t<decltype(fd)>::Member;
                const M& m = r.*(fd.member);
                const unsigned flags = (fd.flags & (OmitEmpty | Always)) ? fd.flags : kindFlags<M>();
                if ((flags & OmitEmpty) && isEmptyValue(m)) return;
                w.key(fd.key);
                write(w, m);
            };
            (one(fs), ...);
        },
        R::fields());
    w.endObject();
}

template <class T>
void write(JsonWriter& w, const T& v) {
    if constexpr (std::is_same_v<T, std::string>) w.string(v);
    else if constexpr (std::is_same_v<T, bool>) w.boolean(v);
    else if constexpr (std::is_integral_v<T>) w.integer(v);
    else if constexpr (std::is_same_v<T, DateTime>) w.string(v.String());
    else if constexpr (IsEnum<T>) w.string(v.value);
    else if constexpr (IsRecord<T>) writeRecord(w, v);
    else if constexpr (IsOptionalT<T>::value) {
        if (v) write(w, *v);
        else w.null();
    } else if constexpr (IsListT<T>::value) {
        if (v.isNull()) {
            w.null();
            return;
        }
        w.beginArray();
        for (const auto& e : v) write(w, e);
        w.endArray();
    } else if constexpr (IsMapT<T>::value) {
        w.beginObject();
        for (const auto& [k, e] : v) {
            w.key(k);
            write(w, e);
        }
        w.endObject();
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        w.value(v);
    } else {
        static_assert(sizeof(T) == 0, "unsupported record member kind");
    }
}

// ---- verbose form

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
    else if constexpr (std::is_same_v<T, DateTime>) out += v.String();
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

// ---- validation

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

// ---------------------------------------------------------------- public operations

// Reads a parsed document into `out` (any member kind, a record included).
// Unknown keys are ignored; nulls leave members empty; kinds that do not fit
// fail with "json: cannot unmarshal <kind> into field <Record>.<key> of type <T>".
template <class T>
Result<void> fromJsonValue(const nlohmann::json& j, T& out) {
    detail::DecodeFailure f;
    if (detail::read(j, out, f)) return {};
    return fail(detail::decodeError(std::move(f), detail::typeName<T>()));
}

// Parses and reads JSON text. Empty text (or only white space) leaves `out`
// unchanged and succeeds.
template <class T>
Result<void> fromJson(std::string_view text, T& out) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
    auto j = parseJson(text);
    if (!j) return fail(j.error());
    return fromJsonValue(*j, out);
}

template <class T>
void writeJson(JsonWriter& w, const T& v) {
    detail::write(w, v);
}

template <class T>
std::string toJson(const T& v) {
    JsonWriter w;
    detail::write(w, v);
    return w.take();
}

// The verbose "%+v" form of a pointer to the value: &{Code:5 Details:[] Message:x}.
template <class T>
std::string verbose(const T& v) {
    std::string out;
    if constexpr (IsRecord<T>) out += '&';
    detail::appendVerbose(out, v, false);
    return out;
}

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

template <class Derived>
Result<void> Enum<Derived>::Validate(const FormatRegistry*) const {
    std::vector<ValidationFailure> failures;
    detail::validateMember("", static_cast<const Derived&>(*this), FormatRegistry::Default(), failures);
    if (failures.empty()) return {};
    return fail(validationError(std::move(failures)));
}

}  // namespace base
