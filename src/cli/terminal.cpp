/*
 * Reports whether a descriptor is a terminal; negative descriptors never are.
 */
#include "cli/terminal.hpp"

#include <unistd.h>

namespace cli {

bool isTerminal(int fd) {
    return fd >= 0 && ::isatty(fd) == 1;
}

}  // namespace cli
