/*
 * Matches requests to handlers by decoded path segments and provides the helpers that handlers use
 * to read bodies, query values and headers and to send JSON. Patterns and request targets both
 * pass through splitPath, so they are compared in the same decoded form.
 */
#include "http.hpp"

#include <fmt/format.h>

namespace kor_emulator {

void Router::add(std::string method, std::string_view pattern, Handler handler) {
    routes_.push_back(Route{std::move(method), splitPath(pattern), std::move(handler)});
}

// Routes are tried in the order they were added, and the first one that matches both shape and
// method wins. A shape match under another method turns NoRoute into WrongMethod. For example,
// pattern /a/{} against /a/x%2Fy gives params ["x/y"].
Router::Match Router::find(std::string_view method, const std::vector<std::string>& segments,
                           const Handler*& handler, std::vector<std::string>& params) const {
    // HEAD requests reach the GET handlers.
    if (method == "HEAD") method = "GET";
    bool pathKnown = false;
    for (const auto& route : routes_) {
        if (route.segments.size() != segments.size()) continue;
        std::vector<std::string> captured;
        bool ok = true;
        for (size_t i = 0; i < segments.size() && ok; ++i) {
            if (route.segments[i] == "{}")
                captured.push_back(segments[i]);
            else
                ok = route.segments[i] == segments[i];
        }
        if (!ok) continue;
        pathKnown = true;
        if (route.method == method) {
            handler = &route.handler;
            params = std::move(captured);
            return Match::Found;
        }
    }
    return pathKnown ? Match::WrongMethod : Match::NoRoute;
}

// The query is cut off first, and segments are decoded only after splitting. An empty target or /
// gives one empty segment, and /a/ gives ["a", ""], so it does not match /a.
std::vector<std::string> splitPath(std::string_view target) {
    target = target.substr(0, target.find('?'));
    std::vector<std::string> out;
    if (!target.empty() && target.front() == '/') target.remove_prefix(1);
    while (true) {
        size_t slash = target.find('/');
        out.push_back(urlDecode(target.substr(0, slash), false));
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return out;
}

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // The replace handler keeps dump from throwing on invalid UTF-8 inside strings.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void sendError(httplib::Response& res, const ApiError& error) {
    sendJson(res, error.http, rpcStatus(error.code, error.message));
}

json jsonBody(const Call& call) {
    if (call.req.body.empty()) return json::object();
    // Bad JSON yields a discarded value here instead of an exception.
    json body = json::parse(call.req.body, nullptr, false);
    if (body.is_discarded()) fail(400, rpc::InvalidArgument, "invalid request body: not valid JSON");
    if (!body.is_object()) fail(400, rpc::InvalidArgument, "invalid request body: expected a JSON object");
    return body;
}

std::string queryParam(const Call& call, const std::string& name) {
    auto it = call.req.params.find(name);
    return it == call.req.params.end() ? std::string{} : it->second;
}

std::string header(const httplib::Request& req, const std::string& name) {
    return req.has_header(name.c_str()) ? req.get_header_value(name.c_str()) : std::string{};
}

std::string optionalString(const json& body, const char* key, std::string fallback) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return fallback;
    if (!it->is_string()) fail(400, rpc::InvalidArgument, fmt::format("invalid request body: \"{}\" must be a string", key));
    return it->get<std::string>();
}

}  // namespace kor_emulator
