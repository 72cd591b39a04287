/*
 * Fills the buffer with getrandom until n bytes are in, because one call may return fewer than
 * asked. An interrupted call is retried, and any other error fails.
 */
#include "base/random.hpp"

#include <cerrno>
#include <sys/random.h>

#include "base/files.hpp"

namespace base {

Result<std::string> secureRandomBytes(std::size_t n) {
    std::string out(n, '\0');
    std::size_t filled = 0;
    while (filled < n) {
        const ssize_t got = getrandom(out.data() + filled, n - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail("reading random bytes: " + errnoText(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

}  // namespace base
