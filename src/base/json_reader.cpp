#include "base/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base {
namespace {

// Bytes that end the plain run of a string: '"', '\\', control characters
// and the lead bytes of multi-byte UTF-8 sequences.
constexpr bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

const char* findSpecial(const char* s, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - s >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // A signed compare puts bytes from 0x80 up below 0x20 too.
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), _mm_cmplt_epi8(v, space));
        if (const int mask = _mm_movemask_epi8(hit)) return s + __builtin_ctz(static_cast<unsigned>(mask));
        s += 16;
    }
#endif
    while (s < end && !special(static_cast<unsigned char>(*s))) ++s;
    return s;
}

bool continuation(const char* s, const char* end, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    if (s >= end) return false;
    const auto c = static_cast<unsigned char>(*s);
    return c >= lo && c <= hi;
}

// Checks one multi-byte UTF-8 sequence at `s` (its lead byte is 0x80 or
// more) by the table of well-formed sequences, and steps past it; on failure
// `s` is left at the offending byte.
bool utf8Sequence(const char*& s, const char* end) {
    const auto c = static_cast<unsigned char>(*s);
    int more = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) more = 1;
    else if (c == 0xE0) more = 2, lo = 0xA0;
    else if (c == 0xED) more = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) more = 2;
    else if (c == 0xF0) more = 3, lo = 0x90;
    else if (c == 0xF4) more = 3, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) more = 3;
    else return false;
    if (!continuation(s + 1, end, lo, hi)) {
        s = std::min(s + 1, end);
        return false;
    }
    for (int i = 2; i <= more; ++i) {
        if (!continuation(s + i, end)) {
            s = std::min(s + i, end);
            return false;
        }
    }
    s += 1 + more;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits after "\u"; on failure `s` is left at the first byte that
// is not one.
bool hex4(const char*& s, const char* end, unsigned& out) {
    out = 0;
    for (int i = 0; i < 4; ++i, ++s) {
        const int d = s < end ? hexDigit(*s) : -1;
        if (d < 0) return false;
        out = out * 16 + static_cast<unsigned>(d);
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isDigit(const char* s, const char* end) { return s < end && *s >= '0' && *s <= '9'; }

// strtod in the "C" locale, whatever the process's locale says.
double parseDouble(std::string_view text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string copy(text);
    return strtod_l(copy.c_str(), nullptr, c);
}

// Keeps the first parse error nlohmann reports, and nothing else.
class ErrorOnly : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<JsonSyntaxError> error;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& lastToken, const nlohmann::detail::exception& e) override {
        error = JsonSyntaxError{position, lastToken, e.what()};
        return false;
    }
};

}  // namespace

std::string_view jsonTokenKindName(JsonToken t) {
    switch (t) {
        case JsonToken::Object: return "object";
        case JsonToken::Array: return "array";
        case JsonToken::String: return "string";
        case JsonToken::True:
        case JsonToken::False: return "bool";
        case JsonToken::Null: return "null";
        default: return "number";
    }
}

JsonNumber::Value JsonNumber::value() const {
    Value v{Kind::Float};
    const char* b = text.data();
    const char* e = b + text.size();
    if (integral) {
        if (text.front() == '-') {
            if (auto [p, ec] = std::from_chars(b, e, v.i); ec == std::errc() && p == e) {
                v.kind = Kind::Integer;
                return v;
            }
        } else if (auto [p, ec] = std::from_chars(b, e, v.u); ec == std::errc() && p == e) {
            v.kind = Kind::Unsigned;
            return v;
        }
    }
    v.d = parseDouble(text);
    return v;
}

std::string JsonNumber::canonical() const {
    const Value v = value();
    switch (v.kind) {
        case Kind::Integer: return std::to_string(v.i);
        case Kind::Unsigned: return std::to_string(v.u);
        default: return nlohmann::json(v.d).dump();
    }
}

