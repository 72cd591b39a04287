// Decodes generated secret-list replies of growing size and prints the
// throughput and the memory a decode takes, so that a reader can see the cost
// stays linear in the size.
//
// Time: the median of several decodes in this process. Memory: one decode in
// a fresh child process, as the growth of its peak resident size over what it
// held before decoding (the reply included), next to the reply's size.

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

bool decode(const std::string& body, int expected) {
    secrets::Secrets20221201ListAppSecretsResponse out;
    if (auto res = base::fromJson(body, out); !res) {
        std::fprintf(stderr, "decode failed: %s\n", res.error().message().c_str());
        return false;
    }
    return out.Secrets.size() == static_cast<std::size_t>(expected);
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    return -1;
}

// Peak resident growth of one decode, in bytes, measured in a child so that
// nothing freed by earlier decodes is reused; -1 when it cannot be measured.
long peakGrowth(const std::string& body, int expected) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
        const long before = statusKb("VmRSS");
        long growth = -1;
        if (decode(body, expected)) growth = (statusKb("VmHWM") - before) * 1024;
        (void)!write(fds[1], &growth, sizeof growth);
        _exit(0);
    }
    close(fds[1]);
    long growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return growth;
}

}  // namespace

int main() {
    std::printf("%10s %12s %12s %10s %12s %10s\n", "secrets", "bytes", "ms/decode", "MB/s", "peak MB", "peak/size");
    for (int n : {1000, 10000, 40000}) {
        const std::string body = makeReply(n);
        const int rounds = n <= 1000 ? 101 : (n <= 10000 ? 21 : 7);
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            const auto start = std::chrono::steady_clock::now();
            if (!decode(body, n)) return 1;
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
        const double perDecode = times[rounds / 2];
        const long peak = peakGrowth(body, n);
        std::printf("%10d %12zu %12.2f %10.1f %12.2f %10.2f\n", n, body.size(), perDecode * 1000, body.size() / perDecode / 1e6,
                    peak / 1e6, static_cast<double>(peak) / static_cast<double>(body.size()));
    }
    return 0;
}
