/*
 * Serializes records and their member kinds to a JsonWriter, choosing each kind's form at compile
 * time. writeRecord walks the record's field list in order and decides for each field whether to
 * skip it when empty. write recurses into each value, so nested records, optionals, lists and maps
 * all take the same path. toJson owns a fresh writer and returns its text, while writeJson appends
 * to the caller's writer.
 */
#pragma once

// Writing records and the other member kinds as compact JSON, in the order
// of the field list (see base/record.hpp for what is left out when empty).

#include <string>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "base/json_writer.hpp"
#include "base/record_kinds.hpp"

namespace base {
namespace detail {

// Sets the omission rule for a field whose own flags set neither OmitEmpty nor Always. Text kinds,
// lists and records are always written; every other kind is dropped when empty.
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
                // The field's flags win when they name a rule; otherwise the member kind decides.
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
        // A null list is written as null, unlike an empty list, which becomes [].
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

}  // namespace detail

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

}  // namespace base
