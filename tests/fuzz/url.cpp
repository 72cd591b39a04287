// URL texts from the environment (KOR_AUTH_URL and the like), redirect
// targets and callback requests, and the query strings and form bodies
// decoded with them.
#include <map>
#include <string>

#include "base/http.hpp"
#include "base/url.hpp"
#include "fuzz.hpp"

namespace {

bool sameParts(const base::URL& a, const base::URL& b) {
    return a.Scheme == b.Scheme && a.Opaque == b.Opaque && a.User == b.User && a.Host == b.Host && a.Path == b.Path &&
           a.RawQuery == b.RawQuery && a.Fragment == b.Fragment;
}

bool sameParts(const base::Url& a, const base::Url& b) {
    return a.scheme == b.scheme && a.host == b.host && a.path == b.path && a.rawQuery == b.rawQuery;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::text(data, size);

    // The written form of a parsed URL reads back, as the same parts when it
    // has a scheme. Without one, "//@//x" (an empty authority before a path
    // that starts with "//") has no written form of its own: "////x" is a
    // path. The written form is stable all the same.
    if (auto u = base::parseURL(input)) {
        const std::string written = u->String();
        auto again = base::parseURL(written);
        fuzz::check(again.has_value(), "the written URL parses");
        if (!u->Scheme.empty()) fuzz::check(sameParts(*u, *again), "the written URL has the same parts");
        fuzz::check(again->String() == written, "the written URL is stable");
    } else {
        fuzz::check(!u.error().message().empty(), "a refusal says why");
    }

    if (auto u = base::Url::parse(input)) {
        fuzz::check(!u->scheme.empty() && !u->host.empty(), "a request URL has scheme and host");
        auto again = base::Url::parse(u->toString());
        fuzz::check(again.has_value(), "the written request URL parses");
        fuzz::check(sameParts(*u, *again), "the written request URL has the same parts");
    }

    // Names and values escaped again decode to the same pairs.
    bool ok = false;
    const auto pairs = base::parseQuery(input, &ok);
    if (ok) {
        std::string encoded;
        for (const auto& [name, value] : pairs) {
            if (!encoded.empty()) encoded += '&';
            encoded += base::queryEscape(name) + "=" + base::queryEscape(value);
        }
        bool againOk = false;
        fuzz::check(base::parseQuery(encoded, &againOk) == pairs, "escaped pairs decode to themselves");
        fuzz::check(againOk, "escaped pairs are well-formed");
    }
    return 0;
}
