/*
 * Tests the secrets client against a local HTTP server. The checks cover each operation's method,
 * path, query, body and headers; how empty or absent parameters render; how replies of several
 * statuses become OK values or errors; and the parameter records' defaults and transport swapping.
 * Each test builds a Wire and then inspects the last request the server saw, or sets the reply the
 * server sends next.
 */
#include "secrets/secret_service.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "test_support/local_server.hpp"
#include "secrets/payloader.hpp"

namespace secrets {
namespace {

using test_support::HttplibTransport;
using test_support::LocalServer;
using test_support::ServerReply;

// The path prefix once located() has filled organization o1 and project p1.
const std::string kPrefix = "/secrets/2022-12-01/organizations/o1/projects/p1";

// Members are built in declaration order, so the server exists before the runtime reads its host.
// The client goes through New, the same entry point real callers use.
struct Wire {
    LocalServer server;
    std::shared_ptr<httpclient::Runtime> runtime =
        std::make_shared<httpclient::Runtime>(server.host(), "/", std::vector<std::string>{"http"}, std::make_shared<HttplibTransport>());
    std::shared_ptr<ClientService> client = New(runtime);
};

// Fills the parameters every operation has, plus the given ones.
template <class P>
P located(P p) {
    // Taking and returning the record by value lets located() start a With... chain on a fresh
    // New...Params() result.
    p.SetLocationOrganizationID("o1");
    p.SetLocationProjectID("p1");
    return p;
}

// Sends every operation once and compares what the server received against the expected method,
// path, query, body and headers.
TEST(SecretService, EveryOperationOnTheWire) {
    Wire w;
    ClientService& c = *w.client;
    struct Case {
        const char* op;
        std::function<base::Result<void>()> call;
        const char* method;
        std::string path;
        std::string query;
        std::string body;
    };
    // Reduces each operation's own result type to Result<void>, keeping only a failure, so one
    // table can hold every call.
    auto ok = [](auto r) -> base::Result<void> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    const Case cases[] = {
        {"ListApps", [&] { return ok(c.ListApps(located(NewListAppsParams()).WithLocationRegionProvider("aws").WithLocationRegionRegion("us-east-1"))); },
         "GET", kPrefix + "/apps", "location.region.provider=aws&location.region.region=us-east-1", ""},
        {"GetApp", [&] { return ok(c.GetApp(located(NewGetAppParams()).WithName("my app"))); }, "GET", kPrefix + "/apps/my%20app", "", ""},
        {"CreateApp",
         [&] {
             // Only Name is set, so the expected body lacks description and location but still has
             // "sync_integrations":null.
             CreateAppBody b;
             b.Name = "web";
             return ok(c.CreateApp(located(NewCreateAppParams()).WithBody(b)));
         },
         "POST", kPrefix + "/apps", "", R"({"name":"web","sync_integrations":null})"},
        {"UpdateApp",
         [&] {
             UpdateAppBody b;
             b.Description = "d";
             // emptyList() rather than the default, so the body carries [] instead of null.
             b.SyncIntegrations = base::List<std::string>::emptyList();
             return ok(c.UpdateApp(located(NewUpdateAppParams()).WithName("web").WithBody(b)));
         },
         "PATCH", kPrefix + "/apps/web", "", R"({"description":"d","sync_integrations":[]})"},
        {"DeleteApp", [&] { return ok(c.DeleteApp(located(NewDeleteAppParams()).WithName("a/b"))); }, "DELETE", kPrefix + "/apps/a%2Fb", "", ""},
        {"ListAppSecrets", [&] { return ok(c.ListAppSecrets(located(NewListAppSecretsParams()).WithAppName("web"))); }, "GET",
         kPrefix + "/apps/web/secrets", "", ""},
        {"GetAppSecret",
         [&] { return ok(c.GetAppSecret(located(NewGetAppSecretParams()).WithAppName("web").WithSecretName("k").WithVersion("3"))); },
         "GET", kPrefix + "/apps/web/secrets/k", "version=3", ""},
        {"CreateAppKVSecret",
         [&] {
             CreateAppKVSecretBody b;
             b.SecretName = "k";
             b.SecretValue = "v";
             // Fills the location only down to region.provider. The other region fields stay unset
             // and do not appear in the expected JSON.
             b.Location = CreateAppKVSecretParamsBodyLocation{};
             b.Location->Region = LocationRegion{};
             b.Location->Region->Provider = "aws";
             return ok(c.CreateAppKVSecret(located(NewCreateAppKVSecretParams()).WithAppName("web").WithBody(b)));
         },
         "POST", kPrefix + "/apps/web/kv", "", R"({"location":{"region":{"provider":"aws"}},"secret_name":"k","secret_value":"v"})"},
        {"DeleteAppSecret", [&] { return ok(c.DeleteAppSecret(located(NewDeleteAppSecretParams()).WithAppName("web").WithSecretName("k"))); },
         "DELETE", kPrefix + "/apps/web/secrets/k", "", ""},
        {"ListAppSecretVersions",
         [&] { return ok(c.ListAppSecretVersions(located(NewListAppSecretVersionsParams()).WithAppName("web").WithSecretName("k"))); },
         "GET", kPrefix + "/apps/web/secrets/k/versions", "", ""},
        {"OpenAppSecrets", [&] { return ok(c.OpenAppSecrets(located(NewOpenAppSecretsParams()).WithAppName("web"))); }, "GET",
         kPrefix + "/apps/web/open", "", ""},
        {"OpenAppSecret",
         [&] { return ok(c.OpenAppSecret(located(NewOpenAppSecretParams()).WithAppName("web").WithSecretName("k").WithVersion(""))); },
         "GET", kPrefix + "/apps/web/open/k", "", ""},
        {"ListOpenAppSecretVersions",
         [&] { return ok(c.ListOpenAppSecretVersions(located(NewListOpenAppSecretVersionsParams()).WithAppName("web").WithSecretName("k"))); },
         "GET", kPrefix + "/apps/web/open/k/versions", "", ""},
        {"ListSyncIntegrations", [&] { return ok(c.ListSyncIntegrations(located(NewListSyncIntegrationsParams()))); }, "GET",
         kPrefix + "/sync/integrations", "", ""},
        {"GetSyncIntegration", [&] { return ok(c.GetSyncIntegration(located(NewGetSyncIntegrationParams()).WithName("gh"))); }, "GET",
         kPrefix + "/sync/integrations/gh", "", ""},
        {"DeleteSyncIntegration", [&] { return ok(c.DeleteSyncIntegration(located(NewDeleteSyncIntegrationParams()).WithName("gh"))); },
         "DELETE", kPrefix + "/sync/integrations/gh", "", ""},
        {"AwsSmPutSyncIntegration",
         [&] {
             AwsSmPutSyncIntegrationBody b;
             b.Name = "aws";
             // Sets only the region of the connection details, so the nested object is
             // {"region":"eu"}.
             b.AwsSmConnectionDetails = Secrets20221201AwsSmConnectionDetailsRequest{};
             b.AwsSmConnectionDetails->Region = "eu";
             return ok(c.AwsSmPutSyncIntegration(located(NewAwsSmPutSyncIntegrationParams()).WithBody(b)));
         },
         "PUT", kPrefix + "/sync/aws-sm", "", R"({"aws_sm_connection_details":{"region":"eu"},"name":"aws"})"},
        {"AwsSmPatchSyncIntegration",
         [&] { return ok(c.AwsSmPatchSyncIntegration(located(NewAwsSmPatchSyncIntegrationParams()).WithName("aws"))); }, "PATCH",
         kPrefix + "/sync/aws-sm/aws", "", "{}"},
        {"GhRepoPutSyncIntegration",
         [&] {
             GhRepoPutSyncIntegrationBody b;
             b.Name = "gh";
             return ok(c.GhRepoPutSyncIntegration(located(NewGhRepoPutSyncIntegrationParams()).WithBody(b)));
         },
         "PUT", kPrefix + "/sync/gh-repo", "", R"({"name":"gh"})"},
        {"GhRepoPatchSyncIntegration",
         [&] { return ok(c.GhRepoPatchSyncIntegration(located(NewGhRepoPatchSyncIntegrationParams()).WithName("gh"))); }, "PATCH",
         kPrefix + "/sync/gh-repo/gh", "", "{}"},
        {"ForceSync",
         [&] {
             ForceSyncBody b;
             b.AppName = "web";
             // Expected in the body as "operation":"UPLOAD".
             b.Operation = ForceSyncRequestOPERATIONUPLOAD;
             b.SyncIntegrationName = "gh";
             return ok(c.ForceSync(located(NewForceSyncParams()).WithBody(b)));
         },
         "POST", kPrefix + "/sync/force", "", R"({"app_name":"web","operation":"UPLOAD","sync_integration_name":"gh"})"},
    };
    // Keeps the table in step with the 21 names in SECRETS_OPERATIONS.
    ASSERT_EQ(std::size(cases), 21u);
    for (const auto& c : cases) {
        auto r = c.call();
        // ASSERT rather than EXPECT stops the loop at the first failed call, since server.last()
        // would then still describe an earlier request.
        ASSERT_TRUE(r.has_value()) << c.op << ": " << r.error().message();
        const auto req = w.server.last();
        EXPECT_EQ(req.method, c.method) << c.op;
        EXPECT_EQ(req.path, c.path) << c.op;
        EXPECT_EQ(req.query, c.query) << c.op;
        EXPECT_EQ(req.body, c.body) << c.op;
        EXPECT_EQ(req.header("Accept"), "application/json") << c.op;
        // A Content-Type header is sent exactly once when a body is expected and never otherwise.
        // The two PATCH cases count as having a body because they send {}.
        EXPECT_EQ(req.headerCount("Content-Type"), c.body.empty() ? 0u : 1u) << c.op;
    }
}

TEST(SecretService, EmptyParametersLeaveEmptySegmentsAndNoQuery) {
    Wire w;
    // The location members are never set, so both placeholders expand to empty segments. The
    // provider is set but empty, so no query string is written.
    ASSERT_TRUE(w.client->GetAppSecret(NewGetAppSecretParams().WithAppName("web").WithSecretName("k").WithLocationRegionProvider("")).has_value());
    EXPECT_EQ(w.server.last().target, "/secrets/2022-12-01/organizations//projects//apps/web/secrets/k");
    // No parameter record at all.
    ASSERT_TRUE(w.client->ListApps(std::nullopt).has_value());
    EXPECT_EQ(w.server.last().target, "/secrets/2022-12-01/organizations//projects//apps");
}

TEST(SecretService, ReplyValuesAndTexts) {
    Wire w;
    // A list holding one app and a null. The null entry survives as an empty optional, so the list
    // has two entries, and the timestamp's .12 seconds reads back as .120.
    w.server.setReply(ServerReply{200, R"({"apps":[{"name":"a","created_at":"2023-04-05T06:07:08.12Z"},null]})"});
    auto list = w.client->ListApps(located(NewListAppsParams()));
    ASSERT_TRUE(list.has_value()) << list.error().message();
    ASSERT_EQ(list->GetPayload().Apps.size(), 2u);
    EXPECT_EQ(list->GetPayload().Apps[0]->CreatedAt.String(), "2023-04-05T06:07:08.120Z");
    EXPECT_FALSE(list->GetPayload().Apps[1].has_value());
    EXPECT_TRUE(list->IsSuccess());
    EXPECT_TRUE(list->IsCode(200));
    EXPECT_FALSE(list->IsRedirect() || list->IsClientError() || list->IsServerError());
    // The OK value's text is [METHOD template][status], then a name and a dump of the payload. The
    // path template is shown unfilled.
    EXPECT_TRUE(list->Error().starts_with(
        "[GET /secrets/2022-12-01/organizations/{location.organization_id}/projects/{location.project_id}/apps][200] listAppsOK  &{Apps:[0x"))
        << list->Error();

    w.server.setReply(ServerReply{404, R"({"code":5,"message":"app not found","details":[]})"});
    auto missing = w.client->GetApp(located(NewGetAppParams()).WithName("nope"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "[GET /secrets/2022-12-01/organizations/{location.organization_id}/projects/{location.project_id}/apps/{name}][404] "
              "GetApp default  &{Code:5 Details:[] Message:app not found}");
    // asPayloader recovers the reply that a non-200 error carries as its payload.
    const payloader* p = asPayloader(missing.error());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Code(), 404);
    EXPECT_EQ(p->GetPayload().Code, 5);
    EXPECT_EQ(p->GetPayload().Message, "app not found");
    // The payload object is the operation's Default type, which reports its own status class.
    const auto* def = dynamic_cast<const GetAppDefault*>(p);
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->IsClientError());
    EXPECT_FALSE(def->IsServerError());
    // Wrapping hides the reply from the output layer, as a plain text cause.
    EXPECT_EQ(asPayloader(base::Error::wrap("outer: " + missing.error().message(), missing.error())), nullptr);

