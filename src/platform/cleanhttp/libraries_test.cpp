/*
 * Checks the messages from openLibrary for a library that does not exist. Also checks that sha256
 * and x509VerifyText answer from libcrypto, with digests compared as lowercase hex.
 */
#include "platform/cleanhttp/libraries.hpp"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

namespace cleanhttp {
namespace {

// Two digits per byte, high half first, so a byte 0xba becomes "ba".
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(Libraries, AMissingLibraryIsAClearError) {
    auto r = detail::openLibrary("libtarv-no-such-library.so.1", "HTTP");
    ASSERT_FALSE(r.has_value());
    // rfind at position 0 tests the prefix only. The loader's own reason follows it and varies
    // between systems.
    EXPECT_EQ(r.error().message().rfind("cannot load the HTTP library: libtarv-no-such-library.so.1: ", 0), 0u)
        << r.error().message();
}

// Loading libcurl itself is seen through the transport (pooled_transport_test),
// whose first case needs it still unloaded.
TEST(Libraries, CryptoHelpersUseLibcrypto) {
    // FIPS 180-2's first example.
    auto digest = sha256("abc");
    ASSERT_TRUE(digest.has_value()) << digest.error().message();
    EXPECT_EQ(hex(*digest), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Empty input still yields a full 32-byte digest.
    EXPECT_EQ(hex(sha256("").value()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(x509VerifyText(X509_V_ERR_CERT_REVOKED), "certificate revoked");
}

}  // namespace
}  // namespace cleanhttp
