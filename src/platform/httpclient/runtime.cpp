/*
 * Implements the runtime that turns a ClientOperation into an HTTP request, sends it and hands the
 * response to the operation's reader. Submit runs the steps in a fixed order: the parameter writer
 * fills a ClientRequest, a producer is picked by media type, auth info is written, buildUrl joins
 * and substitutes the path, the body is produced, a deadline is set, the transport sends, and the
 * response Content-Type picks the consumer passed to the reader. The producer and consumer tables
 * are keyed by media type and filled in the constructor. The transport and the lazily built
 * default client share one mutex, and setTransport drops the cached client so the next call
 * rebuilds it.
 */
#include "platform/httpclient/runtime.hpp"

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/json_writer.hpp"
#include "base/record.hpp"
#include "base/text.hpp"

namespace httpclient {
namespace {

// Token characters are printable ASCII minus space and the listed separators; the unsigned cast
// makes bytes of 0x80 and above compare high, so they are rejected rather than seen as negative.
bool isTokenChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Length of the leading run of token characters; "text/plain" gives 4, and an empty string or one
// starting with a separator gives 0.
std::size_t tokenEnd(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isTokenChar(s[i])) ++i;
    return i;
}

// An empty string has no non-blank character either, so it counts as blank too.
bool isBlank(std::string_view body) { return body.find_first_not_of(" \t\r\n") == std::string_view::npos; }

base::Result<void> consumeJson(std::string_view body, const JsonTarget& target) {
    // An empty body is no error: the target stays empty.
    if (isBlank(body)) return {};
    // The text is handed on unparsed, and the target's own error is returned unchanged.
    return target(body);
}

// For media types whose body cannot be read into a value: a blank body still succeeds, and any
// other body fails with the format's name.
Consumer refusingConsumer(std::string name) {
    return [name = std::move(name)](std::string_view body, const JsonTarget&) -> base::Result<void> {
        if (isBlank(body)) return {};
        return base::fail(fmt::format("the {} consumer cannot read a body into this value", name));
    };
}

// A body that can write itself as JSON does so; otherwise the raw text, or "" when there is none,
// goes through the writer's string method.
base::Result<std::string> produceJson(const Body& body) {
    if (body.json) return body.json();
    base::JsonWriter w;
    w.string(body.raw.value_or(""));
    return w.take();
}

// Only raw bodies can be written; a body with only a JSON writer fails here instead of being
// converted.
Producer rawProducer(std::string name) {
    return [name = std::move(name)](const Body& body) -> base::Result<std::string> {
        if (body.raw) return *body.raw;
        return base::fail(fmt::format("the {} producer cannot write this body", name));
    };
}

// "." and ".." would be taken as path steps by whoever normalises the URL,
// sending the request elsewhere; their escaped forms name the segment itself.
std::string escapeSegment(std::string_view value) {
    if (value == ".") return "%2E";
    if (value == "..") return "%2E%2E";
    return base::pathEscape(value);
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // matched again; "/a/{id}/{id}" with "7" gives "/a/7/7".
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
}

}  // namespace

ClientRequest::ClientRequest(std::string method, std::string pathPattern)
    : method_(std::move(method)), pathPattern_(std::move(pathPattern)) {}

// Setting the same name again overwrites the earlier value.
void ClientRequest::SetPathParam(std::string name, std::string value) { pathParams_[std::move(name)] = std::move(value); }

void ClientRequest::SetQueryParam(std::string name, std::vector<std::string> values) {
    // Erasing the name means buildUrl emits no pair for it at all.
    if (values.empty()) query_.erase(name);
    else query_[std::move(name)] = std::move(values);
}

void ClientRequest::SetHeaderParam(std::string name, std::vector<std::string> values) {
    // Every existing value is removed first, so the call replaces the header, and an empty list
    // just deletes it.
    header_.del(name);
    for (auto& v : values) header_.add(name, std::move(v));
}

