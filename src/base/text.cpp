/*
 * Text helpers over UTF-8 byte strings: decoding and encoding code points, quoting with escapes,
 * duration text, ASCII trimming and case folding, locale-based Unicode case mapping, and escaping
 * of control bytes for display. Most of the helpers step through their input with decodeRune.
 * decodeRune advances at least one byte on every call, so a malformed byte is handled on its own
 * and never stalls a loop.
 */
#include "base/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <fmt/format.h>

namespace base {

// Requires i < s.size(). On a bad sequence it consumes only the lead byte and returns
// kInvalidRune, so the caller resumes at the next byte.
char32_t decodeRune(std::string_view s, std::size_t& i, bool* valid) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto bad = [&]() {
        ++i;
        if (valid) *valid = false;
        return kInvalidRune;
    };
    if (valid) *valid = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // min is the smallest value that needs this length, so overlong forms fail: C0 80 decodes to
    // 0, which is below 0x80, and is rejected.
    int len = 0;
    char32_t r = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, r = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, r = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, r = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte or a byte from F8 to FF cannot start a sequence.
        return bad();
    }
    // A sequence cut short by the end of the input is invalid.
    if (i + len > s.size()) return bad();
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return bad();
        r = (r << 6) | (b & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogate halves.
    if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return bad();
    i += len;
    return r;
}

// Expects a valid code point. For example, 0xE9 gives C0|3 = C3, then 80|29 = A9.
void appendUtf8(std::string& out, char32_t r) {
    if (r < 0x80) {
        out.push_back(static_cast<char>(r));
    } else if (r < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (r >> 6)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (r >> 12)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (r >> 18)));
        out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
    }
}

std::size_t runeCount(std::string_view s) {
    std::size_t n = 0;
    // Each invalid byte counts as one rune.
    for (std::size_t i = 0; i < s.size(); ++n) decodeRune(s, i);
    return n;
}

namespace {

// Characters that are shown as they are inside a quoted text. Control and
// format characters are escaped so that a quoted value can never move the
// cursor or hide text on the reader's terminal.
bool printable(char32_t r) {
    if (r < 0x20 || r == 0x7F) return false;
    if (r >= 0x80 && r < 0xA0) return false;
    if (r == 0xAD || r == 0x061C || r == 0x180E || r == 0xFEFF) return false;
    if (r >= 0x200B && r <= 0x200F) return false;
    if (r >= 0x2028 && r <= 0x202E) return false;
    if (r >= 0x2060 && r <= 0x206F) return false;
    if (r >= 0xE000 && r <= 0xF8FF) return false;
    if (r >= 0xFFF9 && r <= 0xFFFB) return false;
    // Matches the last two code points of every plane, for example U+FFFE and U+1FFFF.
    if ((r & 0xFFFE) == 0xFFFE) return false;
    // Covers planes 15 and 16.
    if (r >= 0xF0000) return false;
    return true;
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        bool valid = true;
        const char32_t r = decodeRune(s, i, &valid);
        if (!valid) {
            // The undecodable byte is shown by its own value, and decoding resumes at the next
            // byte.
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[start]));
            continue;
        }
        // These short escapes are checked before printability, and each continue skips the copy
        // below.
        switch (r) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\a': out += "\\a"; continue;
            case '\b': out += "\\b"; continue;
            case '\f': out += "\\f"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '\v': out += "\\v"; continue;
            default: break;
        }
        if (printable(r)) {
            // Copies the original bytes rather than re-encoding them.
            out.append(s.substr(start, i - start));
        } else if (r < 0x80) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
        } else if (r < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
        }
    }
    out.push_back('"');
    return out;
}

