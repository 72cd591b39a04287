#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/error.hpp"

namespace base {

// The errno behind a failed file operation, carried as the error's payload.
struct SystemError {
    int code = 0;
};

// "no such file or directory" and the like: the C library's text with its
// first letter lower case (not an abbreviation's). Safe from any thread.
std::string errnoText(int code);
// An error "<op> <path>: <errno text>" that carries the errno.
Error pathError(std::string_view op, std::string_view path, int code);
bool isNotExist(const Error& err);

// The whole file. Fails with "open <path>: ..." or "read <path>: ...".
Result<std::string> readFile(const std::string& path);

// The most a small file of ours (configuration, credentials) may hold: the
// real ones are a few hundred bytes.
inline constexpr std::size_t kSmallFileLimit = 1 << 20;

// The whole of a regular file of at most `maxBytes` bytes, for files that
// anyone could replace with a FIFO, a device or a huge file: opening does not
// wait for a FIFO's writer and never more than `maxBytes` + 1 bytes are read.
// Fails with "open <path>: ...", "read <path>: is a directory", "read <path>:
// not a regular file" or "read <path>: file larger than 1 MiB".
Result<std::string> readRegularFile(const std::string& path, std::size_t maxBytes = kSmallFileLimit);

struct AtomicWriteOptions {
    // Permission bits of a file that does not exist yet, less the umask.
    mode_t newFileMode = 0666;
    // When set, the file always ends with exactly these bits, also when an
    // older file had others (files that hold credentials).
    bool forceMode = false;
    mode_t forcedMode = 0600;
    // When set, a symbolic link at the path is replaced by the new file
    // instead of being followed (files that someone else could have planted a
    // link in place of).
    bool replaceLink = false;
};

// A temporary file of writeFileAtomically that is at least this old belongs
// to a writer that died before renaming it: the next write of the same file
// removes it. Younger ones may be another writer's, still at work.
inline constexpr int kStaleTempSeconds = 60;


// Replaces the file's contents so that a reader sees either the old or the new
// bytes, never a mix: the data goes to a temporary file in the same directory,
// which is synced and renamed over the target. An existing file keeps its
// permission bits; a symbolic link is kept and the file it points to replaced
// (unless options.replaceLink). Stale temporary files of the same target, left
// by a writer that died, are removed first.
// Errors name the target path: "open <path>: permission denied".
Result<void> writeFileAtomically(const std::string& path, std::string_view data,
                                 const AtomicWriteOptions& options = {});

}  // namespace base
