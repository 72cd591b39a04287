#include "platform/auth/callback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <gtest/gtest.h>
#include <httplib.h>

namespace auth {
namespace {

// Binds to a free loopback port: port 0 cannot be asked of bind() here, so
// the test finds one first.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

TEST(CallbackServer, ServesItsPathWithQueryAndAnswers404Elsewhere) {
    std::map<std::string, std::string> seen;
    std::atomic<int> calls{0};
    CallbackServer server("/oidc/callback", [&](const std::map<std::string, std::string>& q) {
        seen = q;
        ++calls;
        return CallbackServer::Reply{200, "ok\n"};
    });
    const int port = freePort();
    ASSERT_EQ(server.bind("127.0.0.1", port), 0);
    server.start();

    httplib::Client client("127.0.0.1", port);
    auto ok = client.Get("/oidc/callback?code=a%2Bb%20c&state=s1&state=s2&flag");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "ok\n");
    EXPECT_EQ(ok->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(seen.at("code"), "a+b c");
    EXPECT_EQ(seen.at("state"), "s1");
    EXPECT_EQ(seen.at("flag"), "");

    auto icon = client.Get("/favicon.ico");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->status, 404);
    auto prefix = client.Get("/oidc/callbackx?code=1");
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->status, 404);
    auto put = client.Put("/oidc/callback", "", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 405);
    EXPECT_EQ(calls.load(), 1);
    server.stop();
}

TEST(CallbackServer, SurvivesGarbageAndSlowClientsAndStopsGracefully) {
    std::atomic<int> calls{0};
    CallbackServer server("/cb", [&](const std::map<std::string, std::string>&) {
        ++calls;
        return CallbackServer::Reply{200, "ok\n"};
    });
    server.ioTimeout = std::chrono::milliseconds(300);
    server.maxHeaderBytes = 1024;
    const int port = freePort();
    ASSERT_EQ(server.bind("127.0.0.1", port), 0);
    // The port is taken now: a second server learns why.
    CallbackServer other("/cb", [](const std::map<std::string, std::string>&) { return CallbackServer::Reply{}; });
    EXPECT_EQ(other.bind("127.0.0.1", port), EADDRINUSE);
    server.start();

    auto rawExchange = [port](const std::string& bytes) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        if (!bytes.empty()) ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        std::string answer;
        char buf[512];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return answer.substr(0, answer.find("\r\n"));
    };
    EXPECT_EQ(rawExchange("garbage\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(rawExchange("GET /cb HTTP/1.1\r\nX: " + std::string(4096, 'a') + "\r\n\r\n"),
              "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(rawExchange("GET /cb?x=1 HTTP/1.1\r\nHost: a"), "");  // never finished: cut off at the time-out
    EXPECT_EQ(rawExchange(""), "");
    EXPECT_EQ(rawExchange("GET /cb?code=1 HTTP/1.1\r\nHost: a\r\n\r\n"), "HTTP/1.1 200 OK");
    EXPECT_EQ(calls.load(), 1);
    server.stop();

    httplib::Client client("127.0.0.1", port);
    EXPECT_FALSE(client.Get("/cb"));  // nobody listens after a stop
}

}  // namespace
}  // namespace auth
