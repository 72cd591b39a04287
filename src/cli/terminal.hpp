#pragma once

namespace cli {

// The one place that asks whether a descriptor is a terminal: colours, raw
// keyboard mode and the like depend on the answer, and tests stub it by
// handing pipes or string streams instead of terminals.
bool isTerminal(int fd);

}  // namespace cli
