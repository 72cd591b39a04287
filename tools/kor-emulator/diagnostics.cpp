/*
 * Builds the request log and the fault queue behind the /_emulator/ routes. Emulator::handle calls
 * takeFault before routing each non-diagnostic request and calls record after answering it. Both
 * go through Diagnostics' single mutex, which also guards the route handlers that list, add and
 * clear log entries and faults. Each log entry comes from redactedRequest, which keeps the method,
 * path, query, headers, peer and body shape but swaps the values of secret-bearing keys for a
 * marker. Faults arrive as JSON, are checked by faultFromJson, and are then used up in queue order
 * by matching requests; closeConnectionOf serves the close action by finding the socket behind a
 * request.
 */
#include "diagnostics.hpp"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <set>

namespace kor_emulator {

namespace {

// Keys whose values are replaced in JSON bodies, query strings and form bodies. The match is on
// the exact key name at any depth, so a field named code is hidden even when its value is a
// number.
const std::set<std::string> kSecretKeys{"secret_value", "value",          "client_secret", "code_verifier",
                                        "refresh_token", "access_token", "code",          "password",
                                        "token",         "secret_access_key", "id_token"};

constexpr const char* kRedacted = "[redacted]";
// Bodies above 64 KiB are logged only by their size, before any parsing.
constexpr size_t kMaxLoggedBody = 64 * 1024;
// Caps the queue across all POSTs to /_emulator/faults; a batch that would pass the cap is refused
// whole.
constexpr size_t kMaxQueuedFaults = 1000;

// Walks objects and arrays recursively. A secret key that holds an object or array is searched
// rather than replaced, so {"token":{"value":"x","n":1}} becomes
// {"token":{"value":"[redacted]","n":1}}.
void redactJson(json& j) {
    if (j.is_object()) {
        for (auto& [key, value] : j.items()) {
            if (kSecretKeys.contains(key) && !value.is_object() && !value.is_array())
                value = kRedacted;
            else
                redactJson(value);
        }
    } else if (j.is_array()) {
        for (auto& v : j) redactJson(v);
    }
}

// Turns decoded query or form pairs into one JSON object. A key seen once maps to a string, and a
// repeated key maps to an array in the multimap's order, so a=1&a=2 gives {"a":["1","2"]}. Secret
// keys show the marker in every position.
json redactedPairs(const std::multimap<std::string, std::string>& pairs) {
    json out = json::object();
    for (const auto& [k, v] : pairs) {
        std::string value = kSecretKeys.contains(k) ? kRedacted : v;
        if (!out.contains(k))
            out[k] = value;
        else if (out[k].is_array())
            out[k].push_back(value);
        else
            out[k] = json::array({out[k], value});
    }
    return out;
}

// Returns -1 for any address family other than IPv4 or IPv6.
int port(const sockaddr_storage& ss) {
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(ss).sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(ss).sin6_port);
    return -1;
}

}  // namespace

// Header names are lowercased, and repeated headers are joined with ", " into one string.
json redactedRequest(const httplib::Request& req) {
    json headers = json::object();
    for (const auto& [name, value] : req.headers) {
        std::string key = toLower(name);
        // Address and port entries in the header map are skipped; the peer field below carries the
        // remote pair.
        if (key == "remote_addr" || key == "remote_port" || key == "local_addr" || key == "local_port") continue;
        std::string shown = value;
        // "Bearer abc" is logged as "Bearer", so the scheme stays visible for checks on how a
        // client authenticated.
        if (key == "authorization" || key == "proxy-authorization")
            shown = value.substr(0, value.find(' '));
        else if (key == "cookie")
            shown = kRedacted;
        if (headers.contains(key))
            headers[key] = headers[key].get<std::string>() + ", " + shown;
        else
            headers[key] = shown;
    }
    // The raw target still holds the query, which req.path does not, so the query is parsed from
    // the target.
    std::string target = req.target.empty() ? req.path : req.target;
    size_t q = target.find('?');
    json entry{{"time", formatTime(nowMs())},
               {"method", req.method},
               {"path", req.path},
               {"query", redactedPairs(q == std::string::npos ? std::multimap<std::string, std::string>{}
                                                               : parseForm(std::string_view(target).substr(q + 1)))},
               {"headers", headers},
               // Requests with the same peer came over one connection.
               {"peer", fmt::format("{}:{}", req.remote_addr, req.remote_port)}};
    // Body order: an empty body gives null and a too-large one gives only its size. JSON is tried
    // before the form content type, so a form body whose text parses as JSON is redacted as JSON.
    if (req.body.empty()) {
        entry["body"] = nullptr;
    } else if (req.body.size() > kMaxLoggedBody) {
        // Keeps the log's memory bounded: a thousand entries of 1 MiB each would not be.
        entry["body"] = fmt::format("[{} bytes]", req.body.size());
    } else if (json body = json::parse(req.body, nullptr, false); !body.is_discarded()) {
        redactJson(body);
        entry["body"] = body;
    } else if (toLower(req.get_header_value("Content-Type")).starts_with("application/x-www-form-urlencoded")) {
        entry["body"] = redactedPairs(parseForm(req.body));
    } else {
        // Unparsed bodies may hold anything, so only their size is kept.
        entry["body"] = fmt::format("[{} bytes]", req.body.size());
    }
    return entry;
}

