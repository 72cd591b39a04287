/*
 * End-to-end tests of the /_emulator/ routes, run against a live emulator through the EmulatorTest
 * fixture's call helpers. Each test starts with one app named diag and a principal token. The
 * tests check that the request log hides secrets and names connections, and that queued faults hit
 * only matching requests for their count. They also check that each fault action has its visible
 * effect while the server keeps serving, that malformed faults are refused whole, and what reset
 * clears.
 */
#include "diagnostics.hpp"
#include "test_support.hpp"

namespace kor_emulator {
namespace {

using testing::EmulatorTest;
using testing::Reply;

class EmuDiagnosticsTest : public EmulatorTest {
protected:
    // The app must exist before any test runs, since the log, fault and reset tests all list it or
    // use it.
    void SetUp() override {
        EmulatorTest::SetUp();
        token = principalToken();
        ASSERT_EQ(call("POST", secretsBase() + "/apps", R"({"name":"diag"})", token).status, 200);
    }
    // Posts the fault JSON without a token; the /_emulator/ routes are reached here with no
    // credentials.
    Reply queue(const json& faults) { return call("POST", "/_emulator/faults", faults.dump()); }
    Reply listApps() { return call("GET", secretsBase() + "/apps", {}, token); }
    std::string token;
};

TEST_F(EmuDiagnosticsTest, RequestLogRedactsSecretsAndCredentials) {
    std::string secretValue = "hunter2-very-secret";
    ASSERT_EQ(call("POST", secretsBase() + "/apps/diag/kv", json{{"secret_name", "PW"}, {"secret_value", secretValue}}.dump(), token).status, 200);
    ASSERT_EQ(call("GET", secretsBase() + "/apps/diag/open/PW?version=1", {}, token).status, 200);
    // A refresh grant with a made-up token. It is refused with 401, yet its form body must still
    // be logged with its secret fields hidden.
    form("/oauth2/token", "grant_type=refresh_token&client_id=x&refresh_token=rt-secret-value&code_verifier=cv-secret");

    Reply log = call("GET", "/_emulator/requests");
    ASSERT_EQ(log.status, 200);
    ASSERT_TRUE(log.body.is_array());
    // Searches the raw response text, so a secret anywhere in the log, headers included, fails the
    // test.
    for (const std::string& leaked : {secretValue, token, info["client_secret"].get<std::string>(),
                                      std::string("rt-secret-value"), std::string("cv-secret")})
        EXPECT_EQ(log.raw.find(leaked), std::string::npos) << "the log holds a secret";

    const json* kv = nullptr;
    const json* open = nullptr;
    const json* refresh = nullptr;
    for (const auto& e : log.body) {
        if (e["path"].get<std::string>().ends_with("/kv")) kv = &e;
        if (e["path"].get<std::string>().ends_with("/open/PW")) open = &e;
        if (e["path"] == "/oauth2/token" && e["body"].is_object() && e["body"].value("grant_type", "") == "refresh_token") refresh = &e;
    }
    ASSERT_TRUE(kv && open && refresh);
    EXPECT_EQ((*kv)["method"], "POST");
    EXPECT_EQ((*kv)["status"], 200);
    EXPECT_EQ((*kv)["body"], (json{{"secret_name", "PW"}, {"secret_value", "[redacted]"}}));
    EXPECT_EQ((*kv)["headers"]["authorization"], "Bearer");
    // The query is logged as decoded pairs; version is not a secret key, so it shows as sent.
    EXPECT_EQ((*open)["query"], (json{{"version", "1"}}));
    EXPECT_EQ((*refresh)["body"]["refresh_token"], "[redacted]");
    EXPECT_EQ((*refresh)["body"]["code_verifier"], "[redacted]");
    EXPECT_EQ((*refresh)["body"]["client_id"], "x");
    EXPECT_EQ((*refresh)["status"], 401);
    // Diagnostic requests, including these log reads, never appear in the log.
    for (const auto& e : log.body) EXPECT_FALSE(e["path"].get<std::string>().starts_with("/_emulator/"));

    // A big body is logged by its size only, whatever it holds (this one is
    // also over the value limit, and refused).
    std::string big = json{{"secret_name", "BIG"}, {"secret_value", std::string(70000, 'z')}}.dump();
    ASSERT_EQ(call("POST", secretsBase() + "/apps/diag/kv", big, token).status, 400);
    Reply last = call("GET", "/_emulator/requests?path_prefix=/secrets/&method=POST");
    // back() is the newest matching entry, the refused big POST.
    EXPECT_EQ(last.body.back()["body"], "[" + std::to_string(big.size()) + " bytes]");

    Reply filtered = call("GET", "/_emulator/requests?path_prefix=/oauth2/");
    for (const auto& e : filtered.body) EXPECT_TRUE(e["path"].get<std::string>().starts_with("/oauth2/"));
    EXPECT_GE(filtered.body.size(), 2u);
}

TEST_F(EmuDiagnosticsTest, RequestLogNamesThePeerSoConnectionsCanBeCounted) {
    // Clearing first leaves exactly the four requests below in the log.
    ASSERT_EQ(call("DELETE", "/_emulator/requests").status, 200);
    httplib::Client keepAlive("127.0.0.1", port());
    keepAlive.set_keep_alive(true);
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(keepAlive.Get(secretsBase() + "/apps", auth));
    ASSERT_EQ(listApps().status, 200);
    ASSERT_EQ(listApps().status, 200);
    Reply log = call("GET", "/_emulator/requests");
    std::vector<std::string> peers;
    for (const auto& e : log.body) peers.push_back(e.value("peer", ""));
    ASSERT_EQ(peers.size(), 4u) << log.raw;
    for (const auto& p : peers) EXPECT_TRUE(p.starts_with("127.0.0.1:") && p.size() > 10) << p;
    // The two keep-alive requests share one peer address and port.
    EXPECT_EQ(peers[0], peers[1]) << "one connection";
    EXPECT_NE(peers[1], peers[2]);
    EXPECT_NE(peers[2], peers[3]) << "each call() opens its own connection";
}

TEST_F(EmuDiagnosticsTest, StatusFaultsAnswerForTheirCountThenStop) {
    // With count 2, the first two matching requests get 503 and the third is served normally; the
    // used-up fault then leaves the queue.
    ASSERT_EQ(queue({{"method", "GET"}, {"path_prefix", "/secrets/"}, {"count", 2}, {"status", 503}}).status, 200);
    for (int i = 0; i < 2; ++i) {
        Reply r = listApps();
        EXPECT_EQ(r.status, 503);
        // When the fault has no body, an error status gets the rpc status JSON with the message
        // injected fault.
        EXPECT_EQ(r.body, (json{{"code", 14}, {"message", "injected fault"}, {"details", json::array()}}));
    }
    EXPECT_EQ(listApps().status, 200);
    EXPECT_EQ(call("GET", "/_emulator/faults").body, json::array());
}

TEST_F(EmuDiagnosticsTest, FaultsMatchMethodAndPath) {
    std::string appsPath = secretsBase() + "/apps";
    // The first fault needs POST. The second has no method, so any method on its exact path
    // triggers it, and its body replaces the default one.
    ASSERT_EQ(queue(json::array({{{"method", "POST"}, {"path", appsPath}, {"status", 500}},
                                 {{"path", appsPath + "/diag"}, {"status", 502}, {"body", {{"code", 13}, {"message", "custom"}}}}}))
                  .body["queued"], 2);
    EXPECT_EQ(listApps().status, 200) << "a POST fault must not hit a GET";
    Reply custom = call("GET", appsPath + "/diag", {}, token);
    EXPECT_EQ(custom.status, 502);
    EXPECT_EQ(custom.body["message"], "custom");
    EXPECT_EQ(call("POST", appsPath, R"({"name":"other"})", token).status, 500);
    // A fault with the default count of one is used up after one hit.
    EXPECT_EQ(call("POST", appsPath, R"({"name":"other"})", token).status, 200);
}

// Each case queues one fault on /secrets/ with the default count of one, so the next listApps
// checks that the server still serves normally.
TEST_F(EmuDiagnosticsTest, EveryFaultActionHasItsEffect) {
    struct Case {
        const char* what;
        json fault;
        int status;  // 0: no complete answer
        std::function<void(const Reply&)> check;
    } cases[] = {
        {"204", {{"status", 204}}, 204, [](const Reply& r) { EXPECT_TRUE(r.raw.empty()); }},
        {"201 with body", {{"status", 201}, {"body", {{"apps", json::array()}}}}, 201,
         [](const Reply& r) { EXPECT_EQ(r.body, (json{{"apps", json::array()}})); }},
        {"non-JSON", {{"action", "non_json"}}, 200, [](const Reply& r) {
             EXPECT_TRUE(r.body.is_discarded());
             EXPECT_EQ(r.header("Content-Type"), "text/html");
         }},
        {"plain text error", {{"status", 500}, {"body", "oops"}}, 500, [](const Reply& r) { EXPECT_EQ(r.raw, "oops"); }},
        {"truncated", {{"action", "truncate"}}, 0, nullptr},
        {"closed", {{"action", "close"}}, 0, nullptr},
        {"delayed", {{"delay_ms", 20}}, 200, [](const Reply& r) { EXPECT_EQ(r.body["apps"].size(), 1u); }},
    };
    for (const auto& c : cases) {
        json fault = c.fault;
        fault["path_prefix"] = "/secrets/";
        ASSERT_EQ(queue(fault).status, 200) << c.what;
        Reply r = listApps();
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
        if (c.check) c.check(r);
        EXPECT_EQ(listApps().status, 200) << "the server must keep serving after: " << c.what;
    }
    Reply log = call("GET", "/_emulator/requests?path_prefix=/secrets/");
    int closed = 0;
    // Only the close action logs 0; a truncated answer is logged with the route's own status.
    for (const auto& e : log.body) closed += e["status"] == 0;
    EXPECT_EQ(closed, 1) << "a closed connection is logged with status 0";
}

TEST_F(EmuDiagnosticsTest, MalformedFaultsAreRefused) {
    // Refused: an unknown key, a status below 200, an unknown action, a zero count, no action at
    // all, respond without a status, both path forms, a status given as a string, an array item
    // that is not an object, and text that is not JSON.
    for (const char* bad : {R"({"status":503,"colour":"red"})", R"({"status":99})", R"({"action":"explode"})",
                            R"({"status":500,"count":0})", R"({})", R"({"action":"respond"})",
                            R"({"path":"/a","path_prefix":"/b","status":500})", R"({"status":"500"})", "[1]", "nope"}) {
        Reply r = call("POST", "/_emulator/faults", bad);
        EXPECT_EQ(r.status, 400) << bad;
        // Every refusal carries the same rpc code in its body.
        EXPECT_EQ(r.body.value("code", 0), 3) << bad;
    }
    json many = json::array();
    // 1001 faults pass the cap of 1000 by one.
    for (int i = 0; i < 1001; ++i) many.push_back({{"path", "/nowhere"}, {"status", 500}});
    EXPECT_EQ(call("POST", "/_emulator/faults", many.dump()).status, 400);
    EXPECT_EQ(call("GET", "/_emulator/faults").body, json::array()) << "a refused batch queues nothing";
}

TEST_F(EmuDiagnosticsTest, ResetClearsLogAndFaultsAndOptionallyTheData) {
    // A fault that never runs out, on a path nothing requests, so only reset can remove it.
    ASSERT_EQ(queue({{"status", 500}, {"count", -1}, {"path_prefix", "/nowhere"}}).status, 200);
    Reply reset = call("POST", "/_emulator/reset");
    EXPECT_EQ(reset.status, 200);
    EXPECT_EQ(reset.body["state_reset"], false);
    EXPECT_EQ(call("GET", "/_emulator/faults").body, json::array());
    EXPECT_EQ(call("GET", "/_emulator/requests").body, json::array());
    // A plain reset keeps the stored data, so the diag app is still listed.
    EXPECT_EQ(listApps().body["apps"].size(), 1u);

    EXPECT_EQ(call("POST", "/_emulator/reset?state=1").body["state_reset"], true);
    Reply after = listApps();
    // The token from SetUp still works after the data reset.
    ASSERT_EQ(after.status, 200) << "tokens survive a data reset";
    EXPECT_EQ(after.body["apps"], json::array());
    // The reset leaves the principal's secret unchanged, and the public info route never includes
    // it.
    EXPECT_EQ(emu->info(true)["client_secret"], info["client_secret"]);
    EXPECT_EQ(call("GET", "/_emulator/health").body["status"], "ok");
    EXPECT_FALSE(call("GET", "/_emulator/info").body.contains("client_secret"));
}

}  // namespace
}  // namespace kor_emulator
