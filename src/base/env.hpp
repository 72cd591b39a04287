#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

// The variable's value when it is set (possibly empty), nothing when unset.
std::optional<std::string> lookupEnv(const char* name);
// The variable's value, or the empty text when unset.
std::string getEnv(const char* name);

// The user's home directory: HOME, else USERPROFILE, else HOMEDRIVE+HOMEPATH.
// Fails with "HOMEDRIVE, HOMEPATH, or USERPROFILE are blank". A found directory
// is remembered for the rest of the process.
Result<std::string> homeDir();

// "~", "~/..." and "~\..." with the home directory put in place of "~" and the
// result cleaned; other paths unchanged. "~user/..." fails with
// "cannot expand user-specific home dir".
Result<std::string> expandHome(std::string_view path);

// Lexical clean-up of a slash-separated path: doubled separators, "." and
// resolvable ".." parts removed; "" becomes ".".
std::string cleanPath(std::string_view path);
std::string joinPath(std::string_view a, std::string_view b);

}  // namespace base