bool Fault::matches(std::string_view m, std::string_view p) const {
    // An empty method matches any method, and a GET fault also catches HEAD.
    if (!method.empty() && method != m && !(method == "GET" && m == "HEAD")) return false;
    // An exact path wins over the prefix; with both empty, the empty prefix matches every path.
    if (!path.empty()) return p == path;
    return p.starts_with(pathPrefix);
}

json Fault::toJson() const {
    // count shows the uses still left, so it falls as requests take the fault.
    json j{{"method", method}, {"path", path}, {"path_prefix", pathPrefix}, {"count", remaining},
           {"action", action}, {"status", status}, {"delay_ms", delayMs}};
    if (body) j["body"] = *body;
    if (!contentType.empty()) j["content_type"] = contentType;
    return j;
}

Fault faultFromJson(const json& j) {
    // bad throws through fail, so each check stops parsing at the first problem.
    auto bad = [](const std::string& why) { fail(400, rpc::InvalidArgument, "invalid fault: " + why); };
    if (!j.is_object()) bad("expected a JSON object");
    static const std::set<std::string> known{"method", "path", "path_prefix", "count", "action",
                                             "status", "body", "content_type", "delay_ms"};
    for (const auto& [k, v] : j.items())
        if (!known.contains(k)) bad(fmt::format("unknown key \"{}\"", k));
    // Reads an optional integer: absent or null gives the fallback. The range is checked on the
    // 64-bit value before narrowing to int, so 4294967296 or the string "500" is refused rather
    // than wrapped.
    auto integer = [&](const char* key, int fallback, int lo, int hi) {
        if (!j.contains(key) || j[key].is_null()) return fallback;
        if (!j[key].is_number_integer() || j[key].get<int64_t>() < lo || j[key].get<int64_t>() > hi)
            bad(fmt::format("\"{}\" must be a whole number from {} to {}", key, lo, hi));
        return j[key].get<int>();
    };
    Fault f;
    f.method = optionalString(j, "method");
    // Uppercased, so a lower-case method in the JSON still compares equal to GET.
    for (char& c : f.method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.path = optionalString(j, "path");
    f.pathPrefix = optionalString(j, "path_prefix");
    if (!f.path.empty() && !f.pathPrefix.empty()) bad("give either \"path\" or \"path_prefix\"");
    // count defaults to one use; -1 is the only negative allowed, and it keeps the fault until it
    // is cleared.
    f.remaining = integer("count", 1, -1, 1000000);
    if (f.remaining == 0) bad("\"count\" must not be 0 (use -1 for every request)");
    // 0 means no status; 1 to 199 pass the range check but are refused on the next line.
    f.status = integer("status", 0, 0, 599);
    if (f.status != 0 && f.status < 200) bad("\"status\" must be from 200 to 599");
    f.delayMs = integer("delay_ms", 0, 0, 60000);
    f.contentType = optionalString(j, "content_type");
    if (j.contains("body") && !j["body"].is_null()) f.body = j["body"];
    // The action defaults from the other fields: {"status":503} becomes respond and
    // {"delay_ms":20} becomes delay. With neither field, the action stays empty and is refused
    // below.
    f.action = optionalString(j, "action", f.status ? "respond" : f.delayMs ? "delay" : "");
    static const std::set<std::string> actions{"respond", "non_json", "truncate", "close", "delay"};
    if (f.action.empty()) bad("give an \"action\", a \"status\" or a \"delay_ms\"");
    if (!actions.contains(f.action)) bad("\"action\" must be one of respond, non_json, truncate, close, delay");
    if (f.action == "respond" && f.status == 0) bad("\"respond\" needs a \"status\"");
    return f;
}

// Redaction runs before the lock is taken; only the append and the oldest-first trim to kMaxLogged
// happen under the lock.
void Diagnostics::record(const httplib::Request& req, int status) {
    json entry = redactedRequest(req);
    entry["status"] = status;
    std::lock_guard lock(mu_);
    log_.push_back(std::move(entry));
    while (log_.size() > kMaxLogged) log_.pop_front();
}

// Faults are tried in queue order. The copy is taken before the count drops, and a fault is erased
// when its count reaches zero; a negative count is never decremented.
std::optional<Fault> Diagnostics::takeFault(std::string_view method, std::string_view path) {
    std::lock_guard lock(mu_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->matches(method, path)) continue;
        Fault taken = *it;
        if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

void Diagnostics::reset() {
    std::lock_guard lock(mu_);
    log_.clear();
    faults_.clear();
}

void Diagnostics::addRoutes(Router& router, Store& store, std::function<json()> info) {
    router.add("GET", "/_emulator/health", [](Call& c) { sendJson(c.res, 200, {{"status", "ok"}}); });
    router.add("GET", "/_emulator/info", [info](Call& c) { sendJson(c.res, 200, info()); });
    // The filters combine: path_prefix must match the start of the logged path, and method must
    // match exactly when it is given.
    router.add("GET", "/_emulator/requests", [this](Call& c) {
        std::string prefix = queryParam(c, "path_prefix");
        std::string method = queryParam(c, "method");
        json out = json::array();
        std::lock_guard lock(mu_);
        for (const auto& e : log_)
            if (e["path"].get<std::string>().starts_with(prefix) && (method.empty() || e["method"] == method))
                out.push_back(e);
        sendJson(c.res, 200, out);
    });
    router.add("DELETE", "/_emulator/requests", [this](Call& c) {
        std::lock_guard lock(mu_);
        log_.clear();
        sendJson(c.res, 200, json::object());
    });
    router.add("GET", "/_emulator/faults", [this](Call& c) {
        json out = json::array();
        std::lock_guard lock(mu_);
        for (const auto& f : faults_) out.push_back(f.toJson());
        sendJson(c.res, 200, out);
    });
    // Every item is parsed before the lock is taken, and faultFromJson throws on the first bad
    // one, so a batch queues all of its faults or none.
    router.add("POST", "/_emulator/faults", [this](Call& c) {
        json body = json::parse(c.req.body, nullptr, false);
        if (body.is_discarded()) fail(400, rpc::InvalidArgument, "invalid fault: not valid JSON");
        std::vector<Fault> parsed;
        if (body.is_array())
            for (const auto& item : body) parsed.push_back(faultFromJson(item));
        else
            parsed.push_back(faultFromJson(body));
        std::lock_guard lock(mu_);
        if (faults_.size() + parsed.size() > kMaxQueuedFaults)
            fail(400, rpc::InvalidArgument, fmt::format("invalid fault: at most {} may wait at once", kMaxQueuedFaults));
        faults_.insert(faults_.end(), parsed.begin(), parsed.end());
        sendJson(c.res, 200, {{"queued", parsed.size()}});
    });
    router.add("DELETE", "/_emulator/faults", [this](Call& c) {
        std::lock_guard lock(mu_);
        faults_.clear();
        sendJson(c.res, 200, json::object());
    });
    // Always clears the log and faults; the stored data is reset to the seed only with state=1 or
    // state=true.
    router.add("POST", "/_emulator/reset", [this, &store](Call& c) {
        reset();
        std::string state = queryParam(c, "state");
        bool resetState = state == "1" || state == "true";
        if (resetState) store.resetToSeed();
        sendJson(c.res, 200, {{"state_reset", resetState}});
    });
}

// Scans this process's descriptors under /proc/self/fd for a socket whose local port and peer port
// equal the request's.
bool closeConnectionOf(const httplib::Request& req) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return false;
    bool closed = false;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long fd = std::strtol(entry->d_name, &end, 10);
        // Skips the dot entries, which strtol cannot parse whole, and the descriptor of the
        // directory being read.
        if (*end != '\0' || fd < 0 || fd == dirfd(dir)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t llen = sizeof local, plen = sizeof peer;
        // Descriptors that are not connected sockets fail one of these calls and are skipped.
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &llen) != 0) continue;
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &plen) != 0) continue;
        if (port(local) == req.local_port && port(peer) == req.remote_port) {
            // shutdown ends the connection in both directions but leaves the descriptor open for
            // the library to close later.
            shutdown(static_cast<int>(fd), SHUT_RDWR);
            closed = true;
            break;
        }
    }
    closedir(dir);
    return closed;
}

}  // namespace kor_emulator
