/*
 * Exercises the emulator's robustness over real sockets. rawExchange writes arbitrary bytes to the
 * plain HTTP port and collects whatever comes back, so malformed requests can be sent that no HTTP
 * client would produce. After each bad request the test checks that /_emulator/health still
 * answers 200. The same fixture is then used to hammer one secret from 50 threads, and to check
 * the HTTPS certificate against the emulator's own CA. The last test launches the real binary with
 * posix_spawn, waits for its env file to appear, stops it with SIGTERM and reads the state it
 * saved.
 */
#include "test_support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <thread>

namespace kor_emulator {
namespace {

using testing::EmulatorTest;
using testing::Reply;

// Sends raw bytes, optionally half-closes, and returns whatever comes back
// before the server closes (or 10 seconds pass).
std::string rawExchange(int port, const std::string& bytes, bool halfClose) {
    // The connection is always to 127.0.0.1. A failed connect returns a marker text rather than an
    // empty string, so callers that accept an empty answer still see the failure in their
    // messages.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return "<connect failed>";
    }
    // The 10-second receive timeout ends the read loop below when the server neither answers nor
    // closes, so one stuck case cannot hang the whole test.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (size_t done = 0; done < bytes.size();) {
        // MSG_NOSIGNAL makes a write to a socket the server already closed return an error instead
        // of raising SIGPIPE, which would kill the test process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may close early on garbage
        done += static_cast<size_t>(n);
    }
    // SHUT_WR sends end-of-input while keeping the read side open, so the server sees a truncated
    // request and the reply can still be collected.
    if (halfClose) shutdown(fd, SHUT_WR);
    std::string out;
    char buf[4096];
    while (true) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        // Without a half-close the server may keep the connection open after replying. Stopping at
        // the first blank line keeps the exchange from waiting out the full timeout.
        if (!halfClose && out.find("\r\n\r\n") != std::string::npos) break;
    }
    close(fd);
    return out;
}

TEST_F(EmulatorTest, GarbageGetsAnErrorOrAClosedConnectionAndServingGoesOn) {
    std::string manyHeaders = "GET /_emulator/health HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 300; ++i) manyHeaders += "X-Flood-" + std::to_string(i) + ": y\r\n";
    std::string binary;
    // The noise bytes come from a fixed formula, so every run sends the same 4096 bytes.
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xff));
    struct Case {
        const char* what;
        std::string bytes;
        bool halfClose;
        std::string expectStatus;  // empty: any answer or none
    } cases[] = {
        {"not HTTP", "GARBAGE\r\n\r\n", false, "400"},
        {"binary noise", binary, true, ""},
        {"TLS hello on the plain port", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(64, 'A'), true, ""},
        {"huge target", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", false, ""},
        {"target over the routing cap", "GET /" + std::string(4000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", false, "414"},
        {"header flood", manyHeaders + "\r\n", false, "431"},
        {"giant header line", "GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n", true, ""},
        {"short body then half-close", "POST /_emulator/faults HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"sta", true, ""},
        {"negative length", "POST /oauth2/token HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", true, ""},
        {"bad chunk", "POST /oauth2/token HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nZZZ\r\nxx\r\n", true, ""},
        {"oversized declared body, then silence", "POST /oauth2/token HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999\r\n\r\nabc", true, ""},
        {"oversized body", "POST /oauth2/token HTTP/1.1\r\nHost: x\r\nContent-Length: 2097152\r\n\r\n" + std::string(2097152, 'x'), false, "413"},
        {"unknown method", "BREW /coffee HTTP/1.1\r\nHost: x\r\n\r\n", false, "400"},
        {"nul bytes in path", std::string("GET /a\0b HTTP/1.1\r\nHost: x\r\n\r\n", sizeof("GET /a\0b HTTP/1.1\r\nHost: x\r\n\r\n") - 1), true, ""},
        {"half-closed before anything", "", true, ""},
    };
    for (const auto& c : cases) {
        std::string answer = rawExchange(port(), c.bytes, c.halfClose);
        // Cases with an expected status must start with exactly that status line. The others may
        // get no answer at all, but any answer they do get must be a 4xx.
        if (!c.expectStatus.empty()) {
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.expectStatus)) << c.what << ": " << answer.substr(0, 80);
        } else if (!answer.empty()) {
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 4")) << c.what << ": " << answer.substr(0, 80);
        }
        // This runs after every case, so a case that wedged or crashed the server fails right
        // there and names itself.
        EXPECT_EQ(call("GET", "/_emulator/health").status, 200) << "no answer after " << c.what;
    }
    std::string token = principalToken();
    // This authenticated call shows that the service routes, not only the health route, survived
    // the whole batch.
    EXPECT_EQ(call("GET", secretsBase() + "/apps", {}, token).status, 200);
}

TEST_F(EmulatorTest, FiftyConcurrentClientsEachGetTheirOwnVersion) {
    std::string token = principalToken();
    ASSERT_EQ(call("POST", secretsBase() + "/apps", R"({"name":"busy"})", token).status, 200);
    constexpr int kClients = 50;
    // Each thread writes only its own index in these vectors, so they need no lock. They are read
    // only after every thread has been joined.
    std::vector<std::string> versions(kClients);
    std::vector<int> tokenStatus(kClients), listStatus(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            // Each client authenticates on its own, then writes and reads.
            std::string own = principalToken();
            // A thread whose token request failed records 0, which fails the check on that slot
            // after the join.
            tokenStatus[i] = own.empty() ? 0 : 200;
            Reply w = call("POST", secretsBase() + "/apps/busy/kv",
                           json{{"secret_name", "SHARED"}, {"secret_value", "v" + std::to_string(i)}}.dump(), own);
            // A failed write leaves its slot as "". Two failed writes would collapse into one set
            // entry, so they show up as both a short set and an "" entry.
            if (w.status == 200) versions[i] = w.body["secret"]["version"]["version"];
            listStatus[i] = call("GET", secretsBase() + "/apps/busy/secrets", {}, own).status;
        });
    for (auto& t : threads) t.join();
    std::set<std::string> distinct(versions.begin(), versions.end());
    // With 50 writers, 50 distinct version strings means that no two writes were numbered the
    // same.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kClients)) << "two writers got the same version";
    EXPECT_FALSE(distinct.contains(""));
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(tokenStatus[i], 200);
        EXPECT_EQ(listStatus[i], 200);
    }
    // The open listing must hold exactly 50 versions with 50 distinct values "v0" to "v49", so no
    // write was lost or overwritten.
    Reply all = call("GET", secretsBase() + "/apps/busy/open/SHARED/versions", {}, token);
    ASSERT_EQ(all.body["versions"].size(), static_cast<size_t>(kClients));
    std::set<std::string> values;
    for (const auto& v : all.body["versions"]) values.insert(v["value"].get<std::string>());
    EXPECT_EQ(values.size(), static_cast<size_t>(kClients));
}

