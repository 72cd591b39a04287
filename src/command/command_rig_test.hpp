#pragma once

// Drives commands through the dispatcher as main.cpp does, with a console
// over string streams and the secrets client over a scripted fake transport:
// every request a command sends must be expected, and every expected one sent.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/dispatcher.hpp"
#include "command/commands.hpp"
#include "platform/httpclient/runtime.hpp"
#include "secrets/secret_service.hpp"
#include "test_support/fake_transport.hpp"

namespace command::testing {

inline const std::string kPrefix = "/secrets/2022-12-01/organizations/o/projects/p";

// One request a command is expected to send and its answer.
struct Call {
    std::string method;
    std::string path;  // under kPrefix
    std::string body;  // JSON the request body must equal; empty: not checked
    int status = 200;
    std::string reply;
};

// A case: the arguments after "tarv", the calls, and what the user sees.
struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<Call> calls;
    std::string out;       // standard output: every UI message, tables
    std::string err = "";  // standard error: the parser's and dispatcher's texts
    int status = 0;
    void (*setup)(Config&) = nullptr;
};

struct Rig {
    std::ostringstream out, err;
    std::istringstream in;
    cli::Ui ui{out, in, err, false};
    Config config{.ProjectID = "p", .OrganizationID = "o", .ApplicationName = "web"};
    std::shared_ptr<test_support::FakeTransport> fake = std::make_shared<test_support::FakeTransport>();

    int run(const std::vector<std::string>& args) {
        auto runtime =
            std::make_shared<httpclient::Runtime>("api.test", "/", std::vector<std::string>{"https"}, fake);
        const CommandBase base{ui, config, httpclient::Config{}, secrets::New(runtime), nullptr};
        return cli::dispatch("tarv", args, commandTable(base), err).status;
    }
};

inline void runCase(const Case& c) {
    SCOPED_TRACE(c.name);
    Rig rig;
    if (c.setup) c.setup(rig.config);
    for (const Call& call : c.calls) {
        auto& e = rig.fake->expect(call.method, kPrefix + call.path);
        if (!call.body.empty()) e.jsonBody(call.body);
        e.reply(call.status, call.reply);
    }
    EXPECT_EQ(rig.run(c.args), c.status);
    EXPECT_EQ(rig.out.str(), c.out);
    EXPECT_EQ(rig.err.str(), c.err);
    rig.fake->verify();
}

}  // namespace command::testing