    // An empty 500 reply is still a Default error, with an empty message.
    w.server.setReply(ServerReply{500, ""});
    auto broken = w.client->DeleteApp(located(NewDeleteAppParams()).WithName("x"));
    ASSERT_FALSE(broken.has_value());
    ASSERT_NE(asPayloader(broken.error()), nullptr);
    EXPECT_EQ(asPayloader(broken.error())->GetPayload().Message, "");
    EXPECT_TRUE(dynamic_cast<const DeleteAppDefault*>(asPayloader(broken.error()))->IsServerError());

    // 204 is a 2xx but not 200, so the call fails with the unexpected-success text and no
    // payloader.
    w.server.setReply(ServerReply{204, ""});
    auto odd = w.client->DeleteAppSecret(located(NewDeleteAppSecretParams()).WithAppName("a").WithSecretName("k"));
    ASSERT_FALSE(odd.has_value());
    EXPECT_TRUE(odd.error().message().starts_with(
        "unexpected success response: content available as default response in error (status 204): '[DELETE "))
        << odd.error().message();
    EXPECT_EQ(asPayloader(odd.error()), nullptr);

    // A 200 with an empty body succeeds. DeleteApp's payload is then null, and its text ends in
    // <nil>.
    w.server.setReply(ServerReply{200, ""});
    auto emptyOk = w.client->DeleteApp(located(NewDeleteAppParams()).WithName("x"));
    ASSERT_TRUE(emptyOk.has_value());
    EXPECT_TRUE(emptyOk->GetPayload().is_null());
    EXPECT_EQ(emptyOk->Error(),
              "[DELETE /secrets/2022-12-01/organizations/{location.organization_id}/projects/{location.project_id}/apps/{name}][200] "
              "deleteAppOK  <nil>");
}

TEST(SecretService, ParameterRecordsAndSetTransport) {
    using namespace std::chrono_literals;
    // A fresh record has a 30-second timeout and no context. WithDefaults and SetDefaults leave
    // the timeout and an already-set Version as they were.
    auto p = NewGetAppSecretParams();
    EXPECT_EQ(p.timeout, 30s);
    EXPECT_FALSE(p.Context.has_value());
    p.WithDefaults();  // this service declares none
    EXPECT_EQ(p.timeout, 30s);
    p.SetVersion("2");
    p.SetDefaults();
    EXPECT_EQ(p.Version, "2");
    // A Default value keeps whatever status code it was made with.
    EXPECT_EQ(NewGetAppDefault(418).Code(), 418);
    EXPECT_FALSE(NewGetAppOK().GetPayload().App.has_value());

    Wire a, b;
    // a's client is pointed at b's runtime, so the call lands only on b's server.
    a.client->SetTransport(b.runtime);
    ASSERT_TRUE(a.client->ListApps(std::nullopt).has_value());
    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_EQ(b.server.requests().size(), 1u);
}

}  // namespace
}  // namespace secrets
