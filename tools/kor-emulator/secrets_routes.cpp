// The secrets service: apps and key-value secrets with their versions,
// scoped to an organization and a project.

#include "routes.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace kor_emulator {

namespace {

// Holds the authenticated caller and the organization and project taken from the path. It is
// produced only by scope() after the access checks pass.
struct Scope {
    Caller caller;
    std::string org, project;
};

// An invalid name fails with 400. Handlers run this before any lookup, so a malformed name such as
// "a%2Fbc" gets 400 rather than 404.
void checkAppName(const std::string& name) {
    if (!validAppName(name))
        fail(400, rpc::InvalidArgument,
             fmt::format("invalid app name \"{}\": use 3 to 36 lower-case letters, digits and hyphens, starting with a letter", name));
}

void checkSecretName(const std::string& name) {
    if (!validSecretName(name))
        fail(400, rpc::InvalidArgument,
             fmt::format("invalid secret name \"{}\": use 1 to 64 letters, digits and underscores, not starting with a digit", name));
}

// The email key is present only when the principal has a non-empty email. A service principal
// without one serializes to just name and type.
json principalJson(const PrincipalRef& p) {
    json j{{"name", p.name}, {"type", p.type}};
    if (!p.email.empty()) j["email"] = p.email;
    return j;
}

// sync_integrations is always an empty array, and description is left out entirely when it is
// empty.
json appJson(const App& a) {
    json j{{"created_at", formatTime(a.createdAt)},
           {"created_by", principalJson(a.createdBy)},
           {"location", {{"organization_id", a.organizationId}, {"project_id", a.projectId}}},
           {"name", a.name},
           {"sync_integrations", json::array()},
           {"updated_at", formatTime(a.updatedAt)},
           {"updated_by", principalJson(a.updatedBy)}};
    if (!a.description.empty()) j["description"] = a.description;
    return j;
}

// The version number is sent as a decimal string, for example 3 becomes "3". The value is included
// only for the open routes.
json versionJson(const SecretVersion& v, size_t number, bool open) {
    json j{{"created_at", formatTime(v.createdAt)}, {"created_by", principalJson(v.createdBy)}, {"type", "kv"},
           {"version", std::to_string(number)}};
    if (open) j["value"] = v.value;
    return j;
}

// The secret with one of its versions (1-based), masked or opened.
json secretJson(const Secret& s, size_t number, bool open) {
    // latest_version is the count of versions. at(number - 1) throws for 0 or for anything above
    // that count, so callers pass only numbers they have already checked.
    return json{{"created_at", formatTime(s.createdAt)},
                {"created_by", principalJson(s.createdBy)},
                {"latest_version", std::to_string(s.versions.size())},
                {"name", s.name},
                {"version", versionJson(s.versions.at(number - 1), number, open)}};
}

// Holds references to the store and the identity, so both must outlive the service and every route
// handler that shares it.
class SecretsService {
public:
    SecretsService(Store& store, const Identity& identity) : store_(store), identity_(identity) {}

    // Authentication runs first, so a request with no usable token gets 401 before the
    // organization or project is looked at. params 0 and 1 are the two placeholders in the shared
    // route prefix.
    Scope scope(const Call& call) const {
        Caller caller = identity_.authenticate(call.req);
        const std::string& org = call.params.at(0);
        const std::string& project = call.params.at(1);
        // Membership is checked before the project lookup, so a caller outside the organization
        // gets 403 even for a project that does not exist.
        if (!caller.memberOf(org))
            fail(403, rpc::PermissionDenied, "permission denied: the caller has no access to this organization");
        bool found = store_.read([&](const Data& d) {
            const Project* p = d.project(project);
            return p && p->organizationId == org;
        });
        // A project that exists but belongs to another organization counts as not found.
        if (!found) fail(404, rpc::NotFound, fmt::format("project \"{}\" not found in this organization", project));
        return Scope{std::move(caller), org, project};
    }

