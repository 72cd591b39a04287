#pragma once
// Routing on decoded path segments, and the request/response helpers that
// every route uses.

#include "common.hpp"

#include <httplib.h>

#include <functional>
#include <string>
#include <vector>

namespace kor_emulator {

struct Call {
    const httplib::Request& req;
    httplib::Response& res;
    std::vector<std::string> params;  // decoded values of the {} segments, in order
};

class Router {
public:
    using Handler = std::function<void(Call&)>;

    // pattern: absolute path whose "{}" segments capture one decoded segment.
    void add(std::string method, std::string_view pattern, Handler handler);

    enum class Match { Found, WrongMethod, NoRoute };
    Match find(std::string_view method, const std::vector<std::string>& segments, const Handler*& handler,
               std::vector<std::string>& params) const;

private:
    struct Route {
        std::string method;
        std::vector<std::string> segments;
        Handler handler;
    };
    std::vector<Route> routes_;
};

// Splits the raw request target (path part only) into percent-decoded
// segments, so that an encoded "/" stays inside its segment.
std::vector<std::string> splitPath(std::string_view target);

void sendJson(httplib::Response& res, int status, const json& body);
void sendError(httplib::Response& res, const ApiError& error);

// Parses the body as a JSON object; 400 (code 3) otherwise. An empty body
// counts as an empty object.
json jsonBody(const Call& call);
// The first value of a query parameter, or empty.
std::string queryParam(const Call& call, const std::string& name);
std::string header(const httplib::Request& req, const std::string& name);

// Members of a request body: absent or null gives the fallback, any other
// type than the expected one fails with 400 (code 3) naming the key.
std::string optionalString(const json& body, const char* key, std::string fallback = {});

}  // namespace kor_emulator
