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

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/http.hpp"
#include "base/record.hpp"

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

// Reads a JSON body straight into whatever wants it (a record, say): the
// text is handed on as it came, never parsed into a tree first.
using JsonTarget = std::function<base::Result<void>(std::string_view json)>;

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

// What the service clients submit their operations to.
class ClientTransport {
public:
    virtual ~ClientTransport() = default;
    virtual base::Result<std::any> Submit(ClientOperation operation) const = 0;
};

// The REST client engine every operation of both APIs runs on: builds the
// request from an operation, sends it through the transport within the
// call's time limit, and hands the response to the operation's reader.
// Safe to use from several threads.
class Runtime : public ClientTransport {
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
    base::Result<std::any> Submit(ClientOperation operation) const override;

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

// "application/json; charset=utf-8" -> "application/json". Fails with the
// reason in the form "mime: ...".
base::Result<std::string> parseMediaType(std::string_view contentType);

// ---------------------------------------------------------------- operations
//
// Every operation of both APIs is one instance of Operation<...>: its ID,
// method, path template, parameter record, result record and status record.
// The parameter records are assembled from the member mixins below.

// Text usable as a template argument.
template <std::size_t N>
struct FixedString {
    char data[N]{};
    constexpr FixedString(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) data[i] = s[i];
    }
    constexpr std::string_view view() const { return {data, N - 1}; }
};

// A Default reply seen without knowing its operation: the status code and the
// service's status record. Errors made from Default replies carry a
// std::shared_ptr<const DefaultReply<Status>> as their payload.
template <class Status>
class DefaultReply {
public:
    virtual ~DefaultReply() = default;
    virtual int Code() const = 0;
    virtual const Status& GetPayload() const = 0;
    virtual std::string Error() const = 0;
};

// The payload of the error for a 2xx reply other than 200.
struct APIError {
    std::string OperationName;
    std::any Response;  // the operation's Default value
    int Code = 0;
};

// "OrganizationService_List" -> "organizationServiceListOK".
std::string okName(std::string_view operationID);
// The body of a record, written as JSON when the request is built.
template <class B>
Body jsonBody(const B& body) {
    return Body{[body] { return base::Result<std::string>(base::toJson(body)); }, std::nullopt};
}

// Parameter members shared by every record: time-out, context, HTTP client,
// plus the operation's own members from `Members`, written in their order.
template <class Self, template <class> class... Members>
struct Params : Members<Self>... {
    std::chrono::nanoseconds timeout = DefaultTimeout;
    std::optional<base::Context> Context;
    std::shared_ptr<httpclient::HTTPClient> HTTPClient;

    Self& WithTimeout(std::chrono::nanoseconds t) { return SetTimeout(t), self(); }
    void SetTimeout(std::chrono::nanoseconds t) { timeout = t; }
    Self& WithContext(base::Context c) { return SetContext(c), self(); }
    void SetContext(base::Context c) { Context = c; }
    Self& WithHTTPClient(std::shared_ptr<httpclient::HTTPClient> c) { return SetHTTPClient(std::move(c)), self(); }
    void SetHTTPClient(std::shared_ptr<httpclient::HTTPClient> c) { HTTPClient = std::move(c); }

    // A record holding the parameters' declared defaults, keeping time-out,
    // context and HTTP client; without declared defaults nothing changes.
    Self& WithDefaults() { return SetDefaults(), self(); }
    void SetDefaults() {
        if constexpr ((Members<Self>::hasDefault || ... || false)) {
            Self fresh{};
            fresh.timeout = timeout;
            fresh.Context = Context;
            fresh.HTTPClient = HTTPClient;
            (fresh.Members<Self>::applyDefault(), ...);
            self() = std::move(fresh);
        }
    }

    base::Result<void> WriteToRequest(ClientRequest& r) const {
        r.SetTimeout(timeout);
        base::Result<void> res;
        ((res = res ? Members<Self>::writeParam(r) : res), ...);
        return res;
    }

private:
    Self& self() { return static_cast<Self&>(*this); }
};

// A member without declared default.
struct NoDefault {
    static constexpr bool hasDefault = false;
    void applyDefault() {}
};

// A text path parameter "wire" held in `Member`.
#define HTTPCLIENT_PATH_PARAM(Member, wire)                                                          \
    template <class Self>                                                                            \
    struct Member##Param : ::httpclient::NoDefault {                                                 \
        std::string Member;                                                                          \
        Self& With##Member(std::string v) { return Set##Member(std::move(v)), static_cast<Self&>(*this); } \
        void Set##Member(std::string v) { Member = std::move(v); }                                   \
        ::base::Result<void> writeParam(::httpclient::ClientRequest& r) const {                      \
            r.SetPathParam(wire, Member);                                                            \
            return {};                                                                               \
        }                                                                                            \
    }

// An optional text query parameter, sent only when present and not empty.
#define HTTPCLIENT_QUERY_PARAM(Member, wire)                                                         \
    template <class Self>                                                                            \
    struct Member##Param : ::httpclient::NoDefault {                                                 \
        std::optional<std::string> Member;                                                           \
        Self& With##Member(std::optional<std::string> v) { return Set##Member(std::move(v)), static_cast<Self&>(*this); } \
        void Set##Member(std::optional<std::string> v) { Member = std::move(v); }                    \
        ::base::Result<void> writeParam(::httpclient::ClientRequest& r) const {                      \
            if (Member && !Member->empty()) r.SetQueryParam(wire, {*Member});                        \
            return {};                                                                               \
        }                                                                                            \
    }

