/*
 * Declares the resource manager's request parameters, operations and service interfaces, plus the
 * aggregate and factories that client.cpp implements. Each parameter struct is composed of member
 * mixins passed to httpclient::Params, and each operation is an httpclient::Operation naming its
 * ID, HTTP method, path template, parameter and result types, with this API's RPCStatus as the
 * error payload. Each operation name also gets an HTTPCLIENT_OPERATION_FAMILY line. The
 * RM_ORGANIZATION_OPERATIONS and RM_PROJECT_OPERATIONS lists drive both the pure virtual methods
 * here and the overrides in client.cpp, so a new operation needs its Op alias, its family line and
 * its list row, all kept in step.
 */
#pragma once

// The resource manager client: organization, project and resource services,
// each operation a row run by the runtime's one operation routine.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/httpclient/runtime.hpp"
#include "platform/resource_manager/models.hpp"

namespace resource_manager {

// ---------------------------------------------------------------- parameter members

HTTPCLIENT_PATH_PARAM(ID, "id");
// Path parameters fill the {id} and {roleId} placeholders; the test shows their values
// percent-encoded, so "o 1" becomes o%201 and "roles/admin" becomes roles%2Fadmin, keeping a slash
// inside one path segment.
HTTPCLIENT_PATH_PARAM(RoleID, "roleId");
// Query parameters; the test shows an empty string is not sent at all and a space is sent as '+',
// as "n x" becomes n+x.
HTTPCLIENT_QUERY_PARAM(PaginationNextPageToken, "pagination.next_page_token");
HTTPCLIENT_QUERY_PARAM(PaginationPreviousPageToken, "pagination.previous_page_token");
// Filters project and resource lists; an empty ScopeID is left out of the query, like the other
// string query members.
HTTPCLIENT_QUERY_PARAM(ScopeID, "scope.id");

// Sent whenever present, in decimal.
template <class Self>
struct PaginationPageSizeParam : httpclient::NoDefault {
    // Absent means no pagination.page_size in the query.
    std::optional<std::int64_t> PaginationPageSize;
    // Returns the derived parameter struct, which is valid because Self derives from this mixin,
    // so calls chain as in NewXParams().WithPaginationPageSize(50).WithID("o").
    Self& WithPaginationPageSize(std::optional<std::int64_t> v) { return SetPaginationPageSize(v), static_cast<Self&>(*this); }
    void SetPaginationPageSize(std::optional<std::int64_t> v) { PaginationPageSize = v; }
    base::Result<void> writeParam(httpclient::ClientRequest& r) const {
        // Only absence is skipped: a present 0 is still written, giving pagination.page_size=0 as
        // the ListRoles case in the test checks, unlike the string members, where empty means not
        // sent.
        if (PaginationPageSize) r.SetQueryParam("pagination.page_size", {std::to_string(*PaginationPageSize)});
        // Writing this member never fails.
        return {};
    }
};

// The one parameter with a declared default: "UNKNOWN".
template <class Self>
struct ScopeTypeParam {
    // Marks this member as having a default for Params, where PaginationPageSizeParam inherits
    // httpclient::NoDefault instead; SetDefaults and WithDefaults are what call applyDefault.
    static constexpr bool hasDefault = true;
    std::optional<std::string> ScopeType;
    // Runs only through SetDefaults or WithDefaults; a fresh params object leaves ScopeType
    // absent, so scope.type is sent only if the caller set it or applied the defaults, as in the
    // ResourceServiceList case of the test.
    void applyDefault() { ScopeType = "UNKNOWN"; }
    Self& WithScopeType(std::optional<std::string> v) { return SetScopeType(std::move(v)), static_cast<Self&>(*this); }
    void SetScopeType(std::optional<std::string> v) { ScopeType = std::move(v); }
    base::Result<void> writeParam(httpclient::ClientRequest& r) const {
        // Both an absent and an empty ScopeType suppress scope.type; an explicit empty string
        // therefore also overrides the "UNKNOWN" default.
        if (ScopeType && !ScopeType->empty()) r.SetQueryParam("scope.type", {*ScopeType});
        return {};
    }
};

// The three pagination members shared by the four list parameter structs.
#define RM_PAGINATION PaginationNextPageTokenParam, PaginationPageSizeParam, PaginationPreviousPageTokenParam
using httpclient::BodyOf;
using httpclient::OptionalBodyOf;
using httpclient::Params;

// Create bodies are OptionalBodyOf: the test's create with null params sends an empty body,
// whereas the BodyOf structs below still send a JSON object when no body was set.
struct OrganizationServiceCreateParams : Params<OrganizationServiceCreateParams, OptionalBodyOf<ResourcemanagerOrganizationCreateRequest>::Param> {};
struct OrganizationServiceGetParams : Params<OrganizationServiceGetParams, IDParam> {};
struct OrganizationServiceGetIamPolicyParams : Params<OrganizationServiceGetIamPolicyParams, IDParam> {};
// The role path is /{id}/{roleId} directly under the organization, with no roles segment between
// them.
struct OrganizationServiceGetRoleParams : Params<OrganizationServiceGetRoleParams, IDParam, RoleIDParam> {};
struct OrganizationServiceListParams : Params<OrganizationServiceListParams, RM_PAGINATION> {};
struct OrganizationServiceListRolesParams : Params<OrganizationServiceListRolesParams, IDParam, RM_PAGINATION> {};
struct OrganizationServiceSetIamPolicyParams : Params<OrganizationServiceSetIamPolicyParams, BodyOf<OrganizationServiceSetIamPolicyBody>::Param, IDParam> {};
struct OrganizationServiceSetNameParams : Params<OrganizationServiceSetNameParams, BodyOf<OrganizationServiceSetNameBody>::Param, IDParam> {};
struct OrganizationServiceTestIamPermissionsParams : Params<OrganizationServiceTestIamPermissionsParams, BodyOf<OrganizationServiceTestIamPermissionsBody>::Param, IDParam> {};
struct ProjectServiceCreateParams : Params<ProjectServiceCreateParams, OptionalBodyOf<ResourcemanagerProjectCreateRequest>::Param> {};
struct ProjectServiceDeleteParams : Params<ProjectServiceDeleteParams, IDParam> {};
struct ProjectServiceGetParams : Params<ProjectServiceGetParams, IDParam> {};
struct ProjectServiceGetIamPolicyParams : Params<ProjectServiceGetIamPolicyParams, IDParam> {};
// The project and resource lists add scope.id and scope.type to the pagination members; only these
// two carry the ScopeType default.
struct ProjectServiceListParams : Params<ProjectServiceListParams, RM_PAGINATION, ScopeIDParam, ScopeTypeParam> {};
struct ProjectServiceSetDescriptionParams : Params<ProjectServiceSetDescriptionParams, BodyOf<ProjectServiceSetDescriptionBody>::Param, IDParam> {};
struct ProjectServiceSetIamPolicyParams : Params<ProjectServiceSetIamPolicyParams, BodyOf<ProjectServiceSetIamPolicyBody>::Param, IDParam> {};
struct ProjectServiceSetNameParams : Params<ProjectServiceSetNameParams, BodyOf<ProjectServiceSetNameBody>::Param, IDParam> {};
struct ResourceServiceListParams : Params<ResourceServiceListParams, RM_PAGINATION, ScopeIDParam, ScopeTypeParam> {};
#undef RM_PAGINATION

// ---------------------------------------------------------------- the operations

#define RM_ORGS "/resource-manager/2019-12-10/organizations"
// Shared path prefix; the macros are undefined after the aliases so they do not leak to includers.
#define RM_PROJECTS "/resource-manager/2019-12-10/projects"
// Fixes this API's RPCStatus as the error payload of every operation, so a non-2xx body decodes to
// this service's status type and not another API's.
template <httpclient::FixedString ID, httpclient::FixedString Method, httpclient::FixedString Path, class P, class R>
using Op = httpclient::Operation<ID, Method, Path, P, R, RPCStatus>;

using OrganizationServiceCreateOperation = Op<"OrganizationService_Create", "POST", RM_ORGS, OrganizationServiceCreateParams, ResourcemanagerOrganizationCreateResponse>;
using OrganizationServiceGetOperation = Op<"OrganizationService_Get", "GET", RM_ORGS "/{id}", OrganizationServiceGetParams, ResourcemanagerOrganizationGetResponse>;
using OrganizationServiceGetIamPolicyOperation = Op<"OrganizationService_GetIamPolicy", "GET", RM_ORGS "/{id}/iam-policy", OrganizationServiceGetIamPolicyParams, ResourcemanagerOrganizationGetIamPolicyResponse>;
using OrganizationServiceGetRoleOperation = Op<"OrganizationService_GetRole", "GET", RM_ORGS "/{id}/{roleId}", OrganizationServiceGetRoleParams, ResourcemanagerOrganizationGetRoleResponse>;
using OrganizationServiceListOperation = Op<"OrganizationService_List", "GET", RM_ORGS, OrganizationServiceListParams, ResourcemanagerOrganizationListResponse>;
using OrganizationServiceListRolesOperation = Op<"OrganizationService_ListRoles", "GET", RM_ORGS "/{id}/roles", OrganizationServiceListRolesParams, ResourcemanagerOrganizationListRolesResponse>;
using OrganizationServiceSetIamPolicyOperation = Op<"OrganizationService_SetIamPolicy", "PUT", RM_ORGS "/{id}/iam-policy", OrganizationServiceSetIamPolicyParams, ResourcemanagerOrganizationSetIamPolicyResponse>;
using OrganizationServiceSetNameOperation = Op<"OrganizationService_SetName", "PUT", RM_ORGS "/{id}/name", OrganizationServiceSetNameParams, ResourcemanagerOrganizationSetNameResponse>;
using OrganizationServiceTestIamPermissionsOperation = Op<"OrganizationService_TestIamPermissions", "POST", RM_ORGS "/{id}/test-iam-permissions", OrganizationServiceTestIamPermissionsParams, ResourcemanagerOrganizationTestIamPermissionsResponse>;
using ProjectServiceCreateOperation = Op<"ProjectService_Create", "POST", RM_PROJECTS, ProjectServiceCreateParams, ResourcemanagerProjectCreateResponse>;
using ProjectServiceDeleteOperation = Op<"ProjectService_Delete", "DELETE", RM_PROJECTS "/{id}", ProjectServiceDeleteParams, ResourcemanagerProjectDeleteResponse>;
using ProjectServiceGetOperation = Op<"ProjectService_Get", "GET", RM_PROJECTS "/{id}", ProjectServiceGetParams, ResourcemanagerProjectGetResponse>;
using ProjectServiceGetIamPolicyOperation = Op<"ProjectService_GetIamPolicy", "GET", RM_PROJECTS "/{id}/iam-policy", ProjectServiceGetIamPolicyParams, ResourcemanagerProjectGetIamPolicyResponse>;
using ProjectServiceListOperation = Op<"ProjectService_List", "GET", RM_PROJECTS, ProjectServiceListParams, ResourcemanagerProjectListResponse>;
using ProjectServiceSetDescriptionOperation = Op<"ProjectService_SetDescription", "PUT", RM_PROJECTS "/{id}/description", ProjectServiceSetDescriptionParams, ProjectServiceSetDescriptionResult>;
using ProjectServiceSetIamPolicyOperation = Op<"ProjectService_SetIamPolicy", "PUT", RM_PROJECTS "/{id}/iam-policy", ProjectServiceSetIamPolicyParams, ResourcemanagerProjectSetIamPolicyResponse>;
using ProjectServiceSetNameOperation = Op<"ProjectService_SetName", "PUT", RM_PROJECTS "/{id}/name", ProjectServiceSetNameParams, ProjectServiceSetNameResult>;
using ResourceServiceListOperation = Op<"ResourceService_List", "GET", "/resource-manager/2019-12-10/resources", ResourceServiceListParams, ResourcemanagerResourceListResponse>;
#undef RM_ORGS
#undef RM_PROJECTS

// One family line per Op alias, keyed by the alias name without its Operation suffix; a missing
// line leaves that operation without the names its interface method uses.
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceCreate)
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceGet)
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceGetIamPolicy)
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceGetRole)
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceList)
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceListRoles)
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceSetIamPolicy)
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceSetName)
HTTPCLIENT_OPERATION_FAMILY(OrganizationServiceTestIamPermissions)
HTTPCLIENT_OPERATION_FAMILY(ProjectServiceCreate)
HTTPCLIENT_OPERATION_FAMILY(ProjectServiceDelete)
HTTPCLIENT_OPERATION_FAMILY(ProjectServiceGet)
HTTPCLIENT_OPERATION_FAMILY(ProjectServiceGetIamPolicy)
HTTPCLIENT_OPERATION_FAMILY(ProjectServiceList)
HTTPCLIENT_OPERATION_FAMILY(ProjectServiceSetDescription)
HTTPCLIENT_OPERATION_FAMILY(ProjectServiceSetIamPolicy)
HTTPCLIENT_OPERATION_FAMILY(ProjectServiceSetName)
HTTPCLIENT_OPERATION_FAMILY(ResourceServiceList)

