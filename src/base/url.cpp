/*
 * Splits URL text into URL fields in this order: fragment, scheme, query, then either an opaque
 * part or an authority and path. Along the way it checks percent escapes, host characters and port
 * digits. Helper failures are wrapped as `parse "<text>": <reason>`. String() reassembles the
 * text, and toUrl() keeps only the request-target fields.
 */
#include "base/url.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace base {
namespace {

// These tests look at ASCII ranges only, so bytes of 0x80 and above never count as hex, letters or
// digits.
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters allowed unescaped in a host (RFC 3986 reg-name, sub-delims, and
// the brackets of IP literals).
bool hostChar(char c) {
    // The byte is checked against the listed punctuation. checkHost lets non-ASCII bytes through
    // before it would call this.
    if (isAlpha(c) || isDigit(c)) return true;
    return std::string_view("-._~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

// Every '%' needs two hex digits after it. A failure quotes up to three bytes starting at the '%':
// "a%4" reports "%4".
Result<void> checkEscapes(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // With fewer than two bytes after '%', i + 2 reaches the size. For "%4", size 2 at i = 0
        // fails, and "%41" (size 3) passes.
        if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
            std::string_view bad = s.substr(i, 3);
            return fail(fmt::format("invalid URL escape {}", quote(bad)));
        }
        i += 2;
    }
    return {};
}

// colonPort runs from the colon onward, and an empty one means there is no port. ":80" passes and
// ":" alone passes with no digits, but ":8a" fails and quotes ":8a".
Result<void> checkPort(std::string_view colonPort) {
    if (colonPort.empty()) return {};
    if (colonPort[0] != ':') return fail(fmt::format("invalid port {} after host", quote(colonPort)));
    for (char c : colonPort.substr(1)) {
        if (!isDigit(c)) return fail(fmt::format("invalid port {} after host", quote(colonPort)));
    }
    return {};
}

Result<void> checkHost(std::string_view host) {
    // For a bracketed literal, only the text after the last ']' is checked, as a port. The text
    // inside the brackets is not inspected.
    if (!host.empty() && host[0] == '[') {
        const auto close = host.rfind(']');
        if (close == std::string_view::npos) return fail("missing ']' in host");
        if (auto r = checkPort(host.substr(close + 1)); !r) return r;
        return {};
    }
    // The last colon splits off the port, so "example:8080" checks ":8080", and the characters are
    // then checked on "example".
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        if (auto r = checkPort(host.substr(colon)); !r) return r;
        host = host.substr(0, colon);
    }
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '%') {
            if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2])) {
                return fail(fmt::format("invalid URL escape {}", quote(host.substr(i, 3))));
            }
            i += 2;
        } else if (static_cast<unsigned char>(c) < 0x80 && !hostChar(c)) {
            return fail(fmt::format("invalid character {} in host name", quote(std::string(1, c))));
        }
    }
    return {};
}

}  // namespace

// Control bytes are rejected on the whole raw text, so they fail even inside the fragment or the
// query.
Result<URL> parseURL(std::string_view raw) {
    const auto wrap = [&](std::string why) { return fail(fmt::format("parse {}: {}", quote(raw), why)); };
    for (char c : raw) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return wrap("net/url: invalid control character in URL");
    }
    URL u;
    std::string_view rest = raw;
    // The fragment is split off first, at the first '#'. In "a#b?c" the fragment is "b?c" and no
    // query is found.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        u.Fragment = std::string(rest.substr(hash + 1));
        if (auto r = checkEscapes(u.Fragment); !r) return wrap(r.error().message());
        rest = rest.substr(0, hash);
    }
    // Scheme: a letter, then letters, digits, "+", "-", "."; up to ":".
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (isAlpha(c)) continue;
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return wrap("missing protocol scheme");
            u.Scheme = toLower(rest.substr(0, i));
            rest = rest.substr(i + 1);
        }
        break;
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        u.RawQuery = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (!rest.starts_with('/')) {
        if (!u.Scheme.empty()) {
            u.Opaque = std::string(rest);
            return u;
        }
        const auto colon = rest.find(':');
        const auto slash = rest.find('/');
        if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
            return wrap("first path segment in URL cannot contain colon");
        }
    }
    if ((!u.Scheme.empty() || !rest.starts_with("///")) && rest.starts_with("//")) {
        std::string_view authority = rest.substr(2);
        const auto slash = authority.find('/');
        // When the authority has no slash, the path is empty and substr(0, npos) keeps the whole
        // authority.
        rest = slash == std::string_view::npos ? std::string_view{} : authority.substr(slash);
        authority = authority.substr(0, slash);
        // The last '@' splits the text, so "a@b@h" gives User "a@b" and Host "h".
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            u.User = std::string(authority.substr(0, at));
            for (char c : u.User) {
                if (!(isAlpha(c) || isDigit(c) || std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos)) {
                    return wrap("net/url: invalid userinfo");
                }
            }
            authority = authority.substr(at + 1);
        }
        if (auto r = checkHost(authority); !r) return wrap(r.error().message());
        u.Host = std::string(authority);
    }
    if (auto r = checkEscapes(rest); !r) return wrap(r.error().message());
    u.Path = std::string(rest);
    return u;
}

std::string URL::String() const {
    std::string out;
    if (!Scheme.empty()) out += Scheme + ":";
    if (!Opaque.empty()) {
        out += Opaque;
    } else {
        if (!Scheme.empty() || !Host.empty() || !User.empty()) {
            out += "//";
            if (!User.empty()) out += User + "@";
            out += Host;
        } else if (Path.starts_with("//") && !Path.starts_with("///")) {
            // Alone, "//x" would read back as the host "x": an empty
            // authority first keeps it a path.
            out += "//";
        }
        // A relative path after a host gets a slash first, so Host "h" with Path "p" prints
        // "//h/p" and not "//hp".
        if (!Path.empty() && Path[0] != '/' && !Host.empty()) out += "/";
        out += Path;
    }
    // An empty query or fragment is left out, so "x?" reads back as "x".
    if (!RawQuery.empty()) out += "?" + RawQuery;
    if (!Fragment.empty()) out += "#" + Fragment;
    return out;
}

// The user and the fragment are dropped. For "host:443" the opaque "443" becomes the path.
Url URL::toUrl() const {
    Url b;
    b.scheme = Scheme;
    b.host = Host;
    b.path = Opaque.empty() ? Path : Opaque;
    b.rawQuery = RawQuery;
    return b;
}

}  // namespace base
