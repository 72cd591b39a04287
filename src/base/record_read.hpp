#pragma once

// Reading JSON text into records and the other member kinds, in one pass
// with no tree in between (see base/record.hpp for the key rules).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/json_reader.hpp"
#include "base/record_kinds.hpp"
#include "base/text.hpp"

namespace base {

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
    (void)((equalFold(key, std::get<I>(R::fields()).key) ? (found = static_cast<int>(I), true) : false) || ...);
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

}  // namespace detail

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
// what nobody reads is skipped without recursion. `tolerant` reads as a
// tolerant JsonReader does, and describes malformed text from its own
// position (files people edit; replies keep nlohmann's verdicts).
template <class T>
std::optional<JsonReadFailure> readJson(std::string_view text, T& out, int maxDepth = JsonReader::DefaultMaxDepth,
                                        bool tolerant = false) {
    JsonReader reader(text, maxDepth > 0 ? maxDepth : std::numeric_limits<int>::max(), tolerant);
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

}  // namespace base
