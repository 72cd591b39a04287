/*
 * Loads libcurl and libcrypto on demand with dlopen into the global scope, binds the needed
 * functions by name through dlsym, and returns them as tables of function pointers. curlLibrary
 * and cryptoLibrary each load once under std::call_once. They keep the outcome, success or
 * failure, in a function-local static, so later calls return the same table or the same error.
 * curlLibrary also runs curl_global_init and records its success in an atomic flag that curlLoaded
 * reads.
 */
#include "platform/cleanhttp/libraries.hpp"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#ifndef TARV_CURL_SONAME
// Both sonames can be replaced at build time by defining the macro.
#define TARV_CURL_SONAME "libcurl.so.4"
#endif
#ifndef TARV_CRYPTO_SONAME
#define TARV_CRYPTO_SONAME "libcrypto.so.3"
#endif

namespace cleanhttp {
namespace {

// Atomic, so curlLoaded can read it from any thread without going through the once_flag.
std::atomic<bool> gCurlLoaded{false};

// Binds a function by name in the global scope.
template <class F>
bool bind(F& out, const char* name) {
    // RTLD_DEFAULT searches every library loaded into the global scope, which is why openLibrary
    // opens with RTLD_GLOBAL.
    out = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    return out != nullptr;
}

base::Error missing(std::string_view what, const char* name) {
    return base::Error(fmt::format("cannot load the {} library: no function {}", what, name));
}

// Opens the library, binds every function, and only then initialises it. A missing function fails
// before curl_global_init ever runs. globalInit is used here and not kept in the table.
base::Result<CurlLibrary> loadCurl() {
    if (auto r = detail::openLibrary(TARV_CURL_SONAME, "HTTP"); !r) return std::unexpected(r.error());
    CurlLibrary lib{};
    CURLcode (*globalInit)(long) = nullptr;
#define TARV_BIND(member, name) \
    if (!bind(member, name)) return std::unexpected(missing("HTTP", name))
    TARV_BIND(globalInit, "curl_global_init");
    TARV_BIND(lib.easy_init, "curl_easy_init");
    TARV_BIND(lib.easy_cleanup, "curl_easy_cleanup");
    TARV_BIND(lib.easy_reset, "curl_easy_reset");
    TARV_BIND(lib.easy_setopt, "curl_easy_setopt");
    TARV_BIND(lib.easy_perform, "curl_easy_perform");
    TARV_BIND(lib.easy_getinfo, "curl_easy_getinfo");
    TARV_BIND(lib.easy_strerror, "curl_easy_strerror");
    TARV_BIND(lib.slist_append, "curl_slist_append");
    TARV_BIND(lib.slist_free_all, "curl_slist_free_all");
#undef TARV_BIND
    // easy_strerror is already bound at this point, so it can describe an initialisation failure.
    if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        return base::fail(fmt::format("cannot load the HTTP library: initialisation failed ({})", lib.easy_strerror(code)));
    return lib;
}

struct CryptoLibrary {
    unsigned char* (*sha256)(const unsigned char*, std::size_t, unsigned char*);
    const char* (*verifyText)(long);
};

base::Result<const CryptoLibrary*> cryptoLibrary() {
    static std::once_flag once;
    // The placeholder error is always replaced inside call_once before it is read.
    static base::Result<CryptoLibrary> loaded = base::fail("unset");
    std::call_once(once, [] {
        loaded = [] () -> base::Result<CryptoLibrary> {
            if (auto r = detail::openLibrary(TARV_CRYPTO_SONAME, "crypto"); !r) return std::unexpected(r.error());
            CryptoLibrary lib{};
            if (!bind(lib.sha256, "SHA256")) return std::unexpected(missing("crypto", "SHA256"));
            if (!bind(lib.verifyText, "X509_verify_cert_error_string"))
                return std::unexpected(missing("crypto", "X509_verify_cert_error_string"));
            return lib;
        }();
    });
    if (!loaded) return std::unexpected(loaded.error());
    // The pointer is into a static, so it stays valid for the rest of the program.
    return &*loaded;
}

}  // namespace

namespace detail {

base::Result<void> openLibrary(const char* soname, std::string_view what) {
    // Global, so that its functions bind as if linked, and never unloaded.
    if (dlopen(soname, RTLD_NOW | RTLD_GLOBAL) != nullptr) return {};
    const char* reason = dlerror();
    // If dlerror gives no reason, the soname itself is reported.
    return base::fail(fmt::format("cannot load the {} library: {}", what, reason ? reason : soname));
}

}  // namespace detail

base::Result<const CurlLibrary*> curlLibrary() {
    // A failed load is remembered too: it would fail the same way again.
    static std::once_flag once;
    static base::Result<CurlLibrary> loaded = base::fail("unset");
    std::call_once(once, [] {
        loaded = loadCurl();
        gCurlLoaded.store(loaded.has_value());
    });
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

bool curlLoaded() { return gCurlLoaded.load(); }

base::Result<std::string> sha256(std::string_view data) {
    auto lib = cryptoLibrary();
    if (!lib) return std::unexpected(lib.error());
    // Preallocated to the 32 bytes SHA256 writes into the buffer.
    std::string digest(32, '\0');
    (*lib)->sha256(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                   reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

std::string x509VerifyText(long result) {
    auto lib = cryptoLibrary();
    // For example, result 7 gives "error 7" when libcrypto is missing, and also when it has no
    // text for the result.
    if (!lib) return fmt::format("error {}", result);
    const char* text = (*lib)->verifyText(result);
    return text ? text : fmt::format("error {}", result);
}

}  // namespace cleanhttp
