/*
 * Drives the secrets routes over HTTP through an authenticated fixture and checks the exact shape
 * of the records returned. It covers the app lifecycle, version numbering and masking, and
 * case-insensitive secret names. It also checks a table of failing requests and their status and
 * error-body shape, and that apps are kept apart per project. EmuSecretsTest fetches one principal
 * token in SetUp. api() then prefixes every path with the default organization and project and
 * sends that token.
 */
#include "test_support.hpp"

#include <fstream>

namespace kor_emulator {
namespace {

using testing::EmulatorTest;
using testing::Reply;

// Exactly the written form: UTC with three fraction digits.
bool isMillisTime(const std::string& text) {
    // Parsing and formatting again must give back the same text. This rejects forms that parse but
    // are written differently, such as a different number of fraction digits.
    auto ms = parseTime(text);
    return ms && formatTime(*ms) == text;
}

class EmuSecretsTest : public EmulatorTest {
protected:
    // The base SetUp must run first so the emulator is listening before the token request.
    void SetUp() override {
        EmulatorTest::SetUp();
        token = principalToken();
    }
    Reply api(const std::string& method, const std::string& suffix, const json& body = nullptr) {
        // A null body (the default) sends an empty request body rather than the text "null".
        return call(method, secretsBase() + suffix, body.is_null() ? std::string{} : body.dump(), token);
    }
    Reply putSecret(const std::string& app, const std::string& name, const std::string& value) {
        return api("POST", "/apps/" + app + "/kv", {{"secret_name", name}, {"secret_value", value}});
    }
    std::string token;
};

TEST_F(EmuSecretsTest, AppLifecycleWithRecordShapes) {
    // A null sync_integrations is accepted, unlike any non-empty list.
    Reply created = api("POST", "/apps", {{"name", "web-app"}, {"description", "the web"}, {"sync_integrations", nullptr}});
    ASSERT_EQ(created.status, 200) << created.raw;
    const json& app = created.body["app"];
    EXPECT_EQ(app["name"], "web-app");
    EXPECT_EQ(app["description"], "the web");
    EXPECT_EQ(app["location"], (json{{"organization_id", info["organization_id"]}, {"project_id", info["project_id"]}}));
    // The default principal has no email, so created_by has only name and type.
    EXPECT_EQ(app["created_by"], (json{{"name", "example-sp"}, {"type", "SERVICE_PRINCIPAL"}}));
    EXPECT_TRUE(isMillisTime(app["created_at"])) << app["created_at"];
    EXPECT_TRUE(app["sync_integrations"].is_array());

    ASSERT_EQ(api("POST", "/apps", {{"name", "another"}}).status, 200);
    Reply list = api("GET", "/apps");
    ASSERT_EQ(list.status, 200);
    ASSERT_EQ(list.body["apps"].size(), 2u);
    // Apps are listed by key, so "another" comes before "web-app" regardless of when each was
    // created.
    EXPECT_EQ(list.body["apps"][0]["name"], "another");
    EXPECT_EQ(list.body["apps"][1], app);

    Reply updated = api("PATCH", "/apps/web-app", {{"description", "changed"}});
    ASSERT_EQ(updated.status, 200) << updated.raw;
    EXPECT_EQ(updated.body["app"]["description"], "changed");
    // A PATCH changes the description but must not move the creation time.
    EXPECT_EQ(updated.body["app"]["created_at"], app["created_at"]);
    EXPECT_EQ(api("GET", "/apps/web-app").body["app"]["description"], "changed");

    Reply deleted = api("DELETE", "/apps/web-app");
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body, json::object());
    EXPECT_EQ(api("GET", "/apps/web-app").status, 404);
    EXPECT_EQ(api("GET", "/apps").body["apps"].size(), 1u);
}

TEST_F(EmuSecretsTest, WritingAnExistingSecretAddsVersions) {
    ASSERT_EQ(api("POST", "/apps", {{"name", "vault"}}).status, 200);
    std::vector<json> written;
    for (const char* v : {"first", "second", "third"}) {
        Reply r = putSecret("vault", "API_KEY", v);
        ASSERT_EQ(r.status, 200) << r.raw;
        written.push_back(r.body["secret"]);
        // The value text must not appear anywhere in a masked write reply.
        EXPECT_FALSE(r.raw.find(v) != std::string::npos) << "a masked answer carried the value";
    }
    EXPECT_EQ(written[2]["latest_version"], "3");
    EXPECT_EQ(written[2]["version"]["version"], "3");
    EXPECT_EQ(written[2]["version"]["type"], "kv");
    // Every version reply carries the secret's own creation time, which stays that of the first
    // write.
    EXPECT_EQ(written[2]["created_at"], written[0]["created_at"]) << "the secret keeps its first creation time";

    Reply versions = api("GET", "/apps/vault/secrets/API_KEY/versions");
    ASSERT_EQ(versions.status, 200);
    ASSERT_EQ(versions.body["versions"].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(versions.body["versions"][i]["version"], std::to_string(i + 1));
        EXPECT_FALSE(versions.body["versions"][i].contains("value"));
    }
    Reply open = api("GET", "/apps/vault/open/API_KEY/versions");
    EXPECT_EQ(open.body["versions"][0]["value"], "first");
    EXPECT_EQ(open.body["versions"][2]["value"], "third");

    struct Case {
        std::string query;
        const char* value;
        const char* version;
    } reads[] = {{"", "third", "3"}, {"?version=1", "first", "1"}, {"?version=2", "second", "2"}, {"?version=latest", "third", "3"}};
    for (const auto& c : reads) {
        Reply one = api("GET", "/apps/vault/open/API_KEY" + c.query);
        ASSERT_EQ(one.status, 200) << c.query;
        EXPECT_EQ(one.body["secret"]["version"]["value"], c.value);
        EXPECT_EQ(one.body["secret"]["version"]["version"], c.version);
        EXPECT_EQ(one.body["secret"]["latest_version"], "3");
        Reply masked = api("GET", "/apps/vault/secrets/API_KEY" + c.query);
        EXPECT_EQ(masked.body["secret"]["version"]["version"], c.version);
        EXPECT_FALSE(masked.body["secret"]["version"].contains("value"));
    }
}

TEST_F(EmuSecretsTest, ListingAndOpeningEverySecretOfAnApp) {
    ASSERT_EQ(api("POST", "/apps", {{"name", "multi"}}).status, 200);
    // b_second is written twice, and the second write only adds version 2.
    ASSERT_EQ(putSecret("multi", "b_second", "2").status, 200);
    ASSERT_EQ(putSecret("multi", "A_first", "1").status, 200);
    ASSERT_EQ(putSecret("multi", "b_second", "22").status, 200);
    Reply list = api("GET", "/apps/multi/secrets");
    ASSERT_EQ(list.body["secrets"].size(), 2u);
    // The order follows the lower-cased names, so "A_first" sorts before "b_second" despite the
    // capital letter.
    EXPECT_EQ(list.body["secrets"][0]["name"], "A_first");
    EXPECT_EQ(list.body["secrets"][1]["latest_version"], "2");
    Reply open = api("GET", "/apps/multi/open");
    EXPECT_EQ(open.body["secrets"][1]["version"]["value"], "22");

    // Names are looked up without regard to case and keep their first spelling.
    Reply upper = api("GET", "/apps/multi/secrets/B_SECOND");
    EXPECT_EQ(upper.status, 200);
    EXPECT_EQ(upper.body["secret"]["name"], "b_second");
    ASSERT_EQ(putSecret("multi", "B_SECOND", "3").status, 200);
    EXPECT_EQ(api("GET", "/apps/multi/secrets/b_second").body["secret"]["latest_version"], "3");

    // Deleting by the lower-case spelling removes the secret created as "A_first".
    EXPECT_EQ(api("DELETE", "/apps/multi/secrets/a_first").status, 200);
    EXPECT_EQ(api("GET", "/apps/multi/secrets/A_first").status, 404);
    EXPECT_EQ(api("GET", "/apps/multi/secrets").body["secrets"].size(), 1u);
    EXPECT_EQ(api("GET", "/apps/multi/open").body["secrets"].size(), 1u);
    EXPECT_EQ(api("GET", "/sync/integrations").body["sync_integrations"], json::array());
}

TEST_F(EmuSecretsTest, ErrorsCarryTheRpcStatusAndFittingHttpStatus) {
    ASSERT_EQ(api("POST", "/apps", {{"name", "exists"}}).status, 200);
    ASSERT_EQ(putSecret("exists", "S", "v").status, 200);
    // This organization id is not the caller's, so requests there must get 403 before any project
    // lookup.
    std::string other = scopePath("99999999-0000-4000-8000-000000000000", info["project_id"]);
    std::string badProject = scopePath(info["organization_id"], "no-such-project");
    struct Case {
        const char* what;
        std::string method, path, body, token;
        int http, code;
    } cases[] = {
        {"no token", "GET", secretsBase() + "/apps", "", "", 401, 16},
        {"garbage token", "GET", secretsBase() + "/apps", "", "x.y.z", 401, 16},
        {"other organization", "GET", other + "/apps", "", token, 403, 7},
        {"other organization create", "POST", other + "/apps", R"({"name":"abc"})", token, 403, 7},
        {"unknown project", "GET", badProject + "/apps", "", token, 404, 5},
        {"missing app", "GET", secretsBase() + "/apps/nothing-here", "", token, 404, 5},
        {"missing secret", "GET", secretsBase() + "/apps/exists/secrets/NOPE", "", token, 404, 5},
        {"missing version", "GET", secretsBase() + "/apps/exists/open/S?version=2", "", token, 404, 5},
        {"secret of missing app", "POST", secretsBase() + "/apps/nothing-here/kv", R"({"secret_name":"A","secret_value":"b"})", token, 404, 5},
        {"delete missing app", "DELETE", secretsBase() + "/apps/nothing-here", "", token, 404, 5},
        {"existing app", "POST", secretsBase() + "/apps", R"({"name":"exists"})", token, 409, 6},
        {"upper-case app name", "POST", secretsBase() + "/apps", R"({"name":"Bad"})", token, 400, 3},
        {"short app name", "POST", secretsBase() + "/apps", R"({"name":"ab"})", token, 400, 3},
        {"long app name", "POST", secretsBase() + "/apps", json{{"name", std::string(37, 'a')}}.dump(), token, 400, 3},
        {"app name with digit first", "POST", secretsBase() + "/apps", R"({"name":"1abc"})", token, 400, 3},
        {"missing app name", "POST", secretsBase() + "/apps", "{}", token, 400, 3},
        {"name of wrong type", "POST", secretsBase() + "/apps", R"({"name":["x"]})", token, 400, 3},
        {"malformed JSON", "POST", secretsBase() + "/apps", R"({"name":)", token, 400, 3},
        {"array body", "POST", secretsBase() + "/apps", "[]", token, 400, 3},
        {"unknown integration", "POST", secretsBase() + "/apps", R"({"name":"abc","sync_integrations":["gh"]})", token, 400, 3},
        {"secret name with dash", "POST", secretsBase() + "/apps/exists/kv", R"({"secret_name":"a-b","secret_value":"v"})", token, 400, 3},
        {"secret name digit first", "POST", secretsBase() + "/apps/exists/kv", R"({"secret_name":"1a","secret_value":"v"})", token, 400, 3},
        {"secret name too long", "POST", secretsBase() + "/apps/exists/kv", json{{"secret_name", std::string(65, 'a')}, {"secret_value", "v"}}.dump(), token, 400, 3},
        {"empty secret value", "POST", secretsBase() + "/apps/exists/kv", R"({"secret_name":"A"})", token, 400, 3},
        {"value of wrong type", "POST", secretsBase() + "/apps/exists/kv", R"({"secret_name":"A","secret_value":5})", token, 400, 3},
        {"bad version", "GET", secretsBase() + "/apps/exists/secrets/S?version=zero", "", token, 400, 3},
        {"version zero", "GET", secretsBase() + "/apps/exists/secrets/S?version=0", "", token, 400, 3},
        {"encoded slash in app name", "GET", secretsBase() + "/apps/a%2Fbc", "", token, 400, 3},
        {"unknown route", "GET", secretsBase() + "/nowhere", "", token, 404, 5},
        {"wrong method", "PUT", secretsBase() + "/apps", "{}", token, 405, 12},
    };
    // Every error must share one body shape: JSON content type, the expected code, a non-empty
    // message and an empty details array.
    for (const auto& c : cases) {
        httplib::Headers headers;
        if (!c.token.empty()) headers.emplace("Authorization", "Bearer " + c.token);
        Reply r = testing::send(port(), c.method, c.path, c.body, headers);
        EXPECT_EQ(r.status, c.http) << c.what << ": " << r.raw;
        EXPECT_EQ(r.header("Content-Type"), "application/json") << c.what;
        EXPECT_EQ(r.body.value("code", 0), c.code) << c.what;
        EXPECT_FALSE(r.body.value("message", "").empty()) << c.what;
        EXPECT_EQ(r.body.value("details", json()), json::array()) << c.what;
    }
    // Nothing above changed the data.
    EXPECT_EQ(api("GET", "/apps").body["apps"].size(), 1u);
    EXPECT_EQ(api("GET", "/apps/exists/secrets/S").body["secret"]["latest_version"], "1");
}

TEST_F(EmuSecretsTest, AppsAreScopedToTheirProject) {
    // The emulator is stopped and its saved state removed before restarting with a seed that adds
    // a second project in the default organization.
    emu->stop();
    emu.reset();
    std::filesystem::remove(dir.path / "state.json");
    json seed = defaultSeed();
    seed["projects"].push_back({{"id", "second-project"}, {"name", "two"}, {"organization_id", kDefaultOrganizationId}});
    std::ofstream(dir.path / "seed.json") << seed.dump();
    Options options;
    options.seed = dir.path / "seed.json";
    startEmulator(options);
    // The token from SetUp belonged to the previous emulator instance, so a new one is fetched.
    token = principalToken();
    std::string second = scopePath(kDefaultOrganizationId, "second-project");
    ASSERT_EQ(api("POST", "/apps", {{"name", "same-name"}}).status, 200);
    // The same app name in the second project is a separate app, not a 409 conflict.
    ASSERT_EQ(call("POST", second + "/apps", R"({"name":"same-name"})", token).status, 200);
    ASSERT_EQ(call("POST", second + "/apps/same-name/kv", R"({"secret_name":"ONLY_HERE","secret_value":"x"})", token).status, 200);
    // The secret written in the second project must not appear under the same-named app in the
    // first project.
    EXPECT_EQ(api("GET", "/apps/same-name/secrets").body["secrets"].size(), 0u);
    EXPECT_EQ(call("GET", second + "/apps/same-name/secrets", {}, token).body["secrets"].size(), 1u);
    EXPECT_EQ(api("GET", "/apps").body["apps"].size(), 1u);
}

}  // namespace
}  // namespace kor_emulator