    static App& appIn(Data& d, const Scope& s, const std::string& name) {
        // Apps are keyed by organization, project and name together, so the same name can exist in
        // several projects without clashing.
        auto it = d.apps.find(appKey(s.org, s.project, name));
        if (it == d.apps.end()) fail(404, rpc::NotFound, fmt::format("app \"{}\" not found", name));
        return it->second;
    }
    static const App& appIn(const Data& d, const Scope& s, const std::string& name) {
        // The const overload reuses the lookup and its 404 by calling the mutable overload.
        return appIn(const_cast<Data&>(d), s, name);
    }
    static const Secret& secretIn(const App& app, const std::string& name) {
        auto it = app.secrets.find(toLower(name));
        if (it == app.secrets.end()) fail(404, rpc::NotFound, fmt::format("secret \"{}\" not found in app \"{}\"", name, app.name));
        return it->second;
    }
    // The requested version, or the latest when the query names none.
    static size_t versionOf(const Call& call, const Secret& s) {
        std::string text = queryParam(call, "version");
        if (text.empty() || text == "latest") return s.versions.size();
        // At most 9 digits keeps stoul within range. Non-digits and zero give 400. For example
        // "zero" and "0" are both 400, while "2" on a one-version secret passes here and then gets
        // 404 below.
        if (text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoul(text) == 0)
            fail(400, rpc::InvalidArgument, "invalid version: expected a positive whole number");
        size_t n = std::stoul(text);
        if (n > s.versions.size()) fail(404, rpc::NotFound, fmt::format("version {} of secret \"{}\" not found", n, s.name));
        return n;
    }

    void listApps(Call& call) {
        Scope s = scope(call);
        json apps = store_.read([&](const Data& d) {
            json out = json::array();
            // An app key built with an empty name is the common prefix of every app in this
            // project. The walk starts at lower_bound and stops at the first key without that
            // prefix, so apps come out in key order ("another" before "web-app").
            std::string prefix = appKey(s.org, s.project, "");
            for (auto it = d.apps.lower_bound(prefix); it != d.apps.end() && it->first.starts_with(prefix); ++it)
                out.push_back(appJson(it->second));
            return out;
        });
        sendJson(call.res, 200, {{"apps", apps}});
    }

    void getApp(Call& call) {
        Scope s = scope(call);
        const std::string& name = call.params.at(2);
        checkAppName(name);
        json app = store_.read([&](const Data& d) { return appJson(appIn(d, s, name)); });
        sendJson(call.res, 200, {{"app", app}});
    }

    void createApp(Call& call) {
        Scope s = scope(call);
        // The body is parsed and validated before the store is touched, so a rejected request
        // changes nothing.
        json body = jsonBody(call);
        std::string name = optionalString(body, "name");
        std::string description = optionalString(body, "description");
        checkAppName(name);
        checkDescriptionAndIntegrations(body, description);
        json app = store_.update([&](Data& d) {
            std::string key = appKey(s.org, s.project, name);
            // The existence check and the insert happen inside the same update callback. A
            // duplicate name gives 409 and leaves the existing app as it was.
            if (d.apps.contains(key)) fail(409, rpc::AlreadyExists, fmt::format("app \"{}\" already exists", name));
            int64_t now = nowMs();
            // A new app starts with the creation and update times equal, and the caller as both
            // creator and updater.
            App a{s.org, s.project, name, description, now, now, s.caller.ref, s.caller.ref, {}};
            return appJson(d.apps.emplace(key, std::move(a)).first->second);
        });
        sendJson(call.res, 200, {{"app", app}});
    }

    void updateApp(Call& call) {
        Scope s = scope(call);
        const std::string& name = call.params.at(2);
        checkAppName(name);
        json body = jsonBody(call);
        std::string description = optionalString(body, "description");
        checkDescriptionAndIntegrations(body, description);
        json app = store_.update([&](Data& d) {
            App& a = appIn(d, s, name);
            // The description is replaced only when the field is present and not null. The update
            // time and updater change on every accepted PATCH.
            if (body.contains("description") && !body["description"].is_null()) a.description = description;
            a.updatedAt = nowMs();
            a.updatedBy = s.caller.ref;
            return appJson(a);
        });
        sendJson(call.res, 200, {{"app", app}});
    }