// A resource manager error reply: status code and this service's RPCStatus.
using StatusReply = httpclient::DefaultReply<RPCStatus>;

using httpclient::ClientAuthInfoWriter;
using httpclient::ClientOption;

// One pure virtual method per operation. params may be std::nullopt, as the tests call List and
// Create that way, and authInfo and opts default to empty. These defaults follow the static type,
// so they apply to calls made through these interfaces.
#define RM_METHOD(Op)                                                                                                \
    virtual base::Result<Op##OK> Op(std::optional<Op##Params> params, ClientAuthInfoWriter authInfo = {}, \
                                    std::vector<ClientOption> opts = {}) = 0;

// The operations of each service, once: the interfaces and the clients
// both expand these lists.
#define RM_ORGANIZATION_OPERATIONS(X) \
    X(OrganizationServiceCreate) \
    X(OrganizationServiceGet) \
    X(OrganizationServiceGetIamPolicy) \
    X(OrganizationServiceGetRole) \
    X(OrganizationServiceList) \
    X(OrganizationServiceListRoles) \
    X(OrganizationServiceSetIamPolicy) \
    X(OrganizationServiceSetName) \
    X(OrganizationServiceTestIamPermissions)
// Eight project operations; the resource service has only its list operation, so it needs no list
// macro.
#define RM_PROJECT_OPERATIONS(X) \
    X(ProjectServiceCreate) \
    X(ProjectServiceDelete) \
    X(ProjectServiceGet) \
    X(ProjectServiceGetIamPolicy) \
    X(ProjectServiceList) \
    X(ProjectServiceSetDescription) \
    X(ProjectServiceSetIamPolicy) \
    X(ProjectServiceSetName)

