/*
 * Exercises the resource manager client end to end against a local HTTP server. Each test builds a
 * Wire whose aggregate targets that server, sets the reply the server will give, then checks both
 * the decoded result and the request the server recorded. Together the tests cover the encoding of
 * paths, query members and bodies for every operation, the defaults of the list parameters, how
 * error replies surface as typed status payloads, switching transports, and enumeration validation
 * in the model records.
 */
#include "platform/resource_manager/client.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "test_support/local_server.hpp"

namespace resource_manager {
namespace {

using test_support::HttplibTransport;
using test_support::LocalServer;
using test_support::ServerReply;

// Member order matters: server is declared before rm, so it is constructed first and its host is
// known when rm's initializer runs.
struct Wire {
    LocalServer server;
    // A null formats argument selects the default registry.
    CloudResourceManager rm = NewHTTPClientWithConfig(nullptr, TransportConfig{server.host(), "/", {"http"}},
                                                      std::make_shared<HttplibTransport>());
};

const std::string kOrgs = "/resource-manager/2019-12-10/organizations";
const std::string kProjects = "/resource-manager/2019-12-10/projects";

TEST(ResourceManager, TheFourCalledOperations) {
    Wire w;
    // The second organization has only an id, so its State must come back absent rather than
    // defaulted.
    w.server.setReply(ServerReply{200, R"({"organizations":[{"id":"o1","name":"Org","state":"PENDING_DELETE","createdAt":"2023-01-02T03:04:05Z"},{"id":"o2"}],"pagination":{"next_page_token":"t"}})"});
    auto orgs = w.rm.OrganizationService->OrganizationServiceList(std::nullopt);
    // Streams the error message on failure, so a failed call shows its cause.
    ASSERT_TRUE(orgs.has_value()) << orgs.error().message();
    EXPECT_EQ(w.server.last().target, kOrgs);
    const auto& list = orgs->GetPayload().Organizations;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->State.value(), "PENDING_DELETE");
    // Timestamps are written back with three fractional digits, so a seconds-only UTC input gains
    // .000.
    EXPECT_EQ(list[0]->CreatedAt.String(), "2023-01-02T03:04:05.000Z");
    EXPECT_FALSE(list[1]->State.has_value());
    EXPECT_EQ(orgs->GetPayload().Pagination->NextPageToken, "t");

    // Each setReply replaces the previous reply, and last() is the most recent request, so each
    // step checks only its own call.
    w.server.setReply(ServerReply{200, R"({"projects":[{"id":"p1","name":"P","description":"d","state":"ACTIVE"}]})"});
    auto projects = w.rm.ProjectService->ProjectServiceList(
        NewProjectServiceListParams().WithScopeID("o1").WithScopeType("ORGANIZATION").WithContext(base::Context::Background()));
    ASSERT_TRUE(projects.has_value()) << projects.error().message();
    // Only the members that were set appear; the absent pagination members send nothing.
    EXPECT_EQ(w.server.last().target, kProjects + "?scope.id=o1&scope.type=ORGANIZATION");
    EXPECT_EQ(projects->GetPayload().Projects.at(0)->Description, "d");

    w.server.setReply(ServerReply{200, R"({"organization":{"id":"o 1"}})"});
    auto org = w.rm.OrganizationService->OrganizationServiceGet(
        NewOrganizationServiceGetParams().WithID("o 1").WithContext(base::Context::Background()));
    ASSERT_TRUE(org.has_value());
    // A space in a path value becomes %20, while a space in a query value becomes '+', as the List
    // case of the next test shows.
    EXPECT_EQ(w.server.last().target, kOrgs + "/o%201");
    EXPECT_EQ(org->GetPayload().Organization->ID, "o 1");

