// Decodes generated secret-list replies of growing size and prints the
// throughput, so that a reader can see the cost stays linear in the size.

#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "base/json_writer.hpp"
#include "secrets/models.hpp"

namespace {

std::string makeReply(int secrets) {
    base::JsonWriter w;
    w.beginObject().key("secrets").beginArray();
    for (int i = 0; i < secrets; ++i) {
        w.beginObject();
        w.key("created_at").string("2023-04-05T06:07:08.123456+02:00");
        w.key("created_by").beginObject().key("email").string("dev@example.com").key("name").string("Dev Person").key("type").string("TYPE_USER").endObject();
        w.key("latest_version").string(std::to_string(i % 17 + 1));
        w.key("name").string(fmt::format("SECRET_NUMBER_{:06}", i));
        w.key("sync_status").beginObject().endObject();
        w.key("version").beginObject();
        w.key("created_at").string("2023-04-05T06:07:08Z");
        w.key("created_by").beginObject().key("email").string("dev@example.com").key("name").string("Dev Person").key("type").string("TYPE_USER").endObject();
        w.key("type").string("kv").key("version").string(std::to_string(i % 17 + 1));
        w.endObject();
        w.endObject();
    }
    w.endArray().endObject();
    return w.take();
}

}  // namespace

int main() {
    std::printf("%10s %12s %12s %10s\n", "secrets", "bytes", "ms/decode", "MB/s");
    for (int n : {1000, 10000, 40000}) {
        const std::string body = makeReply(n);
        const int rounds = n <= 1000 ? 50 : (n <= 10000 ? 10 : 3);
        std::size_t checked = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < rounds; ++r) {
            secrets::Secrets20221201ListAppSecretsResponse out;
            if (auto res = base::fromJson(body, out); !res) {
                std::fprintf(stderr, "decode failed: %s\n", res.error().message().c_str());
                return 1;
            }
            checked += out.Secrets.size();
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (checked != static_cast<std::size_t>(n) * rounds) return 1;
        const double perDecode = secs / rounds;
        std::printf("%10d %12zu %12.2f %10.1f\n", n, body.size(), perDecode * 1000, body.size() / perDecode / 1e6);
    }
    return 0;
}