TEST_F(EmulatorTest, HttpsVerifiesAgainstTheOwnCaForEveryLoopbackName) {
    httplib::SSLClient client("127.0.0.1", emu->httpsPort());
    client.set_ca_cert_path(info["ca_file"].get<std::string>().c_str());
    client.enable_server_certificate_verification(true);
    auto r = client.Get("/_emulator/health");
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);

    // With /dev/null as the only CA source, nothing can verify the chain, so the request must
    // fail. This shows the first client succeeded because of the emulator's CA file.
    httplib::SSLClient untrusting("127.0.0.1", emu->httpsPort());
    untrusting.set_ca_cert_path("/dev/null");
    untrusting.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusting.Get("/_emulator/health"));

    FILE* f = std::fopen((dir.path / "server.pem").c_str(), "r");
    ASSERT_NE(f, nullptr);
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(cert, nullptr);
    // X509_check_host and X509_check_ip_asc return 1 only on a match. The certificate must cover
    // localhost, IPv4 and IPv6 loopback, and must not match an outside name.
    EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(cert, "::1", 0), 1);
    EXPECT_NE(X509_check_host(cert, "example.com", 0, 0, nullptr), 1);
    X509_free(cert);
}

// The real binary: ready when DIR/env appears, prints the same lines, and
// saves its state on SIGTERM.
TEST(EmuBinary, ServesUntilSigtermAndKeepsTheState) {
    testing::TempDir dir;
    std::string out = (dir.path / "stdout").string();
    // Port 0 lets the operating system pick a free port. The test reads the chosen port back from
    // emulator.json.
    std::vector<std::string> args{KOR_EMULATOR_BINARY, "--dir", (dir.path / "d").string(), "--http-listen", "127.0.0.1:0"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // This redirects the child's descriptor 1 (stdout) into a fresh file, so its printed lines can
    // be compared with the env file after exit.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto envPath = dir.path / "d" / "env";
    // The test polls every 50 ms up to 600 times, about 30 seconds in total, for the env file that
    // marks readiness.
    for (int i = 0; i < 600 && !std::filesystem::exists(envPath); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(envPath)) << "the emulator never became ready";
    json info = json::parse(std::ifstream(dir.path / "d" / "emulator.json"));
    int port = info["http_port"];
    Reply tokenReply = testing::send(port, "POST", "/oauth2/token",
                                     "grant_type=client_credentials&client_id=" + info["client_id"].get<std::string>() +
                                         "&client_secret=" + info["client_secret"].get<std::string>(),
                                     {}, "application/x-www-form-urlencoded");
    ASSERT_EQ(tokenReply.status, 200);
    std::string path = "/secrets/2022-12-01/organizations/" + info["organization_id"].get<std::string>() + "/projects/" +
                       info["project_id"].get<std::string>() + "/apps";
    Reply created = testing::send(port, "POST", path, R"({"name":"survivor"})",
                                  {{"Authorization", "Bearer " + tokenReply.body["access_token"].get<std::string>()}});
    ASSERT_EQ(created.status, 200);

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A zero exit status after SIGTERM shows that the process shut down on its own path rather
    // than being killed by the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::ifstream env(envPath), printed(out);
    std::string envText((std::istreambuf_iterator<char>(env)), {}), printedText((std::istreambuf_iterator<char>(printed)), {});
    // The text the binary printed must equal the env file byte for byte.
    EXPECT_EQ(printedText, envText);
    json state = json::parse(std::ifstream(dir.path / "d" / "state.json"));
    // The state file written at shutdown must contain the one app created before the signal.
    ASSERT_EQ(state["data"]["apps"].size(), 1u);
    EXPECT_EQ(state["data"]["apps"][0]["name"], "survivor");
}

}  // namespace
}  // namespace kor_emulator
