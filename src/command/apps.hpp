#pragma once

// The apps commands: list, get, create, update and delete the apps of a
// project, with their result records.

#include <string>

#include "command/frame.hpp"
#include "secrets/secret_service.hpp"

namespace command {

class appListResp : public ResultRecord<secrets::Secrets20221201ListAppsResponse> {
public:
    using ResultRecord::ResultRecord;
    base::Result<void> Payload(base::JsonWriter& out) const override { return encode(out, reply_.Apps); }
    void Print() override;
};

// The results of get, create and update hold a reply with one app.
template <class Reply>
class appResp : public ResultRecord<Reply> {
public:
    using ResultRecord<Reply>::ResultRecord;
    base::Result<void> Payload(base::JsonWriter& out) const override { return this->encode(out, this->reply_.App); }
};

class appGetResp : public appResp<secrets::Secrets20221201GetAppResponse> {
public:
    using appResp::appResp;
    void Print() override;
};

class appCreateResp : public appResp<secrets::Secrets20221201CreateAppResponse> {
public:
    using appResp::appResp;
    void Print() override;
};

class appUpdateResp : public appResp<secrets::Secrets20221201UpdateAppResponse> {
public:
    using appResp::appResp;
    void Print() override;
};

class appDeleteResp : public ResultRecord<secrets::Secrets20221201DeleteAppResponse> {
public:
    using ResultRecord::ResultRecord;
    base::Result<void> Payload(base::JsonWriter& out) const override { return encode(out, reply_); }
    void Print() override;
};

class AppsCommand final : public ResourceCommand {
public:
    explicit AppsCommand(CommandBase base);

protected:
    void declare(Frame& frame) override;
    int call() override;
};

// The apps commands that name one app as their one positional argument,
// with the organization and project options starting at the configured
// values; the name is checked after the organization and project.
class AppNamedCommand : public ResourceCommand {
public:
    std::string applicationName;

protected:
    AppNamedCommand(CommandBase base, const CommandInfo& info, const base::Error& (*missingName)())
        : ResourceCommand(std::move(base), info), missingName_(missingName) {}
    void declare(Frame& frame) override;
    void takeArgs(const std::vector<std::string>& args) override { applicationName = args[0]; }
    std::optional<base::Error> validate() override;

private:
    const base::Error& (*missingName_)();
};

class AppsGetCommand final : public AppNamedCommand {
public:
    explicit AppsGetCommand(CommandBase base);

protected:
    int call() override;
};

class AppsCreateCommand final : public AppNamedCommand {
public:
    explicit AppsCreateCommand(CommandBase base);
    std::string description;

protected:
    void declare(Frame& frame) override;
    int call() override;
};

class AppsUpdateCommand final : public ResourceCommand {
public:
    explicit AppsUpdateCommand(CommandBase base);
    std::string description;

protected:
    void declare(Frame& frame) override;
    void takeArgs(const std::vector<std::string>& args) override { applicationName_ = args[0]; }
    std::optional<base::Error> validate() override;
    int call() override;

private:
    std::string applicationName_;
};

class AppsDeleteCommand final : public AppNamedCommand {
public:
    explicit AppsDeleteCommand(CommandBase base);

protected:
    int call() override;
};

}  // namespace command
