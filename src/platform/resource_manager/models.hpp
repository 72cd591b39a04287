/*
 * Defines the resource manager's data records, enumerations and paged list replies as base::Record
 * types. In each, a static fields() tuple pairs every C++ member with its JSON key, and the test's
 * request bodies show members written in the order fields() lists them. Enumerations are
 * base::Enum types holding their wire strings, and Validate accepts only the listed spellings.
 * Optional members stand for JSON members that may be missing, and the test reads an absent enum
 * back as nullopt. These records serve as the bodies and reply payloads of the operations in
 * client.hpp.
 */
#pragma once

// The records of the resource manager. The shapes both platform APIs share
// come from httpclient; its RPCStatus is a type of its own, not the secrets
// service's, so that neither API's error reply is taken for the other's.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/datetime.hpp"
#include "base/record.hpp"
#include "platform/httpclient/shared_models.hpp"

namespace resource_manager {

using base::field;

// ---------------------------------------------------------------- enumerations

#define RESOURCE_MANAGER_ENUM(Type, ...)                                              \
    struct Type : base::Enum<Type> {                                                  \
        using Enum::Enum;                                                             \
        static constexpr std::string_view enumName = #Type;                           \
        static constexpr auto values = std::to_array<std::string_view>({__VA_ARGS__}); \
    }
// Each enum is a base::Enum subtype; enumName holds the type's own name and values its accepted
// strings, and using Enum::Enum keeps construction from a string, as in
// ResourceIDResourceType("ORGANIZATION").
RESOURCE_MANAGER_ENUM(OrganizationOrganizationState, "UNKNOWN", "ACTIVE", "PENDING_DELETE");
RESOURCE_MANAGER_ENUM(ProjectProjectState, "UNKNOWN", "ACTIVE", "DELETING", "DELETED");
RESOURCE_MANAGER_ENUM(ResourceIDResourceType, "UNKNOWN", "ORGANIZATION", "PROJECT");
// Validation accepts exactly these four spellings, in upper case.
RESOURCE_MANAGER_ENUM(OperationState, "PENDING", "RUNNING", "DONE", "QUEUED");
// Kinds of member a policy binding can name.
RESOURCE_MANAGER_ENUM(ResourcemanagerPolicyBindingMemberType, "UNSET", "USER", "GROUP", "SERVICE_PRINCIPAL");
#undef RESOURCE_MANAGER_ENUM

// ---------------------------------------------------------------- shared shapes

using httpclient::CloudlocationLocation;
using httpclient::LocationRegion;
using httpclient::ProtobufAny;
// Api needs no definition: it only serves as the template argument that makes this RPCStatus a
// separate type.
struct Api;
using RPCStatus = httpclient::RPCStatus<Api>;

// ---------------------------------------------------------------- records

BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationOwner, User, "user", std::string);

// Organization record read from the list, get, create and set-name replies.
struct ResourcemanagerOrganization : base::Record<ResourcemanagerOrganization> {
    // Not optional; the test shows a UTC time reads back and prints with milliseconds.
    base::DateTime CreatedAt;
    std::string ID;
    std::string Name;
    std::optional<ResourcemanagerOrganizationOwner> Owner;
    // Optional so that a reply without a state reads back as nullopt, as the test checks for an
    // entry with only an id.
    std::optional<OrganizationOrganizationState> State;
    static constexpr std::string_view recordName = "ResourcemanagerOrganization";
    // The first string of each field is the C++ member name and the second its JSON key; the
    // test's Error() text shows the C++ names, as in Organizations:[].
    static constexpr auto fields() {
        using R = ResourcemanagerOrganization;
        return std::tuple{field("CreatedAt", "createdAt", &R::CreatedAt), field("ID", "id", &R::ID), field("Name", "name", &R::Name),
                          field("Owner", "owner", &R::Owner), field("State", "state", &R::State)};
    }
};

