/*
 * Tests the socket-table lookup on three levels. The first checks the hex formatting of IPv4 and
 * IPv6 addresses. The second matches lines in a hand-written table, including swapped ends,
 * lower-case hex, an unparsable uid and a truncated line. The third resolves the owner of a real
 * loopback connection made inside this process.
 */
#include "platform/auth/peer_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace auth {
namespace {

// A ':' in the text selects IPv6. The inet_pton result is not checked, so the inputs must be valid
// literals.
sockaddr_storage address(const char* ip, int port) {
    sockaddr_storage s{};
    if (std::string_view(ip).find(':') != std::string_view::npos) {
        auto& a = reinterpret_cast<sockaddr_in6&>(s);
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET6, ip, &a.sin6_addr);
    } else {
        auto& a = reinterpret_cast<sockaddr_in&>(s);
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, ip, &a.sin_addr);
    }
    return s;
}

TEST(PeerOwner, AddressesInTheFormOfTheSocketTables) {
    // The tables print each 32-bit group as the machine holds it; these
    // expectations are those of a little-endian machine.
    if (htonl(1) == 1) GTEST_SKIP() << "big-endian machine";
    EXPECT_EQ(socketTableAddress(address("127.0.0.1", 8443)), "0100007F:20FB");
    EXPECT_EQ(socketTableAddress(address("10.1.2.3", 1)), "0302010A:0001");
    // Only the final group holds ::1's last byte; bytes 00 00 00 01 load little-endian as
    // 0x01000000.
    EXPECT_EQ(socketTableAddress(address("::1", 65535)), "00000000000000000000000001000000:FFFF");
    // A zeroed storage has family 0, which is neither IPv4 nor IPv6, so the result is empty.
    EXPECT_EQ(socketTableAddress(sockaddr_storage{}), "");
}

TEST(PeerOwner, FindsTheOwnerOfTheSocketWithBothEnds) {
    // Rows 1 and 2 are the two ends of one connection with local and remote swapped, so only the
    // order of the ends tells the server's uid 1000 from the client's 1001.
    const std::string table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:20FB 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1 0 100 0 0 10 0\n"
        "   1: 0100007F:20FB 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 112 1 0 20 4 30 10 -1\n"
        "   2: 0100007F:D431 0100007F:20FB 01 00000000:00000000 00:00000000 00000000  1001        0 113 1 0 20 4 30 10 -1\n"
        "   3: 0100007f:d432 0100007F:20FB 01 00000000:00000000 00:00000000 00000000     0        0 114 1 0 20 4 30 10 -1\n"
        "   4: 0100007F:D433 0100007F:20FB 01 00000000:00000000 00:00000000 00000000  notanumber\n"
        "   5: 0100007F:D434 0100007F:20FB\n";
    struct Case {
        const char* local;
        const char* remote;
        std::optional<uid_t> uid;
    };
    const Case cases[] = {
        {"0100007F:D431", "0100007F:20FB", 1001},  // the client's socket, not the server's end
        {"0100007F:20FB", "0100007F:D431", 1000},
        {"0100007F:D432", "0100007F:20FB", 0},     // hex in either case
        {"0100007F:D433", "0100007F:20FB", std::nullopt},
        {"0100007F:D434", "0100007F:20FB", std::nullopt},
        {"0100007F:D435", "0100007F:20FB", std::nullopt},
        {"0100007F:D431", "0100007F:20FC", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(findSocketOwner(table, c.local, c.remote), c.uid) << c.local;
    EXPECT_EQ(findSocketOwner("", "0100007F:D431", "0100007F:20FB"), std::nullopt);
}

// A real connection on each loopback address: its peer is this process.
TEST(PeerOwner, OwnerOfALiveLoopbackConnection) {
    for (const char* ip : {"127.0.0.1", "::1"}) {
        const bool v6 = std::string_view(ip) == "::1";
        const int server = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Port 0 lets the kernel choose a free port, which getsockname then reads back so that
        // connect can reach it.
        sockaddr_storage at = address(ip, 0);
        // bind and connect are given the length of the concrete family's structure rather than the
        // whole storage.
        const socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (::bind(server, reinterpret_cast<sockaddr*>(&at), length) != 0) {
            ::close(server);
            continue;  // no IPv6 loopback here
        }
        ASSERT_EQ(::listen(server, 1), 0);
        socklen_t got = sizeof at;
        ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &got);
        const int client = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&at), length), 0) << ip;
        const int accepted = ::accept(server, nullptr, nullptr);
        ASSERT_GE(accepted, 0);

        // The accepted socket's peer is the client socket opened just above in this process, so
        // its owner must be the effective uid.
        const PeerOwner owner = peerOwner(accepted);
        EXPECT_EQ(owner.kind, PeerOwner::Kind::found) << ip;
        EXPECT_EQ(owner.uid, ::geteuid()) << ip;
        ::close(accepted);
        ::close(client);
        ::close(server);
    }
}

}  // namespace
}  // namespace auth
