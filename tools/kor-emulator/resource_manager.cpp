// The resource manager: the organizations the caller belongs to and their
// projects.

#include "routes.hpp"

#include <fmt/format.h>

namespace kor_emulator {

namespace {

// The API shape of an organization: createdAt as formatted time in camelCase, and an owner object
// only when an owner user id is set.
json organizationJson(const Organization& o) {
    json j{{"createdAt", formatTime(o.createdAt)}, {"id", o.id}, {"name", o.name}, {"state", o.state}};
    if (!o.owner.empty()) j["owner"] = {{"user", o.owner}};
    return j;
}

// Every project reports its organization as parent, with type ORGANIZATION.
json projectJson(const Project& p) {
    return json{{"createdAt", formatTime(p.createdAt)},
                {"description", p.description},
                {"id", p.id},
                {"name", p.name},
                {"parent", {{"id", p.organizationId}, {"type", "ORGANIZATION"}}},
                {"state", p.state}};
}

// One page holds every item; the tokens are always empty.
json emptyPagination() { return json{{"next_page_token", ""}, {"previous_page_token", ""}}; }

// An absent size is accepted. Any non-digit (including a sign) or more than nine characters
// answers 400 InvalidArgument.
void checkPageSize(const Call& call) {
    std::string size = queryParam(call, "pagination.page_size");
    if (size.empty()) return;
    if (size.size() > 9 || !std::all_of(size.begin(), size.end(), [](char c) { return c >= '0' && c <= '9'; }))
        fail(400, rpc::InvalidArgument, "invalid pagination.page_size: expected a whole number");
}

}  // namespace

void addResourceManagerRoutes(Router& router, Store& store, const Identity& identity) {
    const std::string base = "/resource-manager/2019-12-10";

    // Authentication runs first, so a request without a token answers 401 before any page-size
    // error. The list keeps only organizations the caller belongs to.
    router.add("GET", base + "/organizations", [&store, &identity](Call& call) {
        Caller caller = identity.authenticate(call.req);
        checkPageSize(call);
        json orgs = store.read([&](const Data& d) {
            json out = json::array();
            for (const auto& o : d.organizations)
                if (caller.memberOf(o.id)) out.push_back(organizationJson(o));
            return out;
        });
        sendJson(call.res, 200, {{"organizations", orgs}, {"pagination", emptyPagination()}});
    });

    // Existence is checked before membership: an unknown id answers 404, and a known one outside
    // the caller's organizations answers 403. The JSON is built inside read, so only a copy leaves
    // the callback.
    router.add("GET", base + "/organizations/{}", [&store, &identity](Call& call) {
        Caller caller = identity.authenticate(call.req);
        const std::string& id = call.params.at(0);
        auto org = store.read([&](const Data& d) -> std::optional<json> {
            const Organization* o = d.organization(id);
            return o ? std::optional(organizationJson(*o)) : std::nullopt;
        });
        if (!org) fail(404, rpc::NotFound, fmt::format("organization \"{}\" not found", id));
        if (!caller.memberOf(id)) fail(403, rpc::PermissionDenied, "permission denied: the caller has no access to this organization");
        sendJson(call.res, 200, {{"organization", *org}});
    });

    router.add("GET", base + "/projects", [&store, &identity](Call& call) {
        Caller caller = identity.authenticate(call.req);
        checkPageSize(call);
        std::string scopeId = queryParam(call, "scope.id");
        std::string scopeType = queryParam(call, "scope.type");
        // An empty or UNKNOWN scope.type is treated like ORGANIZATION; any other value answers
        // 400.
        if (!scopeType.empty() && scopeType != "ORGANIZATION" && scopeType != "UNKNOWN")
            fail(400, rpc::InvalidArgument, fmt::format("invalid scope.type \"{}\": projects are listed by ORGANIZATION", scopeType));
        // With a scope.id, the organization must exist (404) and include the caller (403). Without
        // one, the listing covers projects of every organization the caller belongs to.
        if (!scopeId.empty()) {
            bool exists = store.read([&](const Data& d) { return d.organization(scopeId) != nullptr; });
            if (!exists) fail(404, rpc::NotFound, fmt::format("organization \"{}\" not found", scopeId));
            if (!caller.memberOf(scopeId)) fail(403, rpc::PermissionDenied, "permission denied: the caller has no access to this organization");
        }
        json projects = store.read([&](const Data& d) {
            json out = json::array();
            for (const auto& p : d.projects)
                if (scopeId.empty() ? caller.memberOf(p.organizationId) : p.organizationId == scopeId)
                    out.push_back(projectJson(p));
            return out;
        });
        sendJson(call.res, 200, {{"pagination", emptyPagination()}, {"projects", projects}});
    });

    router.add("GET", base + "/projects/{}", [&store, &identity](Call& call) {
        Caller caller = identity.authenticate(call.req);
        const std::string& id = call.params.at(0);
        // Copies the project out of the read so its organizationId can be checked afterwards.
        // Again, 404 comes before 403.
        auto project = store.read([&](const Data& d) -> std::optional<Project> {
            const Project* p = d.project(id);
            return p ? std::optional(*p) : std::nullopt;
        });
        if (!project) fail(404, rpc::NotFound, fmt::format("project \"{}\" not found", id));
        if (!caller.memberOf(project->organizationId))
            fail(403, rpc::PermissionDenied, "permission denied: the caller has no access to this project");
        sendJson(call.res, 200, {{"project", projectJson(*project)}});
    });
}

}  // namespace kor_emulator