    // A 404 with a status body makes the call return an error, not a value.
    w.server.setReply(ServerReply{404, R"({"code":5,"message":"project not found"})"});
    auto project = w.rm.ProjectService->ProjectServiceGet(NewProjectServiceGetParams().WithID("p/1"));
    ASSERT_FALSE(project.has_value());
    EXPECT_EQ(w.server.last().target, kProjects + "/p%2F1");
    // The message joins method, path template, status code, operation ID and the decoded status in
    // a fixed layout; the double space and Details:[] are part of it, so any formatting change
    // breaks this comparison.
    EXPECT_EQ(project.error().message(),
              "[GET /resource-manager/2019-12-10/projects/{id}][404] ProjectService_Get default  &{Code:5 Details:[] Message:project not found}");
}

// One call per operation, each with the method, target and body the server must see; bodies are
// compared as exact strings, so member order and the rendering of null and empty members all
// matter.
TEST(ResourceManager, EveryOperationOnTheWire) {
    Wire w;
    auto& orgs = *w.rm.OrganizationService;
    auto& projects = *w.rm.ProjectService;
    auto& resources = *w.rm.ResourceService;
    // Drops the payload so calls with different result types fit one std::function returning
    // Result<void>.
    auto ok = [](auto r) -> base::Result<void> {
        if (!r) return std::unexpected(r.error());
        return {};
    };
    struct Case {
        const char* op;
        std::function<base::Result<void>()> call;
        const char* method;
        std::string target;
        std::string body;
    };
    // The lambdas capture the service references, which stay valid because the cases run only
    // inside the loop below, while w is alive.
    const Case cases[] = {
        {"OrganizationServiceCreate",
         [&] {
             // Create with a body: only its one member is written.
             ResourcemanagerOrganizationCreateRequest b;
             b.Name = "n";
             return ok(orgs.OrganizationServiceCreate(NewOrganizationServiceCreateParams().WithBody(b)));
         },
         "POST", kOrgs, R"({"name":"n"})"},
        {"OrganizationServiceCreate without body", [&] { return ok(orgs.OrganizationServiceCreate(std::nullopt)); }, "POST", kOrgs, ""},
        {"OrganizationServiceGet", [&] { return ok(orgs.OrganizationServiceGet(NewOrganizationServiceGetParams().WithID("o"))); }, "GET", kOrgs + "/o", ""},
        {"OrganizationServiceGetIamPolicy", [&] { return ok(orgs.OrganizationServiceGetIamPolicy(NewOrganizationServiceGetIamPolicyParams().WithID("o"))); },
         "GET", kOrgs + "/o/iam-policy", ""},
        {"OrganizationServiceGetRole",
         [&] { return ok(orgs.OrganizationServiceGetRole(NewOrganizationServiceGetRoleParams().WithID("o").WithRoleID("roles/admin"))); },
         "GET", kOrgs + "/o/roles%2Fadmin", ""},
        {"OrganizationServiceList",
         [&] {
             // The empty previous-page token is left out of the query, while the space in the
             // next-page token is sent as '+'.
             return ok(orgs.OrganizationServiceList(
                 NewOrganizationServiceListParams().WithPaginationPageSize(50).WithPaginationNextPageToken("n x").WithPaginationPreviousPageToken("")));
         },
         "GET", kOrgs + "?pagination.next_page_token=n+x&pagination.page_size=50", ""},
        {"OrganizationServiceListRoles",
         [&] { return ok(orgs.OrganizationServiceListRoles(NewOrganizationServiceListRolesParams().WithID("o").WithPaginationPageSize(0))); },
         "GET", kOrgs + "/o/roles?pagination.page_size=0", ""},
        {"OrganizationServiceSetIamPolicy",
         [&] {
             OrganizationServiceSetIamPolicyBody b;
             // Bindings is left empty, which is written as null, so the expected body carries
             // "bindings":null.
             b.Policy = ResourcemanagerPolicy{};
             b.Policy->Etag = "e";
             return ok(orgs.OrganizationServiceSetIamPolicy(NewOrganizationServiceSetIamPolicyParams().WithID("o").WithBody(b)));
         },
         "PUT", kOrgs + "/o/iam-policy", R"({"policy":{"bindings":null,"etag":"e"}})"},
        {"OrganizationServiceSetName",
         [&] {
             // The name body writes its single member.
             OrganizationServiceSetNameBody b;
             b.Name = "new";
             return ok(orgs.OrganizationServiceSetName(NewOrganizationServiceSetNameParams().WithID("o").WithBody(b)));
         },
         "PUT", kOrgs + "/o/name", R"({"name":"new"})"},
        {"OrganizationServiceTestIamPermissions",
         [&] { return ok(orgs.OrganizationServiceTestIamPermissions(NewOrganizationServiceTestIamPermissionsParams().WithID("o"))); },
         "POST", kOrgs + "/o/test-iam-permissions", R"({"permissions":null})"},
        {"ProjectServiceCreate",
         [&] {
             // The empty Description is left out of the body, while the members that were set
             // follow the order of fields().
             ResourcemanagerProjectCreateRequest b;
             b.Name = "p";
             b.Parent = ResourcemanagerResourceID{};
             b.Parent->ID = "o";
             // Enum values are built from their wire strings and written back as such.
             b.Parent->Type = ResourceIDResourceType("ORGANIZATION");
             return ok(projects.ProjectServiceCreate(NewProjectServiceCreateParams().WithBody(b)));
         },
         "POST", kProjects, R"({"name":"p","parent":{"id":"o","type":"ORGANIZATION"}})"},
        {"ProjectServiceDelete", [&] { return ok(projects.ProjectServiceDelete(NewProjectServiceDeleteParams().WithID("p"))); }, "DELETE", kProjects + "/p", ""},
        {"ProjectServiceGet", [&] { return ok(projects.ProjectServiceGet(NewProjectServiceGetParams().WithID("p"))); }, "GET", kProjects + "/p", ""},
        {"ProjectServiceGetIamPolicy", [&] { return ok(projects.ProjectServiceGetIamPolicy(NewProjectServiceGetIamPolicyParams().WithID("p"))); },
         "GET", kProjects + "/p/iam-policy", ""},
        {"ProjectServiceList without scope id", [&] { return ok(projects.ProjectServiceList(NewProjectServiceListParams().WithScopeType("ORGANIZATION").WithScopeID(""))); },
         "GET", kProjects + "?scope.type=ORGANIZATION", ""},
        {"ProjectServiceSetDescription",
         [&] {
             // The description body writes its single member.
             ProjectServiceSetDescriptionBody b;
             b.Description = "d";
             return ok(projects.ProjectServiceSetDescription(NewProjectServiceSetDescriptionParams().WithID("p").WithBody(b)));
         },
         "PUT", kProjects + "/p/description", R"({"description":"d"})"},
        {"ProjectServiceSetIamPolicy", [&] { return ok(projects.ProjectServiceSetIamPolicy(NewProjectServiceSetIamPolicyParams().WithID("p"))); },
         "PUT", kProjects + "/p/iam-policy", "{}"},
        {"ProjectServiceSetName", [&] { return ok(projects.ProjectServiceSetName(NewProjectServiceSetNameParams().WithID("p"))); }, "PUT",
         kProjects + "/p/name", "{}"},
        {"ResourceServiceList", [&] { return ok(resources.ResourceServiceList(NewResourceServiceListParams().WithDefaults().WithScopeID("o"))); },
         "GET", "/resource-manager/2019-12-10/resources?scope.id=o&scope.type=UNKNOWN", ""},
    };
    // The cases run in order against one server, and last() is read right after each call, so it
    // belongs to that case. The cases without a body show BodyOf operations still sending {} or
    // their null members, while GET, DELETE and a create with null params send nothing.
    for (const auto& c : cases) {
        auto r = c.call();
        ASSERT_TRUE(r.has_value()) << c.op << ": " << r.error().message();
        const auto req = w.server.last();
        EXPECT_EQ(req.method, c.method) << c.op;
        EXPECT_EQ(req.target, c.target) << c.op;
        EXPECT_EQ(req.body, c.body) << c.op;
    }
}

TEST(ResourceManager, DefaultsOfTheListParameters) {
    using namespace std::chrono_literals;
    // A fresh struct has no ScopeType yet and a 30 second timeout.
    auto fresh = NewProjectServiceListParams();
    EXPECT_FALSE(fresh.ScopeType.has_value());
    EXPECT_EQ(fresh.timeout, 30s);

    auto client = std::make_shared<httpclient::HTTPClient>();
    auto p = NewProjectServiceListParams().WithTimeout(5s).WithContext(base::Context::Background()).WithHTTPClient(client);
    p.SetScopeID("o1");
    p.SetPaginationPageSize(10);
    // Keeps timeout, context and HTTP client, but resets every other member before applying
    // ScopeType's default, so the ScopeID and page size set above are lost.
    p.SetDefaults();
    EXPECT_EQ(p.ScopeType, "UNKNOWN");
    EXPECT_EQ(p.timeout, 5s);
    EXPECT_TRUE(p.Context.has_value());
    EXPECT_EQ(p.HTTPClient, client);
    // The other members start over.
    EXPECT_FALSE(p.ScopeID.has_value());
    EXPECT_FALSE(p.PaginationPageSize.has_value());

    // The get parameters declare no defaults.
    auto g = NewOrganizationServiceGetParams().WithID("o");
    g.SetDefaults();  // nothing declared: unchanged
    EXPECT_EQ(g.ID, "o");
}

TEST(ResourceManager, ErrorRepliesCarryThisServicesStatus) {
    Wire w;
    // A 403 with a status body, to check how the error carries the reply.
    w.server.setReply(ServerReply{403, R"({"code":7,"message":"denied"})"});
    auto r = w.rm.OrganizationService->OrganizationServiceList(std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(),
              "[GET /resource-manager/2019-12-10/organizations][403] OrganizationService_List default  &{Code:7 Details:[] Message:denied}");
    // The error's payload is read back as the StatusReply pointer, giving the HTTP code and the
    // decoded RPCStatus.
    const auto* reply = r.error().as<std::shared_ptr<const StatusReply>>();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ((*reply)->Code(), 403);
    EXPECT_EQ((*reply)->GetPayload().Message, "denied");
    // The concrete object behind that pointer is the operation's Default type, which classifies
    // 403 as a client error.
    const auto* def = dynamic_cast<const OrganizationServiceListDefault*>(reply->get());
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->IsClientError());

