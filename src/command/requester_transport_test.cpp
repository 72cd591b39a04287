#include "command/requester_transport.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "command/build_info.hpp"
#include "platform/cleanhttp/pooled_transport.hpp"
#include "platform/config/kor_config.hpp"
#include "platform/httpclient/client.hpp"

namespace command {
namespace {

using ::testing::ElementsAre;

struct Recorder : base::RoundTripper {
    std::vector<base::Request> seen;
    base::Result<base::Response> roundTrip(base::Request request) override {
        seen.push_back(std::move(request));
        base::Response r;
        r.statusCode = 200;
        r.status = "200 OK";
        return r;
    }
};

base::Request request() {
    base::Request req;
    req.url = base::Url::parse("https://api.example/secrets/2022-12-01/x").value();
    return req;
}

TEST(RequesterTransport, AddsTheRequesterHeader) {
    auto child = std::make_shared<Recorder>();
    transport t(child);
    ASSERT_TRUE(t.roundTrip(request()));
    ASSERT_EQ(child->seen.size(), 1u);
    EXPECT_THAT(child->seen[0].header.values("x-kts-requester"), ElementsAre(std::string("cli-") + kVersion));
}

TEST(RequesterTransport, AddsToExistingValues) {
    auto child = std::make_shared<Recorder>();
    transport t(child);
    base::Request req = request();
    req.header.add("X-Kts-Requester", "other");
    ASSERT_TRUE(t.roundTrip(req));
    EXPECT_THAT(child->seen.at(0).header.values("X-KTS-REQUESTER"),
                ElementsAre("other", std::string("cli-") + kVersion));
}

TEST(RequesterTransport, PassesChildErrorsOn) {
    struct Failing : base::RoundTripper {
        base::Result<base::Response> roundTrip(base::Request) override { return base::fail("down"); }
    };
    transport t(std::make_shared<Failing>());
    auto resp = t.roundTrip(request());
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "down");
}

TEST(InjectRequestInformation, PutsTheRequesterInFront) {
    auto bottom = std::make_shared<Recorder>();
    httpclient::Runtime runtime("api.example", "/", {"https"}, bottom);
    injectRequestInformation(runtime);
    auto front = std::dynamic_pointer_cast<transport>(runtime.transport());
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->child, bottom);
    ASSERT_TRUE(runtime.transport()->roundTrip(request()));
    EXPECT_THAT(bottom->seen.at(0).header.values("X-Kts-Requester"), ElementsAre(std::string("cli-") + kVersion));
}

// ---- the whole stack against kor-emulator

// Sets or clears an environment variable for the object's lifetime.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The emulator binary of this build tree, found beside this test executable.
std::optional<std::filesystem::path> emulatorBinary() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    for (auto dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "tools" / "kor-emulator" / "kor-emulator";
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return std::nullopt;
}

// kor-emulator in a temporary directory, with an extra plain-HTTP listener;
// stopped with the object.
class Emulator {
public:
    explicit Emulator(const std::filesystem::path& binary) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarv-stack-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        dir_ = pattern;
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string dirArg = dir_.string();
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 1);
            ::execl(binary.c_str(), "kor-emulator", "--dir", dirArg.c_str(), "--http-listen", "127.0.0.1:0",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until && !std::filesystem::exists(dir_ / "env")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::ifstream in(dir_ / "emulator.json");
        if (in) info_ = nlohmann::json::parse(in, nullptr, false);
    }
    ~Emulator() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    bool ready() const { return info_.is_object(); }
    std::string get(const char* key) const { return info_.value(key, std::string()); }
    std::filesystem::path dir() const { return dir_; }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    nlohmann::json info_;
};

class StackOnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        const auto binary = emulatorBinary();
        if (!binary) GTEST_SKIP() << "kor-emulator is not built";
        emulator_ = std::make_unique<Emulator>(*binary);
        ASSERT_TRUE(emulator_->ready()) << "kor-emulator did not start";
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "SSL_CERT_DIR",
                                 "KOR_AUTH_URL", "KOR_OAUTH_CLIENT_ID", "KOR_PORTAL_URL", "KOR_API_ADDRESS",
                                 "KOR_API_HOST", "KOR_API_TLS", "KOR_AUTH_TLS", "KOR_SCADA_ADDRESS", "KOR_SCADA_TLS"}) {
            env_.push_back(std::make_unique<EnvVar>(name, std::nullopt));
        }
        set("SSL_CERT_FILE", emulator_->get("ca_file"));
        set("KOR_AUTH_URL", emulator_->get("auth_url"));
        set("KOR_CLIENT_ID", emulator_->get("client_id"));
        set("KOR_CLIENT_SECRET", emulator_->get("client_secret"));
        set("KOR_ORGANIZATION_ID", emulator_->get("organization_id"));
        set("KOR_PROJECT_ID", emulator_->get("project_id"));
    }

    void set(const char* name, std::string value) { env_.push_back(std::make_unique<EnvVar>(name, std::move(value))); }

    // The secrets service requests the emulator logged.
    nlohmann::json loggedRequests() {
        base::Request req;
        req.url = base::Url::parse(emulator_->get("auth_url") + "/_emulator/requests?path_prefix=/secrets/").value();
        auto resp = cleanhttp::DefaultPooledTransport()->roundTrip(req);
        if (!resp) return nlohmann::json();
        return nlohmann::json::parse(resp->body, nullptr, false);
    }

    // Two requests through New's runtime with the requester in front.
    void twoRequests(const std::string& scheme) {
        auto kor = platformconfig::NewKORConfig({platformconfig::FromEnv(), platformconfig::WithLoggingSuppressed()});
        ASSERT_TRUE(kor) << kor.error().message();
        auto pooled = cleanhttp::DefaultPooledTransport();
        httpclient::Config config;
        config.KORConfig = *kor;
        auto runtime = httpclient::New(config, pooled);
        ASSERT_TRUE(runtime) << runtime.error().message();
        injectRequestInformation(**runtime);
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
        EXPECT_EQ(pooled->connectionsOpened(), 1u);

        const auto log = loggedRequests();
        ASSERT_TRUE(log.is_array()) << log.dump();
        ASSERT_EQ(log.size(), 2u) << log.dump();
        const std::string path = "/secrets/2022-12-01/organizations/" + emulator_->get("organization_id") +
                                 "/projects/" + emulator_->get("project_id") + "/apps";
        for (const auto& entry : log) {
            EXPECT_EQ(entry.value("path", ""), path);
            EXPECT_EQ(entry.value("status", 0), 200);
            const auto& headers = entry.at("headers");
            EXPECT_EQ(headers.value("authorization", ""), "Bearer");
            EXPECT_EQ(headers.value("x-kts-requester", ""), std::string("cli-") + kVersion);
        }
    }

    std::unique_ptr<Emulator> emulator_;
    std::vector<std::unique_ptr<EnvVar>> env_;
};

TEST_F(StackOnEmulator, TwoRequestsShareOneTlsConnection) {
    set("KOR_API_ADDRESS", emulator_->get("api_address"));
    twoRequests("https");
}

TEST_F(StackOnEmulator, PlainHttpWhenApiTlsIsDisabled) {
    set("KOR_API_ADDRESS", emulator_->get("http_api_address"));
    set("KOR_API_TLS", "disabled");
    twoRequests("http");
}

}  // namespace
}  // namespace command
