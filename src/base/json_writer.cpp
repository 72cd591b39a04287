/*
 * Writes compact JSON into a string buffer. appendJsonString escapes each string. JsonWriter keeps
 * a stack with one flag per open container, telling whether a comma is due, plus a flag for a key
 * just written. writeAny walks a parsed nlohmann value through the same calls. With a sink, the
 * buffer is handed on before the next value once it reaches 64 KiB, so str() and take() hold only
 * the part not yet written.
 */
#include "base/json_writer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"

namespace base {

namespace {

// Printable ASCII that goes out as it is: everything but the quote, the
// backslash and the three characters kept out of HTML.
constexpr bool plainByte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        // Names and values are mostly plain: copy each run of them at once.
        std::size_t run = i;
        while (run < s.size() && plainByte(static_cast<unsigned char>(s[run]))) ++run;
        if (run > i) {
            out.append(s.data() + i, run - i);
            i = run;
            // The run reached the end of the input, so no special byte is left to handle.
            if (i == s.size()) break;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '<':
                case '>':
                case '&':
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0xF]);
                    break;
                default:
                    if (c < 0x20) {
                        out += "\\u00";
                        out.push_back(hex[c >> 4]);
                        out.push_back(hex[c & 0xF]);
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++i;
            continue;
        }
        const std::size_t start = i;
        bool valid = true;
        // Non-ASCII: decodeRune reads one UTF-8 sequence from i, and the bytes from start up to
        // the new i are what gets copied when it is valid.
        const char32_t r = decodeRune(s, i, &valid);
        if (!valid) {
            out += "\xEF\xBF\xBD";
        } else if (r == 0x2028) {
            out += "\\u2028";
        } else if (r == 0x2029) {
            out += "\\u2029";
        } else {
            // Every valid sequence other than the two separators goes out as its original bytes.
            out.append(s.substr(start, i - start));
        }
    }
    out.push_back('"');
}

std::string_view jsonKindName(nlohmann::json::value_t type) {
    switch (type) {
        case nlohmann::json::value_t::object: return "object";
        case nlohmann::json::value_t::array: return "array";
        case nlohmann::json::value_t::string: return "string";
        case nlohmann::json::value_t::boolean: return "bool";
        case nlohmann::json::value_t::null: return "null";
        // All three number kinds, and any kind not listed above, are named "number".
        default: return "number";
    }
}

// Called before every key and value, and at the start of every begin call, but never by the end
// calls, so only these points hand text to the sink.
void JsonWriter::beforeValue() {
    constexpr std::size_t kPiece = 64 * 1024;
    if (sink_ != nullptr && out_.size() >= kPiece) {
        sink_->write(out_.data(), static_cast<std::streamsize>(out_.size()));
        out_.clear();
    }
    // A value that follows a key belongs to it and takes no comma; the key itself already took
    // one.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    // Example: [1,2]. The first element finds the flag false, writes no comma and sets it; the
    // second finds it true and writes ','. At top level the stack is empty, so successive values
    // get no separator.
    if (!hasElement_.empty()) {
        if (hasElement_.back()) out_.push_back(',');
        hasElement_.back() = true;
    }
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    out_.push_back('{');
    hasElement_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out_.push_back('}');
    // Each end call must match an earlier begin, since it pops that begin's flag from the stack.
    hasElement_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    out_.push_back('[');
    hasElement_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_.push_back(']');
    hasElement_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
    beforeValue();
    appendJsonString(out_, k);
    out_.push_back(':');
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view v) {
    beforeValue();
    appendJsonString(out_, v);
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t v) {
    beforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::unsignedInteger(std::uint64_t v) {
    beforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::number(double v) {
    beforeValue();
    if (!std::isfinite(v)) {
        // JSON has no infinities or NaN; null is the only lossless-looking choice.
        out_ += "null";
    } else if (v == std::floor(v) && std::fabs(v) < 1e21) {
        // Whole numbers below 1e21 in size print without a fraction or exponent: 100.0 becomes
        // "100", and -3.0 becomes "-3".
        out_ += fmt::format("{:.0f}", v);
    } else {
        // Any other finite value uses fmt's shortest form that reads back to the same double, such
        // as "1.5".
        out_ += fmt::format("{}", v);
    }
    return *this;
}

JsonWriter& JsonWriter::boolean(bool v) {
    beforeValue();
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    out_ += "null";
    return *this;
}

namespace {

// A template, so that json and ordered_json share one walk. It recurses once per level of nesting,
// and objects come out in the order the container iterates them.
template <class J>
void writeAny(JsonWriter& w, const J& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::object:
            w.beginObject();
            for (auto it = v.begin(); it != v.end(); ++it) {
                w.key(it.key());
                writeAny(w, it.value());
            }
            w.endObject();
            break;
        case nlohmann::json::value_t::array:
            w.beginArray();
            for (const auto& e : v) writeAny(w, e);
            w.endArray();
            break;
        // get_ref hands over a reference to the stored string rather than a copy.
        case nlohmann::json::value_t::string: w.string(v.template get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::boolean: w.boolean(v.template get<bool>()); break;
        case nlohmann::json::value_t::number_integer: w.integer(v.template get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: w.unsignedInteger(v.template get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float: w.number(v.template get<double>()); break;
        // null, and any kind not listed such as binary, is written as null.
        default: w.null(); break;
    }
}

}  // namespace

JsonWriter& JsonWriter::value(const nlohmann::ordered_json& v) {
    writeAny(*this, v);
    return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& v) {
    writeAny(*this, v);
    return *this;
}

}  // namespace base
