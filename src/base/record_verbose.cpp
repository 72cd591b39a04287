/*
 * Formats an address with printf %p into a 32-byte buffer.
 */
#include "base/record_verbose.hpp"

#include <cstdio>

namespace base::detail {

std::string hexReference(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

}  // namespace base::detail
