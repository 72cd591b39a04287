/*
 * Builds, validates and saves the emulator's in-memory data. A seed document is checked key by key
 * and turned into `Data` by `dataFromSeed`. The whole state goes to and from JSON through
 * `dataToJson` and `dataFromJson`. `Store::open` prefers an existing state.json over any seed, and
 * saves the new state at once when it seeds. Each change runs under `mu_` and takes a numbered
 * snapshot. `persist` then writes that snapshot outside `mu_`, serialized by `saveMu_`.
 * `writeFileAtomically` ensures a crash leaves either the old file or the new one on disk.
 */
#include "store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace kor_emulator {

namespace fs = std::filesystem;

namespace {

// Stored as "version" in state.json; `Store::open` refuses a file whose version differs, and a
// file with no version reads as 0.
constexpr int kStateVersion = 1;
// Used as the "created_at" of any seed item that leaves it out. Its spelling is also quoted in the
// error message as the format to follow.
constexpr const char* kDefaultCreatedAt = "2023-01-01T00:00:00.000Z";

// Linear search that returns the first item whose `member` equals `id`, or nullptr. The pointer
// points into the vector, so it is valid only until that vector grows.
template <class T>
const T* findBy(const std::vector<T>& items, std::string_view id, std::string T::*member) {
    for (const auto& item : items)
        if (item.*member == id) return &item;
    return nullptr;
}

// Every seed problem leaves through here, so callers can catch one `std::runtime_error` whose text
// starts with "invalid seed: ".
[[noreturn]] void seedError(const std::string& message) { throw std::runtime_error("invalid seed: " + message); }

// Reads one string field. A missing key or a JSON null yields `fallback`, or an error when
// `required`. Any other non-string is an error. An explicit empty string is returned as is, not
// replaced by `fallback`, but it is an error when `required`.
std::string text(const json& obj, const char* key, const std::string& where, bool required,
                 std::string fallback = {}) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        if (required) seedError(fmt::format("{}: \"{}\" is required", where, key));
        return fallback;
    }
    if (!it->is_string()) seedError(fmt::format("{}: \"{}\" must be a string", where, key));
    std::string value = it->get<std::string>();
    if (required && value.empty()) seedError(fmt::format("{}: \"{}\" must not be empty", where, key));
    return value;
}

// A seed item without "created_at" gets `kDefaultCreatedAt`, so every seeded object has a valid
// timestamp. A value that `parseTime` rejects fails with a message showing the expected shape.
int64_t seedTime(const json& obj, const std::string& where) {
    std::string t = text(obj, "created_at", where, false, kDefaultCreatedAt);
    auto ms = parseTime(t);
    if (!ms) seedError(fmt::format("{}: \"created_at\" must look like {}", where, kDefaultCreatedAt));
    return *ms;
}

// A missing or null key gives an empty array. The function-local static keeps the returned
// reference valid after return.
const json& list(const json& seed, const char* key) {
    static const json empty = json::array();
    auto it = seed.find(key);
    if (it == seed.end() || it->is_null()) return empty;
    if (!it->is_array()) seedError(fmt::format("\"{}\" must be an array", key));
    return *it;
}

// Rejects any key not in `allowed`. A misspelt field therefore fails loudly instead of being
// ignored, e.g. "groups" at the top level gives `unknown key "groups"`.
void checkObject(const json& item, const std::string& where, std::initializer_list<const char*> allowed) {
    if (!item.is_object()) seedError(where + " must be an object");
    for (const auto& [k, v] : item.items())
        if (std::find_if(allowed.begin(), allowed.end(), [&](const char* a) { return k == a; }) == allowed.end())
            seedError(fmt::format("{}: unknown key \"{}\"", where, k));
}

// With no "organizations" key, the item joins every organization in `data` so far. That is all of
// them, because `dataFromSeed` reads organizations first. An explicit list must name known
// organizations. It is kept in the given order, and duplicates are not removed.
std::vector<std::string> memberships(const json& item, const std::string& where, const Data& data) {
    std::vector<std::string> out;
    auto it = item.find("organizations");
    if (it == item.end() || it->is_null()) {
        for (const auto& o : data.organizations) out.push_back(o.id);
        return out;
    }
    if (!it->is_array()) seedError(where + ": \"organizations\" must be an array of IDs");
    for (const auto& id : *it) {
        if (!id.is_string()) seedError(where + ": \"organizations\" must be an array of IDs");
        if (!data.organization(id.get<std::string>()))
            seedError(fmt::format("{}: unknown organization \"{}\"", where, id.get<std::string>()));
        out.push_back(id.get<std::string>());
    }
    return out;
}

