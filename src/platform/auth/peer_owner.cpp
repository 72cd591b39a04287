/*
 * Finds the local user behind a TCP connection by reading the kernel's socket tables. Both ends of
 * the connection are turned into the tables' hex address form. The lookup then searches
 * /proc/net/tcp or /proc/net/tcp6 for the line whose local end is the peer and whose remote end is
 * this socket, and reads that line's uid column. Failing socket calls and unmatched lines give
 * notFound; an unreadable table gives noTables.
 */
#include "platform/auth/peer_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "base/files.hpp"

namespace auth {
namespace {

// The next white-space separated field of `line`, advancing it.
std::string_view nextField(std::string_view& line) {
    // Skips leading spaces and tabs, then takes the run up to the next blank; past the end of the
    // line the field comes back empty.
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    const std::string_view field = line.substr(i, j - i);
    line.remove_prefix(j);
    return field;
}

// Compares hex text without regard to case by upper-casing a–f only, so "d431" equals "D431";
// strings of different lengths never match.
bool equalHex(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto up = [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

// Ten digits at most keep v within 64 bits, since 9999999999 fits easily. Empty text or any
// non-digit, such as "notanumber", gives nothing.
std::optional<uid_t> parseUid(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // static_cast<uid_t>(-1) is the largest uid_t, so values that do not fit are refused rather
    // than truncated.
    if (v > static_cast<uid_t>(-1)) return std::nullopt;
    return static_cast<uid_t>(v);
}

}  // namespace

std::string socketTableAddress(const sockaddr_storage& address) {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    std::uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        bytes = reinterpret_cast<const unsigned char*>(&a.sin_addr);
        length = sizeof a.sin_addr;
        port = ntohs(a.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        bytes = reinterpret_cast<const unsigned char*>(&a.sin6_addr);
        length = sizeof a.sin6_addr;
        port = ntohs(a.sin6_port);
    } else {
        return {};
    }
    std::string out;
    for (std::size_t i = 0; i < length; i += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + i, 4);
        out += fmt::format("{:08X}", word);
    }
    return out + fmt::format(":{:04X}", port);
}

std::optional<uid_t> findSocketOwner(std::string_view table, std::string_view local, std::string_view remote) {
    // "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid ..."
    while (!table.empty()) {
        const auto nl = table.find('\n');
        std::string_view line = table.substr(0, nl);
        // A last line without a trailing newline is still examined, and the loop ends once the
        // rest is empty.
        table = nl == std::string_view::npos ? std::string_view{} : table.substr(nl + 1);
        const std::string_view slot = nextField(line);
        // Data lines begin with a slot number ending in ':' ("0:"), while the heading's "sl" does
        // not.
        if (slot.empty() || slot.back() != ':') continue;  // the heading
        const std::string_view l = nextField(line);
        const std::string_view r = nextField(line);
        if (!equalHex(l, local) || !equalHex(r, remote)) continue;
        // tx_queue:rx_queue and tr:tm->when are single fields each, so four skips land on the uid.
        // On a matching but truncated line the uid field is empty, and the search ends with
        // nothing instead of going on.
        for (int skip = 0; skip < 4; ++skip) nextField(line);  // st, queues, timer, retransmits
        return parseUid(nextField(line));
    }
    return std::nullopt;
}

PeerOwner peerOwner(int connectionFd) {
    sockaddr_storage self{};
    sockaddr_storage peer{};
    socklen_t selfLength = sizeof self;
    socklen_t peerLength = sizeof peer;
    if (::getsockname(connectionFd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 ||
        ::getpeername(connectionFd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) {
        return {PeerOwner::Kind::notFound, 0};
    }
    // The peer's own socket is the one whose local end is the peer's address
    // and whose remote end is ours.
    const std::string local = socketTableAddress(peer);
    const std::string remote = socketTableAddress(self);
    // An empty result means the peer is neither IPv4 nor IPv6, so there is no table to search.
    if (local.empty()) return {PeerOwner::Kind::notFound, 0};
    // The table is chosen by the peer's family; a read failure is reported as noTables, not
    // notFound.
    auto table = base::readFile(peer.ss_family == AF_INET6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    if (!table) return {PeerOwner::Kind::noTables, 0};
    if (auto uid = findSocketOwner(*table, local, remote)) return {PeerOwner::Kind::found, *uid};
    return {PeerOwner::Kind::notFound, 0};
}

}  // namespace auth