// The JSON request body, held by value and always sent.
template <class B>
struct BodyOf {
    template <class Self>
    struct Param : NoDefault {
        B Body{};
        Self& WithBody(B b) { return SetBody(std::move(b)), static_cast<Self&>(*this); }
        void SetBody(B b) { Body = std::move(b); }
        base::Result<void> writeParam(ClientRequest& r) const {
            r.SetBodyParam(jsonBody(Body));
            return {};
        }
    };
};

// The JSON request body, held by reference: absent means no body.
template <class B>
struct OptionalBodyOf {
    template <class Self>
    struct Param : NoDefault {
        std::optional<B> Body;
        Self& WithBody(std::optional<B> b) { return SetBody(std::move(b)), static_cast<Self&>(*this); }
        void SetBody(std::optional<B> b) { Body = std::move(b); }
        base::Result<void> writeParam(ClientRequest& r) const {
            if (Body) r.SetBodyParam(jsonBody(*Body));
            return {};
        }
    };
};

// The names of an operation's family, from its Operation type `Op##Operation`
// and parameter record `Op##Params`: Op##OK, Op##Default, Op##Reader and
// their New... constructors.
#define HTTPCLIENT_OPERATION_FAMILY(Op)                                              \
    using Op##OK = Op##Operation::OK;                                                \
    using Op##Default = Op##Operation::Default;                                      \
    using Op##Reader = Op##Operation::Reader;                                        \
    inline Op##Params New##Op##Params() { return Op##Params{}; }                     \
    inline Op##OK New##Op##OK() { return Op##OK{}; }                                 \
    inline Op##Default New##Op##Default(int code) { return Op##Default(code); }

template <FixedString ID, FixedString Method, FixedString Path, class ParamsT, class PayloadT, class StatusT>
struct Operation {
    using Params = ParamsT;
    using PayloadType = PayloadT;
    using StatusType = StatusT;
    static constexpr std::string_view id = ID.view();
    static constexpr std::string_view method = Method.view();
    static constexpr std::string_view path = Path.view();

    // The value of a 200 reply.
    struct OK {
        PayloadType Payload{};

        const PayloadType& GetPayload() const { return Payload; }
        int Code() const { return 200; }
        bool IsSuccess() const { return true; }
        bool IsRedirect() const { return false; }
        bool IsClientError() const { return false; }
        bool IsServerError() const { return false; }
        bool IsCode(int code) const { return code == 200; }
        std::string Error() const {
            return fmt::format("[{} {}][{}] {}  {}", method, path, 200, okName(id), base::verbose(Payload));
        }
        std::string String() const { return Error(); }
    };

    // The value of any other reply: an error value carrying the status record.
    class Default : public DefaultReply<StatusType> {
    public:
        explicit Default(int code = 0) : code_(code) {}
        StatusType Payload{};

        int Code() const override { return code_; }
        const StatusType& GetPayload() const override { return Payload; }
        bool IsSuccess() const { return code_ / 100 == 2; }
        bool IsRedirect() const { return code_ / 100 == 3; }
        bool IsClientError() const { return code_ / 100 == 4; }
        bool IsServerError() const { return code_ / 100 == 5; }
        bool IsCode(int code) const { return code == code_; }
        std::string Error() const override {
            return fmt::format("[{} {}][{}] {} default  {}", method, path, code_, id, base::verbose(Payload));
        }
        std::string String() const { return Error(); }
        // As an error value whose payload offers the status record.
        base::Error toError() const {
            return base::Error::withPayload(Error(), std::shared_ptr<const DefaultReply<StatusType>>(std::make_shared<Default>(*this)),
                                            fmt::format("*{}Default", id));
        }

    private:
        int code_;
    };

    // Turns a response into OK, Default (2xx other than 200) or an error.
    struct Reader {
        base::Result<std::any> ReadResponse(const ClientResponse& response, const Consumer& consumer) const {
            if (response.Code == 200) {
                OK ok;
                auto r = consumer(response.Body, [&](std::string_view j) { return base::fromJson(j, ok.Payload); });
                if (!r) return std::unexpected(r.error());
                return std::any(std::move(ok));
            }
            Default def(response.Code);
            auto r = consumer(response.Body, [&](std::string_view j) { return base::fromJson(j, def.Payload); });
            if (!r) return std::unexpected(r.error());
            if (response.Code / 100 == 2) return std::any(std::move(def));
            return std::unexpected(def.toError());
        }
    };

    // Runs the operation on `transport`: the one routine behind every method
    // of every service client.
    static base::Result<OK> call(const ClientTransport& transport, std::optional<Params> params,
                                 ClientAuthInfoWriter authInfo, const std::vector<ClientOption>& opts) {
        auto p = std::make_shared<const Params>(params ? std::move(*params) : Params{});
        ClientOperation op{
            std::string(id),
            std::string(method),
            std::string(path),
            {std::string(JSONMime)},
            {std::string(JSONMime)},
            {"http"},
            [p](ClientRequest& r) { return p->WriteToRequest(r); },
            [](const ClientResponse& resp, const Consumer& c) { return Reader{}.ReadResponse(resp, c); },
            std::move(authInfo),
            p->Context,
            p->HTTPClient,
        };
        for (const auto& opt : opts) opt(op);
        auto result = transport.Submit(std::move(op));
        if (!result) return std::unexpected(result.error());
        if (auto* ok = std::any_cast<OK>(&*result)) return std::move(*ok);
        if (auto* def = std::any_cast<Default>(&*result)) return std::unexpected(unexpectedSuccess(*def));
        return base::fail(fmt::format("unexpected result type for {}", id));
    }

    static base::Error unexpectedSuccess(const Default& def) {
        return base::Error::withPayload(
            fmt::format("unexpected success response: content available as default response in error (status {}): '{}'",
                        def.Code(), def.Error()),
            APIError{"unexpected success response: content available as default response in error", std::any(def), def.Code()},
            "*runtime.APIError");
    }
};

}  // namespace httpclient
