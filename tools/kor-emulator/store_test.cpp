/*
 * Tests seed validation, the JSON round trip, atomic file writes and the emulator's on-disk
 * directory. `seedWith` and `appSeed` build a small valid seed and patch one part of it, so each
 * case changes one thing. The table-driven tests assert that each broken seed throws
 * `std::runtime_error` whose text contains a given phrase. The `EmulatorTest` cases stop and
 * restart the emulator on the same directory, checking what survives and when a seed file is used.
 */
#include "store.hpp"
#include "test_support.hpp"

#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

namespace kor_emulator {
namespace {

using testing::EmulatorTest;
using testing::TempDir;

// `merge_patch` replaces arrays as a whole and deletes keys set to null. A patch of "users"
// therefore swaps the whole user list, and a null patch leaves the base seed unchanged.
json seedWith(const json& patch) {
    json seed{{"organizations", json::array({{{"id", "org-1"}, {"name", "one"}}})},
              {"projects", json::array({{{"id", "proj-1"}, {"name", "p"}, {"organization_id", "org-1"}}})},
              {"service_principals", json::array({{{"client_id", "sp-1"}, {"client_secret", "s3cret"}}})},
              {"users", json::array({{{"id", "user-1"}, {"email", "a@example.com"}}})}};
    if (!patch.is_null()) seed.merge_patch(patch);
    return seed;
}

TEST(EmuSeed, DefaultSeedHasTheFixedIdsAndARandomSecret) {
    // Two builds of the default seed should share every fixed ID but differ in the principal's
    // secret.
    Data a = dataFromSeed(defaultSeed());
    Data b = dataFromSeed(defaultSeed());
    ASSERT_EQ(a.organizations.size(), 1u);
    ASSERT_EQ(a.projects.size(), 1u);
    ASSERT_EQ(a.principals.size(), 1u);
    ASSERT_EQ(a.users.size(), 1u);
    EXPECT_EQ(a.organizations[0].id, kDefaultOrganizationId);
    EXPECT_EQ(a.projects[0].id, kDefaultProjectId);
    EXPECT_EQ(a.projects[0].organizationId, kDefaultOrganizationId);
    EXPECT_EQ(a.principals[0].clientId, kDefaultPrincipalClientId);
    EXPECT_EQ(a.users[0].id, kDefaultUserId);
    EXPECT_EQ(a.clients.at(0).clientId, kDefaultOAuthClientId);
    EXPECT_TRUE(a.clients[0].clientSecret.empty());
    // 32 random bytes encode to 43 or 44 base64url characters, so a length of at least 40 shows
    // the secret was generated.
    EXPECT_GE(a.principals[0].clientSecret.size(), 40u);
    EXPECT_NE(a.principals[0].clientSecret, b.principals[0].clientSecret);
    EXPECT_EQ(a.principals[0].organizations, std::vector<std::string>{kDefaultOrganizationId});
}

TEST(EmuSeed, MembershipDefaultsToEveryOrganization) {
    // The patch replaces the one-organization list with two. The principal gives no memberships,
    // so it joins both, while the user names only org-2.
    json seed = seedWith({{"organizations", json::array({{{"id", "org-1"}, {"name", "one"}}, {{"id", "org-2"}, {"name", "two"}}})},
                          {"users", json::array({{{"id", "user-1"}, {"email", "a@example.com"}, {"organizations", {"org-2"}}}})}});
    Data d = dataFromSeed(seed);
    EXPECT_EQ(d.principals[0].organizations, (std::vector<std::string>{"org-1", "org-2"}));
    EXPECT_EQ(d.users[0].organizations, std::vector<std::string>{"org-2"});
    // No owner was given, so `dataFromSeed` made the first user the owner, and the state defaulted
    // to "ACTIVE".
    EXPECT_EQ(d.organizations[0].owner, "user-1");
    EXPECT_EQ(d.organizations[0].state, "ACTIVE");
}

// Each case patches one defect into a valid seed. The phrase must appear in the error so users can
// tell what to fix.
TEST(EmuSeed, RejectsBrokenDocumentsWithAReadableReason) {
    struct Case {
        json patch;
        const char* reason;
    } cases[] = {
        {{{"projects", json::array({{{"id", "p"}, {"name", "p"}, {"organization_id", "nope"}}})}}, "unknown organization"},
        {{{"users", json::array({{{"id", "u"}}})}}, "\"email\" is required"},
        {{{"service_principals", json::array({{{"client_id", "sp"}, {"client_secret", 5}}})}}, "must be a string"},
        {{{"service_principals", json::array({{{"client_id", "org-1"}, {"client_secret", "x"}}})}}, "duplicate ID"},
        {{{"organizations", json::array({{{"id", "o"}, {"name", "o"}, {"state", "GONE"}}})}}, "unknown state"},
        {{{"organizations", json::array({{{"id", "o"}, {"name", "o"}, {"created_at", "yesterday"}}})}}, "created_at"},
        {{{"users", "everyone"}}, "must be an array"},
        {{{"groups", json::array()}}, "unknown key \"groups\""},
        {{{"users", json::array({{{"id", "u"}, {"email", "e"}, {"organizations", {"org-9"}}}})}}, "unknown organization"},
    };
    for (const auto& c : cases) {
        try {
            dataFromSeed(seedWith(c.patch));
            ADD_FAILURE() << "accepted " << c.patch.dump();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // A non-object document is rejected before any key is read.
    EXPECT_THROW(dataFromSeed(json::array()), std::runtime_error);
}

// Fields in `app` override the minimal valid app. A null field removes that key through
// `merge_patch`.
json appSeed(const json& app) {
    json a{{"organization_id", "org-1"}, {"project_id", "proj-1"}, {"name", "big"}};
    a.merge_patch(app);
    return seedWith({{"apps", json::array({a})}});
}

TEST(EmuSeed, AppsComeWithTheirSecretsAtVersionOneByTheFirstUser) {
    json secrets = json::object();
    // 300 secrets check that a large app can be seeded in one document.
    for (int i = 0; i < 300; ++i) secrets[fmt::format("KEY_{}", i)] = fmt::format("value-{}", i);
    Data d = dataFromSeed(appSeed({{"description", "many"}, {"secrets", secrets}, {"created_at", "2024-02-03T04:05:06.000Z"}}));
    ASSERT_EQ(d.apps.size(), 1u);
    const App& app = d.apps.begin()->second;
    EXPECT_EQ(d.apps.begin()->first, appKey("org-1", "proj-1", "big"));
    EXPECT_EQ(app.description, "many");
    EXPECT_EQ(app.createdBy.id, "user-1");
    EXPECT_EQ(app.createdBy.type, "USER");
    ASSERT_EQ(app.secrets.size(), 300u);
    // The lookup uses the lower-cased key while `name` keeps the seed's spelling.
    const Secret& s = app.secrets.at("key_17");
    EXPECT_EQ(s.name, "KEY_17") << "a secret keeps its spelling";
    ASSERT_EQ(s.versions.size(), 1u);
    EXPECT_EQ(s.versions[0].value, "value-17");
    EXPECT_EQ(s.versions[0].createdBy.email, "a@example.com");
    // Secret and version times come from the app's "created_at", not the current time.
    EXPECT_EQ(s.createdAt, *parseTime("2024-02-03T04:05:06.000Z"));
    EXPECT_EQ(s.versions[0].createdAt, s.createdAt);

    // Saved state reads back the same.
    Data again = dataFromJson(dataToJson(d));
    EXPECT_EQ(again.apps.begin()->second.secrets.at("key_17").versions.at(0).value, "value-17");
}

// Apps are checked after organizations, projects and users, so these cases exercise `seedApp`'s
// own rules.
TEST(EmuSeed, RejectsBrokenAppsWithAReadableReason) {
    struct Case {
        json seed;
        const char* reason;
    } cases[] = {
        {appSeed({{"organization_id", "org-9"}}), "unknown organization"},
        {appSeed({{"project_id", "proj-9"}}), "unknown project"},
        {appSeed({{"name", "Big"}}), "invalid app name"},
        {appSeed({{"name", nullptr}}), "\"name\" is required"},
        {appSeed({{"description", std::string(1025, 'd')}}), "longer than 1024"},
        {appSeed({{"secrets", json::array({"A"})}}), "must be an object"},
        {appSeed({{"secrets", {{"9LIVES", "v"}}}}), "invalid secret name"},
        {appSeed({{"secrets", {{"A", ""}}}}), "needs a text value"},
        {appSeed({{"secrets", {{"A", 5}}}}), "needs a text value"},
        {appSeed({{"secrets", {{"A", std::string(64 * 1024 + 1, 'v')}}}}), "needs a text value"},
        {appSeed({{"secrets", {{"Api_Key", "a"}, {"API_KEY", "b"}}}}), "given twice"},
        {appSeed({{"owner", "x"}}), "unknown key \"owner\""},
        {seedWith({{"apps", json::array({{{"organization_id", "org-1"}, {"project_id", "proj-1"}, {"name", "twin"}},
                                         {{"organization_id", "org-1"}, {"project_id", "proj-1"}, {"name", "twin"}}})}}),
         "given twice"},
        {seedWith({{"users", json::array()}, {"apps", json::array({{{"organization_id", "org-1"}, {"project_id", "proj-1"}, {"name", "big"}}})}}),
         "need a user"},
    };
    for (const auto& c : cases) {
        try {
            dataFromSeed(c.seed);
            // The dump is cut to 200 characters because some cases hold very large values.
            ADD_FAILURE() << "accepted " << c.seed["apps"].dump().substr(0, 200);
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// Two writes to one path check that the second replaces the first. The file must end owner-only,
// and no ".f.json.XXXXXX" temporary file may remain.
TEST(EmuAtomicWrite, ReplacesContentWithOwnerOnlyMode) {
    TempDir dir;
    auto path = dir.path / "f.json";
    ASSERT_TRUE(writeFileAtomically(path, "one", 0600).has_value());
    ASSERT_TRUE(writeFileAtomically(path, "two", 0600).has_value());
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "two");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++files;
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
    // A missing parent directory makes `mkstemp` fail, so the call returns an error instead of
    // creating directories.
    EXPECT_FALSE(writeFileAtomically(dir.path / "missing" / "f", "x", 0600).has_value());
}

// The masks 0077 reject any group or other permission bits on the files that hold keys and
// secrets.
TEST_F(EmulatorTest, DirectoryHoldsCertificatesStateAndInfoWithPrivateModes) {
    for (const char* name : {"ca.pem", "server.pem", "server.key", "state.json", "emulator.json", "env"})
        EXPECT_TRUE(std::filesystem::exists(dir.path / name)) << name;
    for (const char* name : {"server.key", "state.json", "emulator.json"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir.path / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0077, 0u) << name << " is readable by others";
    }
    std::ifstream env(dir.path / "env");
    std::string text((std::istreambuf_iterator<char>(env)), {});
    EXPECT_EQ(text, emu->envText());
    EXPECT_NE(text.find("KOR_AUTH_URL=https://127.0.0.1:" + std::to_string(emu->httpsPort()) + "\n"), std::string::npos);
    EXPECT_NE(text.find("KOR_API_ADDRESS=127.0.0.1:" + std::to_string(emu->httpsPort()) + "\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("KOR_ORGANIZATION_ID=") + kDefaultOrganizationId + "\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("KOR_PROJECT_ID=") + kDefaultProjectId + "\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("KOR_OAUTH_CLIENT_ID=") + kDefaultOAuthClientId + "\n"), std::string::npos);
    EXPECT_NE(text.find("SSL_CERT_FILE=" + (dir.path / "ca.pem").string() + "\n"), std::string::npos);
    // The env file may carry IDs and addresses but never the principal's client secret.
    EXPECT_EQ(text.find(info["client_secret"].get<std::string>()), std::string::npos) << "secret leaked into env";

    std::ifstream js(dir.path / "emulator.json");
    json written = json::parse(js);
    EXPECT_EQ(written["client_id"], kDefaultPrincipalClientId);
    EXPECT_EQ(written["https_port"], emu->httpsPort());
    EXPECT_EQ(written["http_port"], emu->httpPort());
    EXPECT_EQ(written["http_api_address"], "127.0.0.1:" + std::to_string(emu->httpPort()));
    EXPECT_EQ(written["http_auth_url"], "http://127.0.0.1:" + std::to_string(emu->httpPort()));
    EXPECT_EQ(written["ca_file"], (dir.path / "ca.pem").string());
}

// Three versions of one secret are written, the emulator is stopped and started on the same
// directory, and a token from the first run is reused.
TEST_F(EmulatorTest, RestartWithTheSameDirectoryKeepsEverything) {
    std::string token = principalToken();
    ASSERT_EQ(call("POST", secretsBase() + "/apps", R"({"name":"keep-me"})", token).status, 200);
    for (const char* v : {"v1", "v2", "v3"})
        ASSERT_EQ(call("POST", secretsBase() + "/apps/keep-me/kv", json{{"secret_name", "K"}, {"secret_value", v}}.dump(), token).status, 200);
    std::string secret = info["client_secret"];
    std::string ca = [&] {
        std::ifstream in(dir.path / "ca.pem");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    emu->stop();
    emu.reset();

    startEmulator();
    EXPECT_EQ(info["client_secret"], secret);
    std::ifstream in(dir.path / "ca.pem");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), ca) << "the CA was replaced";
    // A token from before the restart still verifies: the signing key is kept.
    auto r = call("GET", secretsBase() + "/apps/keep-me/open/K/versions", {}, token);
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body["versions"].size(), 3u);
    EXPECT_EQ(r.body["versions"][2]["value"], "v3");
    // Versions appear as strings, and the third saved value is version "3".
    EXPECT_EQ(r.body["versions"][2]["version"], "3");
}

// state.json is deleted so the seed file is read. After a restart the existing state.json must win
// even though the seed file changed.
TEST_F(EmulatorTest, SeedFileIsUsedOnlyWhenNoStateExists) {
    emu->stop();
    emu.reset();
    std::filesystem::remove(dir.path / "state.json");
    std::ofstream(dir.path / "seed.json") << seedWith({}).dump();
    Options options;
    options.seed = dir.path / "seed.json";
    startEmulator(options);
    EXPECT_EQ(info["organization_id"], "org-1");
    EXPECT_EQ(info["project_id"], "proj-1");
    EXPECT_EQ(info["client_id"], "sp-1");
    EXPECT_EQ(info["client_secret"], "s3cret");
    EXPECT_EQ(info["oauth_client_id"], kDefaultOAuthClientId);

    std::ofstream(dir.path / "seed.json") << seedWith({{"service_principals", json::array({{{"client_id", "sp-2"}, {"client_secret", "x"}}})}}).dump();
    emu->stop();
    emu.reset();
    startEmulator(options);
    // "sp-1" comes from the first seed, showing the rewritten seed file was ignored.
    EXPECT_EQ(info["client_id"], "sp-1") << "existing state must win over the seed";
}

// state.json is removed first, so the seeded app with two secrets is loaded from the seed file.
TEST_F(EmulatorTest, SeededAppIsServedWithItsSecrets) {
    emu->stop();
    emu.reset();
    std::filesystem::remove(dir.path / "state.json");
    json seed = appSeed({{"secrets", {{"DB_PASSWORD", "hunter2"}, {"API_KEY", "k"}}}});
    seed["users"][0]["organizations"] = {"org-1"};
    std::ofstream(dir.path / "seed.json") << seed.dump();
    Options options;
    options.seed = dir.path / "seed.json";
    startEmulator(options);
    auto r = call("GET", secretsBase() + "/apps/big/open", {}, principalToken());
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body["secrets"].size(), 2u);
    // Index 1 is DB_PASSWORD, matching the lower-cased key order of `App::secrets`, where
    // "api_key" sorts before "db_password".
    const json& db = r.body["secrets"][1];
    EXPECT_EQ(db["name"], "DB_PASSWORD");
    // Seeded secrets start at version 1, created by the first user.
    EXPECT_EQ(db["latest_version"], "1");
    EXPECT_EQ(db["version"]["value"], "hunter2");
    EXPECT_EQ(db["created_by"]["email"], "a@example.com");
}

// A parse error must name the seed file, which follows from how `Store::open` chooses the file
// name for JSON errors. A listen address whose port is not a number must also stop startup.
TEST(EmuStartup, RefusesABrokenSeedAndABadAddress) {
    TempDir dir;
    std::ofstream(dir.path / "seed.json") << "{not json";
    Options options;
    options.dir = dir.path;
    options.seed = dir.path / "seed.json";
    auto started = Emulator::start(options);
    ASSERT_FALSE(started.has_value());
    EXPECT_NE(started.error().find("seed.json"), std::string::npos) << started.error();

    Options bad;
    bad.dir = dir.path;
    bad.listen = "127.0.0.1:notaport";
    EXPECT_FALSE(Emulator::start(bad).has_value());
}

}  // namespace
}  // namespace kor_emulator
