#pragma once

// Drives the config commands with a console over string streams, every HTTP
// client (the secrets client with its requester header, and the ones the
// command makes for itself) over one scripted fake transport, and the
// configuration file in a temporary directory named by TARV_CONFIG_PATH.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "command/frame.hpp"
#include "command/requester_transport.hpp"
#include "platform/httpclient/runtime.hpp"
#include "secrets/secret_service.hpp"
#include "test_support/environment.hpp"
#include "test_support/fake_transport.hpp"

namespace command::testing {

inline const std::string kOrgs = "/resource-manager/2019-12-10/organizations";
inline const std::string kProjects = "/resource-manager/2019-12-10/projects";
inline std::string appsOf(const std::string& org, const std::string& project) {
    return "/secrets/2022-12-01/organizations/" + org + "/projects/" + project + "/apps";
}

struct ConfigRig {
    std::ostringstream out, err;
    std::istringstream in;
    cli::Ui ui{out, in, err, false};
    Config config;
    std::shared_ptr<test_support::FakeTransport> fake = std::make_shared<test_support::FakeTransport>();
    test_support::TempDir dir{"tarv-config"};
    test_support::ScopedEnv env{"TARV_CONFIG_PATH", dir.file("tarv.json")};
    int clientsMade = 0;
    bool factoryFails = false;

    std::shared_ptr<httpclient::Runtime> runtime() {
        return std::make_shared<httpclient::Runtime>("api.test", "/", std::vector<std::string>{"https"}, fake);
    }

    CommandBase base() {
        auto withRequester = runtime();
        injectRequestInformation(*withRequester);
        HttpClientFactory factory = [this](httpclient::Config) -> base::Result<std::shared_ptr<httpclient::Runtime>> {
            ++clientsMade;
            if (factoryFails) return base::fail("no client today");
            return runtime();
        };
        return CommandBase{ui, config, httpclient::Config{}, secrets::New(withRequester), factory};
    }

    // The file's bytes, or "(none)".
    std::string file() const {
        std::ifstream f(dir.file("tarv.json"));
        if (!f) return "(none)";
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void writeFile(const std::string& bytes) const { std::ofstream(dir.file("tarv.json")) << bytes; }
};

}  // namespace command::testing
