#pragma once

#include <string>
#include <string_view>

namespace base {

// Standard base64 with padding (RFC 4648, section 4).
std::string base64StdEncode(std::string_view data);
// URL- and file-name-safe base64 without padding (RFC 4648, section 5).
std::string base64UrlEncode(std::string_view data);

}  // namespace base
