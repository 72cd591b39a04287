#pragma once

// The secrets commands: list, get (masked or in plain text), create, update
// and delete the key-value secrets of an app, with their result records.

#include <string>
#include <utility>

#include "command/frame.hpp"
#include "secrets/secret_service.hpp"

namespace command {

// What the value column shows unless the value was asked for in plain text.
inline constexpr const char* kMaskedValue = "****************";

// Cuts `s` at its first "=": the name before, the value after (further "="
// included). Without "=" all of it is the name and the value is empty.
std::pair<std::string, std::string> splitNameVal(const std::string& s);

class secretsListResp : public ResultRecord<secrets::Secrets20221201ListAppSecretsResponse> {
public:
    using ResultRecord::ResultRecord;
    base::Result<void> Payload(base::JsonWriter& out) const override { return encode(out, reply_.Secrets); }
    void Print() override;
};

class secretsGetResp : public ResultRecord<secrets::Secrets20221201GetAppSecretResponse> {
public:
    secretsGetResp(secrets::Secrets20221201GetAppSecretResponse payload, bool plaintext, std::string value, cli::Ui& ui)
        : ResultRecord(std::move(payload), ui), plaintext_(plaintext), value_(std::move(value)) {}
    base::Result<void> Payload(base::JsonWriter& out) const override { return encode(out, reply_.Secret); }
    void Print() override;

private:
    bool plaintext_;
    std::string value_;
};

class secretsCreateResp : public ResultRecord<secrets::Secrets20221201CreateAppKVSecretResponse> {
public:
    using ResultRecord::ResultRecord;
    base::Result<void> Payload(base::JsonWriter& out) const override { return encode(out, reply_); }
    void Print() override;
};

class secretsUpdateResp : public ResultRecord<secrets::Secrets20221201CreateAppKVSecretResponse> {
public:
    using ResultRecord::ResultRecord;
    base::Result<void> Payload(base::JsonWriter& out) const override { return encode(out, reply_.Secret); }
    void Print() override;
};

class secretsDeleteResp : public ResultRecord<secrets::Secrets20221201DeleteAppSecretResponse> {
public:
    using ResultRecord::ResultRecord;
    base::Result<void> Payload(base::JsonWriter& out) const override { return encode(out, reply_); }
    void Print() override;
};

// The frame of the secrets commands: the app, organization, project and
// format options, the parse error repeated through Error, and the app name
// checked after the organization and project.
class SecretsCommand : public ResourceCommand {
protected:
    using ResourceCommand::ResourceCommand;
    void declare(Frame& frame) override;
    std::optional<base::Error> validate() override;
    // Stores `value` as a new version of the secret `name` (creating the
    // secret when it has none); fails with the call's error, or when the
    // reply holds no secret.
    base::Result<secrets::Secrets20221201CreateAppKVSecretResponse> store(const std::string& name,
                                                                          const std::string& value);
};

class SecretsListCommand final : public SecretsCommand {
public:
    explicit SecretsListCommand(CommandBase base);

protected:
    int call() override;
};

class SecretsGetCommand final : public SecretsCommand {
public:
    explicit SecretsGetCommand(CommandBase base);
    std::string secretName;
    bool plainText = false;

protected:
    void declare(Frame& frame) override;
    void takeArgs(const std::vector<std::string>& args) override { secretName = args[0]; }
    int call() override;

private:
    int callMasked();
    int callPlainText();
};

class SecretsCreateCommand final : public SecretsCommand {
public:
    explicit SecretsCreateCommand(CommandBase base);
    std::string secretName;
    std::string secretValue;

protected:
    void takeArgs(const std::vector<std::string>& args) override;
    int call() override;
};

class SecretsUpdateCommand final : public SecretsCommand {
public:
    explicit SecretsUpdateCommand(CommandBase base);
    std::string secretName;
    std::string secretValue;

protected:
    void declare(Frame& frame) override;
    void takeArgs(const std::vector<std::string>& args) override;
    int call() override;
};

class SecretsDeleteCommand final : public SecretsCommand {
public:
    explicit SecretsDeleteCommand(CommandBase base);
    std::string secretName;

protected:
    void takeArgs(const std::vector<std::string>& args) override { secretName = args[0]; }
    int call() override;
};

}  // namespace command