// `ids` is shared by organizations, projects, principals, users and OAuth clients. A principal
// whose client_id equals an organization id is therefore rejected too.
void checkUnique(std::set<std::string>& seen, const std::string& id, const std::string& where) {
    if (!seen.insert(id).second) seedError(fmt::format("{}: duplicate ID \"{}\"", where, id));
}

// Field names here must match `principalFromJson`, which reads them back with `at()` and throws on
// any missing one.
json principalToJson(const PrincipalRef& p) {
    return json{{"type", p.type}, {"id", p.id}, {"name", p.name}, {"email", p.email}};
}

PrincipalRef principalFromJson(const json& j) {
    return PrincipalRef{j.at("type").get<std::string>(), j.at("id").get<std::string>(),
                        j.at("name").get<std::string>(), j.at("email").get<std::string>()};
}

// An app with its secrets, each at version 1, all made by the first user:
// a large app exists at start instead of after one save per secret.
void seedApp(Data& data, const json& item, const std::string& where) {
    // `organization_id`, `project_id` and `name` are required. The remaining fields are optional,
    // and `secrets` may be absent or null.
    checkObject(item, where, {"organization_id", "project_id", "name", "description", "created_at", "secrets"});
    App app{text(item, "organization_id", where, true), text(item, "project_id", where, true),
            text(item, "name", where, true), text(item, "description", where, false), seedTime(item, where), 0, {}, {},
            {}};
    // A seeded app has never been changed, so its update time and creator equal its creation.
    app.updatedAt = app.createdAt;
    // Organization and project checks work because `dataFromSeed` calls this only after all
    // organizations and projects are loaded.
    if (!data.organization(app.organizationId))
        seedError(fmt::format("{}: unknown organization \"{}\"", where, app.organizationId));
    // The project must exist and belong to the app's own organization. A project id from another
    // organization is reported as unknown.
    const Project* project = data.project(app.projectId);
    if (!project || project->organizationId != app.organizationId)
        seedError(fmt::format("{}: unknown project \"{}\" in organization \"{}\"", where, app.projectId, app.organizationId));
    if (!validAppName(app.name))
        seedError(fmt::format("{}: invalid app name \"{}\" (3 to 36 of a-z, 0-9 and '-', starting with a letter)", where, app.name));
    if (app.description.size() > kMaxDescription)
        seedError(fmt::format("{}: \"description\" is longer than {} bytes", where, kMaxDescription));
    // The creator is the first user, so users must be seeded before apps, and a seed with apps and
    // no users fails.
    if (data.users.empty()) seedError(where + ": apps need a user to create them");
    const User& first = data.users.front();
    const PrincipalRef creator{"USER", first.id, first.name, first.email};
    app.createdBy = app.updatedBy = creator;
    if (auto it = item.find("secrets"); it != item.end() && !it->is_null()) {
        if (!it->is_object()) seedError(where + ": \"secrets\" must be an object of names and values");
        for (const auto& [name, value] : it->items()) {
            if (!validSecretName(name))
                seedError(fmt::format("{}: invalid secret name \"{}\" (1 to 64 letters, digits and '_', not starting with a digit)", where, name));
            if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
                value.get_ref<const std::string&>().size() > kMaxSecretValue)
                seedError(fmt::format("{}: secret \"{}\" needs a text value of 1 to {} bytes", where, name, kMaxSecretValue));
            // Each seeded secret has exactly one version, with the app's creation time and
            // creator. Version 1 is `versions[0]`.
            Secret secret{name, app.createdAt, creator, {SecretVersion{app.createdAt, creator, value.get<std::string>()}}};
            // Keys are lower-cased, so "Api_Key" and "API_KEY" collide and the second is rejected.
            // The `Secret` keeps the spelling given in the seed.
            if (!app.secrets.emplace(toLower(name), std::move(secret)).second)
                seedError(fmt::format("{}: secret \"{}\" is given twice (names ignore case)", where, name));
        }
    }
    // An app is unique per organization, project and name. Two entries with the same triple fail
    // here and not silently overwrite.
    std::string key = appKey(app.organizationId, app.projectId, app.name);
    if (data.apps.contains(key)) seedError(fmt::format("{}: app \"{}\" is given twice", where, app.name));
    data.apps.emplace(std::move(key), std::move(app));
}

}  // namespace

