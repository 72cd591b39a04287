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

TEST(PooledTransport, MakingATransportInitialisesNothing) {
    if (httpStackInitialised()) GTEST_SKIP() << "another test in this process already sent a request";
    auto t = NewPooledTransport({});
    t->setTlsConfig(TlsConfig{});
    EXPECT_FALSE(httpStackInitialised());
}

TEST(PooledTransport, TwoRequestsShareOneConnection) {
    LocalServer server(test_support::ServerReply{200, "{\"ok\":true}"});
    auto t = NewPooledTransport({});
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

TEST(PooledTransport, TwoRequestsShareOneTlsConnection) {
    TestPki pki;
    LocalServer server(pki);
    auto t = NewPooledTransport({});
    t->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    for (int i = 0; i < 3; ++i) {
        auto resp = t->roundTrip(get(server.baseUrl() + "/tls"));
        ASSERT_TRUE(resp) << resp.error().message();
        EXPECT_EQ(resp->statusCode, 200);
    }
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(t->connectionsOpened(), 1u);
}

TEST(PooledTransport, TwoTransportsNeverShareConnections) {
    LocalServer server;
    auto a = NewPooledTransport({});
    auto b = NewPooledTransport({});
    ASSERT_TRUE(a->roundTrip(get(server.baseUrl() + "/a")));
    ASSERT_TRUE(b->roundTrip(get(server.baseUrl() + "/b")));
    ASSERT_TRUE(a->roundTrip(get(server.baseUrl() + "/a")));
    ASSERT_TRUE(b->roundTrip(get(server.baseUrl() + "/b")));
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(a->connectionsOpened(), 1u);
    EXPECT_EQ(b->connectionsOpened(), 1u);
}

TEST(PooledTransport, TlsSettingsAreKeptAsGiven) {
    auto t = NewPooledTransport({});
    EXPECT_EQ(t->tlsConfig(), std::nullopt);
    t->setTlsConfig(TlsConfig{.insecureSkipVerify = true});
    EXPECT_EQ(t->tlsConfig(), TlsConfig{.insecureSkipVerify = true});
    t->setTlsConfig(std::nullopt);
    EXPECT_EQ(t->tlsConfig(), std::nullopt);
}

struct TrustCase {
    const char* name;
    enum { None, CaFile, CaDir } trust;
    std::optional<TlsConfig> tls;
    std::string host;  // asked for by name; a name other than 127.0.0.1 and localhost goes through a proxy
    std::string wantReason;  // empty: the request succeeds
};

TEST(PooledTransportTrust, WhomATransportTrusts) {
    const std::string unknown = "tls: failed to verify certificate: x509: certificate signed by unknown authority";
    const TrustCase cases[] = {
        {"system roots only", TrustCase::None, std::nullopt, "127.0.0.1", unknown},
        {"default settings verify", TrustCase::None, TlsConfig{}, "127.0.0.1", unknown},
        {"insecure skips verification", TrustCase::None, TlsConfig{.insecureSkipVerify = true}, "127.0.0.1", ""},
        {"CA file, settings unset", TrustCase::CaFile, std::nullopt, "127.0.0.1", ""},
        {"CA file, default settings", TrustCase::CaFile, TlsConfig{}, "127.0.0.1", ""},
        {"CA file, by name", TrustCase::CaFile, TlsConfig{}, "localhost", ""},
        {"CA directory", TrustCase::CaDir, std::nullopt, "127.0.0.1", ""},
        {"name not in the certificate", TrustCase::CaFile, TlsConfig{}, "wrong-name.invalid",
         "tls: failed to verify certificate: x509: certificate is not valid for wrong-name.invalid"},
        {"name not in the certificate, insecure", TrustCase::CaFile, TlsConfig{.insecureSkipVerify = true},
         "wrong-name.invalid", ""},
    };
    TestPki pki;
    TempDir dir;
    LocalServer server(pki);
    MiniProxy proxy;  // reaches the local server under any name
    for (const auto& c : cases) {
        TransportSettings settings;
        if (c.trust == TrustCase::CaFile) settings.caFile = pki.writeCaFile(dir.path());
        if (c.trust == TrustCase::CaDir) settings.caDir = pki.writeCaDir(dir.path());
        if (c.host != "127.0.0.1" && c.host != "localhost") settings.httpsProxy = proxy.url();
        auto t = NewPooledTransport(settings);
        t->setTlsConfig(c.tls);
        const std::string url = "https://" + c.host + ":" + std::to_string(server.port()) + "/t";
        const std::size_t before = server.requests().size();
        auto resp = t->roundTrip(get(url));
        if (c.wantReason.empty()) {
            ASSERT_TRUE(resp) << c.name << ": " << resp.error().message();
            EXPECT_EQ(resp->statusCode, 200) << c.name;
            continue;
        }
        ASSERT_FALSE(resp) << c.name;
        EXPECT_EQ(resp.error().message(), "Get \"" + url + "\": " + c.wantReason) << c.name;
        ASSERT_NE(resp.error().cause(), nullptr) << c.name;
        EXPECT_EQ(resp.error().cause()->message(), c.wantReason) << c.name;
        EXPECT_EQ(server.requests().size(), before) << c.name << ": nothing may reach an untrusted server";
    }
}

struct ProxyCase {
    const char* name;
    bool httpsProxy, httpProxy;  // set to the test proxy
    std::string noProxy;
    std::string url;                        // "{port}" stands for the local TLS server's port
    std::vector<std::string> wantLines;     // what the proxy saw
    std::string wantBody, wantError;        // the answer, or the error
};

TEST(PooledTransportProxy, WhichRequestsTakeWhichWay) {
    const ProxyCase cases[] = {
        // The name resolves nowhere: only the proxy can reach it. Two requests, one tunnel.
        {"https through HTTPS_PROXY", true, false, "", "https://tarv-test.invalid:{port}/p",
         {"CONNECT tarv-test.invalid:{port} HTTP/1.1"}, "", ""},
        {"https ignores HTTP_PROXY", false, true, "", "https://127.0.0.1:{port}/p", {}, "", ""},
        {"NO_PROXY names hosts reached directly", true, false, "example.com,127.0.0.1",
         "https://127.0.0.1:{port}/direct", {}, "", ""},
        {"http through HTTP_PROXY", false, true, "", "http://api.tarv-test.invalid/x?y=1",
         {"GET http://api.tarv-test.invalid/x?y=1 HTTP/1.1", "GET http://api.tarv-test.invalid/x?y=1 HTTP/1.1"},
         "via proxy", ""},
        {"http ignores HTTPS_PROXY", true, false, "", "http://api.tarv-test.invalid/x", {}, "",
         "dial tcp: lookup api.tarv-test.invalid: no such host"},
        {"NO_PROXY matches subdomains", false, true, ".invalid", "http://api.tarv-test.invalid/x", {}, "",
         "dial tcp: lookup api.tarv-test.invalid: no such host"},
    };
    TestPki pki;
    TempDir dir;
    LocalServer server(pki);
    const auto withPort = [&](std::string s) {
        if (const auto at = s.find("{port}"); at != std::string::npos) s.replace(at, 6, std::to_string(server.port()));
        return s;
    };
    for (const auto& c : cases) {
        MiniProxy proxy;
        TransportSettings settings{.caFile = pki.writeCaFile(dir.path())};
        if (c.httpsProxy) settings.httpsProxy = proxy.url();
        if (c.httpProxy) settings.httpProxy = proxy.url();
        settings.noProxy = c.noProxy;
        auto t = NewPooledTransport(settings);
        const std::size_t connectionsBefore = server.connections();
        for (int i = 0; i < 2; ++i) {
            auto resp = t->roundTrip(get(withPort(c.url)));
            if (!c.wantError.empty()) {
                ASSERT_FALSE(resp) << c.name;
                EXPECT_EQ(resp.error().cause()->message(), c.wantError) << c.name;
                continue;
            }
            ASSERT_TRUE(resp) << c.name << ": " << resp.error().message();
            EXPECT_EQ(resp->statusCode, 200) << c.name;
            if (!c.wantBody.empty()) EXPECT_EQ(resp->body, c.wantBody) << c.name;
        }
        std::vector<std::string> want;
        for (const auto& line : c.wantLines) want.push_back(withPort(line));
        EXPECT_EQ(proxy.requestLines(), want) << c.name;
        if (c.url.starts_with("https")) EXPECT_EQ(server.connections() - connectionsBefore, 1u) << c.name;
    }
}

TEST(TransportSettings, FromTheEnvironment) {
    struct Case {
        std::vector<std::pair<std::string, std::optional<std::string>>> env;
        TransportSettings want;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"HTTPS_PROXY", "A"}, {"https_proxy", "a"}}, {.httpsProxy = "A"}},
        {{{"HTTPS_PROXY", ""}, {"https_proxy", "a"}}, {.httpsProxy = "a"}},
        {{{"HTTP_PROXY", "H"}, {"ALL_PROXY", "x"}, {"all_proxy", "y"}}, {.httpProxy = "H"}},
        {{{"http_proxy", "h"}, {"no_proxy", "n"}}, {.httpProxy = "h", .noProxy = "n"}},
        {{{"NO_PROXY", "N"}, {"no_proxy", "n"}}, {.noProxy = "N"}},
        {{{"SSL_CERT_FILE", "/f"}, {"SSL_CERT_DIR", "/d"}}, {.caFile = "/f", .caDir = "/d"}},
    };
    for (const auto& c : cases) {
        ScopedEnv clean{{"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt},
                        {"http_proxy", std::nullopt},  {"NO_PROXY", std::nullopt},    {"no_proxy", std::nullopt},
                        {"ALL_PROXY", std::nullopt},   {"all_proxy", std::nullopt},   {"SSL_CERT_FILE", std::nullopt},
                        {"SSL_CERT_DIR", std::nullopt}};
        for (const auto& [name, value] : c.env) clean.set(name, value);
        EXPECT_EQ(TransportSettings::fromEnvironment(), c.want) << ::testing::PrintToString(c.env);
    }
}