base::Result<std::string> parseMediaType(std::string_view v) {
    const std::size_t semi = v.find(';');
    // Only the text before the first ';' is the type; it is trimmed and lowercased, and that is
    // all the function returns.
    const std::string mediaType = base::toLower(base::trimSpace(v.substr(0, semi)));
    std::string_view rest = mediaType;
    std::size_t n = tokenEnd(rest);
    if (n == 0) return base::fail("mime: no media type");
    rest.remove_prefix(n);
    // A lone token with no slash is accepted, e.g. "json".
    if (!rest.empty()) {
        if (rest.front() != '/') return base::fail("mime: expected slash after first token");
        rest.remove_prefix(1);
        n = tokenEnd(rest);
        if (n == 0) return base::fail("mime: expected token after slash");
        // The subtype must run to the end: "text/plain x" fails here.
        if (n != rest.size()) return base::fail("mime: unexpected content after media subtype");
    }
    if (semi == std::string_view::npos) return mediaType;
    // Parameters are only validated, not returned; `seen` holds lowercased keys, so "a=1; A=2"
    // fails as a duplicate.
    std::vector<std::string> seen;
    std::string_view params = v.substr(semi);
    while (!params.empty()) {
        // Each pass starts on a ';', which substr(1) skips; a trailing ";" leaves nothing and ends
        // the loop.
        params = base::trimSpace(params.substr(1));  // past ';'
        if (params.empty()) break;
        std::size_t k = tokenEnd(params);
        // The key must be followed directly by '=', with no space between them.
        if (k == 0 || k >= params.size() || params[k] != '=') return base::fail("mime: invalid media parameter");
        std::string key = base::toLower(params.substr(0, k));
        params.remove_prefix(k + 1);
        if (!params.empty() && params.front() == '"') {
            std::size_t i = 1;
            // A backslash skips the next character, so an escaped quote does not end the value; an
            // unterminated quote fails below.
            for (; i < params.size() && params[i] != '"'; ++i)
                if (params[i] == '\\') ++i;
            if (i >= params.size()) return base::fail("mime: invalid media parameter");
            params.remove_prefix(i + 1);
        } else {
            std::size_t e = tokenEnd(params);
            if (e == 0) return base::fail("mime: invalid media parameter");
            params.remove_prefix(e);
        }
        params = base::trimSpace(params);
        // After a value, only blanks may come before the next ';' or the end.
        if (!params.empty() && params.front() != ';') return base::fail("mime: invalid media parameter");
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return base::fail("mime: duplicate parameter name");
        seen.push_back(std::move(key));
    }
    return mediaType;
}

Runtime::Runtime(std::string host, std::string basePath, std::vector<std::string> schemes,
                 std::shared_ptr<base::RoundTripper> transport)
    : host_(std::move(host)), basePath_(std::move(basePath)), schemes_(std::move(schemes)), transport_(std::move(transport)) {
    // The base path is made rooted; an empty one becomes "/".
    if (basePath_.empty() || basePath_.front() != '/') basePath_.insert(basePath_.begin(), '/');
    const std::string json(JSONMime);
    producers_ = {
        {json, produceJson},
        // JSON text is YAML too.
        {"application/x-yaml", produceJson},
        {"application/xml", rawProducer("XML")},
        {"text/plain", rawProducer("text")},
        {"text/html", rawProducer("text")},
        {"text/csv", rawProducer("CSV")},
        {"application/octet-stream", [](const Body& b) -> base::Result<std::string> {
             // Records give their binary form, which is their JSON text.
             if (b.raw) return *b.raw;
             if (b.json) return b.json();
             return std::string();
         }},
    };
    consumers_ = {
        {json, consumeJson},
        // Only YAML in its JSON form is understood.
        {"application/x-yaml", consumeJson},
        {"application/xml", refusingConsumer("XML")},
        {"text/plain", refusingConsumer("text")},
        {"text/html", refusingConsumer("text")},
        {"text/csv", refusingConsumer("CSV")},
        // Records read their binary form, which is JSON.
        {"application/octet-stream", consumeJson},
    };
}

std::shared_ptr<base::RoundTripper> Runtime::transport() const {
    std::lock_guard lock(mu_);
    return transport_;
}

void Runtime::setTransport(std::shared_ptr<base::RoundTripper> transport) {
    std::lock_guard lock(mu_);
    transport_ = std::move(transport);
    // Dropping the cache makes defaultClient wrap the new transport; a caller still holding the
    // old client keeps its own pointer to the old transport.
    client_.reset();
}

std::shared_ptr<HTTPClient> Runtime::defaultClient() const {
    std::lock_guard lock(mu_);
    // client_ is mutable because this const method builds it on first use, under the same lock as
    // the transport.
    if (!client_) client_ = std::make_shared<HTTPClient>(HTTPClient{transport_});
    return client_;
}

std::string Runtime::pickScheme(const std::vector<std::string>& operationSchemes) const {
    // Within one list, "https" wins whenever it is present; otherwise the first entry is used:
    // {"http","https"} gives "https".
    auto select = [](const std::vector<std::string>& schemes) -> std::string {
        if (schemes.empty()) return {};
        if (schemes.front() != "https" && schemes.size() > 1) {
            for (const auto& s : schemes)
                if (s == "https") return s;
        }
        return schemes.front();
    };
    // The runtime's own schemes take precedence over the operation's; when both lists are empty,
    // "http" is used.
    if (auto s = select(schemes_); !s.empty()) return s;
    if (auto s = select(operationSchemes); !s.empty()) return s;
    return "http";
}

