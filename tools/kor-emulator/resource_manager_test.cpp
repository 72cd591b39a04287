/*
 * Seeds an emulator with two organizations, three projects, one user, and a service principal that
 * belongs to org-a only. It then checks over HTTP that listings filter by that membership, and
 * that lookups answer 404 for unknown ids and 403 for ids outside the caller's organizations.
 * SetUp writes the seed file, starts the emulator with it, and keeps the principal's bearer token,
 * which rm attaches to every resource-manager GET.
 */
#include "test_support.hpp"

#include <fstream>

namespace kor_emulator {
namespace {

using testing::EmulatorTest;
using testing::Reply;

// Two organizations; the principal belongs to the first only.
class EmuResourceManagerTest : public EmulatorTest {
protected:
    void SetUp() override {
        // org-a and p-1 omit state so the tests can see the ACTIVE default; org-b and p-2 set it
        // explicitly.
        json seed{{"organizations", json::array({{{"id", "org-a"}, {"name", "alpha"}},
                                                 {{"id", "org-b"}, {"name", "beta"}, {"state", "PENDING_DELETE"}}})},
                  {"projects", json::array({{{"id", "p-1"}, {"name", "one"}, {"description", "first"}, {"organization_id", "org-a"}},
                                            {{"id", "p-2"}, {"name", "two"}, {"organization_id", "org-a"}, {"state", "DELETING"}},
                                            {{"id", "p-3"}, {"name", "three"}, {"organization_id", "org-b"}}})},
                  {"service_principals", json::array({{{"client_id", "sp"}, {"client_secret", "pw"}, {"organizations", {"org-a"}}}})},
                  {"users", json::array({{{"id", "u"}, {"email", "u@example.com"}}})}};
        std::ofstream(dir.path / "seed.json") << seed.dump();
        Options options;
        options.seed = dir.path / "seed.json";
        startEmulator(options);
        token = principalToken();
    }
    Reply rm(const std::string& path) { return call("GET", "/resource-manager/2019-12-10" + path, {}, token); }
    std::string token;
};

TEST_F(EmuResourceManagerTest, ListsOnlyTheCallersOrganizations) {
    Reply r = rm("/organizations");
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body["organizations"].size(), 1u);
    const json& org = r.body["organizations"][0];
    EXPECT_EQ(org["id"], "org-a");
    EXPECT_EQ(org["name"], "alpha");
    // A state missing from the seed becomes ACTIVE. The seed names no owner, yet the organization
    // reports the seeded user u.
    EXPECT_EQ(org["state"], "ACTIVE");
    EXPECT_EQ(org["createdAt"], "2023-01-01T00:00:00.000Z");
    EXPECT_EQ(org["owner"], (json{{"user", "u"}}));
    // Only the camelCase field name appears.
    EXPECT_FALSE(org.contains("created_at"));
    EXPECT_TRUE(r.body["pagination"].is_object());
    EXPECT_EQ(rm("/organizations?pagination.page_size=50").status, 200);
    EXPECT_EQ(rm("/organizations?pagination.page_size=many").status, 400);
}

TEST_F(EmuResourceManagerTest, ProjectsAreFilteredByScope) {
    Reply r = rm("/projects?scope.id=org-a&scope.type=ORGANIZATION");
    ASSERT_EQ(r.status, 200) << r.raw;
    ASSERT_EQ(r.body["projects"].size(), 2u);
    const json& p = r.body["projects"][0];
    EXPECT_EQ(p["id"], "p-1");
    EXPECT_EQ(p["description"], "first");
    EXPECT_EQ(p["parent"], (json{{"id", "org-a"}, {"type", "ORGANIZATION"}}));
    EXPECT_EQ(p["state"], "ACTIVE");
    EXPECT_EQ(r.body["projects"][1]["state"], "DELETING");
    // Without scope.id the listing covers every organization the caller belongs to, here only
    // org-a's two projects.
    EXPECT_EQ(rm("/projects?scope.type=ORGANIZATION").body["projects"].size(), 2u) << "no scope.id: every reachable project";

    // Codes follow the RPC numbering the routes send: 7 for permission denied, 5 for not found and
    // 3 for invalid argument.
    struct Case {
        std::string path;
        int http, code;
    } errors[] = {
        {"/projects?scope.id=org-b&scope.type=ORGANIZATION", 403, 7},
        {"/projects?scope.id=org-z&scope.type=ORGANIZATION", 404, 5},
        {"/projects?scope.id=org-a&scope.type=PROJECT", 400, 3},
        {"/organizations/org-b", 403, 7},
        {"/organizations/org-z", 404, 5},
        {"/projects/p-3", 403, 7},
        {"/projects/p-9", 404, 5},
    };
    for (const auto& c : errors) {
        Reply e = rm(c.path);
        EXPECT_EQ(e.status, c.http) << c.path;
        EXPECT_EQ(e.body.value("code", 0), c.code) << c.path;
    }
    EXPECT_EQ(rm("/organizations/org-a").body["organization"]["id"], "org-a");
    EXPECT_EQ(rm("/projects/p-2").body["project"]["name"], "two");
    EXPECT_EQ(call("GET", "/resource-manager/2019-12-10/organizations").status, 401);
    // The secrets service follows the same membership.
    EXPECT_EQ(call("GET", scopePath("org-b", "p-3") + "/apps", {}, token).status, 403);
    EXPECT_EQ(call("GET", scopePath("org-a", "p-3") + "/apps", {}, token).status, 404);
}

}  // namespace
}  // namespace kor_emulator