const Organization* Data::organization(std::string_view id) const {
    return findBy(organizations, id, &Organization::id);
}
const Project* Data::project(std::string_view id) const { return findBy(projects, id, &Project::id); }
const ServicePrincipal* Data::principal(std::string_view id) const {
    return findBy(principals, id, &ServicePrincipal::clientId);
}
const User* Data::user(std::string_view id) const { return findBy(users, id, &User::id); }
const OAuthClient* Data::client(std::string_view id) const { return findBy(clients, id, &OAuthClient::clientId); }

// Joins the three parts with '/', e.g. ("org-1", "proj-1", "big") gives "org-1/proj-1/big". This
// is the key of `Data::apps`, so the order of apps in that map follows this string.
std::string appKey(std::string_view org, std::string_view project, std::string_view name) {
    return fmt::format("{}/{}/{}", org, project, name);
}

// The generated client secret becomes part of the seed that `Store::open` stores. A later
// `resetToSeed` therefore keeps the same secret and does not draw a new one.
json defaultSeed() {
    return json{
        {"organizations", json::array({{{"id", kDefaultOrganizationId}, {"name", "example-org"}}})},
        {"projects", json::array({{{"id", kDefaultProjectId},
                                   {"name", "example-project"},
                                   {"description", "Default project of the emulator"},
                                   {"organization_id", kDefaultOrganizationId}}})},
        {"service_principals", json::array({{{"client_id", kDefaultPrincipalClientId},
                                             {"client_secret", base64url(randomBytes(32))},
                                             {"name", "example-sp"}}})},
        {"users", json::array({{{"id", kDefaultUserId}, {"email", "dev@example.com"}, {"name", "Dev User"}}})},
        {"oauth_clients", json::array({{{"client_id", kDefaultOAuthClientId}, {"name", "tarv"}}})},
    };
}

// Order matters. Organizations come first so projects and memberships can refer to them, users
// come before apps because apps take the first user as creator, and owners are filled in only once
// users exist.
Data dataFromSeed(const json& seed) {
    if (!seed.is_object()) seedError("the document must be a JSON object");
    checkObject(seed, "the document", {"organizations", "projects", "service_principals", "users", "oauth_clients", "apps"});
    Data data;
    std::set<std::string> ids;
    static const std::set<std::string> orgStates{"UNKNOWN", "ACTIVE", "PENDING_DELETE"};
    static const std::set<std::string> projectStates{"UNKNOWN", "ACTIVE", "DELETING", "DELETED"};

    // The init-statement counter gives each item its index for messages such as "organizations[2]:
    // ...".
    for (size_t i = 0; const auto& item : list(seed, "organizations")) {
        std::string where = fmt::format("organizations[{}]", i++);
        checkObject(item, where, {"id", "name", "state", "owner", "created_at"});
        Organization o{text(item, "id", where, true), text(item, "name", where, true),
                       text(item, "state", where, false, "ACTIVE"), text(item, "owner", where, false),
                       seedTime(item, where)};
        // An empty "state" is not replaced by "ACTIVE" (see `text`), so it fails here as an
        // unknown state.
        if (!orgStates.contains(o.state)) seedError(where + ": unknown state \"" + o.state + "\"");
        checkUnique(ids, o.id, where);
        data.organizations.push_back(std::move(o));
    }
    for (size_t i = 0; const auto& item : list(seed, "projects")) {
        std::string where = fmt::format("projects[{}]", i++);
        checkObject(item, where, {"id", "name", "description", "organization_id", "state", "created_at"});
        Project p{text(item, "id", where, true), text(item, "name", where, true),
                  text(item, "description", where, false), text(item, "organization_id", where, true),
                  text(item, "state", where, false, "ACTIVE"), seedTime(item, where)};
        if (!projectStates.contains(p.state)) seedError(where + ": unknown state \"" + p.state + "\"");
        if (!data.organization(p.organizationId))
            seedError(fmt::format("{}: unknown organization \"{}\"", where, p.organizationId));
        checkUnique(ids, p.id, where);
        data.projects.push_back(std::move(p));
    }
    for (size_t i = 0; const auto& item : list(seed, "service_principals")) {
        std::string where = fmt::format("service_principals[{}]", i++);
        checkObject(item, where, {"client_id", "client_secret", "name", "organizations"});
        ServicePrincipal sp{text(item, "client_id", where, true), text(item, "client_secret", where, true),
                            text(item, "name", where, false), memberships(item, where, data)};
        // A principal without a name is shown under its client ID, and a user without a name
        // (below) under its email.
        if (sp.name.empty()) sp.name = sp.clientId;
        checkUnique(ids, sp.clientId, where);
        data.principals.push_back(std::move(sp));
    }
    for (size_t i = 0; const auto& item : list(seed, "users")) {
        std::string where = fmt::format("users[{}]", i++);
        checkObject(item, where, {"id", "email", "name", "organizations"});
        User u{text(item, "id", where, true), text(item, "email", where, true), text(item, "name", where, false),
               memberships(item, where, data)};
        if (u.name.empty()) u.name = u.email;
        checkUnique(ids, u.id, where);
        data.users.push_back(std::move(u));
    }
    // An absent "oauth_clients" key gives one client with the default ID and no secret. A present
    // key, even an empty or null one, is used as given, so a seed can have no OAuth clients at
    // all.
    const json& clients = seed.contains("oauth_clients") ? list(seed, "oauth_clients")
                                                          : json::array({{{"client_id", kDefaultOAuthClientId}}});
    for (size_t i = 0; const auto& item : clients) {
        std::string where = fmt::format("oauth_clients[{}]", i++);
        checkObject(item, where, {"client_id", "client_secret", "name"});
        OAuthClient c{text(item, "client_id", where, true), text(item, "client_secret", where, false),
                      text(item, "name", where, false)};
        checkUnique(ids, c.clientId, where);
        data.clients.push_back(std::move(c));
    }
    // Organizations without an owner get the first user. With no users they stay ownerless.
    for (auto& o : data.organizations)
        if (o.owner.empty() && !data.users.empty()) o.owner = data.users.front().id;
    for (size_t i = 0; const auto& item : list(seed, "apps")) seedApp(data, item, fmt::format("apps[{}]", i++));
    return data;
}

