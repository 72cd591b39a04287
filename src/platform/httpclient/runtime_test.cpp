/*
 * Exercises the HTTP client runtime from scheme choice and URL building through Content-Type
 * parsing, deadlines, producer and consumer choice, transport replacement, auth writers, options,
 * and the mapping of each status class to a result or an error. Most tests send through a
 * RequestRecorder, which keeps each request and answers a canned reply without any network. The
 * on-the-wire tests start a LocalServer on loopback and reach it with HttplibTransport, so the
 * exact request line, headers and body can be checked. Thing and Status are the payload and error
 * records, and PutThing and ThingServiceList are the operations built on them. Each test builds
 * its own Runtime, so tests share no state.
 */
#include "platform/httpclient/runtime.hpp"

#include <gtest/gtest.h>

#include "test_support/fake_transport.hpp"
#include "test_support/local_server.hpp"

namespace httpclient {
namespace {

using test_support::HttplibTransport;
using test_support::LocalServer;
using test_support::RequestRecorder;
using test_support::ServerReply;

// Records the requests and answers 200 with "{}".
std::shared_ptr<RequestRecorder> recorder() {
    // Each call makes a new recorder, so its request count starts at zero. The empty header set
    // means the reply carries no Content-Type, which the runtime reads with its default media
    // type.
    return std::make_shared<RequestRecorder>(test_support::Reply{200, "{}", {}});
}

// A small service shaped like the real ones.
struct Thing : base::Record<Thing> {
    // A CreatedAt that is never set goes onto the wire as the zero time, as the PUT body check in
    // RequestRecorder's wire test shows.
    base::DateTime CreatedAt;
    std::string Name;
    static constexpr std::string_view recordName = "Thing";
    static constexpr auto fields() {
        // Each field ties a member to its JSON key. The decoder fills members by these keys, and
        // the error texts print the members in this order.
        return std::tuple{base::field("CreatedAt", "created_at", &Thing::CreatedAt), base::field("Name", "name", &Thing::Name)};
    }
};

// Status is the error body of both operations. A reply with no body leaves Code at 0, which is why
// error texts show Code:0 in that case.
struct Status : base::Record<Status> {
    std::int32_t Code = 0;
    std::string Message;
    static constexpr std::string_view recordName = "Status";
    static constexpr auto fields() {
        return std::tuple{base::field("Code", "code", &Status::Code), base::field("Message", "message", &Status::Message)};
    }
};

// Each macro gives a parameter type (for example OrgIDParam) and a With-setter (WithOrgID) bound
// to the named path placeholder or query key.
HTTPCLIENT_PATH_PARAM(OrgID, "org_id");
HTTPCLIENT_PATH_PARAM(Name, "name");
HTTPCLIENT_QUERY_PARAM(Filter, "filter");
// The query key contains a dot, and the wire test expects it to be sent unescaped as a.after.
HTTPCLIENT_QUERY_PARAM(After, "a.after");

// Order in this list does not set the query order, because the runtime sorts query keys.
// BodyOf<Thing>::Param supplies the Body member that the wire test fills.
struct PutThingParams : Params<PutThingParams, OrgIDParam, NameParam, AfterParam, FilterParam, BodyOf<Thing>::Param> {};
using PutThing = Operation<"PutThing", "PUT", "/v1/orgs/{org_id}/things/{name}", PutThingParams, Thing, Status>;

// List takes only the org path parameter and no body, so its requests carry no Content-Type
// header.
struct ThingListParams : Params<ThingListParams, OrgIDParam> {};
using ThingServiceList = Operation<"ThingService_List", "GET", "/v1/orgs/{org_id}/things", ThingListParams, Thing, Status>;

// A non-empty runtime list governs and the operation's list is ignored. In whichever list is used,
// https wins if present. For example, {"ws","https"} picks https and {"http","ws"} picks http, and
// with both lists empty the result is http.
TEST(RuntimeScheme, RuntimeListFirstThenOperationListHttpsPreferred) {
    struct Case {
        std::vector<std::string> runtime, operation;
        std::string want;
    };
    const Case cases[] = {
        {{"https"}, {"http"}, "https"},
        {{"http"}, {"https"}, "http"},
        {{}, {"http"}, "http"},
        {{}, {"http", "https"}, "https"},
        {{"http", "ws"}, {}, "http"},
        {{"ws", "https"}, {"http"}, "https"},
        {{}, {}, "http"},
    };
    for (const auto& c : cases) {
        // The transport is null because choosing a scheme never sends anything.
        Runtime rt("h", "/", c.runtime, nullptr);
        EXPECT_EQ(rt.pickScheme(c.operation), c.want);
    }
}

// Path values are escaped so that each one stays exactly one segment and can never be read as a
// placeholder or a dot segment. Query pairs are sorted by key and use form encoding.
TEST(RuntimeUrl, PathParametersAreSingleEscapedSegmentsAndQuerySorted) {
    struct Case {
        std::string base, org, name;
        std::vector<std::pair<std::string, std::string>> query;
        std::string wantPath, wantQuery;
    };
    // Traced cases: "my app" becomes my%20app, while a space in the query becomes +. "a/b" becomes
    // a%2Fb, so it adds no segment. "." and ".." are fully escaped. "{org_id}" inside a value has
    // its braces escaped, so it is not substituted again. A base of "" or "api" still yields a
    // leading slash, and an empty org leaves "//". The query pairs z and a.b sort to
    // "a.b=x+y%26z&z=1".
    const Case cases[] = {
        {"/", "o1", "my app", {}, "/v1/orgs/o1/things/my%20app", ""},
        {"", "o1", "a/b", {}, "/v1/orgs/o1/things/a%2Fb", ""},
        {"api", "", "x", {}, "/api/v1/orgs//things/x", ""},
        {"/", "o", "..", {}, "/v1/orgs/o/things/%2E%2E", ""},
        {"/", "o", ".", {}, "/v1/orgs/o/things/%2E", ""},
        {"/", "o", "{org_id}", {}, "/v1/orgs/o/things/%7Borg_id%7D", ""},
        {"/", "o", "n", {{"z", "1"}, {"a.b", "x y&z"}}, "/v1/orgs/o/things/n", "a.b=x+y%26z&z=1"},
    };
    for (const auto& c : cases) {
        // The host keeps its port, and url.host is expected to carry it unchanged.
        Runtime rt("example:8080", c.base, {"https"}, nullptr);
        ClientOperation op{.PathPattern = "/v1/orgs/{org_id}/things/{name}"};
        // The request starts from the operation's own pattern. The path params below replace its
        // placeholders.
        ClientRequest req("GET", op.PathPattern);
        req.SetPathParam("org_id", c.org);
        req.SetPathParam("name", c.name);
        for (const auto& [k, v] : c.query) req.SetQueryParam(k, {v});
        const base::Url url = rt.buildUrl(op, req);
        EXPECT_EQ(url.scheme, "https");
        EXPECT_EQ(url.host, "example:8080");
        EXPECT_EQ(url.path, c.wantPath) << c.name;
        EXPECT_EQ(url.rawQuery, c.wantQuery);
    }
}

// The parser lower-cases the type and drops parameters, including quoted ones. It accepts a bare
// type with no slash, and it treats parameter names case-insensitively, so a=1 and A=2 are
// duplicates.
TEST(RuntimeMediaType, ParsesContentTypes) {
    struct Case {
        const char* header;
        const char* want;  // media type, or the error
        bool ok;
    };
    const Case cases[] = {
        {"application/json", "application/json", true},
        {"Application/JSON; charset=utf-8", "application/json", true},
        {"text/plain; charset=\"utf-8\"; q=1", "text/plain", true},
        {"", "mime: no media type", false},
        {"application", "application", true},
        {"application json", "mime: expected slash after first token", false},
        {"application/", "mime: expected token after slash", false},
        {"application/json x", "mime: unexpected content after media subtype", false},
        {"application/json; charset", "mime: invalid media parameter", false},
        {"text/plain; a=1; A=2", "mime: duplicate parameter name", false},
    };
    for (const auto& c : cases) {
        auto r = parseMediaType(c.header);
        ASSERT_EQ(r.has_value(), c.ok) << c.header;
        // On success the parsed type is compared; on failure the error's exact text is compared.
        EXPECT_EQ(c.ok ? *r : r.error().message(), c.want) << c.header;
    }
}

// fake is declared before rt, so it is already built when rt's initializer passes it in as the
// transport.
struct Fixture {
    std::shared_ptr<RequestRecorder> fake = recorder();
    Runtime rt{"svc.test", "/", {"http"}, fake};
};

// With no params, the call gets a default 30-second limit. An explicit time-out replaces that
// limit. A context replaces both. A zero time-out removes the limit.
TEST(RuntimeTimeLimit, DefaultParamsTimeoutAndContext) {
    using namespace std::chrono_literals;
    Fixture f;
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(ThingServiceList::call(f.rt, std::nullopt, {}, {}).has_value());
    ASSERT_TRUE(f.fake->last().deadline.has_value());
    // The deadline is bracketed by the clock read before and after the call. This proves a limit
    // of 30 seconds counted from inside the call.
    EXPECT_GE(*f.fake->last().deadline, before + 30s);
    EXPECT_LE(*f.fake->last().deadline, std::chrono::steady_clock::now() + 30s);

    before = std::chrono::steady_clock::now();
    ASSERT_TRUE(ThingServiceList::call(f.rt, ThingListParams{}.WithTimeout(5s), {}, {}).has_value());
    EXPECT_GE(*f.fake->last().deadline, before + 5s);
    // Staying under before+30s shows the five-second value replaced the default rather than being
    // added to it.
    EXPECT_LT(*f.fake->last().deadline, before + 30s);

    // A context alone governs the call: the background one sets no limit.
    ASSERT_TRUE(ThingServiceList::call(f.rt, ThingListParams{}.WithContext(base::Context::Background()), {}, {}).has_value());
    EXPECT_FALSE(f.fake->last().deadline.has_value());
    auto ctx = base::Context::WithTimeout(1h);
    ASSERT_TRUE(ThingServiceList::call(f.rt, ThingListParams{}.WithContext(ctx).WithTimeout(1s), {}, {}).has_value());
    // The shorter one-second time-out is ignored, so the deadline equals the context's one-hour
    // deadline exactly.
    EXPECT_EQ(f.fake->last().deadline, ctx.deadline());

    // A zero time-out means no limit rather than an instant failure.
    ASSERT_TRUE(ThingServiceList::call(f.rt, ThingListParams{}.WithTimeout(0s), {}, {}).has_value());
    EXPECT_FALSE(f.fake->last().deadline.has_value());
}

TEST(RuntimeTimeLimit, AnAnswerTheTransportReturnedIsNotDropped) {
    // The transport enforces the deadline; what it hands back arrived in time,
    // however late the runtime gets to look at the clock.
    Fixture f;
    // The deadline lies one second in the past. The recorder does not look at deadlines, so any
    // failure would have to come from the runtime itself.
    const auto past = base::Context::WithDeadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    auto r = ThingServiceList::call(f.rt, ThingListParams{}.WithOrgID("o").WithContext(past), {}, {});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // A count of one shows the request was still handed to the transport even though the deadline
    // had already passed.
    EXPECT_EQ(f.fake->count(), 1u);
}

TEST(RuntimeMediaTypes, ProducerAndConsumerChoice) {
    Fixture f;
    // No writer for the body's media type: nothing is sent.
    auto noProducer = PutThing::call(f.rt, std::nullopt, {}, {[](ClientOperation& op) { op.ConsumesMediaTypes = {"", "image/png"}; }});
    // The empty entry in ConsumesMediaTypes is skipped. image/png has no producer, so the call
    // fails before anything is sent.
    ASSERT_FALSE(noProducer.has_value());
    // The error lists the registered producers in sorted order, then names the type that was asked
    // for.
    EXPECT_EQ(noProducer.error().message(),
              "none of producers: [application/json application/octet-stream application/x-yaml application/xml text/csv "
              "text/html text/plain] registered. try image/png");
    EXPECT_EQ(f.fake->count(), 0u);

    struct Case {
        std::optional<std::string> contentType;
        std::string body;
        std::string error;  // empty: success
    };
    // Each case queues one reply, then checks that decoding succeeds or checks the exact error. A
    // text/html reply with an empty body succeeds with an empty name, while a non-empty one fails
    // in the text consumer.
    const Case cases[] = {
        {std::nullopt, R"({"name":"n"})", ""},  // missing header: default media type
        {"application/json; charset=utf-8", R"({"name":"n"})", ""},
        {"application/x-yaml", R"({"name":"n"})", ""},
        {"image/png", "x", R"(no consumer: "image/png")"},
        {"Weird Type", "x", "parse content type: mime: expected slash after first token"},
        {"text/html", "<html>", "the text consumer cannot read a body into this value"},
        {"text/html", "", ""},
    };
    for (const auto& c : cases) {
        test_support::Reply reply{200, c.body, {}};
        if (c.contentType) reply.header.add("Content-Type", *c.contentType);
        // answer sets the reply the recorder gives to the next call.
        f.fake->answer(reply);
        auto r = ThingServiceList::call(f.rt, std::nullopt, {}, {});
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error().message();
            // An empty body leaves Name empty. The other success cases decode "n".
            EXPECT_EQ(r->Payload.Name, c.body.empty() ? "" : "n");
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
}

TEST(RuntimeTransport, ErrorsPassUnchangedAndSetTransportTakesOver) {
    Fixture f;
    // The recorder's next call fails with this text. The runtime must return the text with no
    // prefix added.
    f.fake->fail("dial tcp: refused");
    auto r = ThingServiceList::call(f.rt, std::nullopt, {}, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "dial tcp: refused");

    auto other = recorder();
    // The runtime now sends through other; the old recorder is no longer called.
    f.rt.setTransport(other);
    EXPECT_EQ(f.rt.transport(), other);
    ASSERT_TRUE(ThingServiceList::call(f.rt, std::nullopt, {}, {}).has_value());
    EXPECT_EQ(other->count(), 1u);
    // The old recorder's count stays at one: the failed call above, and nothing after the switch.
    EXPECT_EQ(f.fake->count(), 1u);

    // A parameter record's own HTTP client wins over the runtime's.
    auto own = recorder();
    // The parameter record's own client is used for this call. The runtime's current transport,
    // other, is not called.
    ASSERT_TRUE(ThingServiceList::call(f.rt, ThingListParams{}.WithHTTPClient(std::make_shared<HTTPClient>(HTTPClient{own})), {}, {})
                    .has_value());
    EXPECT_EQ(own->count(), 1u);
    EXPECT_EQ(other->count(), 1u);
}

// The auth writer edits the outgoing request, and each option edits the operation before it is
// sent. Here the option changes the method to HEAD.
TEST(RuntimeOperation, AuthWriterAndOptionsApply) {
    Fixture f;
    ClientAuthInfoWriter auth = [](ClientRequest& r) -> base::Result<void> {
        r.SetHeaderParam("X-Test-Auth", {"yes"});
        return {};
    };
    ClientOption swap = [](ClientOperation& op) { op.Method = "HEAD"; };
    ASSERT_TRUE(ThingServiceList::call(f.rt, std::nullopt, auth, {swap}).has_value());
    EXPECT_EQ(f.fake->last().method, "HEAD");
    EXPECT_EQ(f.fake->last().header.get("X-Test-Auth"), "yes");

    ClientAuthInfoWriter failing = [](ClientRequest&) -> base::Result<void> { return base::fail("no credentials"); };
    // When the auth writer fails, its error is returned as is.
    auto r = ThingServiceList::call(f.rt, std::nullopt, failing, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "no credentials");
}

// Sends a real PUT and checks what reached the server. Path values are escaped per segment, an
// empty query value is left out, and both Accept and Content-Type are set to JSON.
TEST(RuntimeOnTheWire, RequestLineHeadersAndBody) {
    LocalServer server(ServerReply{200, R"({"created_at":"2023-01-02T03:04:05Z","name":"back"})"});
    Runtime rt(server.host(), "/", {"http"}, std::make_shared<HttplibTransport>());
    PutThingParams p;
    p.WithOrgID("o 1").WithName("a/b").WithFilter("").WithAfter("x y");
    p.Body.Name = "n";
    auto r = PutThing::call(rt, p, {}, {});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->Payload.Name, "back");
    // String() prints three fractional digits and a Z suffix, even though the reply's timestamp
    // had no fraction.
    EXPECT_EQ(r->Payload.CreatedAt.String(), "2023-01-02T03:04:05.000Z");

    const auto req = server.last();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.path, "/v1/orgs/o%201/things/a%2Fb");
    EXPECT_EQ(req.query, "a.after=x+y");  // the empty filter is not sent
    EXPECT_EQ(req.header("Accept"), "application/json");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    // The unset CreatedAt is sent as the zero time, and the fields appear in their declaration
    // order.
    EXPECT_EQ(req.body, R"({"created_at":"0001-01-01T00:00:00.000Z","name":"n"})");

