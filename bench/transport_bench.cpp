// Requests through one pooled transport against a local HTTP(S) server: shows
// that they all share one connection (counted by the server) and what that is
// worth against a new transport, and so a new connection, per request.
//
//   transport_bench [REQUESTS] [--plain]
//
// Exits 1 when the pooled requests used more than one connection.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cleanhttp/pooled_transport.hpp"
#include "test_support/local_server.hpp"
#include "test_support/pki.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    int ok = 0;
    double seconds = 0;
    std::size_t serverConnections = 0;
};

base::Request request(const std::string& url) {
    base::Request req;
    req.url = base::Url::parse(url).value();
    req.header.add("Authorization", "Bearer bench-token");
    req.header.add("Accept", "application/json");
    return req;
}

// `fresh`: a new transport for every request.
Run run(test_support::LocalServer& server, int requests, bool tls, bool fresh) {
    const std::size_t before = server.connections();
    auto shared = cleanhttp::DefaultPooledTransport();
    Run r;
    const auto start = Clock::now();
    for (int i = 0; i < requests; ++i) {
        auto t = fresh ? cleanhttp::DefaultPooledTransport() : shared;
        if (tls) t->setTlsConfig(cleanhttp::TlsConfig{.insecureSkipVerify = true});
        auto resp = t->roundTrip(request(server.baseUrl() + "/secrets/2022-12-01/bench/" + std::to_string(i)));
        if (resp && resp->statusCode == 200) {
            ++r.ok;
        } else if (!resp) {
            std::fprintf(stderr, "request %d: %s\n", i, resp.error().message().c_str());
        }
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.serverConnections = server.connections() - before;
    return r;
}

void print(const char* label, int requests, const Run& r) {
    std::printf("  %-9s %6d requests, %d ok, %zu connection(s) seen by the server, %.3f s, %.0f requests/s\n", label,
                requests, r.ok, r.serverConnections, r.seconds, r.ok / (r.seconds > 0 ? r.seconds : 1e-9));
}

}  // namespace

int main(int argc, char** argv) {
    int requests = 2000;
    bool tls = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--plain") {
            tls = false;
        } else {
            requests = std::atoi(argv[i]);
        }
    }
    if (requests < 1 || requests > 100000) {
        std::fprintf(stderr, "usage: transport_bench [REQUESTS (1-100000)] [--plain]\n");
        return 2;
    }

    test_support::TestPki pki;
    auto server = tls ? std::make_unique<test_support::LocalServer>(pki)
                      : std::make_unique<test_support::LocalServer>();
    server->setHandler([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"secret":{"name":"bench","latest_version":"1","type":"kv"}})", "application/json");
    });

    std::printf("transport_bench: GET %s/secrets/2022-12-01/bench/N\n", server->baseUrl().c_str());
    const Run pooled = run(*server, requests, tls, false);
    print("pooled", requests, pooled);
    // Fewer: every one pays a connect (and a handshake with TLS).
    const int freshRequests = std::max(1, std::min(requests, 200));
    const Run fresh = run(*server, freshRequests, tls, true);
    print("unpooled", freshRequests, fresh);
    const double pooledRate = pooled.ok / pooled.seconds;
    const double freshRate = fresh.ok / fresh.seconds;
    std::printf("  pooled requests/s over unpooled: %.1fx\n", freshRate > 0 ? pooledRate / freshRate : 0.0);

    server->stop();
    if (pooled.serverConnections != 1 || pooled.ok != requests) {
        std::fprintf(stderr, "transport_bench: expected %d requests on one connection\n", requests);
        return 1;
    }
    return 0;
}