JsonReader::JsonReader(std::string_view text, int maxDepth, bool tolerant)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), maxDepth_(maxDepth), tolerant_(tolerant) {
    // A leading byte-order mark is skipped, as nlohmann does.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") p_ += 3;
}

// One escape after the backslash at `s`; appends its text to `out` when
// decoding. Surrogate halves must come in pairs, except to a tolerant reader,
// which reads a lone one as U+FFFD. On failure `s` is left at the offending
// byte.
bool JsonReader::escape(const char*& s, std::string* out) {
    const char* backslash = s;
    ++s;
    if (s >= end_) return false;
    char c = *s++;
    switch (c) {
        case '"': case '\\': case '/': break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        case 'u': {
            unsigned u = 0;
            if (!hex4(s, end_, u)) return false;
            char32_t cp = u;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                if (!tolerant_) {
                    s = backslash;
                    return false;
                }
                cp = 0xFFFD;
            } else if (u >= 0xD800 && u <= 0xDBFF) {
                // The low half must follow as an escape of its own.
                const char* low = s;
                unsigned lowValue = 0;
                if (end_ - low >= 2 && low[0] == '\\' && low[1] == 'u') {
                    const char* digits = low + 2;
                    if (!hex4(digits, end_, lowValue)) {
                        s = digits;
                        return false;
                    }
                }
                if (lowValue >= 0xDC00 && lowValue <= 0xDFFF) {
                    s = low + 6;
                    cp = 0x10000 + ((u - 0xD800) << 10) + (lowValue - 0xDC00);
                } else if (tolerant_) {
                    cp = 0xFFFD;  // what follows is read on its own
                } else {
                    s = low;
                    return false;
                }
            }
            if (out) appendUtf8(*out, cp);
            return true;
        }
        default:
            --s;
            return false;
    }
    if (out) *out += c;
    return true;
}

// Reads the rest of a string whose opening quote is consumed. Plain text
// comes back as a view into the document; escaped text is decoded into the
// scratch space (only when Decode).
template <bool Decode>
bool JsonReader::string(std::string_view* out) {
    const char* start = p_;
    const char* s = p_;
    bool escaped = false;
    for (;;) {
        const char* hit = findSpecial(s, end_);
        if (escaped && Decode) scratch_.append(s, hit);
        s = hit;
        if (s == end_) return fail(s);
        const auto c = static_cast<unsigned char>(*s);
        if (c == '"') break;
        if (c == '\\') {
            if (!escaped && Decode) scratch_.assign(start, s);
            escaped = true;
            if (!escape(s, Decode ? &scratch_ : nullptr)) return fail(s);
        } else if (c < 0x20) {
            return fail(s);
        } else {
            const char* seq = s;
            if (!utf8Sequence(s, end_)) return fail(s);
            if (escaped && Decode) scratch_.append(seq, s);
        }
    }
    if constexpr (Decode) *out = escaped ? std::string_view(scratch_) : std::string_view(start, static_cast<std::size_t>(s - start));
    p_ = s + 1;
    return true;
}

template bool JsonReader::string<true>(std::string_view*);
template bool JsonReader::string<false>(std::string_view*);

bool JsonReader::readNumber(JsonNumber& out) { return number(out, true); }

// A number's literal; with `checkRange`, only one whose value fits a double.
bool JsonReader::number(JsonNumber& out, bool checkRange) {
    skipSpace();
    const char* s = p_;
    if (s < end_ && *s == '-') ++s;
    if (!isDigit(s, end_)) return fail(s);
    if (*s == '0') ++s;
    else
        while (isDigit(s, end_)) ++s;
    bool integral = true, exponent = false;
    if (s < end_ && *s == '.') {
        ++s;
        if (!isDigit(s, end_)) return fail(s);
        while (isDigit(s, end_)) ++s;
        integral = false;
    }
    if (s < end_ && (*s == 'e' || *s == 'E')) {
        ++s;
        if (s < end_ && (*s == '+' || *s == '-')) ++s;
        if (!isDigit(s, end_)) return fail(s);
        while (isDigit(s, end_)) ++s;
        integral = false;
        exponent = true;
    }
    out.text = std::string_view(p_, static_cast<std::size_t>(s - p_));
    out.integral = integral;
    // Only an exponent or some 300 digits can leave a double's range, which
    // nlohmann refuses as an overflow.
    if (checkRange && (exponent || out.text.size() > 300) && !std::isfinite(parseDouble(out.text))) return fail();
    p_ = s;
    return true;
}

