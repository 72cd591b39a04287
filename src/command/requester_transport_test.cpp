/*
 * Tests the requester layer first over a RequestRecorder child, then the whole stack against a
 * running emulator. The emulator tests clear the proxy and endpoint variables and point the others
 * at the emulator. They build a configuration from the environment, make a runtime with
 * httpclient::New over one pooled transport, and put the requester in front. They send two
 * requests, then check that one connection was opened and that the emulator logged the expected
 * path, status and headers. They are skipped when the emulator binary is absent.
 */
#include "command/requester_transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "command/build_info.hpp"
#include "platform/cleanhttp/pooled_transport.hpp"
#include "platform/config/kor_config.hpp"
#include "platform/httpclient/client.hpp"
#include "test_support/emulator.hpp"
#include "test_support/environment.hpp"
#include "test_support/fake_transport.hpp"

namespace command {
namespace {

using ::testing::ElementsAre;
using test_support::RequestRecorder;

base::Request request() {
    base::Request req;
    req.url = base::Url::parse("https://api.example/secrets/2022-12-01/x").value();
    return req;
}

TEST(RequesterTransport, AddsTheRequesterHeader) {
    auto child = std::make_shared<RequestRecorder>();
    transport t(child);
    ASSERT_TRUE(t.roundTrip(request()));
    ASSERT_EQ(child->count(), 1u);
    // Header lookup ignores case, so the lower-case key finds the canonical one.
    EXPECT_THAT(child->requests()[0].header.values("x-kts-requester"), ElementsAre(std::string("cli-") + kVersion));
}

TEST(RequesterTransport, AddsToExistingValues) {
    auto child = std::make_shared<RequestRecorder>();
    transport t(child);
    base::Request req = request();
    // The existing value must come first, then the appended one; the lookup in upper case also
    // checks case-insensitivity.
    req.header.add("X-Kts-Requester", "other");
    ASSERT_TRUE(t.roundTrip(req));
    EXPECT_THAT(child->requests().at(0).header.values("X-KTS-REQUESTER"),
                ElementsAre("other", std::string("cli-") + kVersion));
}

TEST(RequesterTransport, PassesChildErrorsOn) {
    auto failing = std::make_shared<RequestRecorder>();
    // The child's error must come back unchanged, with no header step hiding it.
    failing->fail("down");
    transport t(failing);
    auto resp = t.roundTrip(request());
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "down");
}

TEST(InjectRequestInformation, PutsTheRequesterInFront) {
    auto bottom = std::make_shared<RequestRecorder>();
    httpclient::Runtime runtime("api.example", "/", {"https"}, bottom);
    injectRequestInformation(runtime);
    // After injection the runtime's front is a transport whose child is the original bottom
    // transport.
    auto front = std::dynamic_pointer_cast<transport>(runtime.transport());
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->child, bottom);
    ASSERT_TRUE(runtime.transport()->roundTrip(request()));
    EXPECT_THAT(bottom->requests().at(0).header.values("X-Kts-Requester"), ElementsAre(std::string("cli-") + kVersion));
}

// ---- the whole stack against kor-emulator

class StackOnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        const auto binary = test_support::Emulator::binary();
        if (!binary) GTEST_SKIP() << "kor-emulator is not built";
        emulator_ = std::make_unique<test_support::Emulator>(*binary);
        ASSERT_TRUE(emulator_->ready()) << emulator_->failure();
        // Clearing these keeps the caller's proxies and endpoints from shaping the configuration;
        // only the values set below apply.
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "SSL_CERT_DIR",
                                 "KOR_AUTH_URL", "KOR_OAUTH_CLIENT_ID", "KOR_PORTAL_URL", "KOR_API_ADDRESS",
                                 "KOR_API_HOST", "KOR_API_TLS", "KOR_AUTH_TLS", "KOR_SCADA_ADDRESS", "KOR_SCADA_TLS"}) {
            env_.unset(name);
        }
        set("SSL_CERT_FILE", emulator_->get("ca_file"));
        set("KOR_AUTH_URL", emulator_->get("auth_url"));
        set("KOR_CLIENT_ID", emulator_->get("client_id"));
        set("KOR_CLIENT_SECRET", emulator_->get("client_secret"));
        set("KOR_ORGANIZATION_ID", emulator_->get("organization_id"));
        set("KOR_PROJECT_ID", emulator_->get("project_id"));
    }

    void set(const char* name, std::string value) { env_.set(name, std::move(value)); }

    // The secrets service requests the emulator logged.
    nlohmann::json loggedRequests() {
        base::Request req;
        // Asks the emulator for its log filtered to secrets-service paths.
        req.url = base::Url::parse(emulator_->get("auth_url") + "/_emulator/requests?path_prefix=/secrets/").value();
        auto resp = cleanhttp::DefaultPooledTransport()->roundTrip(req);
        // A failed request, or a body that does not parse (parse is told not to throw), gives a
        // non-array value, which the is_array assertion below reports with a dump.
        if (!resp) return nlohmann::json();
        return nlohmann::json::parse(resp->body, nullptr, false);
    }

    // Two requests through New's runtime with the requester in front.
    void twoRequests(const std::string& scheme) {
        auto kor = platformconfig::NewKORConfig({platformconfig::FromEnv(), platformconfig::WithLoggingSuppressed(),
                                                 platformconfig::WithTokenTransport(cleanhttp::DefaultPooledTransport())});
        ASSERT_TRUE(kor) << kor.error().message();
        auto pooled = cleanhttp::DefaultPooledTransport();
        httpclient::Config config;
        config.KORConfig = *kor;
        auto runtime = httpclient::New(config, pooled);
        ASSERT_TRUE(runtime) << runtime.error().message();
        injectRequestInformation(**runtime);
        // A single scheme, following the TLS setting: "https" by default, "http" when API TLS is
        // disabled.
        ASSERT_EQ((*runtime)->schemes(), std::vector<std::string>{scheme});
        for (int i = 0; i < 2; ++i) {
            base::Request req;
            req.url = base::Url::parse(scheme + "://" + (*runtime)->host() +
                                       "/secrets/2022-12-01/organizations//projects//apps")
                          .value();
            req.header.add("Accept", "application/json");
            auto resp = (*runtime)->transport()->roundTrip(req);
            ASSERT_TRUE(resp) << resp.error().message();
            EXPECT_EQ(resp->statusCode, 200) << resp->body;
        }
        // Both requests must share one pooled connection; a second opened connection means the
        // connection was not reused.
        EXPECT_EQ(pooled->connectionsOpened(), 1u);

        const auto log = loggedRequests();
        ASSERT_TRUE(log.is_array()) << log.dump();
        ASSERT_EQ(log.size(), 2u) << log.dump();
        // The request URLs leave the organization and project segments empty, yet the log must
        // show the emulator's ids in them.
        const std::string path = "/secrets/2022-12-01/organizations/" + emulator_->get("organization_id") +
                                 "/projects/" + emulator_->get("project_id") + "/apps";
        for (const auto& entry : log) {
            EXPECT_EQ(entry.value("path", ""), path);
            EXPECT_EQ(entry.value("status", 0), 200);
            const auto& headers = entry.at("headers");
            EXPECT_EQ(headers.value("authorization", ""), "Bearer");
            // The requester header must reach the server on both requests.
            EXPECT_EQ(headers.value("x-kts-requester", ""), std::string("cli-") + kVersion);
        }
    }

    std::unique_ptr<test_support::Emulator> emulator_;
    test_support::ScopedEnv env_;
};

TEST_F(StackOnEmulator, TwoRequestsShareOneTlsConnection) {
    set("KOR_API_ADDRESS", emulator_->get("api_address"));
    twoRequests("https");
}

// The plain-HTTP address with API TLS "disabled" must give the single scheme "http".
TEST_F(StackOnEmulator, PlainHttpWhenApiTlsIsDisabled) {
    set("KOR_API_ADDRESS", emulator_->get("http_api_address"));
    set("KOR_API_TLS", "disabled");
    twoRequests("http");
}

}  // namespace
}  // namespace command