    void deleteApp(Call& call) {
        Scope s = scope(call);
        const std::string& name = call.params.at(2);
        checkAppName(name);
        store_.update([&](Data& d) {
            // This lookup runs only for its 404 on a missing app, so the erase below always
            // removes an existing key.
            appIn(d, s, name);
            d.apps.erase(appKey(s.org, s.project, name));
        });
        sendJson(call.res, 200, json::object());
    }

    void listSecrets(Call& call, bool open) {
        Scope s = scope(call);
        checkAppName(call.params.at(2));
        json secrets = store_.read([&](const Data& d) {
            json out = json::array();
            // Every secret is shown at its latest version, in the order of the map's lower-cased
            // keys.
            for (const auto& [key, secret] : appIn(d, s, call.params.at(2)).secrets)
                out.push_back(secretJson(secret, secret.versions.size(), open));
            return out;
        });
        sendJson(call.res, 200, {{"secrets", secrets}});
    }

    void getSecret(Call& call, bool open) {
        Scope s = scope(call);
        checkAppName(call.params.at(2));
        checkSecretName(call.params.at(3));
        json secret = store_.read([&](const Data& d) {
            const Secret& secret = secretIn(appIn(d, s, call.params.at(2)), call.params.at(3));
            // The requested version is resolved inside the read, against the same secret data that
            // is then serialized.
            return secretJson(secret, versionOf(call, secret), open);
        });
        sendJson(call.res, 200, {{"secret", secret}});
    }

    void listVersions(Call& call, bool open) {
        Scope s = scope(call);
        checkAppName(call.params.at(2));
        checkSecretName(call.params.at(3));
        json versions = store_.read([&](const Data& d) {
            const Secret& secret = secretIn(appIn(d, s, call.params.at(2)), call.params.at(3));
            json out = json::array();
            for (size_t i = 0; i < secret.versions.size(); ++i) out.push_back(versionJson(secret.versions[i], i + 1, open));
            return out;
        });
        sendJson(call.res, 200, {{"versions", versions}});
    }

    // Writes a new version, creating the secret at its first version.
    void createKV(Call& call) {
        Scope s = scope(call);
        checkAppName(call.params.at(2));
        json body = jsonBody(call);
        std::string name = optionalString(body, "secret_name");
        std::string value = optionalString(body, "secret_value");
        checkSecretName(name);
        // An empty value is rejected, so every stored version holds at least one byte.
        if (value.empty()) fail(400, rpc::InvalidArgument, "invalid secret value: it must not be empty");
        if (value.size() > kMaxSecretValue)
            fail(400, rpc::InvalidArgument, fmt::format("invalid secret value: longer than {} bytes", kMaxSecretValue));
        // A "location" field may be absent, null or an object. Anything else is 400, and the
        // field's contents are not used.
        if (body.contains("location") && !body["location"].is_null() && !body["location"].is_object())
            fail(400, rpc::InvalidArgument, "invalid request body: \"location\" must be an object");
        json secret = store_.update([&](Data& d) {
            App& app = appIn(d, s, call.params.at(2));
            int64_t now = nowMs();
            // Secrets are keyed by the lower-cased name. A later write spelled "B_SECOND" lands on
            // the same entry as "b_second" and adds a version to it.
            auto [it, fresh] = app.secrets.try_emplace(toLower(name));
            Secret& secret = it->second;
            // Only a fresh entry gets its name, creation time and creator set, so later writes
            // keep the first spelling and the first creation time.
            if (fresh) secret = Secret{name, now, s.caller.ref, {}};
            // The new version's number is the new length of the list. For example, the third write
            // becomes version "3".
            secret.versions.push_back(SecretVersion{now, s.caller.ref, value});
            // The reply is always masked, even though the caller just sent the value.
            return secretJson(secret, secret.versions.size(), false);
        });
        sendJson(call.res, 200, {{"secret", secret}});
    }

