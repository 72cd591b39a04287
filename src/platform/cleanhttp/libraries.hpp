#pragma once

// libcurl and the TLS library's libcrypto, loaded the first time a command
// needs them instead of when the program starts: together they pull in some
// thirty shared libraries, whose loading would cost every command, `tarv
// version` and help included, more than the command's own work. Commands
// that send no request never load them.
//
// The functions are looked up in the process's global scope once the library
// is loaded, as the dynamic linker would bind them had the program been linked
// against it, so a preloaded wrapper still sees the calls.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace cleanhttp {

// The libcurl functions the transport calls.
struct CurlLibrary {
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
};

// libcurl, loaded and globally initialised on the first call; every later call
// returns the same table. Fails with "cannot load the HTTP library: <reason>"
// when the library or one of its functions cannot be found.
base::Result<const CurlLibrary*> curlLibrary();

// True once curlLibrary() has loaded and initialised libcurl.
bool curlLoaded();

// The SHA-256 digest (32 bytes) of `data`, computed by libcrypto, loaded on
// first use. Fails with "cannot load the crypto library: <reason>".
base::Result<std::string> sha256(std::string_view data);

// OpenSSL's own words for a certificate verification result ("certificate
// revoked"), or "error <n>" when libcrypto cannot be loaded.
std::string x509VerifyText(long result);

namespace detail {
// Opens the shared library `soname` into the global scope. Fails with
// "cannot load the <what> library: <the loader's reason>".
base::Result<void> openLibrary(const char* soname, std::string_view what);
}  // namespace detail

}  // namespace cleanhttp