// Writes every field that `dataFromJson` reads back, including refresh grants, which seeds never
// contain. Secrets become an array in the order of their lower-cased keys.
json dataToJson(const Data& data) {
    json doc;
    auto& orgs = doc["organizations"] = json::array();
    for (const auto& o : data.organizations)
        orgs.push_back({{"id", o.id}, {"name", o.name}, {"state", o.state}, {"owner", o.owner}, {"created_at", o.createdAt}});
    auto& projects = doc["projects"] = json::array();
    for (const auto& p : data.projects)
        projects.push_back({{"id", p.id}, {"name", p.name}, {"description", p.description},
                            {"organization_id", p.organizationId}, {"state", p.state}, {"created_at", p.createdAt}});
    auto& sps = doc["service_principals"] = json::array();
    for (const auto& sp : data.principals)
        sps.push_back({{"client_id", sp.clientId}, {"client_secret", sp.clientSecret}, {"name", sp.name},
                       {"organizations", sp.organizations}});
    auto& users = doc["users"] = json::array();
    for (const auto& u : data.users)
        users.push_back({{"id", u.id}, {"email", u.email}, {"name", u.name}, {"organizations", u.organizations}});
    auto& clients = doc["oauth_clients"] = json::array();
    for (const auto& c : data.clients)
        clients.push_back({{"client_id", c.clientId}, {"client_secret", c.clientSecret}, {"name", c.name}});
    auto& apps = doc["apps"] = json::array();
    for (const auto& [key, a] : data.apps) {
        json secrets = json::array();
        for (const auto& [lower, s] : a.secrets) {
            json versions = json::array();
            for (const auto& v : s.versions)
                versions.push_back({{"created_at", v.createdAt}, {"created_by", principalToJson(v.createdBy)},
                                    {"value", v.value}});
            secrets.push_back({{"name", s.name}, {"created_at", s.createdAt},
                               {"created_by", principalToJson(s.createdBy)}, {"versions", versions}});
        }
        apps.push_back({{"organization_id", a.organizationId}, {"project_id", a.projectId}, {"name", a.name},
                        {"description", a.description}, {"created_at", a.createdAt}, {"updated_at", a.updatedAt},
                        {"created_by", principalToJson(a.createdBy)}, {"updated_by", principalToJson(a.updatedBy)},
                        {"secrets", secrets}});
    }
    auto& refresh = doc["refresh_tokens"] = json::object();
    for (const auto& [hash, g] : data.refresh)
        refresh[hash] = {{"user_id", g.userId}, {"client_id", g.clientId}, {"expires_at", g.expiresAt}};
    return doc;
}