    // No body: no Content-Type.
    ASSERT_TRUE(ThingServiceList::call(rt, ThingListParams{}.WithOrgID("o"), {}, {}).has_value());
    EXPECT_EQ(server.last().method, "GET");
    // With no query there is no "?", so target equals the path alone.
    EXPECT_EQ(server.last().target, "/v1/orgs/o/things");
    EXPECT_EQ(server.last().headerCount("Content-Type"), 0u);
    EXPECT_TRUE(server.last().body.empty());
}

// Covers each status class. A 200 decodes to OK. A 202 or 204 is an unexpected success. A 4xx or
// 5xx returns an error whose text is the Default reply's Error() and whose payload is a
// DefaultReply<Status>. Bodies that fail to parse or decode give the decoder's error with no
// payload.
TEST(RuntimeOnTheWire, EveryStatusClass) {
    LocalServer server;
    Runtime rt(server.host(), "/", {"http"}, std::make_shared<HttplibTransport>());
    const std::string prefix = "[GET /v1/orgs/{org_id}/things][";
    struct Case {
        const char* name;
        ServerReply reply;
        std::string okName;   // success expected when not empty
        std::string errText;  // the error's exact text otherwise
        int defaultCode;      // when the error carries a Default reply
        std::int32_t rpcCode;
        std::string rpcMessage;
    };
    const Case cases[] = {
        {"200", {200, R"({"name":"n"})"}, "n", "", 0, 0, ""},
        {"200 empty body", {200, ""}, "", "", 0, 0, ""},
        {"204",
         {204, ""},
         "",
         "unexpected success response: content available as default response in error (status 204): '" + prefix +
             "204] ThingService_List default  &{Code:0 Message:}'",
         0, 0, ""},
        {"202 with body",
         {202, R"({"code":3,"message":"later"})"},
         "",
         "unexpected success response: content available as default response in error (status 202): '" + prefix +
             "202] ThingService_List default  &{Code:3 Message:later}'",
         0, 0, ""},
        {"404 with body", {404, R"({"code":5,"message":"not found","details":[]})"}, "", prefix + "404] ThingService_List default  &{Code:5 Message:not found}", 404, 5, "not found"},
        {"403 without body", {403, ""}, "", prefix + "403] ThingService_List default  &{Code:0 Message:}", 403, 0, ""},
        {"500 without body", {500, ""}, "", prefix + "500] ThingService_List default  &{Code:0 Message:}", 500, 0, ""},
        {"503 with body", {503, R"({"message":"busy"})"}, "", prefix + "503] ThingService_List default  &{Code:0 Message:busy}", 503, 0, "busy"},
        {"200 not JSON", {200, "<html>oops</html>"}, "", "json: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'", 0, 0, ""},
        {"500 not JSON", {500, "oops"}, "", "json: parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: 'o'", 0, 0, ""},
        {"200 truncated", {200, R"({"name":"n)"}, "", "json: parse error at line 1, column 11: syntax error while parsing value - invalid string: missing closing quote; last read: '\"n'", 0, 0, ""},
        {"200 wrong kind", {200, R"({"name":{"a":1}})"}, "", "json: cannot unmarshal object into field Thing.name of type string", 0, 0, ""},
        {"200 bad date", {200, R"({"created_at":"Tuesday"})"}, "", R"(parsing time "Tuesday" as "2006-01-02 15:04:05": cannot parse "Tuesday" as "2006")", 0, 0, ""},
        {"200 unknown content type", {200, R"({"name":"n"})", "application/zip"}, "", R"(no consumer: "application/zip")", 0, 0, ""},
        {"404 html", {404, "<p>gone</p>", "text/html"}, "", "the text consumer cannot read a body into this value", 0, 0, ""},
    };
    for (const auto& c : cases) {
        server.setReply(c.reply);
        auto r = ThingServiceList::call(rt, ThingListParams{}.WithOrgID("o"), {}, {});
        if (c.errText.empty()) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
            EXPECT_EQ(r->Payload.Name, c.okName) << c.name;
            // Every success case, including the empty body, must come back as a 200 OK that is not
            // a client error.
            EXPECT_TRUE(r->IsSuccess() && r->IsCode(200) && !r->IsClientError());
            continue;
        }
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().message(), c.errText) << c.name;
        // The payload is found by exact type. A null pointer means the error carries no Default
        // reply of this operation.
        const auto* reply = r.error().as<std::shared_ptr<const DefaultReply<Status>>>();
        if (c.defaultCode == 0) {
            EXPECT_EQ(reply, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(reply, nullptr) << c.name;
        EXPECT_EQ((*reply)->Code(), c.defaultCode);
        EXPECT_EQ((*reply)->GetPayload().Code, c.rpcCode);
        EXPECT_EQ((*reply)->GetPayload().Message, c.rpcMessage);
        // The payload's dynamic type must be the operation's own Default class, so its status
        // predicates can be checked.
        const auto* concrete = dynamic_cast<const ThingServiceList::Default*>(reply->get());
        ASSERT_NE(concrete, nullptr);
        // Class is the status divided by 100. For example, 404/100 = 4 is a client error and
        // 503/100 = 5 is a server error.
        EXPECT_EQ(concrete->IsClientError(), c.defaultCode / 100 == 4);
        EXPECT_EQ(concrete->IsServerError(), c.defaultCode / 100 == 5);
        EXPECT_TRUE(concrete->IsCode(c.defaultCode));
    }
}

TEST(RuntimeOnTheWire, UnexpectedSuccessCarriesTheDefaultValue) {
    LocalServer server(ServerReply{204, ""});
    Runtime rt(server.host(), "/", {"http"}, std::make_shared<HttplibTransport>());
    auto r = ThingServiceList::call(rt, ThingListParams{}.WithOrgID("o"), {}, {});
    ASSERT_FALSE(r.has_value());
    // The 204 comes back as an APIError with Code 204. Its Response holds the Default reply by
    // value inside a std::any.
    const auto* api = r.error().as<APIError>();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->Code, 204);
    // The pointer form of any_cast returns null when the stored type differs, so the ASSERT_NE
    // below checks the stored type.
    const auto* def = std::any_cast<ThingServiceList::Default>(&api->Response);
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->IsSuccess());
    // It offers no status record of its own to the output layer.
    EXPECT_EQ(r.error().as<std::shared_ptr<const DefaultReply<Status>>>(), nullptr);
}

