// Preloaded into tarv by a transcript to record whether the HTTP and TLS
// libraries get loaded and initialised: each wrapper appends its name to the
// file named by TARV_INIT_PROBE_LOG and hands the call on to the real
// function, and at exit the probe notes which of those libraries are mapped.
// With TARV_INIT_PROBE_REFUSE=SONAME, loading that library fails, as it would
// where it is not installed. With TARV_CONNECT_PROBE_LOG set it also records
// every TCP connection opened, so a transcript can count the connections of
// one command.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void noteTo(const char* variable, const char* text) {
    const char* path = std::getenv(variable);
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", text);
        std::fclose(f);
    }
}

void note(const char* name) { noteTo("TARV_INIT_PROBE_LOG", name); }

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int curl_global_init(long flags) {
    note("curl_global_init");
    return next<int (*)(long)>("curl_global_init")(flags);
}

void* curl_easy_init() {
    note("curl_easy_init");
    return next<void* (*)()>("curl_easy_init")();
}

int OPENSSL_init_ssl(std::uint64_t opts, const void* settings) {
    note("OPENSSL_init_ssl");
    return next<int (*)(std::uint64_t, const void*)>("OPENSSL_init_ssl")(opts, settings);
}

// "connect HOST:PORT" for each TCP connection attempt.
int connect(int fd, const struct sockaddr* addr, socklen_t len) {
    if (addr != nullptr && (addr->sa_family == AF_INET || addr->sa_family == AF_INET6)) {
        char host[INET6_ADDRSTRLEN] = "?";
        unsigned port = 0;
        if (addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(addr);
            inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
            port = ntohs(in->sin_port);
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
            inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
            port = ntohs(in6->sin6_port);
        }
        char line[INET6_ADDRSTRLEN + 32];
        std::snprintf(line, sizeof line, "connect %s:%u", host, port);
        noteTo("TARV_CONNECT_PROBE_LOG", line);
    }
    return next<int (*)(int, const struct sockaddr*, socklen_t)>("connect")(fd, addr, len);
}

void* dlopen(const char* file, int mode) {
    const auto real = next<void* (*)(const char*, int)>("dlopen");
    const char* refuse = std::getenv("TARV_INIT_PROBE_REFUSE");
    // A path that cannot exist, so that the loader itself words the failure.
    if (file != nullptr && refuse != nullptr && std::strcmp(file, refuse) == 0)
        return real(("refused/" + std::string(file)).c_str(), mode);
    return real(file, mode);
}
}

namespace {

__attribute__((destructor)) void noteLoaded() {
    for (const char* name : {"libcurl.so.4", "libssl.so.3", "libcrypto.so.3"}) {
        if (dlopen(name, RTLD_LAZY | RTLD_NOLOAD) != nullptr) note((std::string("loaded ") + name).c_str());
    }
}

}  // namespace
