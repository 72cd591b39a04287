#pragma once
// The emulator's data: organizations, projects, principals, users, apps with
// their secrets and every version, kept in memory behind one mutex and saved
// to DIR/state.json after every change.

#include "common.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace kor_emulator {

// Fixed IDs of the default seed, readable so that tests stay stable.
inline constexpr const char* kDefaultOrganizationId = "10000000-0000-4000-8000-000000000001";
inline constexpr const char* kDefaultProjectId = "20000000-0000-4000-8000-000000000001";
inline constexpr const char* kDefaultOAuthClientId = "30000000-0000-4000-8000-000000000001";
inline constexpr const char* kDefaultPrincipalClientId = "40000000-0000-4000-8000-000000000001";
inline constexpr const char* kDefaultUserId = "50000000-0000-4000-8000-000000000001";

// Who made a change; becomes created_by / updated_by.
struct PrincipalRef {
    std::string type;  // "USER" or "SERVICE_PRINCIPAL"
    std::string id;
    std::string name;
    std::string email;
};

struct SecretVersion {
    int64_t createdAt = 0;
    PrincipalRef createdBy;
    std::string value;
};

struct Secret {
    std::string name;  // as first written; looked up without regard to case
    int64_t createdAt = 0;
    PrincipalRef createdBy;
    std::vector<SecretVersion> versions;  // version N is versions[N-1]
};

struct App {
    std::string organizationId, projectId, name, description;
    int64_t createdAt = 0, updatedAt = 0;
    PrincipalRef createdBy, updatedBy;
    std::map<std::string, Secret> secrets;  // key: lower-cased name
};

struct Organization {
    std::string id, name, state, owner;
    int64_t createdAt = 0;
};

struct Project {
    std::string id, name, description, organizationId, state;
    int64_t createdAt = 0;
};

struct ServicePrincipal {
    std::string clientId, clientSecret, name;
    std::vector<std::string> organizations;
};

struct User {
    std::string id, email, name;
    std::vector<std::string> organizations;
};

struct OAuthClient {
    std::string clientId, clientSecret, name;  // empty secret: a public client
};

struct RefreshGrant {
    std::string userId, clientId;
    int64_t expiresAt = 0;
};

struct Data {
    std::vector<Organization> organizations;
    std::vector<Project> projects;
    std::vector<ServicePrincipal> principals;
    std::vector<User> users;
    std::vector<OAuthClient> clients;
    std::map<std::string, App> apps;              // key: appKey()
    std::map<std::string, RefreshGrant> refresh;  // key: hex SHA-256 of the token

    const Organization* organization(std::string_view id) const;
    const Project* project(std::string_view id) const;
    const ServicePrincipal* principal(std::string_view clientId) const;
    const User* user(std::string_view id) const;
    const OAuthClient* client(std::string_view clientId) const;
};

std::string appKey(std::string_view org, std::string_view project, std::string_view name);

// The default seed; the principal's secret is fresh randomness.
json defaultSeed();
// Validates a seed document and builds the data it describes. Throws
// std::runtime_error with a readable message on a bad seed.
Data dataFromSeed(const json& seed);

json dataToJson(const Data& data);
Data dataFromJson(const json& doc);

// Writes a file via a temporary file in the same directory, fsync and rename.
std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& path, std::string_view content,
                                                     unsigned mode);

class Store {
public:
    // Loads DIR/state.json when present; otherwise seeds from seedFile (or the
    // default seed) and saves at once.
    static std::expected<std::unique_ptr<Store>, std::string> open(const std::filesystem::path& dir,
                                                                   const std::optional<std::filesystem::path>& seedFile);

    template <class F>
    auto read(F&& f) const {
        std::shared_lock lock(mu_);
        return f(static_cast<const Data&>(data_));
    }

    // Runs f on the data and saves before returning; when f throws, nothing
    // is saved (handlers check everything before they change anything).
    // Readers wait only for f and the snapshot, not for the disk.
    template <class F>
    auto update(F&& f) {
        std::unique_lock lock(mu_);
        if constexpr (std::is_void_v<decltype(f(data_))>) {
            f(data_);
            persist(snapshotLocked(), lock);
        } else {
            auto result = f(data_);
            persist(snapshotLocked(), lock);
            return result;
        }
    }

    void resetToSeed();
    const std::string& signingKey() const { return signingKey_; }
    const json& seed() const { return seed_; }
    std::filesystem::path statePath() const { return dir_ / "state.json"; }
    void save();

private:
    struct Snapshot {
        std::string text;
        uint64_t sequence;
    };
    Snapshot snapshotLocked();
    // Releases the data lock, then writes the snapshot unless a newer one
    // is already on disk; returns once the disk holds this state or a newer one.
    void persist(Snapshot snapshot, std::unique_lock<std::shared_mutex>& lock);

    mutable std::shared_mutex mu_;
    std::mutex saveMu_;
    uint64_t sequence_ = 0, written_ = 0;
    std::filesystem::path dir_;
    Data data_;
    json seed_;
    std::string signingKey_;
};

}  // namespace kor_emulator
