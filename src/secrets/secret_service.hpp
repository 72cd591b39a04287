/*
 * Declares what the secrets client needs for each operation: JSON body records, parameter records
 * assembled from path, query and body members, and operation types tying an ID, HTTP method and
 * path template to parameter and reply types. A call's parameter record goes through its
 * Op...Operation row. There, path members fill the template's {placeholders}, query members become
 * the query string and the body member becomes the JSON body. The reply then becomes the Op...OK
 * value or an error. The SECRETS_OPERATIONS list expands into both the interface's pure methods
 * and the client's overrides, so the two cannot drift apart.
 */
#pragma once

// The secrets service client: one method per operation, each a row run by the
// runtime's one operation routine.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "platform/httpclient/runtime.hpp"
#include "secrets/models.hpp"

namespace secrets {

// ---------------------------------------------------------------- request bodies

// The "location" member of every request body: the region only.
struct ParamsBodyLocation : base::Record<ParamsBodyLocation> {
    // Optional, so a location with no region is written without a region key. The test's
    // CreateAppKVSecret body shows a region holding only a provider written as
    // {"region":{"provider":"aws"}}.
    std::optional<LocationRegion> Region;
    static constexpr std::string_view recordName = "ParamsBodyLocation";
    // Names where this record sits in a request, body.location, while each top-level body below
    // uses body.
    static constexpr std::string_view validationPrefix = "body.location";
    // Each field entry pairs the C++ member with its JSON key. The keys used here are the
    // snake_case names seen in the request bodies.
    static constexpr auto fields() { return std::tuple{field("Region", "region", &ParamsBodyLocation::Region)}; }
};
using CreateAppParamsBodyLocation = ParamsBodyLocation;
using UpdateAppParamsBodyLocation = ParamsBodyLocation;
using CreateAppKVSecretParamsBodyLocation = ParamsBodyLocation;
using AwsSmPutSyncIntegrationParamsBodyLocation = ParamsBodyLocation;
using AwsSmPatchSyncIntegrationParamsBodyLocation = ParamsBodyLocation;
using GhRepoPutSyncIntegrationParamsBodyLocation = ParamsBodyLocation;
using GhRepoPatchSyncIntegrationParamsBodyLocation = ParamsBodyLocation;
using ForceSyncParamsBodyLocation = ParamsBodyLocation;

// The CreateApp body. With only Name set to "web", the empty Description and unset Location are
// left out while the default SyncIntegrations list is still written, giving
// {"name":"web","sync_integrations":null}.
struct CreateAppBody : base::Record<CreateAppBody> {
    std::string Description;
    std::optional<CreateAppParamsBodyLocation> Location;
    std::string Name;
    // A default-constructed list is written as null rather than omitted. Set it to
    // base::List<std::string>::emptyList() to send [] instead, as the UpdateApp test case does.
    base::List<std::string> SyncIntegrations;
    static constexpr std::string_view recordName = "CreateAppBody";
    static constexpr std::string_view validationPrefix = "body";
    static constexpr auto fields() {
        using R = CreateAppBody;
        return std::tuple{field("Description", "description", &R::Description), field("Location", "location", &R::Location),
                          field("Name", "name", &R::Name),
                          field("SyncIntegrations", "sync_integrations", &R::SyncIntegrations)};
    }
};

// Same members as CreateAppBody without Name: the app to change is named in the path through
// NameParam instead.
struct UpdateAppBody : base::Record<UpdateAppBody> {
    std::string Description;
    std::optional<UpdateAppParamsBodyLocation> Location;
    base::List<std::string> SyncIntegrations;
    static constexpr std::string_view recordName = "UpdateAppBody";
    static constexpr std::string_view validationPrefix = "body";
    static constexpr auto fields() {
        using R = UpdateAppBody;
        return std::tuple{field("Description", "description", &R::Description), field("Location", "location", &R::Location),
                          field("SyncIntegrations", "sync_integrations", &R::SyncIntegrations)};
    }
};

// The CreateAppKVSecret body. The app is named in the path, and the secret's name and value travel
// here.
struct CreateAppKVSecretBody : base::Record<CreateAppKVSecretBody> {
    std::optional<CreateAppKVSecretParamsBodyLocation> Location;
    std::string SecretName;
    std::string SecretValue;
    static constexpr std::string_view recordName = "CreateAppKVSecretBody";
    static constexpr std::string_view validationPrefix = "body";
    static constexpr auto fields() {
        using R = CreateAppKVSecretBody;
        return std::tuple{field("Location", "location", &R::Location), field("SecretName", "secret_name", &R::SecretName),
                          field("SecretValue", "secret_value", &R::SecretValue, base::Sensitive)};
    }
};

// The PUT body for an AWS-SM sync integration. Its name is in the body because the PUT path has no
// {name} segment.
struct AwsSmPutSyncIntegrationBody : base::Record<AwsSmPutSyncIntegrationBody> {
    std::optional<Secrets20221201AwsSmConnectionDetailsRequest> AwsSmConnectionDetails;
    std::optional<AwsSmPutSyncIntegrationParamsBodyLocation> Location;
    std::string Name;
    static constexpr std::string_view recordName = "AwsSmPutSyncIntegrationBody";
    static constexpr std::string_view validationPrefix = "body";
    static constexpr auto fields() {
        using R = AwsSmPutSyncIntegrationBody;
        return std::tuple{field("AwsSmConnectionDetails", "aws_sm_connection_details", &R::AwsSmConnectionDetails),
                          field("Location", "location", &R::Location), field("Name", "name", &R::Name)};
    }
};

// The PATCH body. With both members unset it is written as {}, which the test's
// AwsSmPatchSyncIntegration call sends without ever setting a body, still with a Content-Type
// header.
struct AwsSmPatchSyncIntegrationBody : base::Record<AwsSmPatchSyncIntegrationBody> {
    std::optional<Secrets20221201AwsSmConnectionDetailsRequest> AwsSmConnectionDetails;
    std::optional<AwsSmPatchSyncIntegrationParamsBodyLocation> Location;
    static constexpr std::string_view recordName = "AwsSmPatchSyncIntegrationBody";
    static constexpr std::string_view validationPrefix = "body";
    static constexpr auto fields() {
        using R = AwsSmPatchSyncIntegrationBody;
        return std::tuple{field("AwsSmConnectionDetails", "aws_sm_connection_details", &R::AwsSmConnectionDetails),
                          field("Location", "location", &R::Location)};
    }
};

// The PUT body for a GitHub-repository sync integration, named in the body like its AWS-SM
// counterpart.
struct GhRepoPutSyncIntegrationBody : base::Record<GhRepoPutSyncIntegrationBody> {
    std::optional<Secrets20221201GhRepoConnectionDetailsRequest> GhRepoConnectionDetails;
    std::optional<GhRepoPutSyncIntegrationParamsBodyLocation> Location;
    std::string Name;
    static constexpr std::string_view recordName = "GhRepoPutSyncIntegrationBody";
    static constexpr std::string_view validationPrefix = "body";
    static constexpr auto fields() {
        using R = GhRepoPutSyncIntegrationBody;
        return std::tuple{field("GhRepoConnectionDetails", "gh_repo_connection_details", &R::GhRepoConnectionDetails),
                          field("Location", "location", &R::Location), field("Name", "name", &R::Name)};
    }
};

// The PATCH body for a GitHub-repository integration. The integration is named in the path, so
// only the details and location are sent.
struct GhRepoPatchSyncIntegrationBody : base::Record<GhRepoPatchSyncIntegrationBody> {
    std::optional<Secrets20221201GhRepoConnectionDetailsRequest> GhRepoConnectionDetails;
    std::optional<GhRepoPatchSyncIntegrationParamsBodyLocation> Location;
    static constexpr std::string_view recordName = "GhRepoPatchSyncIntegrationBody";
    static constexpr std::string_view validationPrefix = "body";
    static constexpr auto fields() {
        using R = GhRepoPatchSyncIntegrationBody;
        return std::tuple{field("GhRepoConnectionDetails", "gh_repo_connection_details", &R::GhRepoConnectionDetails),
                          field("Location", "location", &R::Location)};
    }
};

// ForceSync names both the app and the sync integration inside the body, so its parameter record
// has no path member beyond the organization and project pair.
struct ForceSyncBody : base::Record<ForceSyncBody> {
    std::string AppName;
    std::optional<ForceSyncParamsBodyLocation> Location;
    // Written as its string form, for example ForceSyncRequestOPERATIONUPLOAD becomes
    // "operation":"UPLOAD".
    std::optional<ForceSyncRequestOPERATION> Operation;
    std::string SyncIntegrationName;
    static constexpr std::string_view recordName = "ForceSyncBody";
    static constexpr std::string_view validationPrefix = "body";
    static constexpr auto fields() {
        using R = ForceSyncBody;
        return std::tuple{field("AppName", "app_name", &R::AppName), field("Location", "location", &R::Location),
                          field("Operation", "operation", &R::Operation),
                          field("SyncIntegrationName", "sync_integration_name", &R::SyncIntegrationName)};
    }
};

// ---------------------------------------------------------------- parameter members

HTTPCLIENT_PATH_PARAM(AppName, "app_name");
// Path members fill the matching {placeholder} of the path template and are percent-encoded: "my
// app" becomes my%20app and "a/b" becomes a%2Fb. Left unset, they leave an empty segment, as in
// organizations//projects//apps.
HTTPCLIENT_PATH_PARAM(LocationOrganizationID, "location.organization_id");
HTTPCLIENT_PATH_PARAM(LocationProjectID, "location.project_id");
// Query members are written as key=value pairs joined by &. An empty value, whether set or not,
// adds nothing to the query.
HTTPCLIENT_QUERY_PARAM(LocationRegionProvider, "location.region.provider");
HTTPCLIENT_QUERY_PARAM(LocationRegionRegion, "location.region.region");
HTTPCLIENT_PATH_PARAM(Name, "name");
HTTPCLIENT_PATH_PARAM(SecretName, "secret_name");
// Only the GetAppSecret and OpenAppSecret records carry it. Version "3" is sent as version=3, and
// WithVersion("") sends no query at all.
HTTPCLIENT_QUERY_PARAM(Version, "version");

// Body<B>::Param is the body member for record B. Listing it in a Params record makes that
// operation send B as its JSON body.
template <class B>
using Body = typename httpclient::BodyOf<B>;

// Members of each record, in name order, as they are written.
#define SECRETS_LOC LocationOrganizationIDParam, LocationProjectIDParam
// Every operation without a body member takes the region as these two query members. Every
// operation with a body carries the region inside the body's location instead.
#define SECRETS_REGION LocationRegionProviderParam, LocationRegionRegionParam
using httpclient::Params;

// Per member, each record offers a public field plus Set... and chainable With... setters, and
// New...Params() starts it with a 30-second timeout and no context.
struct ListAppsParams : Params<ListAppsParams, SECRETS_LOC, SECRETS_REGION> {};
struct GetAppParams : Params<GetAppParams, SECRETS_LOC, SECRETS_REGION, NameParam> {};
// No NameParam here: the new app's name goes in the body, and the path ends at /apps.
struct CreateAppParams : Params<CreateAppParams, Body<CreateAppBody>::Param, SECRETS_LOC> {};
struct UpdateAppParams : Params<UpdateAppParams, Body<UpdateAppBody>::Param, SECRETS_LOC, NameParam> {};
struct DeleteAppParams : Params<DeleteAppParams, SECRETS_LOC, SECRETS_REGION, NameParam> {};
struct ListAppSecretsParams : Params<ListAppSecretsParams, AppNameParam, SECRETS_LOC, SECRETS_REGION> {};
// VersionParam appears only here and in OpenAppSecretParams, the two operations that fetch one
// secret.
struct GetAppSecretParams : Params<GetAppSecretParams, AppNameParam, SECRETS_LOC, SECRETS_REGION, SecretNameParam, VersionParam> {};
struct CreateAppKVSecretParams : Params<CreateAppKVSecretParams, AppNameParam, Body<CreateAppKVSecretBody>::Param, SECRETS_LOC> {};
struct DeleteAppSecretParams : Params<DeleteAppSecretParams, AppNameParam, SECRETS_LOC, SECRETS_REGION, SecretNameParam> {};
struct ListAppSecretVersionsParams : Params<ListAppSecretVersionsParams, AppNameParam, SECRETS_LOC, SECRETS_REGION, SecretNameParam> {};
struct OpenAppSecretsParams : Params<OpenAppSecretsParams, AppNameParam, SECRETS_LOC, SECRETS_REGION> {};
struct OpenAppSecretParams : Params<OpenAppSecretParams, AppNameParam, SECRETS_LOC, SECRETS_REGION, SecretNameParam, VersionParam> {};
struct ListOpenAppSecretVersionsParams : Params<ListOpenAppSecretVersionsParams, AppNameParam, SECRETS_LOC, SECRETS_REGION, SecretNameParam> {};
struct ListSyncIntegrationsParams : Params<ListSyncIntegrationsParams, SECRETS_LOC, SECRETS_REGION> {};
struct GetSyncIntegrationParams : Params<GetSyncIntegrationParams, SECRETS_LOC, SECRETS_REGION, NameParam> {};
struct DeleteSyncIntegrationParams : Params<DeleteSyncIntegrationParams, SECRETS_LOC, SECRETS_REGION, NameParam> {};
struct AwsSmPutSyncIntegrationParams : Params<AwsSmPutSyncIntegrationParams, Body<AwsSmPutSyncIntegrationBody>::Param, SECRETS_LOC> {};
struct AwsSmPatchSyncIntegrationParams : Params<AwsSmPatchSyncIntegrationParams, Body<AwsSmPatchSyncIntegrationBody>::Param, SECRETS_LOC, NameParam> {};
struct GhRepoPutSyncIntegrationParams : Params<GhRepoPutSyncIntegrationParams, Body<GhRepoPutSyncIntegrationBody>::Param, SECRETS_LOC> {};
struct GhRepoPatchSyncIntegrationParams : Params<GhRepoPatchSyncIntegrationParams, Body<GhRepoPatchSyncIntegrationBody>::Param, SECRETS_LOC, NameParam> {};
struct ForceSyncParams : Params<ForceSyncParams, Body<ForceSyncBody>::Param, SECRETS_LOC> {};

#undef SECRETS_LOC
#undef SECRETS_REGION

// ---------------------------------------------------------------- the operations

#define SECRETS_PREFIX "/secrets/2022-12-01/organizations/{location.organization_id}/projects/{location.project_id}"
// Op fixes RPCStatus as the payload of every non-200 reply. The test reads its Code, Message and
// Details back from a 404.
template <httpclient::FixedString ID, httpclient::FixedString Method, httpclient::FixedString Path, class P, class R>
using Op = httpclient::Operation<ID, Method, Path, P, R, RPCStatus>;

using ListAppsOperation = Op<"ListApps", "GET", SECRETS_PREFIX "/apps", ListAppsParams, Secrets20221201ListAppsResponse>;
using GetAppOperation = Op<"GetApp", "GET", SECRETS_PREFIX "/apps/{name}", GetAppParams, Secrets20221201GetAppResponse>;
using CreateAppOperation = Op<"CreateApp", "POST", SECRETS_PREFIX "/apps", CreateAppParams, Secrets20221201CreateAppResponse>;
using UpdateAppOperation = Op<"UpdateApp", "PATCH", SECRETS_PREFIX "/apps/{name}", UpdateAppParams, Secrets20221201UpdateAppResponse>;
using DeleteAppOperation = Op<"DeleteApp", "DELETE", SECRETS_PREFIX "/apps/{name}", DeleteAppParams, Secrets20221201DeleteAppResponse>;
using ListAppSecretsOperation = Op<"ListAppSecrets", "GET", SECRETS_PREFIX "/apps/{app_name}/secrets", ListAppSecretsParams, Secrets20221201ListAppSecretsResponse>;
using GetAppSecretOperation = Op<"GetAppSecret", "GET", SECRETS_PREFIX "/apps/{app_name}/secrets/{secret_name}", GetAppSecretParams, Secrets20221201GetAppSecretResponse>;
using CreateAppKVSecretOperation = Op<"CreateAppKVSecret", "POST", SECRETS_PREFIX "/apps/{app_name}/kv", CreateAppKVSecretParams, Secrets20221201CreateAppKVSecretResponse>;
using DeleteAppSecretOperation = Op<"DeleteAppSecret", "DELETE", SECRETS_PREFIX "/apps/{app_name}/secrets/{secret_name}", DeleteAppSecretParams, Secrets20221201DeleteAppSecretResponse>;
using ListAppSecretVersionsOperation = Op<"ListAppSecretVersions", "GET", SECRETS_PREFIX "/apps/{app_name}/secrets/{secret_name}/versions", ListAppSecretVersionsParams, Secrets20221201ListAppSecretVersionsResponse>;
using OpenAppSecretsOperation = Op<"OpenAppSecrets", "GET", SECRETS_PREFIX "/apps/{app_name}/open", OpenAppSecretsParams, Secrets20221201OpenAppSecretsResponse>;
using OpenAppSecretOperation = Op<"OpenAppSecret", "GET", SECRETS_PREFIX "/apps/{app_name}/open/{secret_name}", OpenAppSecretParams, Secrets20221201OpenAppSecretResponse>;
using ListOpenAppSecretVersionsOperation = Op<"ListOpenAppSecretVersions", "GET", SECRETS_PREFIX "/apps/{app_name}/open/{secret_name}/versions", ListOpenAppSecretVersionsParams, Secrets20221201ListOpenAppSecretVersionsResponse>;
using ListSyncIntegrationsOperation = Op<"ListSyncIntegrations", "GET", SECRETS_PREFIX "/sync/integrations", ListSyncIntegrationsParams, Secrets20221201ListSyncIntegrationsResponse>;
using GetSyncIntegrationOperation = Op<"GetSyncIntegration", "GET", SECRETS_PREFIX "/sync/integrations/{name}", GetSyncIntegrationParams, Secrets20221201GetSyncIntegrationResponse>;
using DeleteSyncIntegrationOperation = Op<"DeleteSyncIntegration", "DELETE", SECRETS_PREFIX "/sync/integrations/{name}", DeleteSyncIntegrationParams, Secrets20221201DeleteSyncIntegrationResponse>;
using AwsSmPutSyncIntegrationOperation = Op<"AwsSmPutSyncIntegration", "PUT", SECRETS_PREFIX "/sync/aws-sm", AwsSmPutSyncIntegrationParams, Secrets20221201PutSyncIntegrationResponse>;
using AwsSmPatchSyncIntegrationOperation = Op<"AwsSmPatchSyncIntegration", "PATCH", SECRETS_PREFIX "/sync/aws-sm/{name}", AwsSmPatchSyncIntegrationParams, Secrets20221201PatchSyncIntegrationResponse>;
using GhRepoPutSyncIntegrationOperation = Op<"GhRepoPutSyncIntegration", "PUT", SECRETS_PREFIX "/sync/gh-repo", GhRepoPutSyncIntegrationParams, Secrets20221201PutSyncIntegrationResponse>;
using GhRepoPatchSyncIntegrationOperation = Op<"GhRepoPatchSyncIntegration", "PATCH", SECRETS_PREFIX "/sync/gh-repo/{name}", GhRepoPatchSyncIntegrationParams, Secrets20221201PatchSyncIntegrationResponse>;
using ForceSyncOperation = Op<"ForceSync", "POST", SECRETS_PREFIX "/sync/force", ForceSyncParams, Secrets20221201ForceSyncResponse>;
#undef SECRETS_PREFIX

HTTPCLIENT_OPERATION_FAMILY(ListApps)
HTTPCLIENT_OPERATION_FAMILY(GetApp)
HTTPCLIENT_OPERATION_FAMILY(CreateApp)
HTTPCLIENT_OPERATION_FAMILY(UpdateApp)
HTTPCLIENT_OPERATION_FAMILY(DeleteApp)
HTTPCLIENT_OPERATION_FAMILY(ListAppSecrets)
HTTPCLIENT_OPERATION_FAMILY(GetAppSecret)
HTTPCLIENT_OPERATION_FAMILY(CreateAppKVSecret)
HTTPCLIENT_OPERATION_FAMILY(DeleteAppSecret)
HTTPCLIENT_OPERATION_FAMILY(ListAppSecretVersions)
HTTPCLIENT_OPERATION_FAMILY(OpenAppSecrets)
HTTPCLIENT_OPERATION_FAMILY(OpenAppSecret)
HTTPCLIENT_OPERATION_FAMILY(ListOpenAppSecretVersions)
HTTPCLIENT_OPERATION_FAMILY(ListSyncIntegrations)
HTTPCLIENT_OPERATION_FAMILY(GetSyncIntegration)
HTTPCLIENT_OPERATION_FAMILY(DeleteSyncIntegration)
HTTPCLIENT_OPERATION_FAMILY(AwsSmPutSyncIntegration)
HTTPCLIENT_OPERATION_FAMILY(AwsSmPatchSyncIntegration)
HTTPCLIENT_OPERATION_FAMILY(GhRepoPutSyncIntegration)
HTTPCLIENT_OPERATION_FAMILY(GhRepoPatchSyncIntegration)
HTTPCLIENT_OPERATION_FAMILY(ForceSync)

// ---------------------------------------------------------------- the client

using httpclient::ClientAuthInfoWriter;
using httpclient::ClientOption;

// Every operation of the service, once: the interface and the client both
// expand this list, so an operation is added in one place.
#define SECRETS_OPERATIONS(X) \
    X(AwsSmPatchSyncIntegration) \
    X(AwsSmPutSyncIntegration) \
    X(CreateApp) \
    X(CreateAppKVSecret) \
    X(DeleteApp) \
    X(DeleteAppSecret) \
    X(DeleteSyncIntegration) \
    X(ForceSync) \
    X(GetApp) \
    X(GetAppSecret) \
    X(GetSyncIntegration) \
    X(GhRepoPatchSyncIntegration) \
    X(GhRepoPutSyncIntegration) \
    X(ListAppSecretVersions) \
    X(ListAppSecrets) \
    X(ListApps) \
    X(ListOpenAppSecretVersions) \
    X(ListSyncIntegrations) \
    X(OpenAppSecret) \
    X(OpenAppSecrets) \
    X(UpdateApp)

// Each method sends one request and returns the OK value on status 200.
// Otherwise it fails with: the transport's or the reading error unchanged;
// for a 2xx other than 200, the "unexpected success response: ..." error
// (payload httpclient::APIError); for any other status, the Default value's
// text with the Default value as payload (see payloader.hpp).
// A missing parameter record means New...Params(): a 30-second limit.
class ClientService {
public:
    // Virtual so that deleting a client through a ClientService pointer runs the concrete class's
    // destructor.
    virtual ~ClientService() = default;

// The auth writer and options default to empty, so a call can pass just the record, or
// std::nullopt as the ListApps test does.
#define SECRETS_METHOD(Op)                                                                          \
    virtual base::Result<Op##OK> Op(std::optional<Op##Params> params, ClientAuthInfoWriter authInfo = {}, \
                                    std::vector<ClientOption> opts = {}) = 0;
    SECRETS_OPERATIONS(SECRETS_METHOD)
#undef SECRETS_METHOD

    virtual void SetTransport(std::shared_ptr<httpclient::ClientTransport> transport) = 0;
};

// The client over `transport` (normally the runtime made by httpclient::New).
// `formats` may be null: the default format registry.
std::shared_ptr<ClientService> New(std::shared_ptr<httpclient::ClientTransport> transport,
                                   const base::FormatRegistry* formats = nullptr);

}  // namespace secrets
