#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/http.hpp"

namespace base {

// A URL split as RFC 3986 reads it: the one URL parser of the program. Unlike
// Url (a request's target) it also holds texts without scheme or host (their
// host is empty), so validation can say what is missing.
struct URL {
    std::string Scheme;  // lower case
    std::string Opaque;  // "host:443" in "host:443"-like texts read as scheme:opaque
    std::string User;    // userinfo, as written
    std::string Host;    // with port
    std::string Path;    // as written (escaped form)
    std::string RawQuery;
    std::string Fragment;

    std::string String() const;
    // The request target: scheme, host (without the user), path (the opaque
    // part when there is one) and query.
    Url toUrl() const;
};

// Fails with `parse "<text>": <reason>`.
Result<URL> parseURL(std::string_view text);

}  // namespace base