bool JsonReader::skipValue() {
    // Containers are walked with a note of their kinds, not by recursion: a
    // value nobody reads may be nested as deep as the reader allows.
    std::string open;
    for (;;) {
        switch (peek()) {
            case JsonToken::Object:
                if (!enterObject()) return false;
                open.push_back('{');
                break;
            case JsonToken::Array:
                if (!enterArray()) return false;
                open.push_back('[');
                break;
            case JsonToken::String:
                ++p_;
                if (!string<false>(nullptr)) return false;
                break;
            case JsonToken::Number: {
                // A value nobody reads may be any number the grammar allows,
                // to a tolerant reader.
                JsonNumber n;
                if (!number(n, !tolerant_)) return false;
                break;
            }
            case JsonToken::True:
            case JsonToken::False:
            case JsonToken::Null:
                if (!readLiteral()) return false;
                break;
            default: return fail();
        }
        // On to the next value that is due, closing the containers that end.
        for (;;) {
            if (open.empty()) return true;
            std::string_view key;
            if (open.back() == '{' ? nextKey(key) : nextElement()) break;
            if (!ok()) return false;
            open.pop_back();
        }
    }
}

bool JsonReader::finish() {
    if (failed_) return false;
    skipSpace();
    if (p_ == end_) return true;
    // nlohmann takes a NUL byte outside strings for the end of the text;
    // whatever follows counts only towards the depth cap.
    if (*p_ == '\0' && tolerant_) {
        p_ = end_;
        return true;
    }
    if (*p_ == '\0' && !findJsonSyntaxError(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)), maxDepth_)) {
        p_ = end_;
        return true;
    }
    return fail();
}

JsonSyntaxError syntaxErrorOf(const JsonReader& reader) {
    const std::string_view text = reader.text();
    const std::size_t at = std::min(reader.errorOffset(), text.size());
    JsonSyntaxError err{at + 1, at < text.size() ? std::string(1, text[at]) : std::string(), {}};
    if (reader.tooDeep()) {
        err.message = fmt::format("json: nesting deeper than {} levels", reader.maxDepth());
    } else if (at == text.size()) {
        err.message = "json: unexpected end of JSON input";
    } else {
        const auto c = static_cast<unsigned char>(text[at]);
        err.message = c >= 0x20 && c < 0x7F ? fmt::format("json: invalid character '{}' at offset {}", text[at], at + 1)
                                            : fmt::format("json: invalid character '\\x{:02x}' at offset {}", c, at + 1);
    }
    return err;
}

std::optional<JsonSyntaxError> findJsonSyntaxError(std::string_view text, int maxDepth) {
    // Counted on the raw text, before the parser sees it: a document nested
    // this deep is refused as such even where it is malformed too.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; maxDepth > 0 && i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth) {
                return JsonSyntaxError{i + 1, std::string(1, c), fmt::format("json: nesting deeper than {} levels", maxDepth)};
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    ErrorOnly sax;
    try {
        if (nlohmann::json::sax_parse(text.begin(), text.end(), &sax)) return std::nullopt;
    } catch (const nlohmann::json::exception& e) {
        sax.error = JsonSyntaxError{0, {}, e.what()};
    }
    JsonSyntaxError err = sax.error.value_or(JsonSyntaxError{0, {}, "invalid document"});
    std::string_view what = err.message;
    // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
    if (!what.empty() && what.front() == '[') {
        if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    err.message = fmt::format("json: {}", what);
    return err;
}

}  // namespace base
