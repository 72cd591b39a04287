/*
 * Helpers for the whole emulator. They throw ApiError through fail and build RPC status bodies.
 * They handle millisecond timestamps and their UTC text form, base64 and hex codecs, SHA-256 and
 * HMAC through OpenSSL, URL escaping and form parsing, and app and secret name rules. The
 * functions share no state. ApiError is the shape route handlers throw and the dispatcher turns
 * into a status body.
 */
#include "common.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include <stdexcept>

namespace kor_emulator {

void fail(int http, int code, std::string message) {
    throw ApiError{http, code, std::move(message)};
}

json rpcStatus(int code, std::string_view message) {
    return json{{"code", code}, {"message", message}, {"details", json::array()}};
}

// Maps an HTTP error status to an RPC code. Statuses not listed give Internal from 500 up, and 2
// below that.
int rpcCodeForHttp(int status) {
    switch (status) {
        case 400: return rpc::InvalidArgument;
        case 401: return rpc::Unauthenticated;
        case 403: return rpc::PermissionDenied;
        case 404: return rpc::NotFound;
        case 405: return rpc::Unimplemented;
        case 409: return rpc::AlreadyExists;
        case 413: case 414: case 431: return rpc::InvalidArgument;
        case 429: return 8;   // resource exhausted
        case 501: return rpc::Unimplemented;
        case 503: return 14;  // unavailable
        case 504: return 4;   // deadline exceeded
        default: return status >= 500 ? rpc::Internal : 2;  // unknown
    }
}

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Division truncates toward zero, so a negative time is corrected. For ms = -1, secs is 0 and frac
// is -1, which becomes -1 and 999, giving 1969-12-31T23:59:59.999Z.
std::string formatTime(int64_t ms) {
    time_t secs = static_cast<time_t>(ms / 1000);
    int frac = static_cast<int>(ms % 1000);
    if (frac < 0) {
        frac += 1000;
        --secs;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::optional<int64_t> parseTime(std::string_view text) {
    int y, mo, d, h, mi, s, n = 0;
    std::string buf(text);
    // %n must reach 19, so every field has its full width: "2023-4-05T..." is refused.
    if (std::sscanf(buf.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &n) != 6 || n != 19)
        return std::nullopt;
    int64_t frac = 0;
    size_t pos = 19;
    // Digits after the third are read but dropped, and short fractions are scaled: ".5" gives 500
    // and ".1234" gives 123. A dot with no digits is refused.
    if (pos < buf.size() && buf[pos] == '.') {
        int digits = 0;
        for (++pos; pos < buf.size() && std::isdigit(static_cast<unsigned char>(buf[pos])); ++pos, ++digits)
            if (digits < 3) frac = frac * 10 + (buf[pos] - '0');
        if (digits == 0) return std::nullopt;
        for (; digits < 3; ++digits) frac *= 10;
    }
    // Exactly one 'Z' must follow, so offsets and trailing text are refused. timegm reads the
    // fields as UTC.
    if (pos + 1 != buf.size() || buf[pos] != 'Z') return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<int64_t>(timegm(&tm)) * 1000 + frac;
}

// Throws std::runtime_error rather than returning fewer or weaker bytes.
std::string randomBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("random source failed");
    return out;
}

namespace {
constexpr char kB64Std[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Trailing '=' is stripped only when allowPad is set, so padded input fails the URL-safe decoder.
// Every six bits are appended, and each full byte is emitted as soon as eight bits are held.
std::optional<std::string> decode64(std::string_view text, const char* alphabet, bool allowPad) {
    if (allowPad) {
        while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    }
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const char* p = std::find(alphabet, alphabet + 64, c);
        if (p == alphabet + 64 || c == '\0') return std::nullopt;
        acc = (acc << 6) | static_cast<uint32_t>(p - alphabet);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    // After n characters the leftover bits are 6, 4, 2 or 0 for n % 4 = 1, 2, 3 or 0.
    if (bits >= 6) return std::nullopt;  // a lone trailing character cannot encode a byte
    return out;
}
}  // namespace

// Unpadded URL-safe encoding. For "a" (0x61), the first six bits give 'Y', and the last two bits
// shifted up give 'Q', so the result is "YQ".
std::string base64url(std::string_view bytes) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        acc = (acc << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kB64Url[(acc >> bits) & 0x3f]);
        }
    }
    if (bits > 0) out.push_back(kB64Url[(acc << (6 - bits)) & 0x3f]);
    return out;
}

std::optional<std::string> base64urlDecode(std::string_view text) { return decode64(text, kB64Url, false); }
std::optional<std::string> base64Decode(std::string_view text) { return decode64(text, kB64Std, true); }

std::string sha256(std::string_view data) {
    unsigned char md[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
    return std::string(reinterpret_cast<char*>(md), sizeof md);
}

// Lowercase output. unhex accepts either case and refuses odd lengths or any non-hex character.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = val(text[i]), lo = val(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

std::string hmacSha256(std::string_view key, std::string_view data) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), md, &len);
    return std::string(reinterpret_cast<char*>(md), len);
}

// Different lengths return false at once. For equal lengths, CRYPTO_memcmp's time does not depend
// on where the bytes differ.
bool constantTimeEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// A '%' not followed by two hex digits is kept as is, so "%4" and "%zz" pass through unchanged.
// '+' becomes a space only when plusIsSpace is set.
std::string urlDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Only letters, digits and "-_.~" stay literal. Every other byte becomes uppercase %XX, so a space
// gives "%20".
std::string urlEncode(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~')
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Empty pairs are skipped and a pair without '=' gets an empty value: "a=1&&b" gives {a:"1",
// b:""}. Names and values decode '+' as a space.
std::multimap<std::string, std::string> parseForm(std::string_view body) {
    std::multimap<std::string, std::string> out;
    while (!body.empty()) {
        size_t amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        std::string name = urlDecode(pair.substr(0, eq), true);
        std::string value = eq == std::string_view::npos ? std::string{} : urlDecode(pair.substr(eq + 1), true);
        out.emplace(std::move(name), std::move(value));
    }
    return out;
}

std::string toLower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// For example, "my-app1" passes, while "1app", "ab" and "My-app" fail.
bool validAppName(std::string_view n) {
    return n.size() >= 3 && n.size() <= 36 && n.front() >= 'a' && n.front() <= 'z' &&
           std::all_of(n.begin(), n.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// Uses std::isalnum under the current C locale. For example, "_key1" passes, while "1key" and
// "a-b" fail.
bool validSecretName(std::string_view n) {
    return !n.empty() && n.size() <= 64 && !(n.front() >= '0' && n.front() <= '9') &&
           std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

}  // namespace kor_emulator
