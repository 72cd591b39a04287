/*
 * Implements the header list, URL splitting and the path and query escaping the transport and its
 * callers use. Header keeps fields as ordered name/value pairs and matches names through
 * equalFold, so every lookup is a linear scan and set is a delete followed by an append.
 * Url::parse leaves the grammar to parseURL and adds only the checks a request target needs.
 * escape serves both path segments and query components; queryUnescape and parseQuery undo the
 * query form, reporting malformed escapes through an optional flag instead of failing.
 */
#include "base/http.hpp"

#include "base/text.hpp"
#include "base/url.hpp"

namespace base {

void Header::set(std::string name, std::string value) {
    // This runs while `name` is still intact, before it is moved into add; every earlier value
    // under any spelling of the name goes, and the new field lands after all others.
    del(name);
    add(std::move(name), std::move(value));
}

void Header::del(std::string_view name) {
    std::erase_if(entries_, [&](const auto& e) { return equalFold(e.first, name); });
}

std::string Header::get(std::string_view name) const {
    for (const auto& e : entries_) {
        // The first match in insertion order wins; an absent name and an empty value both give "",
        // which only has() tells apart.
        if (equalFold(e.first, name)) return e.second;
    }
    return {};
}

std::vector<std::string> Header::values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& e : entries_) {
        if (equalFold(e.first, name)) out.push_back(e.second);
    }
    return out;
}

bool Header::has(std::string_view name) const {
    for (const auto& e : entries_) {
        if (equalFold(e.first, name)) return true;
    }
    return false;
}

// A letter at the start or after '-' is raised and every other ASCII letter lowered; other bytes
// pass unchanged, so "x-API-key" becomes "X-Api-Key".
std::string canonicalHeaderKey(std::string_view name) {
    std::string out(name);
    bool upper = true;
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        upper = c == '-';
    }
    return out;
}

std::string Url::toString() const {
    // Any user information travels inside host, and no fragment is kept, so neither needs handling
    // here.
    std::string out = scheme + "://" + host + path;
    if (!rawQuery.empty()) out += "?" + rawQuery;
    return out;
}

Result<Url> Url::parse(std::string_view text) {
    auto parsed = parseURL(text);
    if (!parsed) return fail(parsed.error());
    if (parsed->Scheme.empty()) return fail("invalid URL " + quote(text) + ": missing scheme");
    if (parsed->Host.empty()) return fail("invalid URL " + quote(text) + ": missing host");
    Url u = parsed->toUrl();
    // A request keeps its user information, which the transport masks in errors.
    if (!parsed->User.empty()) u.host = parsed->User + "@" + u.host;
    return u;
}

namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// In a query, '+' itself is escaped as %2B so it does not read back as a space; "a/b c" gives
// "a%2Fb%20c" as a path and "a%2Fb+c" as a query.
std::string escape(std::string_view s, bool query) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // Sub-delimiters and ":" / "@" are legal inside a path segment.
        const bool pathSafe = !query && (c == '$' || c == '&' || c == '+' || c == ',' || c == ':' || c == ';' ||
                                         c == '=' || c == '@');
        if (unreserved(c) || pathSafe) {
            out.push_back(ch);
        } else if (query && c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // c is an unsigned byte, so both nibbles index the 16-digit table.
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string pathEscape(std::string_view s) { return escape(s, false); }
std::string queryEscape(std::string_view s) { return escape(s, true); }

std::string queryUnescape(std::string_view s, bool* ok) {
    // Set first, so a single bad escape anywhere leaves it false.
    if (ok) *ok = true;
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out.push_back(' ');
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
                   hexValue(s[i + 2]) >= 0) {
            // "%2B" gives 2*16+11 = 43, '+'; i then skips both digits.
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            // A '%' without two hex digits is kept as written, and so are the bytes after it: "%4"
            // stays "%4".
            if (s[i] == '%' && ok) *ok = false;
            out.push_back(s[i]);
        }
    }
    return out;
}

std::map<std::string, std::string> parseQuery(std::string_view raw, bool* ok) {
    if (ok) *ok = true;
    std::map<std::string, std::string> out;
    while (!raw.empty()) {
        const auto amp = raw.find('&');
        const std::string_view pair = raw.substr(0, amp);
        // Without another '&' the rest is emptied, which ends the loop after this pair.
        raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
        // Pairs left empty by "&&" or a leading or trailing '&' are skipped.
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        bool nameOk = true;
        bool valueOk = true;
        std::string name = queryUnescape(pair.substr(0, eq), &nameOk);
        // A pair without '=' is a name with an empty value: "flag" gives {"flag", ""}.
        std::string value = eq == std::string_view::npos ? std::string() : queryUnescape(pair.substr(eq + 1), &valueOk);
        if (ok && !(nameOk && valueOk)) *ok = false;
        // try_emplace keeps the value already stored, so a repeated name keeps its first value;
        // later ones are still decoded and can still clear *ok.
        out.try_emplace(std::move(name), std::move(value));
    }
    return out;
}

}  // namespace base
