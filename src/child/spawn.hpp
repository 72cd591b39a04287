#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"

namespace child {

// The file that runs for `file`: the name itself when it holds a slash,
// otherwise the first executable regular file of that name in the
// colon-separated directories of `pathList`. Fails with
// "exec: %q: executable file not found in $PATH", or with
// "exec: %q: cannot run executable found relative to current directory" when
// the first match lies under a relative entry ("", ".", "bin"), which would run
// whatever the working directory happens to hold.
base::Result<std::string> lookPath(std::string_view file, std::string_view pathList);

struct SpawnRequest {
    std::string path;               // the file to execute, as lookPath gave it
    std::vector<std::string> argv;  // argv[0] first
    // The whole environment; nullptr passes this process's own.
    const std::vector<std::string>* env = nullptr;
    // Descriptors that become the child's 0, 1 and 2; none gives /dev/null.
    std::array<std::optional<int>, 3> stdio;
    bool setsid = false;   // lead a new session (and group)
    bool setpgid = false;  // lead a new process group
    // A terminal whose foreground the child's new group takes before exec
    // (the parent sets it too, so neither side races the other); -1 for none.
    int foregroundTty = -1;
};

// Forks and executes. The child is killed should the calling thread end
// before it, has every descriptor but 0, 1 and 2 closed, its signal mask
// cleared and caught signals reset. Fails with "fork/exec %s: %s" and the
// system's reason (a NUL inside an argument or environment entry is
// "invalid argument", as execve would say for it); nothing is left running
// after a failure.
base::Result<pid_t> spawn(const SpawnRequest& request);

// The system's text for an errno value, starting in lower case as it reads
// after a colon ("no such file or directory").
inline std::string reasonText(int err) { return base::errnoText(err); }

}  // namespace child
