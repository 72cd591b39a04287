/*
 * Declares the JSON records of the secrets service: apps, secrets and their versions, sync
 * integrations with their connection details, one-member reply wrappers and untyped replies. Each
 * record derives from base::Record and describes itself through a static fields() tuple. Each
 * tuple entry pairs a display name, a JSON key and a member pointer, and may flag the member
 * base::Sensitive. base reads, writes, validates and verbosely prints a record from that tuple and
 * its recordName. Records nest by value inside std::optional, base::List and std::map, so one
 * reply wrapper is read or validated as a single tree.
 */
#pragma once

// The records the secrets service exchanges. Members are in the order of
// their JSON keys, which is the order they are written in.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "base/datetime.hpp"
#include "base/record.hpp"
#include "platform/httpclient/shared_models.hpp"

namespace secrets {

using base::field;

// Shapes both platform APIs share; the error reply's status is this
// service's own type.
using httpclient::CloudlocationLocation;
using httpclient::LocationRegion;
using httpclient::ProtobufAny;
// Incomplete tag type, used only as a template argument so that this service's RPCStatus is a type
// of its own, distinct from any other service's instantiation; asPayloader finds a reply by that
// exact type.
struct Api;
using RPCStatus = httpclient::RPCStatus<Api>;

// Who created or last changed a resource; it appears only inside std::optional members, so a
// missing principal is left out of output rather than written as empty strings.
struct Secrets20221201Principal : base::Record<Secrets20221201Principal> {
    std::string Email;
    std::string Name;
    std::string Type;
    // Appears in read errors ahead of the JSON key; for example, a numeric latest_version is
    // reported as "field Secrets20221201Secret.latest_version of type string".
    static constexpr std::string_view recordName = "Secrets20221201Principal";
    // The first name of each entry is what the verbose form prints (e.g. "Value:[redacted]"); the
    // second is the JSON key used for both reading and writing.
    static constexpr auto fields() {
        return std::tuple{field("Email", "email", &Secrets20221201Principal::Email),
                          field("Name", "name", &Secrets20221201Principal::Name),
                          field("Type", "type", &Secrets20221201Principal::Type)};
    }
};

struct Secrets20221201App : base::Record<Secrets20221201App> {
    // A missing or null created_at leaves the zero value, which is still written as
    // "0001-01-01T00:00:00.000Z"; an empty string reads as the Unix epoch instead.
    base::DateTime CreatedAt;
    std::optional<Secrets20221201Principal> CreatedBy;
    std::string Description;
    std::optional<CloudlocationLocation> Location;
    std::string Name;
    // Left unset, this list is written as null rather than omitted, unlike empty strings and
    // absent optionals.
    base::List<std::string> SyncIntegrations;
    base::DateTime UpdatedAt;
    std::optional<Secrets20221201Principal> UpdatedBy;
    static constexpr std::string_view recordName = "Secrets20221201App";
    static constexpr auto fields() {
        using R = Secrets20221201App;
        // On output, description drops out when empty, and location and the principals drop out
        // when absent; name, both dates and the list are written even when empty.
        return std::tuple{field("CreatedAt", "created_at", &R::CreatedAt),
                          field("CreatedBy", "created_by", &R::CreatedBy),
                          field("Description", "description", &R::Description),
                          field("Location", "location", &R::Location),
                          field("Name", "name", &R::Name),
                          field("SyncIntegrations", "sync_integrations", &R::SyncIntegrations),
                          field("UpdatedAt", "updated_at", &R::UpdatedAt),
                          field("UpdatedBy", "updated_by", &R::UpdatedBy)};
    }
};

// Metadata of one version without its value; compare Secrets20221201OpenSecretVersion, which adds
// the sensitive Value.
struct Secrets20221201SecretVersion : base::Record<Secrets20221201SecretVersion> {
    base::DateTime CreatedAt;
    std::optional<Secrets20221201Principal> CreatedBy;
    std::string Type;
    // Version numbers are text: reading a JSON number into this or LatestVersion fails rather than
    // converting.
    std::string Version;
    static constexpr std::string_view recordName = "Secrets20221201SecretVersion";
    static constexpr auto fields() {
        using R = Secrets20221201SecretVersion;
        return std::tuple{field("CreatedAt", "created_at", &R::CreatedAt), field("CreatedBy", "created_by", &R::CreatedBy),
                          field("Type", "type", &R::Type), field("Version", "version", &R::Version)};
    }
};

struct Secrets20221201SyncStatus : base::Record<Secrets20221201SyncStatus> {
    std::string LastErrorCode;
    std::string Status;
    // Goes through the same date reading as the app dates, so fractional seconds are kept only to
    // milliseconds when printed.
    base::DateTime UpdatedAt;
    static constexpr std::string_view recordName = "Secrets20221201SyncStatus";
    static constexpr auto fields() {
        using R = Secrets20221201SyncStatus;
        return std::tuple{field("LastErrorCode", "last_error_code", &R::LastErrorCode),
                          field("Status", "status", &R::Status), field("UpdatedAt", "updated_at", &R::UpdatedAt)};
    }
};

struct Secrets20221201Secret : base::Record<Secrets20221201Secret> {
    base::DateTime CreatedAt;
    std::optional<Secrets20221201Principal> CreatedBy;
    std::string LatestVersion;
    std::string Name;
    // Keyed by whatever key the service sends; an empty map is left out of the written JSON
    // entirely, so {} and a missing key write the same output.
    std::map<std::string, Secrets20221201SyncStatus> SyncStatus;
    // Holds only version metadata, never a value, so this record carries nothing marked Sensitive.
    std::optional<Secrets20221201SecretVersion> Version;
    static constexpr std::string_view recordName = "Secrets20221201Secret";
    static constexpr auto fields() {
        using R = Secrets20221201Secret;
        return std::tuple{field("CreatedAt", "created_at", &R::CreatedAt),
                          field("CreatedBy", "created_by", &R::CreatedBy),
                          field("LatestVersion", "latest_version", &R::LatestVersion),
                          field("Name", "name", &R::Name),
                          field("SyncStatus", "sync_status", &R::SyncStatus),
                          field("Version", "version", &R::Version)};
    }
};

struct Secrets20221201OpenSecretVersion : base::Record<Secrets20221201OpenSecretVersion> {
    base::DateTime CreatedAt;
    std::optional<Secrets20221201Principal> CreatedBy;
    std::string Type;
    // Flagged Sensitive below: the verbose form prints "[redacted]" here, while toJson still
    // writes the real value.
    std::string Value;
    std::string Version;
    static constexpr std::string_view recordName = "Secrets20221201OpenSecretVersion";
    static constexpr auto fields() {
        using R = Secrets20221201OpenSecretVersion;
        return std::tuple{field("CreatedAt", "created_at", &R::CreatedAt), field("CreatedBy", "created_by", &R::CreatedBy),
                          field("Type", "type", &R::Type), field("Value", "value", &R::Value, base::Sensitive),
                          field("Version", "version", &R::Version)};
    }
};

struct Secrets20221201OpenSecret : base::Record<Secrets20221201OpenSecret> {
    base::DateTime CreatedAt;
    std::optional<Secrets20221201Principal> CreatedBy;
    std::string LatestVersion;
    std::string Name;
    std::map<std::string, Secrets20221201SyncStatus> SyncStatus;
    // Same shape as Secrets20221201Secret except that Version is the open form, which carries the
    // value.
    std::optional<Secrets20221201OpenSecretVersion> Version;
    static constexpr std::string_view recordName = "Secrets20221201OpenSecret";
    static constexpr auto fields() {
        using R = Secrets20221201OpenSecret;
        return std::tuple{field("CreatedAt", "created_at", &R::CreatedAt),
                          field("CreatedBy", "created_by", &R::CreatedBy),
                          field("LatestVersion", "latest_version", &R::LatestVersion),
                          field("Name", "name", &R::Name),
                          field("SyncStatus", "sync_status", &R::SyncStatus),
                          field("Version", "version", &R::Version)};
    }
};

// Outgoing connection details; the matching response record below drops AccessKeyID and
// SecretAccessKey, so they are written here but never read back.
struct Secrets20221201AwsSmConnectionDetailsRequest : base::Record<Secrets20221201AwsSmConnectionDetailsRequest> {
    std::string AccessKeyID;
    std::string ExternalID;
    std::string Region;
    std::string RoleArn;
    std::string SecretAccessKey;
    static constexpr std::string_view recordName = "Secrets20221201AwsSmConnectionDetailsRequest";
    static constexpr auto fields() {
        using R = Secrets20221201AwsSmConnectionDetailsRequest;
        return std::tuple{field("AccessKeyID", "access_key_id", &R::AccessKeyID),
                          field("ExternalID", "external_id", &R::ExternalID), field("Region", "region", &R::Region),
                          field("RoleArn", "role_arn", &R::RoleArn),
                          field("SecretAccessKey", "secret_access_key", &R::SecretAccessKey, base::Sensitive)};
    }
};

// Read back from the service: the request's non-secret members only.
struct Secrets20221201AwsSmConnectionDetailsResponse : base::Record<Secrets20221201AwsSmConnectionDetailsResponse> {
    std::string ExternalID;
    std::string Region;
    std::string RoleArn;
    static constexpr std::string_view recordName = "Secrets20221201AwsSmConnectionDetailsResponse";
    static constexpr auto fields() {
        using R = Secrets20221201AwsSmConnectionDetailsResponse;
        return std::tuple{field("ExternalID", "external_id", &R::ExternalID), field("Region", "region", &R::Region),
                          field("RoleArn", "role_arn", &R::RoleArn)};
    }
};

// Outgoing connection details; the response record below has no Token member, so it is never read
// back.
struct Secrets20221201GhRepoConnectionDetailsRequest : base::Record<Secrets20221201GhRepoConnectionDetailsRequest> {
    std::string InstallationID;
    std::string Owner;
    std::string Repository;
    std::string Token;
    static constexpr std::string_view recordName = "Secrets20221201GhRepoConnectionDetailsRequest";
    static constexpr auto fields() {
        using R = Secrets20221201GhRepoConnectionDetailsRequest;
        return std::tuple{field("InstallationID", "installation_id", &R::InstallationID), field("Owner", "owner", &R::Owner),
                          field("Repository", "repository", &R::Repository),
                          field("Token", "token", &R::Token, base::Sensitive)};
    }
};

struct Secrets20221201GhRepoConnectionDetailsResponse : base::Record<Secrets20221201GhRepoConnectionDetailsResponse> {
    std::string InstallationID;
    std::string Owner;
    std::string Repository;
    static constexpr std::string_view recordName = "Secrets20221201GhRepoConnectionDetailsResponse";
    static constexpr auto fields() {
        using R = Secrets20221201GhRepoConnectionDetailsResponse;
        return std::tuple{field("InstallationID", "installation_id", &R::InstallationID), field("Owner", "owner", &R::Owner),
                          field("Repository", "repository", &R::Repository)};
    }
};

// Both connection-detail members are optional and are left out of output when absent; nothing here
// prevents both from being set at once.
struct Secrets20221201SyncIntegration : base::Record<Secrets20221201SyncIntegration> {
    std::optional<Secrets20221201AwsSmConnectionDetailsResponse> AwsSmConnectionDetails;
    base::DateTime CreatedAt;
    std::optional<Secrets20221201Principal> CreatedBy;
    std::optional<Secrets20221201GhRepoConnectionDetailsResponse> GhRepoConnectionDetails;
    std::optional<CloudlocationLocation> Location;
    std::string Name;
    // Plain text with no enum check; only ForceSyncRequestOPERATION below restricts its spellings.
    std::string Type;
    base::DateTime UpdatedAt;
    std::optional<Secrets20221201Principal> UpdatedBy;
    static constexpr std::string_view recordName = "Secrets20221201SyncIntegration";
    static constexpr auto fields() {
        using R = Secrets20221201SyncIntegration;
        return std::tuple{field("AwsSmConnectionDetails", "aws_sm_connection_details", &R::AwsSmConnectionDetails),
                          field("CreatedAt", "created_at", &R::CreatedAt),
                          field("CreatedBy", "created_by", &R::CreatedBy),
                          field("GhRepoConnectionDetails", "gh_repo_connection_details", &R::GhRepoConnectionDetails),
                          field("Location", "location", &R::Location),
                          field("Name", "name", &R::Name),
                          field("Type", "type", &R::Type),
                          field("UpdatedAt", "updated_at", &R::UpdatedAt),
                          field("UpdatedBy", "updated_by", &R::UpdatedBy)};
    }
};

// The values array lists the only accepted spellings, matched case-sensitively: "upload" fails
// validation while "UPLOAD" passes.
struct ForceSyncRequestOPERATION : base::Enum<ForceSyncRequestOPERATION> {
    using Enum::Enum;
    static constexpr std::string_view enumName = "ForceSyncRequestOPERATION";
    // The array size must match the number of spellings listed.
    static constexpr std::array<std::string_view, 2> values{"UPLOAD", "PURGE"};
};
// Ready-made values for the two spellings; Pointer() on one yields its text, e.g. "PURGE".
inline const ForceSyncRequestOPERATION ForceSyncRequestOPERATIONUPLOAD{"UPLOAD"};
inline const ForceSyncRequestOPERATION ForceSyncRequestOPERATIONPURGE{"PURGE"};

// Response wrappers: one member each.
BASE_ONE_MEMBER_RECORD(Secrets20221201ListAppsResponse, Apps, "apps", base::List<std::optional<Secrets20221201App>>);
// Each macro use gives the wrapper type, its member name, its JSON key and its member type; a list
// member is validated entry by entry, and a failure is named by index, as in apps.3.updated_at,
// while an empty list validates.
BASE_ONE_MEMBER_RECORD(Secrets20221201GetAppResponse, App, "app", std::optional<Secrets20221201App>);
BASE_ONE_MEMBER_RECORD(Secrets20221201CreateAppResponse, App, "app", std::optional<Secrets20221201App>);
BASE_ONE_MEMBER_RECORD(Secrets20221201UpdateAppResponse, App, "app", std::optional<Secrets20221201App>);
// Entries are optional, so a list can hold absent entries alongside present ones.
BASE_ONE_MEMBER_RECORD(Secrets20221201ListAppSecretsResponse, Secrets, "secrets", base::List<std::optional<Secrets20221201Secret>>);
BASE_ONE_MEMBER_RECORD(Secrets20221201GetAppSecretResponse, Secret, "secret", std::optional<Secrets20221201Secret>);
BASE_ONE_MEMBER_RECORD(Secrets20221201CreateAppKVSecretResponse, Secret, "secret", std::optional<Secrets20221201Secret>);
BASE_ONE_MEMBER_RECORD(Secrets20221201OpenAppSecretsResponse, Secrets, "secrets", base::List<std::optional<Secrets20221201OpenSecret>>);
BASE_ONE_MEMBER_RECORD(Secrets20221201OpenAppSecretResponse, Secret, "secret", std::optional<Secrets20221201OpenSecret>);
BASE_ONE_MEMBER_RECORD(Secrets20221201ListAppSecretVersionsResponse, Versions, "versions", base::List<std::optional<Secrets20221201SecretVersion>>);
BASE_ONE_MEMBER_RECORD(Secrets20221201ListOpenAppSecretVersionsResponse, Versions, "versions", base::List<std::optional<Secrets20221201OpenSecretVersion>>);
BASE_ONE_MEMBER_RECORD(Secrets20221201ListSyncIntegrationsResponse, SyncIntegrations, "sync_integrations", base::List<std::optional<Secrets20221201SyncIntegration>>);
BASE_ONE_MEMBER_RECORD(Secrets20221201GetSyncIntegrationResponse, SyncIntegration, "sync_integration", std::optional<Secrets20221201SyncIntegration>);
BASE_ONE_MEMBER_RECORD(Secrets20221201PutSyncIntegrationResponse, SyncIntegration, "sync_integration", std::optional<Secrets20221201SyncIntegration>);
BASE_ONE_MEMBER_RECORD(Secrets20221201PatchSyncIntegrationResponse, SyncIntegration, "sync_integration", std::optional<Secrets20221201SyncIntegration>);

// Results without schema: whatever JSON the service sends, kept as read.
using Secrets20221201DeleteAppResponse = nlohmann::json;
using Secrets20221201DeleteAppSecretResponse = nlohmann::json;
using Secrets20221201DeleteSyncIntegrationResponse = nlohmann::json;
using Secrets20221201ForceSyncResponse = nlohmann::json;

}  // namespace secrets
