#include "platform/cleanhttp/pooled_transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/context.hpp"
#include "test_support/environment.hpp"
#include "test_support/local_server.hpp"
#include "test_support/pki.hpp"
#include "test_support/proxy.hpp"

namespace cleanhttp {
namespace {

using ::testing::HasSubstr;
using test_support::LocalServer;
using test_support::MiniProxy;
using ::testing::Not;
using test_support::ScopedEnv;
using ::testing::StartsWith;
using test_support::TempDir;
using test_support::TestPki;

base::Request get(const std::string& url) {
    base::Request req;
    req.method = "GET";
    req.url = base::Url::parse(url).value();
    return req;
}

// Proxy and trust variables of the developer's shell must not leak in.
class PooledTransportTest : public ::testing::Test {
protected:
    ScopedEnv env_{{"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt},
                   {"http_proxy", std::nullopt},  {"NO_PROXY", std::nullopt},    {"no_proxy", std::nullopt},
                   {"ALL_PROXY", std::nullopt},   {"all_proxy", std::nullopt},   {"SSL_CERT_FILE", std::nullopt},
                   {"SSL_CERT_DIR", std::nullopt}};
};

TEST_F(PooledTransportTest, MakingATransportInitialisesNothing) {
    if (httpStackInitialised()) GTEST_SKIP() << "another test in this process already sent a request";
    auto t = DefaultPooledTransport();
    t->setTlsConfig(TlsConfig{});
    EXPECT_FALSE(httpStackInitialised());
}

TEST_F(PooledTransportTest, TwoRequestsShareOneConnection) {
    LocalServer server(test_support::ServerReply{200, "{\"ok\":true}"});
    auto t = DefaultPooledTransport();
    for (int i = 0; i < 2; ++i) {
        auto resp = t->roundTrip(get(server.baseUrl() + "/r" + std::to_string(i)));
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ(resp->statusCode, 200);
        EXPECT_EQ(resp->status, "200 OK");
        EXPECT_EQ(resp->body, "{\"ok\":true}");
    }
    EXPECT_TRUE(httpStackInitialised());
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(t->connectionsOpened(), 1u);
}

TEST_F(PooledTransportTest, TwoRequestsShareOneTlsConnection) {
    TestPki pki;
    LocalServer server(pki);
    auto t = DefaultPooledTransport();
    t->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    for (int i = 0; i < 3; ++i) {
        auto resp = t->roundTrip(get(server.baseUrl() + "/tls"));
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ(resp->statusCode, 200);
    }
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(t->connectionsOpened(), 1u);
}

TEST_F(PooledTransportTest, TwoTransportsNeverShareConnections) {
    LocalServer server;
    auto a = DefaultPooledTransport();
    auto b = DefaultPooledTransport();
    ASSERT_TRUE(a->roundTrip(get(server.baseUrl() + "/a")));
    ASSERT_TRUE(b->roundTrip(get(server.baseUrl() + "/b")));
    ASSERT_TRUE(a->roundTrip(get(server.baseUrl() + "/a")));
    ASSERT_TRUE(b->roundTrip(get(server.baseUrl() + "/b")));
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(a->connectionsOpened(), 1u);
    EXPECT_EQ(b->connectionsOpened(), 1u);
}

TEST_F(PooledTransportTest, TlsSettingsAreKeptAsGiven) {
    auto t = DefaultPooledTransport();
    EXPECT_EQ(t->tlsConfig(), std::nullopt);
    t->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    EXPECT_EQ(t->tlsConfig(), TlsConfig{.insecureSkipVerify = true});
    t->setTlsConfig(std::nullopt);
    EXPECT_EQ(t->tlsConfig(), std::nullopt);
}

TEST_F(PooledTransportTest, UnsetTlsSettingsVerifyAgainstSystemRoots) {
    TestPki pki;
    LocalServer server(pki);
    auto t = DefaultPooledTransport();
    auto resp = t->roundTrip(get(server.baseUrl() + "/v"));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Get \"" + server.baseUrl() +
                                          "/v\": tls: failed to verify certificate: x509: certificate signed by "
                                          "unknown authority");
    ASSERT_NE(resp.error().cause(), nullptr);
    EXPECT_THAT(resp.error().cause()->message(), StartsWith("tls: failed to verify certificate"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PooledTransportTest, DefaultTlsSettingsVerify) {
    TestPki pki;
    LocalServer server(pki);
    auto t = DefaultPooledTransport();
    t->setTlsConfig(TlsConfig{});
    auto resp = t->roundTrip(get(server.baseUrl() + "/v"));
    ASSERT_FALSE(resp);
    EXPECT_THAT(resp.error().message(), HasSubstr("x509: certificate signed by unknown authority"));
}

TEST_F(PooledTransportTest, InsecureTlsSettingsSkipVerification) {
    TestPki pki;
    LocalServer server(pki);
    auto t = DefaultPooledTransport();
    t->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    auto ok = t->roundTrip(get(server.baseUrl() + "/v"));
    ASSERT_TRUE(ok) << ok.error().message();
}

TEST_F(PooledTransportTest, SslCertFileIsTrusted) {
    TestPki pki;
    TempDir dir;
    LocalServer server(pki);
    ScopedEnv file("SSL_CERT_FILE", pki.writeCaFile(dir.path()));
    for (const std::optional<TlsConfig>& tls : {std::optional<TlsConfig>{}, std::optional<TlsConfig>{TlsConfig{}}}) {
        auto t = DefaultPooledTransport();
        t->setTlsConfig(tls);
        auto resp = t->roundTrip(get(server.baseUrl() + "/trusted"));
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ(resp->statusCode, 200);
        // localhost is in the certificate too.
        auto byName = t->roundTrip(get("https://localhost:" + std::to_string(server.port()) + "/trusted"));
        ASSERT_TRUE(byName) << byName.error().message();
    }
}

TEST_F(PooledTransportTest, SslCertDirIsTrusted) {
    TestPki pki;
    TempDir dir;
    LocalServer server(pki);
    ScopedEnv certs("SSL_CERT_DIR", pki.writeCaDir(dir.path()));
    auto t = DefaultPooledTransport();
    auto resp = t->roundTrip(get(server.baseUrl() + "/trusted"));
    ASSERT_TRUE(resp) << resp.error().message();
}

TEST_F(PooledTransportTest, TrustIsReadWhenTheTransportIsMade) {
    TestPki pki;
    TempDir dir;
    LocalServer server(pki);
    auto before = DefaultPooledTransport();
    ScopedEnv file("SSL_CERT_FILE", pki.writeCaFile(dir.path()));
    EXPECT_FALSE(before->roundTrip(get(server.baseUrl() + "/x")));
    EXPECT_TRUE(DefaultPooledTransport()->roundTrip(get(server.baseUrl() + "/x")));
}

TEST_F(PooledTransportTest, HttpsProxyCarriesHttpsRequests) {
    TestPki pki;
    TempDir dir;
    LocalServer server(pki);
    MiniProxy proxy;
    ScopedEnv file("SSL_CERT_FILE", pki.writeCaFile(dir.path()));
    ScopedEnv viaProxy("HTTPS_PROXY", proxy.url());
    auto t = DefaultPooledTransport();
    // The name resolves nowhere: only the proxy can reach it.
    const std::string target = "tarv-test.invalid:" + std::to_string(server.port());
    for (int i = 0; i < 2; ++i) {
        auto resp = t->roundTrip(get("https://" + target + "/p"));
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ(resp->statusCode, 200);
    }
    EXPECT_THAT(proxy.requestLines(), ::testing::ElementsAre("CONNECT " + target + " HTTP/1.1"));
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(PooledTransportTest, WrongHostNameFailsVerification) {
    TestPki pki;
    TempDir dir;
    LocalServer server(pki);
    MiniProxy proxy;  // reaches the local server under any name
    ScopedEnv file("SSL_CERT_FILE", pki.writeCaFile(dir.path()));
    ScopedEnv viaProxy("HTTPS_PROXY", proxy.url());
    const std::string url = "https://wrong-name.invalid:" + std::to_string(server.port()) + "/x";
    auto resp = DefaultPooledTransport()->roundTrip(get(url));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Get \"" + url +
                                          "\": tls: failed to verify certificate: x509: certificate is not valid for "
                                          "wrong-name.invalid");
    auto lax = DefaultPooledTransport();
    lax->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    EXPECT_TRUE(lax->roundTrip(get(url)));
}

TEST_F(PooledTransportTest, LowerCaseHttpsProxyIsUsed) {
    TestPki pki;
    LocalServer server(pki);
    MiniProxy proxy;
    ScopedEnv viaProxy("https_proxy", proxy.url());
    auto t = DefaultPooledTransport();
    t->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    ASSERT_TRUE(t->roundTrip(get(server.baseUrl() + "/p")));
    EXPECT_EQ(proxy.requestLines().size(), 1u);
}

TEST_F(PooledTransportTest, NoProxyNamesHostsReachedDirectly) {
    TestPki pki;
    LocalServer server(pki);
    MiniProxy proxy;
    ScopedEnv viaProxy("HTTPS_PROXY", proxy.url());
    for (const char* variable : {"NO_PROXY", "no_proxy"}) {
        ScopedEnv direct(variable, "example.com,127.0.0.1");
        auto t = DefaultPooledTransport();
        t->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
        auto resp = t->roundTrip(get(server.baseUrl() + "/direct"));
        ASSERT_TRUE(resp) << resp.error().message();
    }
    EXPECT_TRUE(proxy.requestLines().empty());
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(PooledTransportTest, NoProxyMatchesSubdomains) {
    MiniProxy proxy;
    LocalServer server;
    ScopedEnv viaProxy("HTTP_PROXY", proxy.url());
    ScopedEnv direct("NO_PROXY", ".invalid");
    auto t = DefaultPooledTransport();
    auto resp = t->roundTrip(get("http://api.tarv-test.invalid/x"));
    ASSERT_FALSE(resp);  // not resolvable, and not sent to the proxy
    EXPECT_EQ(resp.error().message(),
              "Get \"http://api.tarv-test.invalid/x\": dial tcp: lookup "
              "api.tarv-test.invalid: no such host");
    EXPECT_TRUE(proxy.requestLines().empty());
}

TEST_F(PooledTransportTest, HttpProxyCarriesPlainRequests) {
    MiniProxy proxy;
    for (const char* variable : {"HTTP_PROXY", "http_proxy"}) {
        ScopedEnv viaProxy(variable, proxy.url());
        auto t = DefaultPooledTransport();
        auto resp = t->roundTrip(get("http://api.tarv-test.invalid/x?y=1"));
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ(resp->body, "via proxy");
    }
    EXPECT_THAT(proxy.requestLines(), ::testing::ElementsAre("GET http://api.tarv-test.invalid/x?y=1 HTTP/1.1",
                                                             "GET http://api.tarv-test.invalid/x?y=1 HTTP/1.1"));
}

TEST_F(PooledTransportTest, HttpProxyIsNotUsedForHttpsNorAllProxy) {
    TestPki pki;
    LocalServer server(pki);
    MiniProxy proxy;
    ScopedEnv plain("HTTP_PROXY", proxy.url());
    ScopedEnv all("ALL_PROXY", proxy.url());
    auto t = DefaultPooledTransport();
    t->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    ASSERT_TRUE(t->roundTrip(get(server.baseUrl() + "/x")));
    EXPECT_TRUE(proxy.requestLines().empty());
}

TEST_F(PooledTransportTest, SendsRequestsAsGiven) {
    LocalServer server;
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        res.status = req.method == "POST" ? 201 : 200;
        res.set_header("X-Reply", "a");
        res.set_header("X-Reply", "b");
        res.set_content(req.method + " " + req.body, "text/plain");
    });
    auto t = DefaultPooledTransport();
    for (const std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
        base::Request req = get(server.baseUrl() + "/x/organizations//projects//apps?q=1");
        req.method = method;
        req.header.add("x-kts-requester", "one");
        req.header.add("x-kts-requester", "two");
        if (method != "GET" && method != "DELETE") {
            req.header.add("Content-Type", "application/json");
            req.body = "{\"a\":1}";
        }
        auto resp = t->roundTrip(req);
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ(resp->body, method + " " + req.body);
        EXPECT_EQ(resp->statusCode, method == "POST" ? 201 : 200);
        EXPECT_EQ(resp->status, method == "POST" ? "201 Created" : "200 OK");
        EXPECT_EQ(resp->header.get("content-type"), "text/plain");
        EXPECT_THAT(resp->header.values("X-Reply"), ::testing::ElementsAre("a", "b"));
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 5u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.target, "/x/organizations//projects//apps?q=1");
        auto range = r.headers.equal_range("x-kts-requester");
        std::vector<std::string> values;
        for (auto it = range.first; it != range.second; ++it) values.push_back(it->second);
        EXPECT_THAT(values, ::testing::ElementsAre("one", "two"));
        // Nothing the caller did not ask for.
        EXPECT_EQ(r.headers.count("Accept"), 0u) << r.method;
        EXPECT_EQ(r.headers.count("Expect"), 0u) << r.method;
        EXPECT_EQ(r.headers.count("User-Agent"), 0u) << r.method;
        if (r.method == "GET" || r.method == "DELETE") {
            EXPECT_EQ(r.headers.count("Content-Type"), 0u) << r.method;
            EXPECT_TRUE(r.body.empty());
        } else {
            EXPECT_EQ(r.headers.find("Content-Type")->second, "application/json");
        }
    }
    EXPECT_EQ(server.connections(), 1u);
}

TEST_F(PooledTransportTest, DecodesGzipBodies) {
    LocalServer server;
    const std::string big(100000, 'x');
    server.setHandler([&](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"v\":\"" + big + "\"}", "application/json");
    });
    auto t = DefaultPooledTransport();
    auto resp = t->roundTrip(get(server.baseUrl() + "/big"));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->body, "{\"v\":\"" + big + "\"}");
    EXPECT_FALSE(resp->header.has("Content-Encoding"));
    EXPECT_FALSE(resp->header.has("Content-Length"));
    EXPECT_EQ(server.requests().at(0).headers.find("Accept-Encoding")->second, "gzip");
}