// Identifies a project's parent by id and type; the type is optional, so a body can leave it out.
struct ResourcemanagerResourceID : base::Record<ResourcemanagerResourceID> {
    std::string ID;
    std::optional<ResourceIDResourceType> Type;
    static constexpr std::string_view recordName = "ResourcemanagerResourceID";
    static constexpr auto fields() {
        return std::tuple{field("ID", "id", &ResourcemanagerResourceID::ID), field("Type", "type", &ResourcemanagerResourceID::Type)};
    }
};

// Project record; Parent points at the owning resource.
struct ResourcemanagerProject : base::Record<ResourcemanagerProject> {
    base::DateTime CreatedAt;
    std::string Description;
    std::string ID;
    std::string Name;
    std::optional<ResourcemanagerResourceID> Parent;
    std::optional<ProjectProjectState> State;
    static constexpr std::string_view recordName = "ResourcemanagerProject";
    static constexpr auto fields() {
        using R = ResourcemanagerProject;
        return std::tuple{field("CreatedAt", "createdAt", &R::CreatedAt), field("Description", "description", &R::Description),
                          field("ID", "id", &R::ID), field("Name", "name", &R::Name), field("Parent", "parent", &R::Parent),
                          field("State", "state", &R::State)};
    }
};

// Keys use snake_case, as next_page_token, unlike the camelCase of the other records, and match
// the query member names in client.hpp.
struct CommonPaginationResponse : base::Record<CommonPaginationResponse> {
    std::string NextPageToken;
    std::string PreviousPageToken;
    static constexpr std::string_view recordName = "CommonPaginationResponse";
    static constexpr auto fields() {
        using R = CommonPaginationResponse;
        return std::tuple{field("NextPageToken", "next_page_token", &R::NextPageToken),
                          field("PreviousPageToken", "previous_page_token", &R::PreviousPageToken)};
    }
};

// A link record with an optional location from httpclient's shared shapes.
struct LocationLink : base::Record<LocationLink> {
    std::string Description;
    std::string ID;
    std::optional<CloudlocationLocation> Location;
    std::string Type;
    std::string UUID;
    static constexpr std::string_view recordName = "LocationLink";
    static constexpr auto fields() {
        using R = LocationLink;
        return std::tuple{field("Description", "description", &R::Description), field("ID", "id", &R::ID),
                          field("Location", "location", &R::Location), field("Type", "type", &R::Type), field("UUID", "uuid", &R::UUID)};
    }
};

// Each resource entry carries only a link.
BASE_ONE_MEMBER_RECORD(ResourcemanagerResource, Link, "link", std::optional<LocationLink>);

// One member of a policy binding, typed by ResourcemanagerPolicyBindingMemberType.
struct ResourcemanagerPolicyBindingMember : base::Record<ResourcemanagerPolicyBindingMember> {
    std::string MemberID;
    std::optional<ResourcemanagerPolicyBindingMemberType> MemberType;
    static constexpr std::string_view recordName = "ResourcemanagerPolicyBindingMember";
    static constexpr auto fields() {
        using R = ResourcemanagerPolicyBindingMember;
        return std::tuple{field("MemberID", "memberId", &R::MemberID), field("MemberType", "memberType", &R::MemberType)};
    }
};

struct ResourcemanagerPolicyBinding : base::Record<ResourcemanagerPolicyBinding> {
    // Entries are optional records; callers reach them through ->, as the test does with
    // list[0]->State.
    base::List<std::optional<ResourcemanagerPolicyBindingMember>> Members;
    std::string RoleID;
    static constexpr std::string_view recordName = "ResourcemanagerPolicyBinding";
    static constexpr auto fields() {
        using R = ResourcemanagerPolicyBinding;
        return std::tuple{field("Members", "members", &R::Members), field("RoleID", "roleId", &R::RoleID)};
    }
};

