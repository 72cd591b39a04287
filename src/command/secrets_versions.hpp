#pragma once

// `secrets versions`: the stored versions of one secret (number, creation
// time, creator), never their values.

#include <string>

#include "command/frame.hpp"
#include "secrets/secret_service.hpp"

namespace command {

// The table shows at most this many versions, the first the service returned.
inline constexpr std::size_t displayVersions = 10;

class secretsVersionListResp : public ResultRecord<secrets::Secrets20221201ListAppSecretVersionsResponse> {
public:
    using ResultRecord::ResultRecord;
    base::Result<void> Payload(base::JsonWriter& out) const override { return encode(out, reply_.Versions); }
    void Print() override;
};

class SecretsVersionsListCommand final : public ResourceCommand {
public:
    explicit SecretsVersionsListCommand(CommandBase base);
    std::string secretName;

protected:
    void declare(Frame& frame) override;
    void takeArgs(const std::vector<std::string>& args) override { secretName = args[0]; }
    std::optional<base::Error> validate() override;
    int reportInvalid(const base::Error& err) override;
    int call() override;
};

}  // namespace command