TEST_F(PooledTransportTest, DeadlineBoundsTheRequest) {
    LocalServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("late", "text/plain");
    });
    auto t = DefaultPooledTransport();
    base::Request req = get(server.baseUrl() + "/slow");
    req.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_EQ(resp.error().message(), "Get \"" + server.baseUrl() + "/slow\": context deadline exceeded");
    EXPECT_TRUE(base::is(resp.error(), base::ErrDeadlineExceeded()));
}

TEST_F(PooledTransportTest, PassedDeadlineSendsNothing) {
    LocalServer server;
    auto t = DefaultPooledTransport();
    base::Request req = get(server.baseUrl() + "/late");
    req.method = "DELETE";
    req.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Delete \"" + server.baseUrl() + "/late\": context deadline exceeded");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PooledTransportTest, RefusedConnectionReadsLikeGo) {
    int port = 0;
    {
        LocalServer gone;
        port = gone.port();
    }
    auto t = DefaultPooledTransport();
    base::Request req = get("http://127.0.0.1:" + std::to_string(port) + "/x");
    req.method = "POST";
    req.header.add("Authorization", "Bearer very-secret-token");
    req.body = "secret-body";
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Post \"http://127.0.0.1:" + std::to_string(port) + "/x\": dial tcp 127.0.0.1:" +
                                          std::to_string(port) + ": connect: connection refused");
}

