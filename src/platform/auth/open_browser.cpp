/*
 * Starts a program on a URL without waiting for it: the $BROWSER value, or the platform's default
 * opener when that is empty, is looked up on PATH by posix_spawnp, and a detached thread collects
 * the child's exit status.
 */
#include "platform/auth/open_browser.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/files.hpp"
#include "base/text.hpp"

extern char** environ;

namespace auth {

base::Result<void> openURL(const std::string& url) {
    std::string program = base::getEnv("BROWSER");
    if (program.empty()) {
#ifdef __APPLE__
        program = "open";
#else
        program = "xdg-open";
#endif
    }
    // The program receives exactly one argument, the URL, with no shell to split or expand it.
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // ENOENT means the program was not found on PATH; any other spawn error is reported with
        // its errno text.
        if (rc == ENOENT) {
            return base::fail(fmt::format("exec: {}: executable file not found in $PATH", base::quote(program)));
        }
        return base::fail(fmt::format("fork/exec {}: {}", program, base::errnoText(rc)));
    }
    // Not waited for, but reaped, so no zombie stays behind while we run.
    std::thread([pid] {
        int status = 0;
        // Retries only when a signal interrupts waitpid; any other failure ends the thread without
        // a status.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace auth