// Each method behaves as the secrets service's: OK on 200; the Default value
// (payload std::shared_ptr<const StatusReply>) as the error for non-2xx; the
// unexpected-success error for other 2xx; transport and reading errors as is.
namespace organization_service {
// Callers hold a service through this interface, so it can be replaced; SetTransport belongs to it
// so that the aggregate can repoint each service without knowing the concrete client.
class ClientService {
public:
    virtual ~ClientService() = default;
    RM_ORGANIZATION_OPERATIONS(RM_METHOD)
    virtual void SetTransport(std::shared_ptr<httpclient::ClientTransport> transport) = 0;
};
// formats defaults to null, which the client replaces with the default registry.
std::shared_ptr<ClientService> New(std::shared_ptr<httpclient::ClientTransport> transport,
                                   const base::FormatRegistry* formats = nullptr);
}  // namespace organization_service

namespace project_service {
// Same shape as the organization interface, expanded from the project list.
class ClientService {
public:
    virtual ~ClientService() = default;
    RM_PROJECT_OPERATIONS(RM_METHOD)
    virtual void SetTransport(std::shared_ptr<httpclient::ClientTransport> transport) = 0;
};
std::shared_ptr<ClientService> New(std::shared_ptr<httpclient::ClientTransport> transport,
                                   const base::FormatRegistry* formats = nullptr);
}  // namespace project_service

