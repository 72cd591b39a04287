#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace auth {

// Who is at the other end of a loopback TCP connection. Any local user can
// connect to the login's callback port; the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6 on Linux) tell which user owns the
// connecting socket.
struct PeerOwner {
    enum class Kind {
        found,      // uid holds the owner
        notFound,   // the tables were read but hold no such socket
        noTables,   // the system offers no tables to look in
    };
    Kind kind = Kind::noTables;
    uid_t uid = 0;
};

// The owner of the socket at the other end of `connectionFd`.
PeerOwner peerOwner(int connectionFd);

// An address and port as the socket tables write them: the address's bytes
// in 32-bit groups of the machine's byte order, each as 8 upper-case hex
// digits, then ":" and the port as 4 hex digits. Empty for families other
// than IPv4 and IPv6.
std::string socketTableAddress(const sockaddr_storage& address);

// The uid of the socket whose local and remote addresses are `local` and
// `remote` (in socketTableAddress form) in the text of one socket table, or
// nothing when no line matches.
std::optional<uid_t> findSocketOwner(std::string_view table, std::string_view local, std::string_view remote);

}  // namespace auth
