#pragma once

#include <string>

#include "base/error.hpp"

namespace auth {

// Starts the user's browser on `url` and returns without waiting: the program
// named by $BROWSER when set, else xdg-open (open on macOS), with the URL as
// its only argument and no shell in between. The child is reaped in the
// background. Fails when the program cannot be started.
base::Result<void> openURL(const std::string& url);

}  // namespace auth
