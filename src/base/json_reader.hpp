#pragma once

// A pull reader over JSON text: the record decoder walks the text with it
// instead of building a tree first, so a reply turns into records in one pass
// with no allocation beyond the strings that records keep.
//
// It accepts exactly what nlohmann's parser accepts (RFC 8259; UTF-8 checked
// inside strings; numbers whose value fits a double; one leading byte-order
// mark; a NUL byte outside strings ends the text), and refuses nesting deeper
// than its limit. It keeps no error text, only where it failed:
// after a failure the caller asks `findJsonSyntaxError` about the whole
// document, whose message is the one nlohmann gives, so messages do not
// depend on which reader met the fault first.
//
// A tolerant reader (for files people edit) also takes what RFC 8259 allows
// and nlohmann refuses: a number beyond a double's range in a value nobody
// reads, and a lone surrogate escape, read as U+FFFD. Its faults are
// described from its own position (`syntaxErrorOf`).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

enum class JsonToken : unsigned char { Object, Array, String, Number, True, False, Null, Invalid };

// "object", "array", "string", "number", "bool", "null": the kind names of
// decoding errors.
std::string_view jsonTokenKindName(JsonToken t);

// A number's literal as read, and the value nlohmann would make of it: a
// signed integer when negative and within int64, an unsigned one when not
// negative and within uint64, a double otherwise.
struct JsonNumber {
    std::string_view text;
    bool integral = false;  // no fraction, no exponent

    enum class Kind { Integer, Unsigned, Float };
    struct Value {
        Kind kind;
        std::int64_t i = 0;
        std::uint64_t u = 0;
        double d = 0;
    };
    Value value() const;
    // The value written back as JSON (1e2 -> 100.0), as errors quote it.
    std::string canonical() const;
};

class JsonReader {
public:
    static constexpr int DefaultMaxDepth = 512;

    explicit JsonReader(std::string_view text, int maxDepth = DefaultMaxDepth, bool tolerant = false);

    // The kind of the next value, after white space; nothing is consumed.
    // Invalid where no value can start (also at the end of the text).
    JsonToken peek();

    // Objects: enterObject() consumes '{'; then nextKey() reads each key and
    // its ':' and returns true, until it consumes '}' and returns false. The
    // key may point into the reader's scratch space: copy it before reading
    // the value when it must outlive that.
    bool enterObject();
    bool nextKey(std::string_view& key);
    // Arrays: enterArray() consumes '['; nextElement() returns true while a
    // value follows, false once it has consumed ']'.
    bool enterArray();
    bool nextElement();

    // Reads a string value. The view may point into the reader's scratch
    // space (escaped text) and lives until the next string is read.
    bool readString(std::string_view& out);
    bool readString(std::string& out);
    bool readNumber(JsonNumber& out);
    // Consumes the literal that peek() named (true, false or null).
    bool readLiteral();
    // Reads and checks one value of any kind, keeping nothing; nested values
    // cost no recursion.
    bool skipValue();
    // True when only white space is left.
    bool finish();

    // False once the text was found malformed (or too deep); every call after
    // that returns false.
    bool ok() const { return !failed_; }
    // Where the next unread byte is, for taking the text of a value.
    const char* position() const { return p_; }
    // Bytes not yet read.
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
    bool tolerant() const { return tolerant_; }
    // After a failure: the offset of the byte that made the text malformed
    // (the text's length when it ended too early), and whether the fault
    // was nesting past the limit.
    std::size_t errorOffset() const { return static_cast<std::size_t>(errorAt_ - begin_); }
    bool tooDeep() const { return tooDeep_; }
    int maxDepth() const { return maxDepth_; }
    std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }

private:
    bool fail(const char* at) {
        if (!failed_) errorAt_ = at;
        failed_ = true;
        p_ = end_;
        return false;
    }
    bool fail() { return fail(p_); }
    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    template <bool Decode>
    bool string(std::string_view* out);
    bool escape(const char*& s, std::string* out);
    bool number(JsonNumber& out, bool checkRange);
    bool enter(char open);
    bool next(char close);

    const char* begin_;
    const char* p_;
    const char* end_;
    int depth_ = 0;
    int maxDepth_;
    bool failed_ = false;
    bool afterOpen_ = false;
    bool tolerant_ = false;
    bool tooDeep_ = false;
    const char* errorAt_ = nullptr;
    std::string scratch_;
};

