/*
 * Builds a small two-level PKI with OpenSSL: a self-signed CA and a server certificate it signed,
 * each on a freshly generated P-256 key. makeCert fills in serial, validity, subject, issuer and
 * extensions, and addExt adds each extension in a context that names both issuer and subject, so
 * that values such as the key identifier hash can be derived. The constructor must make the CA
 * before the server certificate, since the latter takes the CA's subject as its issuer name and is
 * signed with the CA key. caPem turns the CA into PEM text, and the two writers put that text in a
 * single file or in a hashed directory.
 */
#include "test_support/pki.hpp"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace test_support {
namespace {

// Builds the extension from its OpenSSL configuration text; X509_add_ext stores its own copy, so
// the one made here is freed after adding. Text OpenSSL cannot parse throws instead of leaving the
// extension out.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("bad certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* makeCert(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool isCa) {
    // Shared by every certificate made in the process, so each gets a different serial number;
    // atomic so that concurrent constructions still draw distinct values.
    static std::atomic<long> serial{1};
    X509* cert = X509_new();
    // The value 2 selects X.509 version 3, the version that carries extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from an hour before creation, so the certificate is already valid when first used,
    // until 30 days ahead (3600 × 24 × 30 = 2,592,000 seconds).
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    // With no issuer the certificate is self-signed: its issuer name is its own subject name and
    // it is its own signer in the extension context.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (isCa) {
        addExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, signer, NID_key_usage, "critical,digitalSignature");
        addExt(cert, signer, NID_ext_key_usage, "serverAuth");
        // The subject alternative names cover both host names and both loopback addresses, so a
        // client may reach the server by any of them.
        addExt(cert, signer, NID_subject_alt_name,
               "DNS:localhost,DNS:tarv-test.invalid,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1");
    }
    addExt(cert, signer, NID_subject_key_identifier, "hash");
    // X509_sign returns 0 on failure; the certificate is freed before throwing because no caller
    // would ever own it.
    if (X509_sign(cert, issuerKey, EVP_sha256()) == 0) {
        X509_free(cert);
        throw std::runtime_error("signing failed");
    }
    return cert;
}

}  // namespace

TestPki::TestPki() {
    caKey_.reset(EVP_EC_gen("P-256"));
    serverKey_.reset(EVP_EC_gen("P-256"));
    if (!caKey_ || !serverKey_) throw std::runtime_error("key generation failed");
    ca_.reset(makeCert("tarv test CA", caKey_.get(), nullptr, caKey_.get(), true));
    server_.reset(makeCert("localhost", serverKey_.get(), ca_.get(), caKey_.get(), false));
}

std::string TestPki::caPem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), ca_.get());
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string TestPki::writeCaFile(const std::filesystem::path& dir) const {
    const auto path = dir / "ca.pem";
    std::ofstream(path) << caPem();
    return path.string();
}

std::string TestPki::writeCaDir(const std::filesystem::path& dir) const {
    const auto sub = dir / "certs";
    std::filesystem::create_directories(sub);
    char name[32];
    // OpenSSL finds a CA in such a directory by its subject-name hash written as eight hex digits
    // with the suffix ".0", the first slot for that hash.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(ca_.get()));
    std::ofstream(sub / name) << caPem();
    return sub.string();
}

}  // namespace test_support
