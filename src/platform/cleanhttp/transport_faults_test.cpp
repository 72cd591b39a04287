#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/cleanhttp/pooled_transport.hpp"

#include "base/context.hpp"
#include "test_support/raw_server.hpp"

namespace cleanhttp {
namespace {

using test_support::RawServer;

base::Request get(const std::string& url) {
    base::Request req;
    req.url = base::Url::parse(url).value();
    return req;
}

// No proxy: the transports are made with empty settings, whatever the
// environment says.
class TransportFaultsTest : public ::testing::Test {};

// A server that accepts TCP but never answers the TLS handshake is given up
// after the handshake's own 10 s, not after the 30 s connect time-out (nor,
// here, the 25 s deadline of the request).
TEST_F(TransportFaultsTest, TlsHandshakeHasItsOwnLimit) {
    RawServer server(RawServer::Mode::silent);
    auto t = NewPooledTransport({});
    auto req = get("https://" + server.address() + "/oauth2/token");
    req.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Get \"https://" + server.address() + "/oauth2/token\": net/http: TLS handshake timeout");
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(TransportFaultsTest, CancelEndsAWaitingRequest) {
    RawServer server(RawServer::Mode::silent);
    auto t = NewPooledTransport({});
    std::atomic<bool> cancelled{false};
    auto req = get("http://" + server.address() + "/slow");
    req.cancelled = &cancelled;
    req.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    std::thread canceller([&] {
        server.waitForConnections(1);
        cancelled.store(true);
    });
    auto resp = t->roundTrip(req);
    canceller.join();
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Get \"http://" + server.address() + "/slow\": context canceled");
    EXPECT_TRUE(base::is(resp.error(), base::ErrCanceled()));

    // Already cancelled: nothing is sent at all.
    auto again = t->roundTrip(req);
    ASSERT_FALSE(again);
    EXPECT_TRUE(base::is(again.error(), base::ErrCanceled()));
    EXPECT_EQ(server.connections(), 1u);
}

// Whether a failure came before or after the answer's head matters to the
// token client: only the latter is a failure "while reading the answer".
TEST_F(TransportFaultsTest, FailureAfterTheHeadIsMarkedAsAReadFailure) {
    struct Case {
        const char* name;
        RawServer::Mode mode;
        std::string answer;
        bool readFailure;
    };
    const Case cases[] = {
        {"body cut short", RawServer::Mode::answer, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"access", true},
        {"chunks cut short", RawServer::Mode::answer,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n{\"access_token\":", true},
        {"closed without answer", RawServer::Mode::answer, "", false},
    };
    for (const auto& c : cases) {
        RawServer server(c.mode, c.answer);
        auto t = NewPooledTransport({});
        auto resp = t->roundTrip(get("http://" + server.address() + "/token"));
        ASSERT_FALSE(resp) << c.name;
        EXPECT_EQ(resp.error().as<base::ResponseReadError>() != nullptr, c.readFailure)
            << c.name << ": " << resp.error().message();
        EXPECT_EQ(resp.error().message().rfind("Get \"http://" + server.address() + "/token\": ", 0), 0u)
            << resp.error().message();
    }
}

}  // namespace
}  // namespace cleanhttp
