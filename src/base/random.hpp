#pragma once

#include <cstddef>
#include <string>

#include "base/error.hpp"

namespace base {

// n bytes from the kernel's cryptographically secure random source
// (getrandom(2)); fails rather than hand out weak bytes.
Result<std::string> secureRandomBytes(std::size_t n);

}  // namespace base