struct ResourcemanagerPolicy : base::Record<ResourcemanagerPolicy> {
    // An empty Bindings list is written as null, as the SetIamPolicy case in the test expects;
    // Etag travels alongside it.
    base::List<std::optional<ResourcemanagerPolicyBinding>> Bindings;
    std::string Etag;
    static constexpr std::string_view recordName = "ResourcemanagerPolicy";
    static constexpr auto fields() {
        return std::tuple{field("Bindings", "bindings", &ResourcemanagerPolicy::Bindings), field("Etag", "etag", &ResourcemanagerPolicy::Etag)};
    }
};

struct ResourcemanagerRole : base::Record<ResourcemanagerRole> {
    std::string Description;
    std::string ID;
    base::List<std::string> Permissions;
    std::string Title;
    // Initialized to zero so a default-built role has a defined version.
    std::int32_t Version = 0;
    static constexpr std::string_view recordName = "ResourcemanagerRole";
    static constexpr auto fields() {
        using R = ResourcemanagerRole;
        return std::tuple{field("Description", "description", &R::Description), field("ID", "id", &R::ID),
                          field("Permissions", "permissions", &R::Permissions), field("Title", "title", &R::Title),
                          field("Version", "version", &R::Version)};
    }
};

// Operation record, returned by project delete.
struct CloudoperationOperation : base::Record<CloudoperationOperation> {
    base::DateTime CreatedAt;
    // This API's RPCStatus; the test reads code 3 from an error member that holds only a code.
    std::optional<RPCStatus> Error;
    std::string ID;
    std::optional<LocationLink> Link;
    std::optional<CloudlocationLocation> Location;
    std::optional<ProtobufAny> Response;
    std::optional<OperationState> State;
    // Keeps the offset given in the reply, which the test prints back unchanged.
    base::DateTime UpdatedAt;
    static constexpr std::string_view recordName = "CloudoperationOperation";
    static constexpr auto fields() {
        using R = CloudoperationOperation;
        return std::tuple{field("CreatedAt", "createdAt", &R::CreatedAt), field("Error", "error", &R::Error), field("ID", "id", &R::ID),
                          field("Link", "link", &R::Link), field("Location", "location", &R::Location),
                          field("Response", "response", &R::Response), field("State", "state", &R::State),
                          field("UpdatedAt", "updatedAt", &R::UpdatedAt)};
    }
};

// ---------------------------------------------------------------- lists with pagination