TEST(RuntimeOnTheWire, SlowReplyEndsAtTheTimeLimit) {
    using namespace std::chrono_literals;
    // The server waits 1500 ms before answering. That is well past the 200 ms time-out set below.
    LocalServer server(ServerReply{200, "{}", "application/json", 1500ms});
    Runtime rt(server.host(), "/", {"http"}, std::make_shared<HttplibTransport>());
    auto r = ThingServiceList::call(rt, ThingListParams{}.WithOrgID("o").WithTimeout(200ms), {}, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "context deadline exceeded");
    // The error must also match the deadline sentinel by identity, not only by its text.
    EXPECT_TRUE(base::is(r.error(), base::ErrDeadlineExceeded()));
}

// Deeply nested bodies are rejected at the 512-level limit, for both success and error statuses. A
// large but flat body is read in full.
TEST(RuntimeOnTheWire, HostileBodiesGiveErrors) {
    LocalServer server;
    Runtime rt(server.host(), "/", {"http"}, std::make_shared<HttplibTransport>());
    // 100000 nested arrays, far beyond the limit. The operation's record type does not matter
    // here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 600 nested objects inside the name field. This also exceeds 512, so nesting inside a field
    // is counted too.
    const std::string deepObject = R"({"name":)" + std::string(600, '{') + std::string(600, '}') + "}";
    // 8u << 20 is 8,388,608 bytes of 'x' inside the name string.
    const std::string big = R"({"name":")" + std::string(8u << 20, 'x') + R"("})";
    struct Case {
        const std::string* body;
        std::string error;
    };
    const Case cases[] = {
        {&deep, "json: nesting deeper than 512 levels"},
        {&deepObject, "json: nesting deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        // Error statuses decode their bodies too, so the same limit must apply at 500.
        for (int status : {200, 500}) {
            server.setReply(ServerReply{status, *c.body});
            auto r = ThingServiceList::call(rt, ThingListParams{}.WithOrgID("o"), {}, {});
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().message(), c.error);
        }
    }
    // A large honest body is read; the name holds every byte.
    server.setReply(ServerReply{200, big});
    auto r = ThingServiceList::call(rt, ThingListParams{}.WithOrgID("o"), {}, {});
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->Payload.Name.size(), 8u << 20);
}

TEST(RuntimeOperationText, OkAndDefaultTexts) {
    // okName lower-cases the first letter, drops underscores and appends OK. For example,
    // OrganizationService_List becomes organizationServiceListOK.
    EXPECT_EQ(okName("ListApps"), "listAppsOK");
    EXPECT_EQ(okName("OrganizationService_List"), "organizationServiceListOK");
    ThingServiceList::OK ok;
    ok.Payload.Name = "n";
    // The text is "[METHOD pattern][status] name  &{fields}", with the fields printed in
    // declaration order.
    EXPECT_EQ(ok.Error(), "[GET /v1/orgs/{org_id}/things][200] thingServiceListOK  &{CreatedAt:0001-01-01T00:00:00.000Z Name:n}");
    EXPECT_EQ(ok.String(), ok.Error());
    // A Default is built from its status code alone, and its payload keeps its default values.
    ThingServiceList::Default def(418);
    EXPECT_EQ(def.Error(), "[GET /v1/orgs/{org_id}/things][418] ThingService_List default  &{Code:0 Message:}");
}

}  // namespace
}  // namespace httpclient