// No validation: the document is trusted to be `dataToJson` output. A missing key throws from
// `at()`, and timestamps convert straight from JSON numbers.
Data dataFromJson(const json& doc) {
    Data data;
    auto s = [](const json& j, const char* k) { return j.at(k).get<std::string>(); };
    for (const auto& o : doc.at("organizations"))
        data.organizations.push_back({s(o, "id"), s(o, "name"), s(o, "state"), s(o, "owner"), o.at("created_at")});
    for (const auto& p : doc.at("projects"))
        data.projects.push_back({s(p, "id"), s(p, "name"), s(p, "description"), s(p, "organization_id"),
                                 s(p, "state"), p.at("created_at")});
    for (const auto& sp : doc.at("service_principals"))
        data.principals.push_back({s(sp, "client_id"), s(sp, "client_secret"), s(sp, "name"),
                                   sp.at("organizations").get<std::vector<std::string>>()});
    for (const auto& u : doc.at("users"))
        data.users.push_back(
            {s(u, "id"), s(u, "email"), s(u, "name"), u.at("organizations").get<std::vector<std::string>>()});
    for (const auto& c : doc.at("oauth_clients"))
        data.clients.push_back({s(c, "client_id"), s(c, "client_secret"), s(c, "name")});
    for (const auto& a : doc.at("apps")) {
        App app{s(a, "organization_id"), s(a, "project_id"), s(a, "name"), s(a, "description"),
                a.at("created_at"), a.at("updated_at"), principalFromJson(a.at("created_by")),
                principalFromJson(a.at("updated_by")), {}};
        for (const auto& sj : a.at("secrets")) {
            Secret secret{s(sj, "name"), sj.at("created_at"), principalFromJson(sj.at("created_by")), {}};
            for (const auto& v : sj.at("versions"))
                secret.versions.push_back({v.at("created_at"), principalFromJson(v.at("created_by")), s(v, "value")});
            // Map keys are rebuilt from the stored name with `toLower` and `appKey`, so they
            // always agree with how `seedApp` and lookups form them.
            app.secrets.emplace(toLower(secret.name), std::move(secret));
        }
        data.apps.emplace(appKey(app.organizationId, app.projectId, app.name), std::move(app));
    }
    for (const auto& [hash, g] : doc.at("refresh_tokens").items())
        data.refresh.emplace(hash, RefreshGrant{s(g, "user_id"), s(g, "client_id"), g.at("expires_at")});
    return data;
}

// The temporary file sits next to the target so that `rename` stays on one file system and
// replaces the target in one step. Readers see either the old content or the new content, never a
// partial file.
std::expected<void, std::string> writeFileAtomically(const fs::path& path, std::string_view content, unsigned mode) {
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    // `mkstemp` replaces the trailing XXXXXX in place, so `tmpl` then holds the real temporary
    // name that is later unlinked or renamed.
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(fmt::format("cannot create a file in {}: {}", path.parent_path().string(), std::strerror(errno)));
    // The message is formatted before `close` and `unlink` can overwrite `errno`. The temporary
    // file is removed on every failure path.
    auto failWith = [&](const char* what) {
        std::string msg = fmt::format("cannot {} {}: {}", what, path.string(), std::strerror(errno));
        close(fd);
        unlink(tmpl.c_str());
        return std::unexpected(msg);
    };
    // The mode is set before any content is written, so the data never sits on disk with the
    // default permissions.
    if (fchmod(fd, mode) != 0) return failWith("set the mode of");
    // `write` may write fewer bytes than asked or be interrupted. The loop resumes at `done` and
    // retries on EINTR, e.g. 10 bytes written out of 25 leave 15 for the next call.
    for (size_t done = 0; done < content.size();) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failWith("write");
        done += static_cast<size_t>(n);
    }
    // Content must be durable before the rename makes it visible under the real name. Otherwise a
    // crash could leave an empty file in place of the old one.
    if (fsync(fd) != 0) return failWith("sync");
    // Handled apart from `failWith` because the descriptor is already released here and must not
    // be closed again.
    if (close(fd) != 0) {
        unlink(tmpl.c_str());
        return std::unexpected(fmt::format("cannot close {}: {}", path.string(), std::strerror(errno)));
    }
    if (rename(tmpl.c_str(), path.c_str()) != 0) {
        std::string msg = fmt::format("cannot rename onto {}: {}", path.string(), std::strerror(errno));
        unlink(tmpl.c_str());
        return std::unexpected(msg);
    }
    // The rename itself is durable only once the directory is synced.
    int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    // A failure to open or sync the directory is ignored, since the new file is already in place.
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return {};
}

