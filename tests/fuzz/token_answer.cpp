// A token endpoint's answer: the first byte picks the content type, the rest
// is the body.
#include "fuzz.hpp"
#include "platform/oauth2/oauth2.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kTypes[] = {"application/json", "application/json; charset=utf-8", "text/plain",
                                         "application/x-www-form-urlencoded", ""};
    base::Response response;
    response.statusCode = 200;
    response.header.set("Content-Type", kTypes[data[0] % 5]);
    response.body = std::string(fuzz::text(data + 1, size - 1));
    const auto now = oauth2::Clock::now();
    auto token = oauth2::parseTokenResponse(response, now);
    if (token) {
        fuzz::check(!token->AccessToken.empty(), "an accepted answer has an access token");
    } else {
        // The message must not repeat the answer, which may hold a token: it
        // stays short whatever the answer, and holds no long answer.
        const std::string& message = token.error().message();
        fuzz::check(message.size() < 200, "an error stays short");
        fuzz::check(response.body.size() < 64 || message.find(response.body) == std::string::npos,
                    "an error does not quote the answer");
    }
    return 0;
}