namespace resource_service {
// The resource interface has one operation plus SetTransport.
class ClientService {
public:
    virtual ~ClientService() = default;
    RM_METHOD(ResourceServiceList)
    virtual void SetTransport(std::shared_ptr<httpclient::ClientTransport> transport) = 0;
};
std::shared_ptr<ClientService> New(std::shared_ptr<httpclient::ClientTransport> transport,
                                   const base::FormatRegistry* formats = nullptr);
}  // namespace resource_service
#undef RM_METHOD

// ---------------------------------------------------------------- the aggregate

struct TransportConfig {
    // Host name, optionally with port; the tests pass the local server's host here.
    std::string Host;
    // Base path under which the operation paths are resolved; the default is "/".
    std::string BasePath;
    // URL schemes handed to the runtime as given.
    std::vector<std::string> Schemes;
};

// Plain http only; a caller needing another scheme passes its own TransportConfig.
inline const std::vector<std::string> DefaultSchemes{"http"};
// The platform API host without port, base path "/", DefaultSchemes.
TransportConfig DefaultTransportConfig();

// A plain aggregate: its members are public and may be replaced or left null, and SetTransport
// skips null services.
struct CloudResourceManager {
    std::shared_ptr<organization_service::ClientService> OrganizationService;
    std::shared_ptr<project_service::ClientService> ProjectService;
    std::shared_ptr<resource_service::ClientService> ResourceService;
    // The clients hold their own copies of the transport, so assigning this member directly does
    // not repoint them; SetTransport updates both.
    std::shared_ptr<httpclient::ClientTransport> Transport;

    // Points all three services at `transport`.
    void SetTransport(std::shared_ptr<httpclient::ClientTransport> transport);
};

// The three services on one transport, as the configuration commands build
// them on the runtime of httpclient::New.
CloudResourceManager NewCloudResourceManager(std::shared_ptr<httpclient::ClientTransport> transport,
                                             const base::FormatRegistry* formats = nullptr);

// The three services on a new runtime for `config` (absent: the default
// configuration) over `transport`. `formats` absent: the default registry.
CloudResourceManager NewHTTPClientWithConfig(const base::FormatRegistry* formats, std::optional<TransportConfig> config,
                                             std::shared_ptr<base::RoundTripper> transport);

}  // namespace resource_manager
