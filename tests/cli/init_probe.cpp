// Preloaded into tarv by a transcript to record whether the HTTP and TLS
// libraries get initialised: each wrapper appends its name to the file named
// by TARV_INIT_PROBE_LOG and hands the call on to the real function.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void note(const char* name) {
    const char* path = std::getenv("TARV_INIT_PROBE_LOG");
    if (path == nullptr) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", name);
        std::fclose(f);
    }
}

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
}
