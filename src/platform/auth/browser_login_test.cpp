/*
 * Tests the browser login end to end. A Harness builds BrowserLoginSettings whose openBrowser
 * records the authorization URL and starts a thread that acts as the browser: it fetches the given
 * paths from the loopback callback port, with the URL's state substituted in. A FakeTransport
 * answers the token request from queued replies and records what was sent, so tests can check the
 * exchange form. Each case then checks the returned token or error message, the pages the browser
 * thread saw, the console output and the credential cache under a temporary home. Other cases
 * cover Ctrl-C, a busy port, failing openers, the BROWSER variable and callbacks from another
 * user's socket.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>

#include "base/base64.hpp"
#include "base/http.hpp"
#include "platform/auth/cache.hpp"
#include "platform/auth/open_browser.hpp"
#include "platform/auth/session.hpp"
#include "platform/auth/test_fixtures.hpp"
#include "test_support/environment.hpp"
#include "test_support/fake_transport.hpp"
#include "test_support/local_server.hpp"

namespace auth {
namespace {

using namespace std::chrono_literals;
using test_support::FakeTransport;
using test_support::TempHome;

using fixtures::clockAt;
using fixtures::kCredentials;
using fixtures::kNow;
using fixtures::kTokenURL;
using fixtures::loginConfig;
using test_support::freeLoopbackPort;

// Splits the text after the first '?' on '&' and then on the first '='. Only values are unescaped,
// with base::queryUnescape, and a repeated key keeps its last value; for example "...?x=1&x=2"
// gives {x: "2"}.
std::map<std::string, std::string> queryOf(const std::string& url) {
    std::map<std::string, std::string> out;
    const auto q = url.find('?');
    std::string_view rest = q == std::string::npos ? std::string_view{} : std::string_view(url).substr(q + 1);
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto pair = rest.substr(0, amp);
        const auto eq = pair.find('=');
        out[std::string(pair.substr(0, eq))] = base::queryUnescape(pair.substr(eq + 1));
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    }
    return out;
}

// A form body has the same key=value&... shape as a query, so a '?' is prefixed and the query
// parser is reused.
std::map<std::string, std::string> formOf(const std::string& body) { return queryOf("?" + body); }

// Local addresses (hex, as the kernel lists them) listening on `port`.
std::set<std::string> listeningAddresses(int port) {
    std::set<std::string> out;
    char portHex[8];
    // Ports appear in /proc/net/tcp as four uppercase hex digits, so 8443 becomes "20FB".
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(file);
        std::string line;
        // Discards the header line of each table.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const auto colon = local.rfind(':');
            // "0A" is the kernel's LISTEN state. rfind finds the port separator for both the IPv4
            // and the IPv6 table, and only the address part before it is kept.
            if (state == "0A" && local.substr(colon + 1) == portHex) out.insert(local.substr(0, colon));
        }
    }
    return out;
}

struct Harness {
    TempHome home;
    FakeTransport fake;
    std::ostringstream out;
    // Each harness picks its own free port, so tests do not collide; the port-8443 test overrides
    // it.
    int port = freeLoopbackPort();
    std::vector<std::string> opened;
    std::vector<std::thread> visitors;
    // statuses and pages grow in the order the paths were fetched, guarded by mu. A path that
    // never got an answer leaves status -1 and an empty page.
    std::vector<int> statuses;
    std::vector<std::string> pages;
    std::mutex mu;

    // The browser reads its pages on its own threads, which may still be at
    // it when the login returns.
    void waitForBrowser() {
        for (auto& t : visitors) {
            if (t.joinable()) t.join();
        }
    }
    // The visitor threads capture this, so they must be joined before the members they write are
    // destroyed.
    ~Harness() {
        waitForBrowser();
    }

    // A browser that, once opened, requests each path in turn (the state of
    // the authorization URL put in place of {state}).
    BrowserLoginSettings settings(std::vector<std::string> paths, std::chrono::milliseconds timeout = 20s) {
        BrowserLoginSettings s;
        s.audience = "https://api.kor.example";
        s.port = port;
        s.timeout = timeout;
        s.out = &out;
        // Copies paths into the opener and again into each thread, so the caller's vector may go
        // away after settings() returns.
        s.openBrowser = [this, paths](const std::string& url) -> base::Result<void> {
            opened.push_back(url);
            const std::string state = queryOf(url)["state"];
            visitors.emplace_back([this, paths, state] {
                for (std::string p : paths) {
                    // 7 is the length of "{state}"; only the first occurrence is replaced.
                    if (auto at = p.find("{state}"); at != std::string::npos) p.replace(at, 7, state);
                    httplib::Client c("127.0.0.1", port);
                    c.set_connection_timeout(5);
                    int status = -1;
                    std::string body;
                    // Up to 50 attempts 20 ms apart, about a second, so a connection that fails
                    // early does not end the visit at once.
                    for (int i = 0; i < 50; ++i) {
                        if (auto r = c.Get(p.c_str())) {
                            status = r->status;
                            body = r->body;
                            break;
                        }
                        std::this_thread::sleep_for(20ms);
                    }
                    std::lock_guard lock(mu);
                    statuses.push_back(status);
                    pages.push_back(body);
                }
            });
            // Returns at once, so the login goes on to its wait while the thread is still
            // fetching.
            return {};
        };
        return s;
    }
};

TEST(BrowserLoginTest, CodeExchangedWithVerifierAndCached) {
    Harness h;
    h.fake.expect("POST", kTokenURL)
        .reply(200, R"({"access_token":"x.y.z","refresh_token":"rt","expires_in":3600,"token_type":"bearer"})");
    std::set<std::string> listening;
    // The favicon request comes first, as real browsers send one. It must get an error page and
    // must not count as the callback.
    auto settings = h.settings({"/favicon.ico", "/oidc/callback?code=good-code&state={state}"});
    auto open = settings.openBrowser;
    // Wraps the harness opener to snapshot the listening sockets while the login is inside
    // openBrowser, which is after its sockets were bound.
    settings.openBrowser = [&](const std::string& url) {
        auto r = open(url);
        listening = listeningAddresses(h.port);
        return r;
    };
    oauthBrowser browser(settings, clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    ASSERT_TRUE(tok) << tok.error().message();
    EXPECT_EQ(tok->AccessToken, "x.y.z");

    // Listening on loopback only, never on the wildcard address.
    EXPECT_TRUE(listening.count("0100007F")) << "127.0.0.1 missing";
    for (const auto& a : listening) {
        EXPECT_TRUE(a == "0100007F" || a == "00000000000000000000000001000000") << a;
    }

    ASSERT_EQ(h.opened.size(), 1u);
    auto q = queryOf(h.opened[0]);
    // rfind(prefix, 0) == 0 is a starts-with check. It pins the endpoint from loginConfig and the
    // order of the first extra parameters.
    EXPECT_EQ(h.opened[0].rfind("https://127.0.0.1:9/oauth2/auth?access_type=offline&audience=", 0), 0u);
    EXPECT_EQ(q["client_id"], "client-1");
    EXPECT_EQ(q["response_type"], "code");
    EXPECT_EQ(q["scope"], "openid offline_access");
    EXPECT_EQ(q["redirect_uri"], "http://localhost:8443/oidc/callback");
    EXPECT_EQ(q["audience"], "https://api.kor.example");
    // 43 is the unpadded base64url length of 32 bytes, ceil(32 * 4 / 3).
    EXPECT_EQ(q["state"].size(), 43u);
    EXPECT_EQ(q["code_challenge_method"], "S256");

    ASSERT_EQ(h.fake.requests().size(), 1u);
    auto form = formOf(h.fake.requests()[0].body);
    EXPECT_EQ(form["grant_type"], "authorization_code");
    EXPECT_EQ(form["code"], "good-code");
    EXPECT_EQ(form["redirect_uri"], "http://localhost:8443/oidc/callback");
    // The audience belongs to the authorization URL only and must not be repeated in the token
    // request.
    EXPECT_EQ(form.count("audience"), 0u);
    const std::string verifier = form["code_verifier"];
    ASSERT_EQ(verifier.size(), 43u);
    // Recomputes the S256 challenge independently with OpenSSL: the SHA-256 of the verifier sent
    // in the exchange, base64url-encoded, must equal the challenge put in the authorization URL.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    EXPECT_EQ(q["code_challenge"], base::base64UrlEncode(std::string_view(reinterpret_cast<char*>(digest), 32)));

    // The yellow announcement is written before the browser opens, and the green Success! is
    // written once by the first good callback.
    EXPECT_EQ(h.out.str(),
              "\x1b[1;33mThe default web browser has been opened at https://127.0.0.1:9/oauth2/auth. Please continue "
              "the login in the web browser.\n\x1b[0m\x1b[1;32mSuccess!\x1b[0m\n");
    h.waitForBrowser();
    // The test expects 404 for the path outside /oidc/callback and 200 for the callback.
    ASSERT_EQ(h.statuses, (std::vector<int>{404, 200}));
    EXPECT_EQ(h.pages[1], "Login is successful. You may close the browser and return to the command line.\n");

    auto cached = Read();
    ASSERT_TRUE(cached) << cached.error().message();
    EXPECT_EQ(cached->AccessToken, "x.y.z");
    EXPECT_EQ(cached->RefreshToken, "rt");
    // Both times count from the injected clock.
    EXPECT_EQ(cached->AccessTokenExpiry, kNow + 1h);
    EXPECT_EQ(cached->SessionExpiry, kNow + 24h);
    // The port is free again once the login is over.
    EXPECT_TRUE(listeningAddresses(h.port).empty());
}

TEST(BrowserLoginTest, ForeignStateGivesFailurePageAndEmptyCodeExchange) {
    Harness h;
    h.fake.expect("POST", kTokenURL).reply(400, R"({"error":"invalid_grant"})");
    h.fake.expect("POST", kTokenURL).reply(400, R"({"error":"invalid_grant"})");
    // The forged state does not match, so the endpoint records no code. The first callback still
    // wakes the flow, and the login goes on to exchange an empty code.
    oauthBrowser browser(h.settings({"/oidc/callback?code=stolen&state=forged"}), clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    ASSERT_FALSE(tok);
    EXPECT_EQ(tok.error().message(),
              "failed to exchange code for token: oauth2: cannot fetch token: 400 Bad Request\nResponse: "
              "{\"error\":\"invalid_grant\"}");
    // The empty code reaches the provider, and its 400 becomes the login's error.
    EXPECT_EQ(formOf(h.fake.requests().at(0).body)["code"], "");
    h.waitForBrowser();
    EXPECT_EQ(h.pages.at(0), "Login is not successful. You may close the browser and try again.\n");
    EXPECT_EQ(h.out.str().find("Success!"), std::string::npos);
    // Nothing is cached when the exchange fails.
    EXPECT_FALSE(std::filesystem::exists(h.home.file(kCredentials)));
}

// The second callback comes after handedOff is already set, so its code is never stored. Only one
// token reply is queued.
TEST(BrowserLoginTest, FirstCallbackDecidesLaterOnesChangeNothing) {
    Harness h;
    h.fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"a.b.c","refresh_token":"r","expires_in":3600})");
    oauthBrowser browser(h.settings({"/oidc/callback?code=first&state={state}",
                                     "/oidc/callback?code=second&state={state}"}), clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    ASSERT_TRUE(tok) << tok.error().message();
    EXPECT_EQ(formOf(h.fake.requests().at(0).body)["code"], "first");
}

// A token answer that would leave a cache the next run cannot use fails the
// login, with the reason, instead of reporting success.
TEST(BrowserLoginTest, LoginFailsWhenTheWrittenCacheWouldNotServeTheNextRun) {
    struct Case {
        const char* answer;
        std::string want;
    };
    // One case per check. An opaque token fails the cache's JWT check and a missing refresh token
    // fails reading back. expires_in -60 puts the expiry 60 s before now. A missing expires_in
    // leaves kZeroTime.
    const Case cases[] = {
        {R"({"access_token":"opaque-token","refresh_token":"r","expires_in":3600})",
         "failed to write token to file: the cache written does not read back: bad format: access token is not a "
         "valid JWT"},
        {R"({"access_token":"a.b.c","expires_in":3600})",
         "failed to write token to file: the cache written does not read back: bad format: failed to get cache "
         "refresh token"},
        {R"({"access_token":"a.b.c","refresh_token":"r","expires_in":-60})",
         "failed to write token to file: the access token written has already expired"},
        {R"({"access_token":"a.b.c","refresh_token":"r"})",
         "failed to write token to file: the identity provider gave the access token no lifetime"},
    };
    for (const auto& c : cases) {
        // A fresh Harness per case gives each case its own home, port and fake transport.
        Harness h;
        h.fake.expect("POST", kTokenURL).reply(200, c.answer);
        oauthBrowser browser(h.settings({"/oidc/callback?code=c&state={state}"}), clockAt(kNow));
        auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
        ASSERT_FALSE(tok) << c.answer;
        EXPECT_EQ(tok.error().message(), c.want);
    }
}

TEST(BrowserLoginTest, NoCallbackTimesOut) {
    Harness h;
    // No paths, so nothing ever calls back. The 300 ms deadline passes and the wait ends with why
    // still 0.
    oauthBrowser browser(h.settings({}, 300ms), clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    ASSERT_FALSE(tok);
    EXPECT_EQ(tok.error().message(), "timed out waiting for response from provider");
    // A timed-out login never contacts the token endpoint.
    EXPECT_TRUE(h.fake.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(h.home.file(kCredentials)));
}

TEST(BrowserLoginTest, InterruptEndsTheWaitNotTheProcess) {
    Harness h;
    auto settings = h.settings({});
    // Sends SIGINT while the subscription's handler is installed. The handler writes the interrupt
    // byte to the wake pipe; without it the default action would end the test process.
    settings.openBrowser = [](const std::string&) -> base::Result<void> {
        ::kill(::getpid(), SIGINT);
        return {};
    };
    oauthBrowser browser(settings, clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    ASSERT_FALSE(tok);
    EXPECT_EQ(tok.error().message(), "interrupted");
    // The default disposition is back afterwards.
    struct sigaction now{};
    ::sigaction(SIGINT, nullptr, &now);
    // The InterruptSubscription destructor restored the previous action, which is the default
    // here.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Ctrl-C while the code is being exchanged (a slow identity provider) ends
// the login with "interrupted" instead of being ignored until it answers.
TEST(BrowserLoginTest, InterruptDuringTheCodeExchange) {
    // Raises SIGINT from inside the exchange, while the subscription is still in force, so
    // interruptRaised is set. It then waits up to 500 × 20 ms = 10 s for the cancel flag that
    // Interruptible attached.
    struct SlowProvider : base::RoundTripper {
        bool sawCancel = false;
        base::Result<base::Response> roundTrip(base::Request request) override {
            ::kill(::getpid(), SIGINT);
            // As a real transport does: give up once the flag is raised, or
            // answer after a long wait.
            for (int i = 0; i < 500 && !(request.cancelled != nullptr && request.cancelled->load()); ++i) {
                std::this_thread::sleep_for(20ms);
            }
            if (request.cancelled != nullptr && request.cancelled->load()) {
                sawCancel = true;
                // The login checks interruptRaised before this error, so the caller sees
                // "interrupted" and not the transport message.
                return base::fail("Post \"" + kTokenURL + "\": context canceled");
            }
            base::Response r;
            r.statusCode = 200;
            r.header.set("Content-Type", "application/json");
            r.body = R"({"access_token":"a.b.c","refresh_token":"r","expires_in":3600})";
            return r;
        }
    } provider;
    Harness h;
    oauthBrowser browser(h.settings({"/oidc/callback?code=c&state={state}"}), clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(provider, loginConfig());
    ASSERT_FALSE(tok);
    EXPECT_EQ(tok.error().message(), "interrupted");
    EXPECT_TRUE(provider.sawCancel);
    EXPECT_FALSE(std::filesystem::exists(h.home.file(kCredentials)));
}

TEST(BrowserLoginTest, PortInUseReportedAfterBrowserOpened) {
    Harness h;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(h.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(fd, 1), 0);
    oauthBrowser browser(h.settings({}), clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    ::close(fd);
    ASSERT_FALSE(tok);
    EXPECT_EQ(tok.error().message(), "failed to start callback server: listen tcp 127.0.0.1:" +
                                         std::to_string(h.port) + ": bind: address already in use");
    // The browser was still opened exactly once, and the bind failure was reported after it.
    EXPECT_EQ(h.opened.size(), 1u);
}

// A browser that fails to start, and none given at all (the login starts no
// browser of its own then).
TEST(BrowserLoginTest, BrowserThatCannotStart) {
    struct Case {
        BrowserOpener open;
        std::string tail;
    };
    // A failing opener keeps its own message, and a null opener gets "no browser opener given";
    // both are wrapped with the quoted URL.
    const Case cases[] = {
        {[](const std::string&) -> base::Result<void> { return base::fail("no display"); }, "\": no display"},
        {nullptr, "\": no browser opener given"},
    };
    for (const auto& c : cases) {
        Harness h;
        auto settings = h.settings({});
        settings.openBrowser = c.open;
        oauthBrowser browser(settings, clockAt(kNow));
        auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
        ASSERT_FALSE(tok) << c.tail;
        const std::string message = tok.error().message();
        EXPECT_EQ(message.rfind("failed to open browser at URL \"https://127.0.0.1:9/oauth2/auth?", 0), 0u) << message;
        ASSERT_GE(message.size(), c.tail.size());
        EXPECT_EQ(message.substr(message.size() - c.tail.size()), c.tail);
        // The announcement comes first, also when the browser fails.
        EXPECT_NE(h.out.str().find("The default web browser has been opened at"), std::string::npos);
        // Replacing openBrowser bypasses the harness recorder, so opened stays empty even though
        // an opener ran.
        EXPECT_TRUE(h.opened.empty());
    }
}

TEST(BrowserLoginTest, BrowserVariableProgramGetsTheUrlAsItsOnlyArgument) {
    TempHome home;
    const std::string script = home.file("browser.sh");
    const std::string record = home.file("args");
    // The script writes the argument count and each argument followed by '|' to a temporary file,
    // then renames it, so the reader never sees a half-written record.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << record << ".tmp && mv " << record
                          << ".tmp " << record << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    test_support::ScopedEnv browserVar("BROWSER", script);
    // The URL holds $(...), '&' and ';'. A program started through a shell would split it or run
    // the touch, so the record would differ from "1|url|" and "pwned" would appear.
    const std::string url = "https://127.0.0.1:9/a?x=1&y=$(touch pwned);z";
    ASSERT_TRUE(openURL(url));
    // Polls up to 200 × 10 ms, since openURL may return before the program has run.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream in(record);
    std::string got;
    std::getline(in, got);
    EXPECT_EQ(got, "1|" + url + "|");
    EXPECT_FALSE(std::filesystem::exists(home.file("pwned")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(BrowserLoginTest, MissingBrowserProgram) {
    test_support::ScopedEnv browserVar("BROWSER", "/nonexistent/tarv-browser");
    auto r = openURL("https://127.0.0.1:9/");
    ASSERT_FALSE(r);
    // The exact text of the error for a BROWSER program that does not exist.
    EXPECT_EQ(r.error().message(), "exec: \"/nonexistent/tarv-browser\": executable file not found in $PATH");
}

// A callback from a socket that another user owns is refused with the failure
// page and does not count: the login waits on and exchanges the real code.
TEST(BrowserLoginTest, CallbackFromAnotherUsersSocketIsRefused) {
    Harness h;
    h.fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"a.b.c","refresh_token":"r","expires_in":3600})");
    auto settings = h.settings({"/oidc/callback?code=intruder&state={state}", "/oidc/callback?code=mine&state={state}"});
    std::atomic<int> asked{0};
    settings.peerOwnerOf = [&asked](int fd) {
        // The first peer check reports an owner that is neither us nor root, so the filter answers
        // with the failure page before the endpoint is reached, and handedOff stays unset. Later
        // checks look up the real owner.
        if (asked++ == 0) return PeerOwner{PeerOwner::Kind::found, ::geteuid() + 4242};
        return peerOwner(fd);
    };
    oauthBrowser browser(settings, clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    ASSERT_TRUE(tok) << tok.error().message();
    // The refused callback left the login waiting; the second callback's code is the one
    // exchanged.
    EXPECT_EQ(formOf(h.fake.requests().at(0).body)["code"], "mine");
    h.waitForBrowser();
    EXPECT_EQ(h.pages.at(0), "Login is not successful. You may close the browser and try again.\n");
    EXPECT_EQ(h.pages.at(1), "Login is successful. You may close the browser and return to the command line.\n");
}

// The same with a real second user: a child process that drops to "nobody"
// answers the callback with the right state first. Needs root to switch users.
TEST(BrowserLoginTest, RealOtherUserCannotAnswerTheCallback) {
    // Switching to another user needs root, so the test skips otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
    Harness h;
    h.fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"a.b.c","refresh_token":"r","expires_in":3600})");
    auto settings = h.settings({});
    int intruderStatus = -1;
    std::string intruderPage;
    settings.openBrowser = [&](const std::string& url) -> base::Result<void> {
        const std::string state = queryOf(url)["state"];
        h.visitors.emplace_back([&, state] {
            const std::string request = "GET /oidc/callback?code=intruder&state=" + state + " HTTP/1.1\r\n\r\n";
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(h.port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int pipeFds[2];
            if (::pipe(pipeFds) != 0) return;
            const pid_t child = ::fork();
            if (child == 0) {
                // Only async-signal-safe calls from here on.
                ::close(pipeFds[0]);
                // The group is dropped before the user, because after setuid the process may no
                // longer change its group. Exit codes 3 to 6 mark which step failed.
                if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
                int fd = -1;
                // Retries the connect up to 200 times, 20 ms apart.
                for (int i = 0; i < 200; ++i) {
                    fd = ::socket(AF_INET, SOCK_STREAM, 0);
                    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
                    ::close(fd);
                    fd = -1;
                    ::usleep(20'000);
                }
                if (fd < 0) ::_exit(4);
                if (::write(fd, request.data(), request.size()) < 0) ::_exit(5);
                char buf[512];
                ssize_t n;
                // Reads the whole response until the server closes the connection and passes it to
                // the parent through the pipe.
                while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                    if (::write(pipeFds[1], buf, static_cast<std::size_t>(n)) < 0) ::_exit(6);
                }
                ::_exit(0);
            }
            ::close(pipeFds[1]);
            char buf[512];
            ssize_t n;
            std::string answer;
            while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) answer.append(buf, static_cast<std::size_t>(n));
            ::close(pipeFds[0]);
            int status = 0;
            ::waitpid(child, &status, 0);
            intruderStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            // Keeps only the body, after the blank line that ends the headers.
            intruderPage = answer.substr(answer.find("\r\n\r\n") + 4);
            httplib::Client c("127.0.0.1", h.port);
            // The real callback comes from this process's own user, so it is accepted and ends the
            // wait.
            c.Get(("/oidc/callback?code=mine&state=" + state).c_str());
        });
        return {};
    };
    oauthBrowser browser(settings, clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    h.waitForBrowser();
    // 0 means the child dropped its user, connected and got an answer.
    ASSERT_EQ(intruderStatus, 0);
    EXPECT_EQ(intruderPage, "Login is not successful. You may close the browser and try again.\n");
    ASSERT_TRUE(tok) << tok.error().message();
    EXPECT_EQ(formOf(h.fake.requests().at(0).body)["code"], "mine");
}

// Uses the real callback port: registered to run alone.
TEST(Port8443BrowserLoginTest, DefaultPortServesTheCallback) {
    Harness h;
    // The harness browser connects to h.port, so it must match settings.port.
    h.port = 8443;
    h.fake.expect("POST", kTokenURL).reply(200, R"({"access_token":"a.b.c","refresh_token":"r","expires_in":3600})");
    auto settings = h.settings({"/oidc/callback?code=c&state={state}"});
    settings.port = 8443;
    BrowserLoginSettings defaults;
    // Checks the defaults a BrowserLoginSettings gets when none are set: port 8443 and a 120 s
    // timeout.
    EXPECT_EQ(defaults.port, 8443);
    EXPECT_EQ(defaults.timeout, std::chrono::milliseconds(120000));
    oauthBrowser browser(settings, clockAt(kNow));
    auto tok = browser.GetTokenFromBrowser(h.fake, loginConfig());
    ASSERT_TRUE(tok) << tok.error().message();
}

}  // namespace
}  // namespace auth