    void deleteSecret(Call& call) {
        Scope s = scope(call);
        checkAppName(call.params.at(2));
        checkSecretName(call.params.at(3));
        store_.update([&](Data& d) {
            App& app = appIn(d, s, call.params.at(2));
            // This lookup runs only for its 404. The erase then uses the same lower-cased key, so
            // a name in any case deletes the secret.
            secretIn(app, call.params.at(3));
            app.secrets.erase(toLower(call.params.at(3)));
        });
        sendJson(call.res, 200, json::object());
    }

    void listSyncIntegrations(Call& call) {
        // The scope check runs only for its 401, 403 and 404 outcomes. Any accepted caller gets an
        // empty list.
        scope(call);
        sendJson(call.res, 200, {{"sync_integrations", json::array()}});
    }

private:
    // A null or missing sync_integrations passes. Any non-empty list of strings fails, naming its
    // first entry as not found, since no integrations exist to match.
    static void checkDescriptionAndIntegrations(const json& body, const std::string& description) {
        if (description.size() > kMaxDescription)
            fail(400, rpc::InvalidArgument, fmt::format("invalid description: longer than {} bytes", kMaxDescription));
        auto it = body.find("sync_integrations");
        if (it != body.end() && !it->is_null()) {
            if (!it->is_array() || !std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_string(); }))
                fail(400, rpc::InvalidArgument, "invalid request body: \"sync_integrations\" must be a list of names");
            if (!it->empty())
                fail(400, rpc::InvalidArgument,
                     fmt::format("sync integration \"{}\" not found", it->front().get<std::string>()));
        }
        if (auto loc = body.find("location"); loc != body.end() && !loc->is_null() && !loc->is_object())
            fail(400, rpc::InvalidArgument, "invalid request body: \"location\" must be an object");
    }

    // References, not copies. The store is shared with whatever else was given it.
    Store& store_;
    const Identity& identity_;
};

}  // namespace

void addSecretsRoutes(Router& router, Store& store, const Identity& identity) {
    // Every handler lambda holds a copy of this shared pointer, so the service lives as long as
    // the router keeps the handlers.
    auto svc = std::make_shared<SecretsService>(store, identity);
    // The two placeholders here become params 0 and 1. The placeholders in each suffix become
    // params 2 (app) and 3 (secret).
    const std::string p = "/secrets/2022-12-01/organizations/{}/projects/{}";
    // The helpers capture router and p by reference, which holds only because they are called
    // within this function. The registered handlers capture svc, fn and open by value.
    auto on = [&](const char* method, const std::string& suffix, void (SecretsService::*fn)(Call&)) {
        router.add(method, p + suffix, [svc, fn](Call& c) { ((*svc).*fn)(c); });
    };
    auto onOpen = [&](const char* method, const std::string& suffix, void (SecretsService::*fn)(Call&, bool), bool open) {
        router.add(method, p + suffix, [svc, fn, open](Call& c) { ((*svc).*fn)(c, open); });
    };
    on("GET", "/apps", &SecretsService::listApps);
    on("POST", "/apps", &SecretsService::createApp);
    on("GET", "/apps/{}", &SecretsService::getApp);
    on("PATCH", "/apps/{}", &SecretsService::updateApp);
    on("DELETE", "/apps/{}", &SecretsService::deleteApp);
    // The /secrets routes pass open=false and the /open routes below pass open=true to the same
    // handlers, which is the only difference between masked and opened replies.
    onOpen("GET", "/apps/{}/secrets", &SecretsService::listSecrets, false);
    onOpen("GET", "/apps/{}/secrets/{}", &SecretsService::getSecret, false);
    on("DELETE", "/apps/{}/secrets/{}", &SecretsService::deleteSecret);
    onOpen("GET", "/apps/{}/secrets/{}/versions", &SecretsService::listVersions, false);
    on("POST", "/apps/{}/kv", &SecretsService::createKV);
    onOpen("GET", "/apps/{}/open", &SecretsService::listSecrets, true);
    onOpen("GET", "/apps/{}/open/{}", &SecretsService::getSecret, true);
    onOpen("GET", "/apps/{}/open/{}/versions", &SecretsService::listVersions, true);
    on("GET", "/sync/integrations", &SecretsService::listSyncIntegrations);
}

}  // namespace kor_emulator