#define RESOURCE_MANAGER_PAGE(Type, Member, key, Entry, paginationFirst)                                           \
    struct Type : base::Record<Type> {                                                                              \
        base::List<std::optional<Entry>> Member;                                                                    \
        std::optional<CommonPaginationResponse> Pagination;                                                         \
        static constexpr std::string_view recordName = #Type;                                                       \
        static constexpr auto fields() {                                                                            \
            if constexpr (paginationFirst)                                                                          \
                return std::tuple{field("Pagination", "pagination", &Type::Pagination), field(#Member, key, &Type::Member)}; \
            else                                                                                                    \
                return std::tuple{field(#Member, key, &Type::Member), field("Pagination", "pagination", &Type::Pagination)}; \
        }                                                                                                           \
    }
// paginationFirst only swaps the two entries of fields(), which sets the member order when a page
// is written; the organization list puts its entries first, the other three put pagination first.
// An absent list reads as empty and is written as null, as the test shows.
RESOURCE_MANAGER_PAGE(ResourcemanagerOrganizationListResponse, Organizations, "organizations", ResourcemanagerOrganization, false);
RESOURCE_MANAGER_PAGE(ResourcemanagerProjectListResponse, Projects, "projects", ResourcemanagerProject, true);
RESOURCE_MANAGER_PAGE(ResourcemanagerResourceListResponse, Resources, "resources", ResourcemanagerResource, true);
RESOURCE_MANAGER_PAGE(ResourcemanagerOrganizationListRolesResponse, Roles, "roles", ResourcemanagerRole, true);
#undef RESOURCE_MANAGER_PAGE

// ---------------------------------------------------------------- one-member replies and requests

BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationGetResponse, Organization, "organization", std::optional<ResourcemanagerOrganization>);
// The get, create and set-name replies share one shape, an optional organization.
BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationCreateResponse, Organization, "organization", std::optional<ResourcemanagerOrganization>);
BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationSetNameResponse, Organization, "organization", std::optional<ResourcemanagerOrganization>);
BASE_ONE_MEMBER_RECORD(ResourcemanagerProjectGetResponse, Project, "project", std::optional<ResourcemanagerProject>);
BASE_ONE_MEMBER_RECORD(ResourcemanagerProjectCreateResponse, Project, "project", std::optional<ResourcemanagerProject>);
// Delete replies with an operation record, not the project.
BASE_ONE_MEMBER_RECORD(ResourcemanagerProjectDeleteResponse, Operation, "operation", std::optional<CloudoperationOperation>);
BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationGetIamPolicyResponse, Policy, "policy", std::optional<ResourcemanagerPolicy>);
BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationSetIamPolicyResponse, Policy, "policy", std::optional<ResourcemanagerPolicy>);
BASE_ONE_MEMBER_RECORD(ResourcemanagerProjectGetIamPolicyResponse, Policy, "policy", std::optional<ResourcemanagerPolicy>);
BASE_ONE_MEMBER_RECORD(ResourcemanagerProjectSetIamPolicyResponse, Policy, "policy", std::optional<ResourcemanagerPolicy>);
BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationGetRoleResponse, Role, "role", std::optional<ResourcemanagerRole>);
// Test-permissions replies list the permissions granted, as plain strings.
BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationTestIamPermissionsResponse, AllowedPermissions, "allowedPermissions", base::List<std::string>);
// The organization create body has only a name.
BASE_ONE_MEMBER_RECORD(ResourcemanagerOrganizationCreateRequest, Name, "name", std::string);

// The project create body; the test's create case shows an empty Description left out while Name
// and Parent are written.
struct ResourcemanagerProjectCreateRequest : base::Record<ResourcemanagerProjectCreateRequest> {
    std::string Description;
    std::string Name;
    std::optional<ResourcemanagerResourceID> Parent;
    static constexpr std::string_view recordName = "ResourcemanagerProjectCreateRequest";
    static constexpr auto fields() {
        using R = ResourcemanagerProjectCreateRequest;
        return std::tuple{field("Description", "description", &R::Description), field("Name", "name", &R::Name),
                          field("Parent", "parent", &R::Parent)};
    }
};

// Bodies of the operations that take one, other than the create operations.
BASE_ONE_MEMBER_RECORD(OrganizationServiceSetNameBody, Name, "name", std::string);
// Policy is optional, so a body built without one need not carry a policy.
BASE_ONE_MEMBER_RECORD(OrganizationServiceSetIamPolicyBody, Policy, "policy", std::optional<ResourcemanagerPolicy>);
// An empty Permissions list is still written, as null, so TestIamPermissions without a body sends
// {"permissions":null}.
BASE_ONE_MEMBER_RECORD(OrganizationServiceTestIamPermissionsBody, Permissions, "permissions", base::List<std::string>);
BASE_ONE_MEMBER_RECORD(ProjectServiceSetNameBody, Name, "name", std::string);
BASE_ONE_MEMBER_RECORD(ProjectServiceSetDescriptionBody, Description, "description", std::string);
BASE_ONE_MEMBER_RECORD(ProjectServiceSetIamPolicyBody, Policy, "policy", std::optional<ResourcemanagerPolicy>);

// Results without schema, kept as read.
using ProjectServiceSetDescriptionResult = nlohmann::json;
using ProjectServiceSetNameResult = nlohmann::json;

}  // namespace resource_manager
