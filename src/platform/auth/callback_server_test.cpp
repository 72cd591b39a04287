#include "platform/auth/callback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "test_support/local_server.hpp"

namespace auth {
namespace {

using test_support::freeLoopbackPort;

// A client socket connected to 127.0.0.1:port, or -1.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes, first line only.
std::string statusLine(int fd) {
    std::string answer;
    char buf[512];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, static_cast<std::size_t>(n));
    return answer.substr(0, answer.find("\r\n"));
}

TEST(CallbackServer, StartWithoutABoundSocketSaysSo) {
    CallbackServer server("/oidc/callback", [](const auto&) { return CallbackServer::Reply{}; });
    EXPECT_NE(server.start(), 0);
}

TEST(CallbackServer, ServesItsPathWithQueryAndAnswers404Elsewhere) {
    std::map<std::string, std::string> seen;
    std::atomic<int> calls{0};
    CallbackServer server("/oidc/callback", [&](const std::map<std::string, std::string>& q) {
        seen = q;
        ++calls;
        return CallbackServer::Reply{200, "ok\n"};
    });
    const int port = freeLoopbackPort();
    ASSERT_EQ(server.bind("127.0.0.1", port), 0);
    ASSERT_EQ(server.start(), 0);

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
    const int port = freeLoopbackPort();
    ASSERT_EQ(server.bind("127.0.0.1", port), 0);
    // The port is taken now: a second server learns why.
    CallbackServer other("/cb", [](const std::map<std::string, std::string>&) { return CallbackServer::Reply{}; });
    EXPECT_EQ(other.bind("127.0.0.1", port), EADDRINUSE);
    ASSERT_EQ(server.start(), 0);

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

// Browsers open speculative connections and leave them idle; stopping must end
// them rather than wait out their read time-out (which here is longer than the
// test's patience).
TEST(CallbackServer, StopEndsIdleAndHalfSentConnectionsAtOnce) {
    CallbackServer server("/cb", [](const std::map<std::string, std::string>&) { return CallbackServer::Reply{}; });
    server.ioTimeout = std::chrono::seconds(90);
    const int port = freeLoopbackPort();
    ASSERT_EQ(server.bind("127.0.0.1", port), 0);
    ASSERT_EQ(server.start(), 0);
    const int idle = connectTo(port);
    const int halfSent = connectTo(port);
    ASSERT_GE(idle, 0);
    ASSERT_GE(halfSent, 0);
    ASSERT_GT(::send(halfSent, "GET /cb?code=1 HTTP/1.1\r\nHo", 28, MSG_NOSIGNAL), 0);
    // Both are accepted and waiting once a third connection has been served.
    const int probe = connectTo(port);
    ::send(probe, "GET /x HTTP/1.1\r\n\r\n", 20, MSG_NOSIGNAL);
    EXPECT_EQ(statusLine(probe), "HTTP/1.1 404 Not Found");
    ::close(probe);

    auto stopped = std::async(std::launch::async, [&server] { server.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "stop() waited for idle connections";
    stopped.wait();
    EXPECT_EQ(statusLine(idle), "");  // closed without an answer
    EXPECT_EQ(statusLine(halfSent), "");
    ::close(idle);
    ::close(halfSent);
}

// Graceful still: an answer that is being produced when stop() comes is sent.
TEST(CallbackServer, StopLetsAnAnswerInProgressFinish) {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false;
    bool release = false;
    CallbackServer server("/cb", [&](const std::map<std::string, std::string>&) {
        std::unique_lock lock(mu);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return CallbackServer::Reply{200, "done\n"};
    });
    const int port = freeLoopbackPort();
    ASSERT_EQ(server.bind("127.0.0.1", port), 0);
    ASSERT_EQ(server.start(), 0);
    const int fd = connectTo(port);
    ASSERT_GE(fd, 0);
    ::send(fd, "GET /cb?code=1 HTTP/1.1\r\n\r\n", 28, MSG_NOSIGNAL);
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return entered; });
    }
    std::thread stopper([&server] { server.stop(); });
    {
        std::lock_guard lock(mu);
        release = true;
    }
    cv.notify_all();
    EXPECT_EQ(statusLine(fd), "HTTP/1.1 200 OK");
    stopper.join();
    ::close(fd);
}

// With the descriptor table full, accept() fails while the connection stays
// queued: the loop must back off instead of retrying at full speed, and serve
// the connection once descriptors are free again.
TEST(CallbackServer, BacksOffWhileOutOfDescriptorsAndRecovers) {
    CallbackServer server("/cb", [](const std::map<std::string, std::string>&) {
        return CallbackServer::Reply{200, "ok\n"};
    });
    const int port = freeLoopbackPort();
    ASSERT_EQ(server.bind("127.0.0.1", port), 0);
    ASSERT_EQ(server.start(), 0);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    // Room for the client's socket alone: the connection is queued only
    // once the table is full, so the server cannot have taken it before.
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int client = connectTo(port);
    if (client < 0) ::setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_GE(client, 0);
    // A window, not a measurement: backing off from 5 ms and doubling, the
    // loop can try at most seven times in it however slow the machine; a
    // loop that retries at once tries thousands of times.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::size_t failures = server.acceptFailures();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    EXPECT_GE(failures, 1u);
    EXPECT_LE(failures, 8u);
    ::send(client, "GET /cb?code=1 HTTP/1.1\r\n\r\n", 28, MSG_NOSIGNAL);
    EXPECT_EQ(statusLine(client), "HTTP/1.1 200 OK");
    ::close(client);
    server.stop();
}

TEST(RequestHead, FindsTheBlankLineAcrossReadsInLinearTime) {
    struct Case {
        std::vector<std::string> reads;
        bool complete;
        std::string head;
    };
    const std::vector<Case> cases = {
        {{"GET / HTTP/1.1\r\n\r\n"}, true, "GET / HTTP/1.1\r\n\r\n"},
        {{"GET / HTTP/1.1\r\n", "\r\n"}, true, "GET / HTTP/1.1\r\n\r\n"},
        {{"GET / HTTP/1.1\r", "\n\r", "\n"}, true, "GET / HTTP/1.1\r\n\r\n"},
        {{"A\r\n\r\nbody", "more"}, true, "A\r\n\r\n"},
        {{"\r\n\r", "x\n"}, false, "\r\n\rx\n"},
        {{"\n\n\r\n"}, false, "\n\n\r\n"},
    };
    for (const auto& c : cases) {
        RequestHead head;
        for (const auto& r : c.reads) head.append(r);
        EXPECT_EQ(head.complete(), c.complete) << c.head;
        EXPECT_EQ(head.head(), c.head);
    }

    // A client that dribbles a large head byte by byte: each byte is looked
    // at a bounded number of times, not once per read.
    RequestHead head;
    const std::string big = "GET /cb HTTP/1.1\r\nX: " + std::string(200'000, 'a') + "\r\n\r\n";
    for (const char c : big) head.append(std::string_view(&c, 1));
    EXPECT_TRUE(head.complete());
    EXPECT_EQ(head.head().size(), big.size());
    EXPECT_LE(head.scanned(), 4 * big.size());
}

TEST(Route, SplitsTheRequestLine) {
    struct Case {
        std::string head;
        int status;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"GET /cb?code=a%2Bb&code=2 HTTP/1.1\r\n\r\n", 0, "a+b"},
        {"POST /cb HTTP/1.0\r\n\r\n", 0, ""},
        {"GET /cb?code=1 HTTP/2\r\n\r\n", 400, ""},
        {"GET\r\n\r\n", 400, ""},
        {"GET /cb\r\n\r\n", 400, ""},
        {"GET /cbx?code=1 HTTP/1.1\r\n\r\n", 404, ""},
        {"GET / cb HTTP/1.1\r\n\r\n", 404, ""},
        {"DELETE /cb?code=1 HTTP/1.1\r\n\r\n", 405, ""},
    };
    for (const auto& c : cases) {
        const Routing r = route(c.head, "/cb");
        EXPECT_EQ(r.status, c.status) << c.head;
        const auto it = r.query.find("code");
        EXPECT_EQ(it == r.query.end() ? "" : it->second, c.code) << c.head;
    }
}

}  // namespace
}  // namespace auth