namespace {

// Writes v / 10^prec with trailing fraction zeros dropped.
std::string fraction(std::uint64_t v, int prec) {
    // Example: v=1500 with prec=3 gives scale 1000, whole part 1 and fraction 500, which trims to
    // "1.5". The zero-padding keeps a fraction of 5 as "005".
    std::uint64_t scale = 1;
    for (int k = 0; k < prec; ++k) scale *= 10;
    std::string out = std::to_string(v / scale);
    std::uint64_t frac = v % scale;
    if (frac != 0) {
        std::string digits = fmt::format("{:0{}}", frac, prec);
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        out += "." + digits;
    }
    return out;
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds d) {
    const std::int64_t n = d.count();
    if (n == 0) return "0s";
    const bool neg = n < 0;
    // Unsigned magnitude so that the most negative value does not overflow.
    const std::uint64_t u = neg ? static_cast<std::uint64_t>(-(n + 1)) + 1 : static_cast<std::uint64_t>(n);
    std::string out;
    // Below one second the text uses a single unit: nanoseconds, then microseconds with three
    // fraction digits, then milliseconds with six, so 2500000 ns gives "2.5ms".
    if (u < 1000000000ULL) {
        if (u < 1000ULL) {
            out = std::to_string(u) + "ns";
        } else if (u < 1000000ULL) {
            out = fraction(u, 3) + "\xC2\xB5s";
        } else {
            out = fraction(u, 6) + "ms";
        }
    } else {
        // Example: 3725.5 s gives 1 hour, 2 minutes and 5.5 seconds, written "1h2m5.5s". Zero
        // minutes still appear after hours, as in "1h0m0s".
        std::uint64_t secsTotal = u / 1000000000ULL;
        const std::uint64_t subNs = u % 1000000000ULL;
        const std::uint64_t hours = secsTotal / 3600;
        const std::uint64_t mins = (secsTotal / 60) % 60;
        const std::uint64_t secs = secsTotal % 60;
        std::string secText = fraction(secs * 1000000000ULL + subNs, 9) + "s";
        if (hours > 0) {
            out = std::to_string(hours) + "h" + std::to_string(mins) + "m" + secText;
        } else if (mins > 0) {
            out = std::to_string(mins) + "m" + secText;
        } else {
            out = secText;
        }
    }
    return neg ? "-" + out : out;
}

// Trims only ASCII whitespace and returns a view into s.
std::string_view trimSpace(std::string_view s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only; bytes at 0x80 and above are left unchanged.
std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Byte by byte, with no copies: record reading asks this of every key that
// matches no field exactly.
bool equalFold(std::string_view a, std::string_view b) {
    // Folds ASCII letters only, so multi-byte letters that differ only in case compare unequal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

locale_t utf8Locale() {
    // Created once. If newlocale fails, loc is zero and mapLetters leaves non-ASCII characters
    // unchanged.
    static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return loc;
}

template <class MapAscii, class MapWide>
std::string mapLetters(std::string_view s, MapAscii ascii, MapWide wide) {
    const locale_t loc = utf8Locale();
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t at = i;
        bool valid = true;
        const char32_t r = decodeRune(s, i, &valid);
        // Invalid bytes pass through unchanged, one at a time.
        if (!valid) {
            out.append(s.substr(at, i - at));
        } else if (r < 0x80) {
            // ASCII is mapped without the locale.
            out.push_back(ascii(static_cast<char>(r)));
        } else {
            // The mapped code point is re-encoded, so its UTF-8 length may differ from the
            // input's.
            const auto mapped = loc != static_cast<locale_t>(0) ? wide(static_cast<wint_t>(r), loc) : r;
            appendUtf8(out, static_cast<char32_t>(mapped));
        }
    }
    return out;
}

}  // namespace

std::string unicodeUpper(std::string_view s) {
    return mapLetters(
        s, [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; },
        [](wint_t c, locale_t loc) { return ::towupper_l(c, loc); });
}

std::string unicodeLower(std::string_view s) {
    return mapLetters(
        s, [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; },
        [](wint_t c, locale_t loc) { return ::towlower_l(c, loc); });
}

std::string inert(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n') || c == 0x7f) {
                out += fmt::format("\\x{:02x}", c);
            } else {
                out.push_back(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        const std::size_t start = i;
        // decodeRune sets this flag on every call.
        bool valid = false;
        const char32_t r = decodeRune(s, i, &valid);
        if (valid && r >= 0x80 && r <= 0x9f) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
        } else {
            // On an invalid sequence decodeRune consumed one byte, and that byte is copied raw.
            out.append(s.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace base