TEST(PooledTransport, SendsRequestsAsGiven) {
    LocalServer server;
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        res.status = req.method == "POST" ? 201 : 200;
        res.set_header("X-Reply", "a");
        res.set_header("X-Reply", "b");
        res.set_content(req.method + " " + req.body, "text/plain");
    });
    auto t = NewPooledTransport({});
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

TEST(PooledTransport, DecodesGzipBodies) {
    LocalServer server;
    const std::string big(100000, 'x');
    server.setHandler([&](const httplib::Request&, httplib::Response& res) {
        res.set_content("{\"v\":\"" + big + "\"}", "application/json");
    });
    auto t = NewPooledTransport({});
    auto resp = t->roundTrip(get(server.baseUrl() + "/big"));
    ASSERT_TRUE(resp) << resp.error().message();
    EXPECT_EQ(resp->body, "{\"v\":\"" + big + "\"}");
    EXPECT_FALSE(resp->header.has("Content-Encoding"));
    EXPECT_FALSE(resp->header.has("Content-Length"));
    EXPECT_EQ(server.requests().at(0).headers.find("Accept-Encoding")->second, "gzip");
}

TEST(PooledTransport, DeadlineBoundsTheRequest) {
    LocalServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("late", "text/plain");
    });
    auto t = NewPooledTransport({});
    base::Request req = get(server.baseUrl() + "/slow");
    req.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    const auto start = std::chrono::steady_clock::now();
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_EQ(resp.error().message(), "Get \"" + server.baseUrl() + "/slow\": context deadline exceeded");
    EXPECT_TRUE(base::is(resp.error(), base::ErrDeadlineExceeded()));
}

