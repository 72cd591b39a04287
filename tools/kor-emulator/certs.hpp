#pragma once
// The emulator's private CA and its server certificate.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace kor_emulator {

struct CertificateFiles {
    std::filesystem::path ca, cert, key;
};

// Makes DIR/ca.pem, DIR/server.pem and DIR/server.key (owner-only) unless all
// three exist and parse. The certificate names 127.0.0.1, ::1, localhost and
// any extra host given. The CA's own key is never written: nothing else can
// be signed with it later.
std::expected<CertificateFiles, std::string> ensureCertificates(const std::filesystem::path& dir,
                                                                const std::vector<std::string>& extraHosts);

}  // namespace kor_emulator
