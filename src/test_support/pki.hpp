#pragma once

// A certificate authority made up for one test, and a server certificate it
// signed, valid for localhost, tarv-test.invalid, 127.0.0.1 and ::1.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <string>

namespace test_support {

class TestPki {
public:
    TestPki();

    X509* serverCert() const { return server_.get(); }
    EVP_PKEY* serverKey() const { return serverKey_.get(); }

    std::string caPem() const;
    // Writes the CA certificate as PEM into `dir`; returns the file's path.
    std::string writeCaFile(const std::filesystem::path& dir) const;
    // Writes the CA into an OpenSSL hashed certificate directory under `dir`;
    // returns that directory.
    std::string writeCaDir(const std::filesystem::path& dir) const;

private:
    struct KeyFree {
        void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    };
    struct CertFree {
        void operator()(X509* c) const { X509_free(c); }
    };

    std::unique_ptr<EVP_PKEY, KeyFree> caKey_;
    std::unique_ptr<EVP_PKEY, KeyFree> serverKey_;
    std::unique_ptr<X509, CertFree> ca_;
    std::unique_ptr<X509, CertFree> server_;
};

}  // namespace test_support
