#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace base {

// Header fields in the order they were added; names compare without regard to
// case. A name may carry several values.
class Header {
public:
    void add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }
    // Replaces every value of `name` by `value`.
    void set(std::string name, std::string value);
    void del(std::string_view name);
    // The first value, or the empty text.
    std::string get(std::string_view name) const;
    std::vector<std::string> values(std::string_view name) const;
    bool has(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// "content-type" -> "Content-Type": the form in which names go out.
std::string canonicalHeaderKey(std::string_view name);

// "200" -> "OK": the standard reason phrase of a status code, or "" when the
// code has none.
std::string statusText(int code);

struct Url {
    std::string scheme;    // "https"
    std::string host;      // "api.kor.example" or "127.0.0.1:8443"
    std::string path;      // escaped, as sent: "/a/b%2Fc"
    std::string rawQuery;  // escaped, without "?"

    std::string toString() const;
    // Splits an absolute URL (see parseURL); fails on text without scheme and
    // host with "invalid URL %q: missing scheme" ("missing host").
    static Result<Url> parse(std::string_view text);
};

// Escaping for a path segment ("/" -> %2F, " " -> %20) and for query
// components (" " -> "+" as forms do).
std::string pathEscape(std::string_view s);
std::string queryEscape(std::string_view s);
std::string queryUnescape(std::string_view s, bool* ok = nullptr);

// A query string or form body ("a=1&b=x+y") decoded into its names and
// values; the first value of a name counts, empty pairs are skipped. A
// malformed escape is kept as written and clears *ok.
std::map<std::string, std::string> parseQuery(std::string_view raw, bool* ok = nullptr);

struct Request {
    std::string method = "GET";
    Url url;
    Header header;
    std::string body;
    // The call's time limit; none means the request may take as long as it takes.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // When set, the call is abandoned soon after the flag turns true (the
    // user's Ctrl-C, say). The flag must outlive the call.
    const std::atomic<bool>* cancelled = nullptr;
};

// The payload of a request's error when the failure came while the answer's
// body was being read, after its status line and header had arrived.
struct ResponseReadError {};

struct Response {
    int statusCode = 0;
    std::string status;  // "200 OK"
    Header header;
    std::string body;
};

// One layer of the transport stack: sends a request or hands it on.
class RoundTripper {
public:
    virtual ~RoundTripper() = default;
    virtual Result<Response> roundTrip(Request request) = 0;
};

}  // namespace base
