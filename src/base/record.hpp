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
#include "base/json_reader.hpp"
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

// ---------------------------------------------------------------- JSON reading

// Parses JSON text into a generic tree, with nesting capped at `maxDepth`
// levels before the parser sees it, so hostile input cannot exhaust the
// stack. Errors read "json: ...". Records never go through a tree: this is
// for values kept as read.
Result<nlohmann::json> parseJson(std::string_view text, int maxDepth = JsonReader::DefaultMaxDepth);

// Why a document did not read into a value: malformed text, a value's own
// error, or a value of the wrong kind. Readers of files word it themselves.
struct JsonReadFailure {
    std::optional<JsonSyntaxError> syntax;  // the text is no valid document
    std::string custom;                     // a value's own error, whole (a date-time's)
    // A value of the wrong kind: its JSON kind ("number"), the literal of a
    // number that does not fit, the member's type name, and the keys and
    // indices down to it, innermost first (built on the way back up).
    std::string_view jsonKind;
    std::string numberText;
    std::string typeName;
    std::vector<std::string> path;

    // The words of fromJson: the parser's message, the value's own error, or
    // "json: cannot unmarshal number into field Config.project_id of type
    // string" ("into value of type Config" at the top).
    Error error(std::string_view rootName) const;
};

namespace detail {

// The failure of a read: the document's own fault when it has one (so
// malformed text wins over a wrong kind met earlier), else the kind that did
// not fit.
JsonReadFailure readFailure(std::string_view text, const JsonReader& reader, JsonReadFailure f, int maxDepth);
std::string hexReference(const void* p);
// Equal without regard to ASCII case, as keys are matched when no exact
// match exists.
bool keyFold(std::string_view a, std::string_view b);

template <class T>
std::string typeName() {
    if constexpr (std::is_same_v<T, std::string>) return "string";
    else if constexpr (std::is_same_v<T, bool>) return "bool";
    else if constexpr (std::is_same_v<T, std::int32_t>) return "int32";
    else if constexpr (std::is_same_v<T, std::int64_t>) return "int64";
    else if constexpr (IsTextKind<T>) return std::string(T::textKind);
    else if constexpr (IsEnum<T>) return std::string(T::enumName);
    else if constexpr (IsRecord<T>) return std::string(T::recordName);
    else if constexpr (IsOptionalT<T>::value) return typeName<typename T::value_type>();
    else if constexpr (IsListT<T>::value) return "[]" + typeName<typename T::value_type>();
    else if constexpr (IsMapT<T>::value) return "map[string]" + typeName<typename T::mapped_type>();
    else return "any";
}

template <class T>
bool mismatch(JsonToken t, JsonReadFailure& f) {
    f.jsonKind = jsonTokenKindName(t);
    f.typeName = typeName<T>();
    return false;
}

// Each read returns false on failure: the reader's ok() then tells a
// malformed document from a value of the wrong kind, described in `f`.
template <class T>
bool read(JsonReader& r, T& out, JsonReadFailure& f);

// One member, the `I`th of the record's fields, read from the reader.
template <class R, std::size_t I>
bool readField(JsonReader& r, R& out, JsonReadFailure& f) {
    static constexpr auto fields = R::fields();
    const auto& fd = std::get<I>(fields);
    if (read(r, out.*(fd.member), f)) return true;
    if (r.ok()) f.path.emplace_back(fd.key);
    return false;
}

// The index of the field whose key is exactly `key`, or -1.
template <class R, std::size_t... I>
int exactField(std::string_view key, std::index_sequence<I...>) {
    int found = -1;
    (void)((key == std::get<I>(R::fields()).key ? (found = static_cast<int>(I), true) : false) || ...);
    return found;
}

template <class R, std::size_t... I>
int foldedField(std::string_view key, std::index_sequence<I...>) {
    int found = -1;
    (void)((keyFold(key, std::get<I>(R::fields()).key) ? (found = static_cast<int>(I), true) : false) || ...);
    return found;
}

template <class R, std::size_t... I>
bool readFieldAt(JsonReader& r, R& out, int index, JsonReadFailure& f, std::index_sequence<I...>) {
    bool ok = true;
    (void)((index == static_cast<int>(I) ? (ok = readField<R, I>(r, out, f), true) : false) || ...);
    return ok;
}

template <class R>
bool readRecord(JsonReader& r, R& out, JsonReadFailure& f) {
    constexpr std::size_t N = std::tuple_size_v<decltype(R::fields())>;
    static_assert(N <= 64, "a record of more than 64 fields");
    using Seq = std::make_index_sequence<N>;
    if constexpr (requires { requires R::laterKeyWins; }) {
        // Document order: every key that names a field is read as it comes.
        if (!r.enterObject()) return false;
        std::string_view key;
        while (r.nextKey(key)) {
            int i = exactField<R>(key, Seq{});
            if (i < 0) i = foldedField<R>(key, Seq{});
            if (i < 0 ? !r.skipValue() : !readFieldAt(r, out, i, f, Seq{})) return false;
        }
        return r.ok();
    }
    // A key that matches a field only without regard to case counts when no
    // key matches it exactly; of several, the least in byte order (the last
    // of equal ones). Such values are kept as text and read at the end.
    struct Folded {
        int field;
        std::string key;
        std::string_view value;
    };
    std::vector<Folded> folded;
    std::uint64_t exact = 0;
    if (!r.enterObject()) return false;
    std::string_view key;
    while (r.nextKey(key)) {
        if (const int i = exactField<R>(key, Seq{}); i >= 0) {
            exact |= std::uint64_t{1} << i;
            if (!readFieldAt(r, out, i, f, Seq{})) return false;
            continue;
        }
        const int i = foldedField<R>(key, Seq{});
        std::string kept = i >= 0 ? std::string(key) : std::string();
        const char* start = r.position();
        if (!r.skipValue()) return false;
        if (i < 0) continue;
        const std::string_view value(start, static_cast<std::size_t>(r.position() - start));
        auto same = std::find_if(folded.begin(), folded.end(), [&](const Folded& c) { return c.field == i; });
        if (same == folded.end()) folded.push_back({i, std::move(kept), value});
        else if (kept <= same->key) *same = {i, std::move(kept), value};
    }
    if (!r.ok()) return false;
    for (const auto& c : folded) {
        if (exact & (std::uint64_t{1} << c.field)) continue;
        JsonReader sub(c.value);
        if (!readFieldAt(sub, out, c.field, f, Seq{})) return false;
    }
    return true;
}

// Growing a long list by doubling would touch up to three times its final
// size and copy every entry on the way; the first entry's length tells how
// many the rest of the text can hold. Untouched capacity costs address space,
// not memory, and the guess never reserves more than a few times the text.
template <class L>
void reserveByFirst(L& list, std::size_t firstBytes, std::size_t remaining) {
    using E = typename L::value_type;
    const std::size_t rest = remaining / (firstBytes ? firstBytes : 1);
    if (rest < 16 || rest * sizeof(E) > 4 * remaining) return;
    list.reserve(1 + rest + rest / 8);
}

template <class T>
bool read(JsonReader& r, T& out, JsonReadFailure& f) {
    if constexpr (std::is_same_v<T, nlohmann::json>) {
        // Kept as read, null included.
        const char* start = r.position();
        if (!r.skipValue()) return false;
        out = nlohmann::json::parse(start, r.position(), nullptr, false);
        return true;
    } else {
        const JsonToken t = r.peek();
        // Null leaves a member as it was.
        if (t == JsonToken::Null) return r.readLiteral();
        if constexpr (std::is_same_v<T, std::string>) {
            if (t != JsonToken::String) return mismatch<T>(t, f);
            return r.readString(out);
        } else if constexpr (std::is_same_v<T, bool>) {
            if (t != JsonToken::True && t != JsonToken::False) return mismatch<T>(t, f);
            out = t == JsonToken::True;
            return r.readLiteral();
        } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
            if (t != JsonToken::Number) return mismatch<T>(t, f);
            JsonNumber n;
            if (!r.readNumber(n)) return false;
            const auto v = n.value();
            if (v.kind == JsonNumber::Kind::Integer && v.i >= std::numeric_limits<T>::min() &&
                v.i <= std::numeric_limits<T>::max()) {
                out = static_cast<T>(v.i);
                return true;
            }
            if (v.kind == JsonNumber::Kind::Unsigned && v.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                out = static_cast<T>(v.u);
                return true;
            }
            f.numberText = n.canonical();
            return mismatch<T>(t, f);
        } else if constexpr (IsTextKind<T>) {
            if (t != JsonToken::String) return mismatch<T>(t, f);
            std::string_view text;
            if (!r.readString(text)) return false;
            auto parsed = T::parse(text);
            if (!parsed) {
                f.custom = parsed.error().message();
                return false;
            }
            out = *parsed;
            return true;
        } else if constexpr (IsEnum<T>) {
            if (t != JsonToken::String) return mismatch<T>(t, f);
            return r.readString(out.value);
        } else if constexpr (IsRecord<T>) {
            if (t != JsonToken::Object) return mismatch<T>(t, f);
            return readRecord(r, out, f);
        } else if constexpr (IsOptionalT<T>::value) {
            // A fresh value, not one merged into what was there.
            return read(r, out.emplace(), f);
        } else if constexpr (IsListT<T>::value) {
            if (t != JsonToken::Array) return mismatch<T>(t, f);
            T list = T::emptyList();
            if (!r.enterArray()) return false;
            const char* begin = r.position();
            while (r.nextElement()) {
                if (!read(r, list.emplace_back(), f)) {
                    if (r.ok()) f.path.push_back(std::to_string(list.size() - 1));
                    return false;
                }
                if (list.size() == 1) reserveByFirst(list, static_cast<std::size_t>(r.position() - begin), r.remaining());
            }
            if (!r.ok()) return false;
            out = std::move(list);
            return true;
        } else if constexpr (IsMapT<T>::value) {
            if (t != JsonToken::Object) return mismatch<T>(t, f);
            T m;
            if (!r.enterObject()) return false;
            std::string_view key;
            while (r.nextKey(key)) {
                std::string k(key);
                typename T::mapped_type v{};
                if (!read(r, v, f)) {
                    if (r.ok()) f.path.push_back(std::move(k));
                    return false;
                }
                m.insert_or_assign(std::move(k), std::move(v));
            }
            if (!r.ok()) return false;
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
    else if constexpr (IsTextKind<T>) return false;
    else if constexpr (IsEnum<T>) return v.value.empty();
    else if constexpr (IsOptionalT<T>::value) return !v.has_value();
    else if constexpr (IsListT<T>::value || IsMapT<T>::value) return v.empty();
    else if constexpr (std::is_same_v<T, nlohmann::json>) return v.is_null();
    else return false;
}

template <class T>
unsigned kindFlags() {
    if constexpr (IsTextKind<T> || IsListT<T>::value) return Always;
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
    else if constexpr (IsTextKind<T>) w.string(v.String());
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

// Reads JSON text into `out` (any member kind, a record included) in one pass,
// with no tree in between. Empty text (or only white space) leaves `out`
// unchanged and succeeds. Unknown keys are ignored; nulls leave members as they
// were; kinds that do not fit fail with "json: cannot unmarshal <kind> into
// field <Record>.<key> of type <T>"; malformed text fails with the parser's
// "json: ..." message.
template <class T>
Result<void> fromJson(std::string_view text, T& out);

// Reads JSON text into `out` as fromJson does, for readers that word the
// failure themselves: nothing when it worked, else why not (`out` may then
// hold part of the document). The empty text is malformed here. `maxDepth` 0
// allows any nesting: fine where no member kind keeps a value as read, since
// what nobody reads is skipped without recursion.
template <class T>
std::optional<JsonReadFailure> readJson(std::string_view text, T& out, int maxDepth = JsonReader::DefaultMaxDepth) {
    JsonReader reader(text, maxDepth > 0 ? maxDepth : std::numeric_limits<int>::max());
    JsonReadFailure f;
    if (detail::read(reader, out, f) && reader.finish()) return std::nullopt;
    return detail::readFailure(text, reader, std::move(f), maxDepth);
}

template <class T>
Result<void> fromJson(std::string_view text, T& out) {
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return {};
    if (auto failure = readJson(text, out)) return fail(failure->error(detail::typeName<T>()));
    return {};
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
