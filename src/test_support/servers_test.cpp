/*
 * Tests the test servers themselves. LocalServer, reached through HttplibTransport, must answer
 * its canned reply, switch answers after setReply and record each request's method, raw target,
 * path, query and body. freeLoopbackPort must give a port another listener can bind. When its
 * binary is built, the emulator must start, describe itself the same way in emulator.json and its
 * env file, answer on its HTTP address, and remove its directory once destroyed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support/emulator.hpp"
#include "test_support/fake_transport.hpp"
#include "test_support/local_server.hpp"

namespace test_support {
namespace {

TEST(LocalServer, RecordsRequestsAndAnswersTheCannedReply) {
    LocalServer server(ServerReply{201, R"({"id":1})"});
    HttplibTransport http;
    // The encoded slash in the path and the value-less "y" in the query show that the record keeps
    // the target as sent, not decoded or normalised.
    auto got = http.roundTrip(newRequest("POST", server.baseUrl() + "/a%2Fb?x=1&y", "payload"));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->statusCode, 201);
    EXPECT_EQ(got->body, R"({"id":1})");
    EXPECT_EQ(got->header.get("Content-Type"), "application/json");

    // The third field is contentType: empty means no Content-Type header at all, checked below.
    server.setReply(ServerReply{404, "", ""});
    got = http.roundTrip(newRequest("GET", server.baseUrl() + "/plain"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->statusCode, 404);
    EXPECT_FALSE(got->header.has("Content-Type"));

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/a%2Fb?x=1&y");
    EXPECT_EQ(seen[0].path, "/a%2Fb");
    EXPECT_EQ(seen[0].query, "x=1&y");
    EXPECT_EQ(seen[0].body, "payload");
    EXPECT_EQ(server.last().target, "/plain");
    EXPECT_EQ(server.last().query, "");
    EXPECT_EQ(http.calls, 2);
}

TEST(FreeLoopbackPort, CanBeListenedOn) {
    const int port = freeLoopbackPort();
    ASSERT_GT(port, 0);
    httplib::Server listener;
    EXPECT_TRUE(listener.bind_to_port("127.0.0.1", port));
}

TEST(Emulator, StartsWithItsFilesAndStopsClean) {
    const auto binary = Emulator::binary();
    // Skips rather than fails when the emulator binary is not built.
    if (!binary) GTEST_SKIP() << "kor-emulator is not built";
    std::filesystem::path dir;
    {
        Emulator emu(*binary);
        ASSERT_TRUE(emu.ready()) << emu.failure();
        dir = emu.dir();
        EXPECT_EQ(emu.get("auth_url").rfind("https://127.0.0.1:", 0), 0u) << emu.get("auth_url");
        EXPECT_TRUE(std::filesystem::exists(emu.get("ca_file")));
        // The env file says the same as emulator.json, unquoted.
        bool sawAuth = false;
        for (const auto& [name, value] : emu.env()) {
            if (name == "KOR_AUTH_URL") {
                sawAuth = true;
                EXPECT_EQ(value, emu.get("auth_url"));
            }
            if (name == "KOR_ORGANIZATION_ID") {
                EXPECT_EQ(value, emu.get("organization_id"));
            }
        }
        EXPECT_TRUE(sawAuth);

        // Its plain-HTTP listener answers.
        HttplibTransport http;
        auto got = http.roundTrip(newRequest("GET", "http://" + emu.get("http_api_address") + "/_emulator/requests"));
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(got->statusCode, 200);
    }
    // The emulator's destructor ran at the end of the block above, and by then its directory must
    // be gone.
    EXPECT_FALSE(std::filesystem::exists(dir));
}

}  // namespace
}  // namespace test_support