// An existing state.json always wins: `seedFile` is then ignored and nothing is written. Only the
// seeding path saves before returning.
std::expected<std::unique_ptr<Store>, std::string> Store::open(const fs::path& dir,
                                                               const std::optional<fs::path>& seedFile) {
    auto store = std::make_unique<Store>();
    store->dir_ = dir;
    fs::path statePath = dir / "state.json";
    try {
        if (fs::exists(statePath)) {
            std::ifstream in(statePath);
            json doc = json::parse(in);
            if (doc.value("version", 0) != kStateVersion) return std::unexpected(statePath.string() + ": unknown state version");
            store->seed_ = doc.at("seed");
            auto key = unhex(doc.at("signing_key").get<std::string>());
            // A key that is not valid hex, or is shorter than 32 bytes, rejects the whole file
            // instead of replacing the key. Tokens signed before a restart stay verifiable.
            if (!key || key->size() < 32) return std::unexpected(statePath.string() + ": bad signing key");
            store->signingKey_ = *key;
            store->data_ = dataFromJson(doc.at("data"));
            return store;
        }
        // The seed document itself is kept in `seed_` and stored in state.json, so `resetToSeed`
        // later rebuilds from it without rereading the file.
        if (seedFile) {
            std::ifstream in(*seedFile);
            if (!in) return std::unexpected(fmt::format("cannot read seed file {}", seedFile->string()));
            json seed = json::parse(in, nullptr, true);
            store->seed_ = seed;
        } else {
            store->seed_ = defaultSeed();
        }
        store->data_ = dataFromSeed(store->seed_);
        store->signingKey_ = randomBytes(32);
    } catch (const json::exception& e) {
        // JSON errors name the file being read. That is the seed file when seeding from one, and
        // state.json otherwise, e.g. "seed.json: parse error ...".
        return std::unexpected(fmt::format("{}: {}", seedFile && !fs::exists(statePath) ? seedFile->string() : statePath.string(), e.what()));
    } catch (const std::exception& e) {
        return std::unexpected(e.what());
    }
    // Same layout that the load branch above reads: version, seed, hex signing key and data. The
    // file is written owner-only because it holds secrets and the key.
    json doc{{"version", kStateVersion}, {"seed", store->seed_}, {"signing_key", hex(store->signingKey_)},
             {"data", dataToJson(store->data_)}};
    if (auto w = writeFileAtomically(statePath, doc.dump(1), 0600); !w) return std::unexpected(w.error());
    return store;
}

// Must be called with `mu_` held exclusively. The sequence number is taken under that lock, so
// numbers follow the order in which changes were made.
Store::Snapshot Store::snapshotLocked() {
    json doc{{"version", kStateVersion}, {"seed", seed_}, {"signing_key", hex(signingKey_)}, {"data", dataToJson(data_)}};
    return Snapshot{doc.dump(1), ++sequence_};
}

// Writing happens outside `mu_`, so readers and writers of the data are not held up by the disk.
// `saveMu_` lets only one writer at a time touch the file. Example: changes A and B get sequences
// 5 and 6, and B reaches `saveMu_` first and writes 6. A then sees 5 <= 6 and returns without
// writing.
void Store::persist(Snapshot snapshot, std::unique_lock<std::shared_mutex>& lock) {
    // Snapshots carry their order, so an older one that loses the race to
    // the disk is simply skipped.
    lock.unlock();
    std::lock_guard saving(saveMu_);
    if (snapshot.sequence <= written_) return;
    // A failed write is only reported on stderr. The caller's change stays in memory either way.
    if (auto w = writeFileAtomically(statePath(), snapshot.text, 0600); !w)
        std::cerr << "kor-emulator: cannot save state: " << w.error() << std::endl;
    written_ = snapshot.sequence;
}

// Takes the exclusive lock only to snapshot the current data with a new sequence number, then
// writes as any update does.
void Store::save() {
    std::unique_lock lock(mu_);
    persist(snapshotLocked(), lock);
}

// Replaces all data, refresh grants included, with a fresh build of the stored seed. The signing
// key is kept. `dataFromSeed` can throw here before `data_` is assigned, leaving the data as it
// was.
void Store::resetToSeed() {
    std::unique_lock lock(mu_);
    data_ = dataFromSeed(seed_);
    persist(snapshotLocked(), lock);
}

}  // namespace kor_emulator
