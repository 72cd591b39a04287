// `kor-emulator approve URL`: a headless browser for the authorization URL.
// It asks the identity provider, which approves at once, and delivers the
// redirect to the waiting loopback callback.

#include "approve.hpp"

#include "common.hpp"
#include "identity.hpp"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <iostream>
#include <thread>

namespace kor_emulator {

namespace {

// Printed to stdout for -h or --help, and to stderr with exit status 2 when the arguments are
// wrong or no URL is given.
constexpr const char* kUsage =
    "usage: kor-emulator approve [--cafile FILE] [--dir DIR] [--timeout SECONDS] URL\n";

// A libcurl write callback. It stops keeping data once 64 KiB are held, though the chunk that
// crosses the limit is kept whole. It still reports every byte as taken, so curl does not abort a
// large body.
size_t collect(char* data, size_t size, size_t n, void* out) {
    auto* body = static_cast<std::string*>(out);
    if (body->size() < 65536) body->append(data, size * n);
    return size * n;
}

// The outcome of one GET. status and location are filled in only when result is CURLE_OK.
struct Fetch {
    CURLcode result = CURLE_OK;
    long status = 0;
    std::string location, body;
};

// Redirects are not followed, so the identity provider's Location header can be checked before
// anything fetches it. Proxies are bypassed and the transfer is limited to 30 seconds. An empty
// cafile leaves curl's default CA store in place.
Fetch get(const std::string& url, const std::string& cafile) {
    Fetch f;
    CURL* h = curl_easy_init();
    if (!h) {
        f.result = CURLE_FAILED_INIT;
        return f;
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &f.body);
    if (!cafile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, cafile.c_str());
    f.result = curl_easy_perform(h);
    if (f.result == CURLE_OK) {
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &f.status);
        char* loc = nullptr;
        // CURLINFO_REDIRECT_URL gives the target that a redirect would go to. It is empty when the
        // answer carried no Location.
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &loc) == CURLE_OK && loc) f.location = loc;
    }
    curl_easy_cleanup(h);
    return f;
}

int failWith(const std::string& message) {
    std::cerr << "kor-emulator approve: " << message << "\n";
    return 1;
}

}  // namespace

int runApprove(const std::vector<std::string>& args) {
    std::string cafile, dir, url;
    int timeoutSeconds = 15;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The option can be written as "--name=value" or as "--name value". In the second form,
        // ++i takes the next argument, so the loop does not also read it as the URL.
        auto value = [&](const char* name) -> std::optional<std::string> {
            std::string prefix = std::string(name) + "=";
            if (a.starts_with(prefix)) return a.substr(prefix.size());
            if (a == name && i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            return 0;
        }
        if (auto v = value("--cafile")) {
            cafile = *v;
        } else if (auto v = value("--dir")) {
            dir = *v;
        } else if (auto v = value("--timeout")) {
            // atoi gives 0 for text that is not a number, so "--timeout abc" is refused by the
            // same check as zero.
            timeoutSeconds = std::atoi(v->c_str());
            if (timeoutSeconds <= 0) return failWith("--timeout needs a positive number of seconds");
        } else if (a.starts_with("-") || !url.empty()) {
            std::cerr << kUsage;
            return 2;
        } else {
            url = a;
        }
    }
    if (url.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    // The CA file comes from --cafile first, then DIR/ca.pem, then SSL_CERT_FILE. With none of
    // them, curl uses its default.
    if (cafile.empty() && !dir.empty()) cafile = (std::filesystem::path(dir) / "ca.pem").string();
    if (cafile.empty())
        if (const char* env = std::getenv("SSL_CERT_FILE"); env && *env) cafile = env;

    // Keeps curl's global setup alive across both fetches and releases it on every return path
    // after this point.
    struct CurlGlobal {
        CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
        ~CurlGlobal() { curl_global_cleanup(); }
    } curlGlobal;
    Fetch auth = get(url, cafile);
    if (auth.result != CURLE_OK)
        return failWith(fmt::format("cannot reach the identity provider: {}", curl_easy_strerror(auth.result)));
    // Anything other than a 3xx answer with a Location is a refusal. From a JSON object body,
    // error_description is preferred over error: a 400 with {"error":"invalid_request"} reports
    // "HTTP 400: invalid_request".
    if (auth.status < 300 || auth.status > 399 || auth.location.empty()) {
        json body = json::parse(auth.body, nullptr, false);
        std::string why = body.is_object() ? body.value("error_description", body.value("error", "")) : "";
        return failWith(fmt::format("the identity provider answered HTTP {}{}{}", auth.status, why.empty() ? "" : ": ", why));
    }
    // The redirect is delivered only when isLoopbackRedirect accepts it.
    if (!isLoopbackRedirect(auth.location)) return failWith("the identity provider redirected away from the loopback callback");

    // An error parameter in the redirect is only noted here. The redirect is still delivered, so
    // the waiting client receives the error, and approve fails afterwards.
    std::string redirectError;
    if (size_t q = auth.location.find('?'); q != std::string::npos)
        for (const auto& [k, v] : parseForm(std::string_view(auth.location).substr(q + 1)))
            if (k == "error") redirectError = v;

    // The client may open its callback listener only after starting us, so
    // a refused connection is retried until the deadline.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    Fetch callback;
    while (true) {
        // Fetched with an empty cafile, so the callback uses curl's default settings.
        callback = get(auth.location, "");
        // Only CURLE_COULDNT_CONNECT is retried, every 100 ms until the deadline. Any other
        // result, success included, ends the loop at once.
        if (callback.result != CURLE_COULDNT_CONNECT || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (callback.result != CURLE_OK)
        return failWith(fmt::format("cannot reach the callback: {}", curl_easy_strerror(callback.result)));
    if (!redirectError.empty()) return failWith("the identity provider refused the login: " + redirectError);
    if (callback.status != 200) return failWith(fmt::format("the callback answered HTTP {}", callback.status));
    return 0;
}

}  // namespace kor_emulator
