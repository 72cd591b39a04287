#pragma once

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/http.hpp"

namespace httpclient {

// The runtime's time limit for a call whose parameters set none.
inline constexpr std::chrono::seconds DefaultTimeout{30};

inline constexpr std::string_view JSONMime = "application/json";

// An HTTP client: what sends a request. A parameter record may carry its own;
// otherwise the runtime uses one made from its transport.
struct HTTPClient {
    std::shared_ptr<base::RoundTripper> Transport;
};

// A request body that the producers can write.
struct Body {
    // Writes the body as JSON text. Records bring this.
    std::function<base::Result<std::string>()> json;
    // Raw bytes or text, for bodies that are not records.
    std::optional<std::string> raw;
};

// The request under construction: what a parameter record writes into.
class ClientRequest {
public:
    ClientRequest(std::string method, std::string pathPattern);

    void SetTimeout(std::chrono::nanoseconds timeout) { timeout_ = timeout; }
    void SetPathParam(std::string name, std::string value);
    // Replaces the values of `name`; an empty list removes it.
    void SetQueryParam(std::string name, std::vector<std::string> values);
    void SetHeaderParam(std::string name, std::vector<std::string> values);
    void SetBodyParam(Body body) { body_ = std::move(body); }

    const std::string& method() const { return method_; }
    const std::string& pathPattern() const { return pathPattern_; }
    std::chrono::nanoseconds timeout() const { return timeout_; }
    const std::map<std::string, std::string>& pathParams() const { return pathParams_; }
    // Sorted by name, as they go out.
    const std::map<std::string, std::vector<std::string>>& queryParams() const { return query_; }
    const base::Header& header() const { return header_; }
    const std::optional<Body>& body() const { return body_; }

private:
    std::string method_;
    std::string pathPattern_;
    std::chrono::nanoseconds timeout_ = DefaultTimeout;
    std::map<std::string, std::string> pathParams_;
    std::map<std::string, std::vector<std::string>> query_;
    base::Header header_;
    std::optional<Body> body_;
};

// Writes a body for one media type; fails when it cannot write this body.
using Producer = std::function<base::Result<std::string>(const Body&)>;

// Hands a parsed JSON document to whatever reads it (a record, say).
using JsonTarget = std::function<base::Result<void>(const nlohmann::json&)>;

// Reads a response body of one media type into a target. An empty body
// leaves the target untouched and is no error.
using Consumer = std::function<base::Result<void>(std::string_view body, const JsonTarget&)>;

struct ClientResponse {
    int Code = 0;
    std::string Message;  // "404 Not Found"
    base::Header Header;
    std::string Body;
};

// Turns a response into the operation's result (std::any holding its OK or,
// for 2xx other than 200, its Default value) or into an error.
using ClientResponseReader = std::function<base::Result<std::any>(const ClientResponse&, const Consumer&)>;
using ClientRequestWriter = std::function<base::Result<void>(ClientRequest&)>;
// Adds credentials of the operation's own; empty: none.
using ClientAuthInfoWriter = std::function<base::Result<void>(ClientRequest&)>;

// One operation as handed to the runtime.
struct ClientOperation {
    std::string ID;
    std::string Method;
    std::string PathPattern;
    std::vector<std::string> ProducesMediaTypes;
    std::vector<std::string> ConsumesMediaTypes;
    std::vector<std::string> Schemes;
    ClientRequestWriter Params;
    ClientResponseReader Reader;
    ClientAuthInfoWriter AuthInfo;
    std::optional<base::Context> Context;
    std::shared_ptr<HTTPClient> Client;
};

// Changes an operation just before it is submitted.
using ClientOption = std::function<void(ClientOperation&)>;

// The REST client engine every operation of both APIs runs on: builds the
// request from an operation, sends it through the transport within the
// call's time limit, and hands the response to the operation's reader.
// Safe to use from several threads.
class Runtime {
public:
    Runtime(std::string host, std::string basePath, std::vector<std::string> schemes,
            std::shared_ptr<base::RoundTripper> transport);

    std::shared_ptr<base::RoundTripper> transport() const;
    // Later calls go through `transport`; the default client follows it.
    void setTransport(std::shared_ptr<base::RoundTripper> transport);

    const std::string& host() const { return host_; }
    const std::string& basePath() const { return basePath_; }
    const std::vector<std::string>& schemes() const { return schemes_; }
    const std::string& defaultMediaType() const { return defaultMediaType_; }

    // Producers and consumers by media type; replaceable for tests.
    std::map<std::string, Producer>& producers() { return producers_; }
    std::map<std::string, Consumer>& consumers() { return consumers_; }

    // Builds, sends and reads one operation. Returns what the operation's
    // reader returned, or the error of whichever step failed: writing the
    // parameters, choosing a producer ("none of producers: ..."), the
    // transport (unchanged), the content type ("parse content type: ...",
    // "no consumer: ..."), or reading.
    base::Result<std::any> Submit(ClientOperation operation) const;

    // The URL an operation's request goes to: scheme, host, base path joined
    // with the path pattern, path parameters escaped as single segments, query
    // sorted by name.
    base::Url buildUrl(const ClientOperation& operation, const ClientRequest& request) const;
    std::string pickScheme(const std::vector<std::string>& operationSchemes) const;

private:
    std::shared_ptr<HTTPClient> defaultClient() const;

    std::string host_;
    std::string basePath_;
    std::vector<std::string> schemes_;
    std::string defaultMediaType_{JSONMime};
    std::map<std::string, Producer> producers_;
    std::map<std::string, Consumer> consumers_;

    mutable std::mutex mu_;
    std::shared_ptr<base::RoundTripper> transport_;
    mutable std::shared_ptr<HTTPClient> client_;
};

// Parses a JSON document with its nesting capped (so hostile input cannot
// exhaust the stack). Errors read "json: ...".
inline constexpr int MaxJsonDepth = 512;
base::Result<nlohmann::json> parseJson(std::string_view text);

// "application/json; charset=utf-8" -> "application/json". Fails with the
// reason in the form "mime: ...".
base::Result<std::string> parseMediaType(std::string_view contentType);

}  // namespace httpclient