TEST(PooledTransport, PassedDeadlineSendsNothing) {
    LocalServer server;
    auto t = NewPooledTransport({});
    base::Request req = get(server.baseUrl() + "/late");
    req.method = "DELETE";
    req.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Delete \"" + server.baseUrl() + "/late\": context deadline exceeded");
    EXPECT_TRUE(server.requests().empty());
}

TEST(PooledTransport, RefusedConnectionReadsLikeGo) {
    int port = 0;
    {
        LocalServer gone;
        port = gone.port();
    }
    auto t = NewPooledTransport({});
    base::Request req = get("http://127.0.0.1:" + std::to_string(port) + "/x");
    req.method = "POST";
    req.header.add("Authorization", "Bearer very-secret-token");
    req.body = "secret-body";
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Post \"http://127.0.0.1:" + std::to_string(port) + "/x\": dial tcp 127.0.0.1:" +
                                          std::to_string(port) + ": connect: connection refused");
}

TEST(PooledTransport, BadHeaderValuesAreRefusedWithoutShowingThem) {
    LocalServer server;
    auto t = NewPooledTransport({});
    base::Request req = get(server.baseUrl() + "/x");
    req.header.add("Authorization", "Bearer secret\r\nX-Injected: 1");
    auto resp = t->roundTrip(req);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(),
              "Get \"" + server.baseUrl() + "/x\": net/http: invalid header field value for \"Authorization\"");
    EXPECT_TRUE(server.requests().empty());
}

TEST(PooledTransport, UnsupportedSchemeIsRefused) {
    auto t = NewPooledTransport({});
    auto resp = t->roundTrip(get("ftp://127.0.0.1/x"));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(), "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"");
}

TEST(PooledTransport, OversizedBodyFails) {
    LocalServer server;
    server.setHandler([](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(kMaxResponseBody + 1, 'z'), "application/octet-stream");
    });
    auto t = NewPooledTransport({});
    auto resp = t->roundTrip(get(server.baseUrl() + "/huge"));
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().message(),
              "Get \"" + server.baseUrl() + "/huge\": http: response body too large (more than 64 MiB)");
    // The transport stays usable.
    server.setHandler(nullptr);
    EXPECT_TRUE(t->roundTrip(get(server.baseUrl() + "/small")));
}

TEST(PooledTransport, UsableFromSeveralThreads) {
    LocalServer server;
    auto t = NewPooledTransport({});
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

}  // namespace
}  // namespace cleanhttp
