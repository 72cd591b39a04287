#pragma once
// Small helpers shared by every part of the emulator: API errors, time text,
// encodings, hashing and randomness.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kor_emulator {

using json = nlohmann::json;

// Thrown by route handlers; the dispatcher turns it into an RPC status body.
struct ApiError {
    int http;
    int code;
    std::string message;
};

// RPC status codes used by the services.
namespace rpc {
inline constexpr int InvalidArgument = 3;
inline constexpr int NotFound = 5;
inline constexpr int AlreadyExists = 6;
inline constexpr int PermissionDenied = 7;
inline constexpr int Unimplemented = 12;
inline constexpr int Internal = 13;
inline constexpr int Unauthenticated = 16;
}  // namespace rpc

[[noreturn]] void fail(int http, int code, std::string message);

json rpcStatus(int code, std::string_view message);
// The RPC code that belongs to an HTTP error status.
int rpcCodeForHttp(int status);

// Milliseconds since the Unix epoch.
int64_t nowMs();
// 2023-04-05T06:07:08.120Z
std::string formatTime(int64_t ms);
// Accepts YYYY-MM-DDTHH:MM:SS[.fff]Z; nullopt otherwise.
std::optional<int64_t> parseTime(std::string_view text);

std::string randomBytes(size_t n);
std::string base64url(std::string_view bytes);
std::optional<std::string> base64urlDecode(std::string_view text);
std::optional<std::string> base64Decode(std::string_view text);
std::string sha256(std::string_view data);
std::string hex(std::string_view bytes);
std::optional<std::string> unhex(std::string_view text);
std::string hmacSha256(std::string_view key, std::string_view data);
bool constantTimeEqual(std::string_view a, std::string_view b);

std::string urlDecode(std::string_view text, bool plusIsSpace);
std::string urlEncode(std::string_view text);

// Parses application/x-www-form-urlencoded text; keeps repeated names.
std::multimap<std::string, std::string> parseForm(std::string_view body);

std::string toLower(std::string text);

// The secrets service's limits and name rules, shared by its routes and the seed.
inline constexpr size_t kMaxSecretValue = 64 * 1024;
inline constexpr size_t kMaxDescription = 1024;
// 3 to 36 of a-z, 0-9 and '-', starting with a letter.
bool validAppName(std::string_view name);
// 1 to 64 letters, digits and '_', not starting with a digit.
bool validSecretName(std::string_view name);

}  // namespace kor_emulator
