#pragma once

#include <string_view>

namespace httpclient {

// The platform access library's version, sent in the source-channel header.
inline constexpr std::string_view Version = "0.23.0";

}  // namespace httpclient
