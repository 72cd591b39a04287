/*
 * Creates, or reuses, a local CA and a server certificate signed by it. ensureCertificates keeps
 * the existing files when the key loads and matches the certificate. Otherwise it generates two
 * P-256 keys. makeCertificate self-signs the CA when given no issuer, then signs the server
 * certificate with the CA key. altNameEntry turns extra hosts into subject-alternative-name
 * entries. Each PEM file is built in memory by writePem and written atomically. OpenSSL objects
 * are held by unique_ptr with the Free deleter. Failures become strings through opensslError.
 */
#include "certs.hpp"

#include "common.hpp"
#include "store.hpp"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <fmt/format.h>
#include <memory>

namespace kor_emulator {

namespace fs = std::filesystem;

namespace {

// One deleter, overloaded for every OpenSSL type held here, so each unique_ptr frees with the
// matching *_free call.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

// Reports the earliest queued OpenSSL error, or "unknown error" when the queue is empty. It then
// clears the queue so a later call does not pick up a stale entry.
std::string opensslError(const char* what) {
    unsigned long e = ERR_get_error();
    char buf[256] = "unknown error";
    if (e) ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return fmt::format("{}: {}", what, buf);
}

// The context names both issuer and subject. This lets values such as "hash" and "keyid:always" be
// computed from the certificates' keys, so the public key must already be set.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

std::expected<Cert, std::string> makeCertificate(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                                                 const std::string& commonName, bool ca, long days,
                                                 const std::string& altNames) {
    Cert cert(X509_new());
    if (!cert) return std::unexpected(opensslError("X509_new"));
    // The version field counts from zero, so 2 means X.509 v3, the version that carries
    // extensions.
    X509_set_version(cert.get(), 2);
    std::string serialBytes = randomBytes(16);
    // Clearing the top bit keeps the 16-byte serial a positive integer of at most 127 bits.
    serialBytes[0] = static_cast<char>(serialBytes[0] & 0x7f);
    std::unique_ptr<BIGNUM, Free> serial(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(serialBytes.data()), static_cast<int>(serialBytes.size()), nullptr));
    if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())))
        return std::unexpected(opensslError("serial number"));
    // Backdated by one hour, so a client whose clock runs up to an hour behind still accepts the
    // certificate. For example, 825 days later gives 71,280,000 seconds.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("kor-emulator"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    // With no issuer, the certificate signs itself, and its issuer name is its own subject.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // The CA may sign only end certificates (pathlen:0). The server certificate has serverAuth, an
    // authority key identifier linking it to the CA's subject key identifier, and the caller's
    // altNames, which are unused for the CA.
    if (ca) {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        ok = ok && addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always") &&
             addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    }
    if (!ok) return std::unexpected(opensslError("certificate extensions"));
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return std::unexpected(opensslError("X509_sign"));
    return cert;
}

// write returns false when PEM encoding into the memory BIO fails. The encoded bytes are then
// written atomically with the given file mode.
template <class Write>
std::expected<void, std::string> writePem(const fs::path& path, unsigned mode, Write write) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get())) return std::unexpected(opensslError("PEM encoding"));
    char* data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return writeFileAtomically(path, std::string_view(data, static_cast<size_t>(len)), mode);
}

// True only when both files open and parse and the key matches the certificate. The queue is
// cleared because failed reads leave OpenSSL errors behind.
bool loads(const fs::path& cert, const fs::path& key) {
    FILE* f = std::fopen(cert.c_str(), "r");
    if (!f) return false;
    Cert c(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    f = std::fopen(key.c_str(), "r");
    if (!f) return false;
    Key k(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    bool ok = c && k && X509_check_private_key(c.get(), k.get()) == 1;
    ERR_clear_error();
    return ok;
}

// Bracketed IPv6 loses its brackets: "[::1]" gives "IP:::1" and "example.test" gives
// "DNS:example.test". buf has 16 bytes, which fits an IPv6 address.
std::string altNameEntry(const std::string& host) {
    unsigned char buf[16];
    std::string bare = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
    if (inet_pton(AF_INET, bare.c_str(), buf) == 1 || inet_pton(AF_INET6, bare.c_str(), buf) == 1) return "IP:" + bare;
    return "DNS:" + bare;
}

}  // namespace

std::expected<CertificateFiles, std::string> ensureCertificates(const fs::path& dir,
                                                                const std::vector<std::string>& extraHosts) {
    CertificateFiles files{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    // ca.pem is only checked for existence. Only the server certificate and key must load and
    // match.
    if (fs::exists(files.ca) && loads(files.cert, files.key)) return files;

    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) return std::unexpected(opensslError("key generation"));
    auto ca = makeCertificate(caKey.get(), nullptr, caKey.get(), "kor-emulator local CA", true, 3650, "");
    if (!ca) return std::unexpected(ca.error());
    std::string altNames = "DNS:localhost,IP:127.0.0.1,IP:::1";
    for (const auto& host : extraHosts) {
        std::string entry = altNameEntry(host);
        if (altNames.find(entry) == std::string::npos && host != "0.0.0.0" && host != "::") altNames += "," + entry;
    }
    auto server = makeCertificate(serverKey.get(), ca->get(), caKey.get(), "localhost", false, 825, altNames);
    if (!server) return std::unexpected(server.error());

    // The key is written owner-only, and ca.pem is written last. If a run stops partway, ca.pem is
    // missing, so the next run regenerates all three files.
    if (auto w = writePem(files.key, 0600, [&](BIO* b) {
            return PEM_write_bio_PrivateKey(b, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
        }); !w)
        return std::unexpected(w.error());
    if (auto w = writePem(files.cert, 0644, [&](BIO* b) { return PEM_write_bio_X509(b, server->get()) == 1; }); !w)
        return std::unexpected(w.error());
    if (auto w = writePem(files.ca, 0644, [&](BIO* b) { return PEM_write_bio_X509(b, ca->get()) == 1; }); !w)
        return std::unexpected(w.error());
    return files;
}

}  // namespace kor_emulator
