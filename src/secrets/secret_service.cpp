#include "secrets/secret_service.hpp"

#include <mutex>

namespace secrets {
namespace {

class Client final : public ClientService {
public:
    Client(std::shared_ptr<httpclient::ClientTransport> transport, const base::FormatRegistry* formats)
        : transport_(std::move(transport)), formats_(formats ? formats : &base::FormatRegistry::Default()) {}

#define SECRETS_METHOD(Op)                                                                                      \
    base::Result<Op##OK> Op(std::optional<Op##Params> params, ClientAuthInfoWriter authInfo,                  \
                            std::vector<ClientOption> opts) override {                                        \
        auto t = transport();                                                                                 \
        if (!t) return base::fail("secret service client has no transport");                                 \
        return Op##Operation::call(*t, std::move(params), std::move(authInfo), opts);                         \
    }
    SECRETS_METHOD(AwsSmPatchSyncIntegration)
    SECRETS_METHOD(AwsSmPutSyncIntegration)
    SECRETS_METHOD(CreateApp)
    SECRETS_METHOD(CreateAppKVSecret)
    SECRETS_METHOD(DeleteApp)
    SECRETS_METHOD(DeleteAppSecret)
    SECRETS_METHOD(DeleteSyncIntegration)
    SECRETS_METHOD(ForceSync)
    SECRETS_METHOD(GetApp)
    SECRETS_METHOD(GetAppSecret)
    SECRETS_METHOD(GetSyncIntegration)
    SECRETS_METHOD(GhRepoPatchSyncIntegration)
    SECRETS_METHOD(GhRepoPutSyncIntegration)
    SECRETS_METHOD(ListAppSecretVersions)
    SECRETS_METHOD(ListAppSecrets)
    SECRETS_METHOD(ListApps)
    SECRETS_METHOD(ListOpenAppSecretVersions)
    SECRETS_METHOD(ListSyncIntegrations)
    SECRETS_METHOD(OpenAppSecret)
    SECRETS_METHOD(OpenAppSecrets)
    SECRETS_METHOD(UpdateApp)
#undef SECRETS_METHOD

    void SetTransport(std::shared_ptr<httpclient::ClientTransport> transport) override {
        std::lock_guard lock(mu_);
        transport_ = std::move(transport);
    }

private:
    std::shared_ptr<httpclient::ClientTransport> transport() const {
        std::lock_guard lock(mu_);
        return transport_;
    }

    mutable std::mutex mu_;
    std::shared_ptr<httpclient::ClientTransport> transport_;
    const base::FormatRegistry* formats_;
};

}  // namespace

std::shared_ptr<ClientService> New(std::shared_ptr<httpclient::ClientTransport> transport, const base::FormatRegistry* formats) {
    return std::make_shared<Client>(std::move(transport), formats);
}

}  // namespace secrets
