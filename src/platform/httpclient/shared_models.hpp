#pragma once

// The records that both platform APIs (the secrets service and the resource
// manager) exchange in the same shape, written once. Each API names them in
// its own namespace (secrets::RPCStatus, resource_manager::RPCStatus).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/record.hpp"

namespace httpclient {

struct LocationRegion : base::Record<LocationRegion> {
    std::string Provider;
    std::string Region;
    static constexpr std::string_view recordName = "LocationRegion";
    static constexpr auto fields() {
        return std::tuple{base::field("Provider", "provider", &LocationRegion::Provider),
                          base::field("Region", "region", &LocationRegion::Region)};
    }
};

struct CloudlocationLocation : base::Record<CloudlocationLocation> {
    std::string OrganizationID;
    std::string ProjectID;
    std::optional<LocationRegion> Region;
    static constexpr std::string_view recordName = "CloudlocationLocation";
    static constexpr auto fields() {
        using R = CloudlocationLocation;
        return std::tuple{base::field("OrganizationID", "organization_id", &R::OrganizationID),
                          base::field("ProjectID", "project_id", &R::ProjectID),
                          base::field("Region", "region", &R::Region)};
    }
};

// One entry of an error's details; only its type is kept.
struct ProtobufAny : base::Record<ProtobufAny> {
    std::string AtType;
    static constexpr std::string_view recordName = "ProtobufAny";
    static constexpr auto fields() { return std::tuple{base::field("AtType", "@type", &ProtobufAny::AtType)}; }
};

// The body of every error reply. One type per API (`Api` tells them apart):
// an error carries its reply as a payload found by type, and a reply of one
// API must never be taken for the other's.
template <class Api>
struct RPCStatus : base::Record<RPCStatus<Api>> {
    std::int32_t Code = 0;
    base::List<std::optional<ProtobufAny>> Details;
    std::string Message;
    static constexpr std::string_view recordName = "RPCStatus";
    static constexpr auto fields() {
        return std::tuple{base::field("Code", "code", &RPCStatus::Code),
                          base::field("Details", "details", &RPCStatus::Details),
                          base::field("Message", "message", &RPCStatus::Message)};
    }
};

}  // namespace httpclient