base::Url Runtime::buildUrl(const ClientOperation& operation, const ClientRequest& request) const {
    base::Url url;
    url.scheme = pickScheme(operation.Schemes);
    url.host = host_;
    // This is recorded before cleaning so that the slash can be put back afterwards; a pattern of
    // just "/" does not count.
    const bool trailingSlash = request.pathPattern().size() > 1 && request.pathPattern().back() == '/';
    // Join first, substitute afterwards: an empty parameter leaves an empty
    // segment ("organizations//") that the request modifiers fill in.
    // The joined path is rooted, so ".." never climbs above "/".
    std::string path = base::cleanPath(basePath_ + "/" + request.pathPattern());
    // Substitution runs after cleaning, so escaped values are never treated as path steps:
    // "/v1/orgs/{id}" with id ".." gives "/v1/orgs/%2E%2E".
    for (const auto& [name, value] : request.pathParams()) replaceAll(path, "{" + name + "}", escapeSegment(value));
    if (trailingSlash) path += '/';
    url.path = std::move(path);
    std::string query;
    // Names come out in map order, and the several values of one name keep their order, each as
    // its own escaped pair.
    for (const auto& [name, values] : request.queryParams()) {
        for (const auto& v : values) {
            if (!query.empty()) query += '&';
            query += base::queryEscape(name) + "=" + base::queryEscape(v);
        }
    }
    url.rawQuery = std::move(query);
    return url;
}

base::Result<std::any> Runtime::Submit(ClientOperation operation) const {
    ClientRequest request(operation.Method, operation.PathPattern);
    if (operation.Params) {
        // A parameter error is returned unchanged before any media type is looked up.
        if (auto r = operation.Params(request); !r) return std::unexpected(r.error());
    }

    // The request media type is the first non-empty entry of ConsumesMediaTypes, or the default
    // JSON type.
    std::string mediaType = defaultMediaType_;
    for (const auto& m : operation.ConsumesMediaTypes) {
        if (!m.empty()) {
            mediaType = m;
            break;
        }
    }
    auto producer = producers_.find(mediaType);
    // The two form types pass without a producer; they fail only if a body is set.
    if (producer == producers_.end() && mediaType != "multipart/form-data" &&
        mediaType != "application/x-www-form-urlencoded") {
        std::string registered;
        // The error lists every registered type in map order, separated by spaces.
        for (const auto& [name, _] : producers_) registered += (registered.empty() ? "" : " ") + name;
        return base::fail(fmt::format("none of producers: [{}] registered. try {}", registered, mediaType));
    }

    if (operation.AuthInfo) {
        // Auth runs after the parameters, so a header it sets replaces one of the same name set by
        // them.
        if (auto r = operation.AuthInfo(request); !r) return std::unexpected(r.error());
    }

    base::Request req;
    req.method = request.method();
    req.url = buildUrl(operation, request);
    req.header = request.header();
    // Each produced media type becomes one Accept value, unless the writers already set an Accept
    // header.
    if (!req.header.has("Accept")) {
        for (const auto& m : operation.ProducesMediaTypes) req.header.add("Accept", m);
    }
    if (request.body()) {
        if (producer == producers_.end()) return base::fail(fmt::format("no producer for {}", mediaType));
        auto bytes = producer->second(*request.body());
        if (!bytes) return std::unexpected(bytes.error());
        req.body = std::move(*bytes);
        // Content-Type is set only when a body is sent.
        req.header.set("Content-Type", mediaType);
    }

    // The parameters' own context alone governs the call; otherwise the
    // time-out counts from the moment of sending. A zero time-out sets none.
    if (operation.Context) req.deadline = operation.Context->deadline();
    else if (request.timeout() > std::chrono::nanoseconds::zero())
        req.deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(request.timeout());

    // The transport enforces the deadline and fails with the shared
    // ErrDeadlineExceeded; a response it did return has arrived in time.
    const auto client = operation.Client ? operation.Client : defaultClient();
    if (!client || !client->Transport) return base::fail("http client has no transport");
    auto resp = client->Transport->roundTrip(std::move(req));
    if (!resp) return std::unexpected(resp.error());

    // A response without Content-Type is read with the default JSON consumer.
    const std::string contentType = resp->header.get("Content-Type");
    std::string mt = defaultMediaType_;
    if (resp->header.has("Content-Type")) {
        auto parsed = parseMediaType(contentType);
        if (!parsed) return base::fail(fmt::format("parse content type: {}", parsed.error().message()));
        mt = std::move(*parsed);
    }
    auto consumer = consumers_.find(mt);
    // The error quotes the header as received, not the parsed type.
    if (consumer == consumers_.end()) return base::fail(fmt::format("no consumer: {}", base::quote(contentType)));

    // Header and body are moved out of the transport's response rather than copied.
    ClientResponse response{resp->statusCode, resp->status, std::move(resp->header), std::move(resp->body)};
    if (!operation.Reader) return base::fail("operation has no response reader");
    return operation.Reader(response, consumer->second);
}

}  // namespace httpclient

namespace httpclient {

// Underscores are removed and only the first character, if it is an ASCII capital, is lowered:
// "_Get" gives "getOK".
std::string okName(std::string_view operationID) {
    std::string out;
    for (char c : operationID)
        if (c != '_') out += c;
    if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
    return out + "OK";
}

}  // namespace httpclient