TEST_F(PooledTransportTest, BadHeaderValuesAreRefusedWithoutShowingThem) {
    LocalServer server;
    auto t = DefaultPooledTransport();
    base::Request req = get(server.baseUrl() + "/x");
    req.header.add("Authorization", "Bearer secret\r\nX-Injected: 1");
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(),
              "Get \"" + server.baseUrl() + "/x\": net/http: invalid header field value for \"Authorization\"");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PooledTransportTest, UnsupportedSchemeIsRefused) {
    auto t = DefaultPooledTransport();
    auto resp = t->roundTrip(get("ftp://127.0.0.1/x"));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"");
}

TEST_F(PooledTransportTest, OversizedBodyFails) {
    LocalServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kMaxResponseBody + 1, 'z'), "application/octet-stream");
    });
    auto t = DefaultPooledTransport();
    auto resp = t->roundTrip(get(server.baseUrl() + "/huge"));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(),
              "Get \"" + server.baseUrl() + "/huge\": http: response body too large (more than 64 MiB)");
    // The transport stays usable.
    server.setHandler(nullptr);
    EXPECT_TRUE(t->roundTrip(get(server.baseUrl() + "/small")));
}

TEST_F(PooledTransportTest, UsableFromSeveralThreads) {
    LocalServer server;
    auto t = DefaultPooledTransport();
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int j = 0; j < 10; ++j) {
                if (t->roundTrip(get(server.baseUrl() + "/c"))) ++ok;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 40);
    EXPECT_LE(server.connections(), 4u);
    EXPECT_EQ(t->connectionsOpened(), server.connections());
}

TEST(UrlError, ReadsLikeGoAndMasksPasswords) {
    const auto url = base::Url::parse("https://user:pw@api.example/a?b=c").value();
    const auto err = urlError("PATCH", url, base::Error("EOF"));
    EXPECT_EQ(err.message(), "Patch \"https://user:xxxxx@api.example/a?b=c\": EOF");
    ASSERT_NE(err.cause(), nullptr);
    EXPECT_EQ(err.cause()->message(), "EOF");
}

TEST(StatusText, KnowsTheStandardReasons) {
    EXPECT_EQ(statusText(200), "OK");
    EXPECT_EQ(statusText(201), "Created");
    EXPECT_EQ(statusText(404), "Not Found");
    EXPECT_EQ(statusText(599), "");
}

}  // namespace
}  // namespace cleanhttp