// ---- the small steps, inline: they run once per token

inline JsonToken JsonReader::peek() {
    skipSpace();
    if (p_ == end_) return JsonToken::Invalid;
    switch (*p_) {
        case '{': return JsonToken::Object;
        case '[': return JsonToken::Array;
        case '"': return JsonToken::String;
        case 't': return JsonToken::True;
        case 'f': return JsonToken::False;
        case 'n': return JsonToken::Null;
        case '-':
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            return JsonToken::Number;
        default: return JsonToken::Invalid;
    }
}

inline bool JsonReader::enter(char open) {
    skipSpace();
    if (p_ == end_ || *p_ != open) return fail();
    if (++depth_ > maxDepth_) {
        tooDeep_ = true;
        return fail();
    }
    ++p_;
    afterOpen_ = true;
    return true;
}

// After '[' or '{': the closing bracket or a value; after a value: ',' and a
// value, or the closing bracket.
inline bool JsonReader::next(char close) {
    skipSpace();
    if (p_ == end_) return fail();
    const bool first = afterOpen_;
    afterOpen_ = false;
    if (*p_ == close) {
        ++p_;
        --depth_;
        return false;
    }
    if (!first) {
        if (*p_ != ',') return fail();
        ++p_;
    }
    return true;
}

inline bool JsonReader::enterObject() { return enter('{'); }
inline bool JsonReader::enterArray() { return enter('['); }

inline bool JsonReader::nextElement() {
    if (!next(']')) return false;
    // A value must follow a comma; one that is not there fails when read.
    return true;
}

inline bool JsonReader::nextKey(std::string_view& key) {
    if (!next('}')) return false;
    skipSpace();
    if (p_ == end_ || *p_ != '"') return fail();
    ++p_;
    if (!string<true>(&key)) return false;
    skipSpace();
    if (p_ == end_ || *p_ != ':') return fail();
    ++p_;
    return true;
}

inline bool JsonReader::readString(std::string_view& out) {
    skipSpace();
    if (p_ == end_ || *p_ != '"') return fail();
    ++p_;
    return string<true>(&out);
}

inline bool JsonReader::readString(std::string& out) {
    std::string_view v;
    if (!readString(v)) return false;
    out.assign(v.data(), v.size());
    return true;
}

inline bool JsonReader::readLiteral() {
    skipSpace();
    const auto rest = static_cast<std::size_t>(end_ - p_);
    std::string_view word;
    if (rest > 0) {
        switch (*p_) {
            case 't': word = "true"; break;
            case 'f': word = "false"; break;
            case 'n': word = "null"; break;
            default: return fail();
        }
    }
    if (word.empty()) return fail();
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (i == rest || p_[i] != word[i]) return fail(p_ + i);
    }
    p_ += word.size();
    return true;
}

// What makes a text no valid JSON document.
struct JsonSyntaxError {
    // nlohmann's count of bytes read when it stopped: one past the offending
    // byte, past the end when the text ends too early.
    std::size_t position = 0;
    std::string lastToken;  // the token it was reading, as it shows it
    std::string message;    // "json: parse error at line 1, column 12: ...",
                            // "json: nesting deeper than 512 levels"
};

// The fault of `text`, or nothing when it is a valid document nested at most
// `maxDepth` levels (0: any depth).
std::optional<JsonSyntaxError> findJsonSyntaxError(std::string_view text,
                                                   int maxDepth = JsonReader::DefaultMaxDepth);

// The fault a failed reader met, from its own position: the offending byte
// as the last token, and "json: invalid character 'x' at offset 7", "json:
// unexpected end of JSON input" or "json: nesting deeper than 512 levels".
JsonSyntaxError syntaxErrorOf(const JsonReader& reader);

}  // namespace base