    // An empty JSON object is a success with an empty list; re-encoding writes the list as null
    // and leaves out the absent pagination.
    w.server.setReply(ServerReply{200, "{}"});
    auto empty = w.rm.OrganizationService->OrganizationServiceList(std::nullopt);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->GetPayload().Organizations.empty());
    EXPECT_EQ(base::toJson(empty->GetPayload()), R"({"organizations":null})");
    // Error() on a success value still renders a message, with the OK type name, an empty list and
    // Pagination shown as <nil>.
    EXPECT_EQ(empty->Error(), "[GET /resource-manager/2019-12-10/organizations][200] organizationServiceListOK  &{Organizations:[] Pagination:<nil>}");
}

TEST(ResourceManager, DefaultTransportConfigAndSharedTransport) {
    const auto cfg = DefaultTransportConfig();
    EXPECT_FALSE(cfg.Host.empty());
    // No ':' means the default host carries no port.
    EXPECT_EQ(cfg.Host.find(':'), std::string::npos);
    EXPECT_EQ(cfg.BasePath, "/");
    EXPECT_EQ(cfg.Schemes, std::vector<std::string>{"http"});

    // Two separate servers; a's clients are moved onto a runtime aimed at b's server.
    Wire a, b;
    auto other = std::make_shared<httpclient::Runtime>(b.server.host(), "/", std::vector<std::string>{"http"},
                                                       std::make_shared<HttplibTransport>());
    a.rm.SetTransport(other);
    // SetTransport also records the new transport on the aggregate.
    EXPECT_EQ(a.rm.Transport, other);
    ASSERT_TRUE(a.rm.ProjectService->ProjectServiceGet(NewProjectServiceGetParams().WithID("p")).has_value());
    // Null params are accepted for the resource list.
    ASSERT_TRUE(a.rm.ResourceService->ResourceServiceList(std::nullopt).has_value());
    // Both calls went to b: a's server recorded nothing, b's exactly the two.
    EXPECT_TRUE(a.server.requests().empty());
    EXPECT_EQ(b.server.requests().size(), 2u);
}

TEST(ResourceManagerModels, EnumerationsAndOperationRecord) {
    EXPECT_TRUE(OperationState("QUEUED").Validate().has_value());
    // Enum validation is case sensitive: only the listed spellings pass.
    EXPECT_FALSE(OperationState("queued").Validate().has_value());
    CloudoperationOperation op;
    // UnmarshalBinary takes JSON text; the offset and the single fractional digit are kept, and
    // the time prints with three digits and the same offset.
    ASSERT_TRUE(op.UnmarshalBinary(R"({"id":"x","state":"DONE","error":{"code":3},"updatedAt":"2023-01-02T03:04:05.5-07:00"})").has_value());
    EXPECT_EQ(op.State.value(), "DONE");
    EXPECT_EQ(op.Error->Code, 3);
    EXPECT_EQ(op.UpdatedAt.String(), "2023-01-02T03:04:05.500-07:00");
    EXPECT_TRUE(op.Validate().has_value());
    // Validate on the record checks its enum members, so one unlisted state makes the whole record
    // fail.
    op.State = OperationState("LATER");
    EXPECT_FALSE(op.Validate().has_value());
}

}  // namespace
}  // namespace resource_manager
