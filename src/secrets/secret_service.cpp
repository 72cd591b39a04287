/*
 * Implements the secrets client interface with one hidden class. Its methods are stamped out from
 * the shared operation list. Each one reads the current transport under a lock and hands the
 * parameters, auth writer and options to that operation's routine. New is the only way to build
 * it.
 */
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
    SECRETS_OPERATIONS(SECRETS_METHOD)
#undef SECRETS_METHOD

    void SetTransport(std::shared_ptr<httpclient::ClientTransport> transport) override {
        std::lock_guard lock(mu_);
        transport_ = std::move(transport);
    }

private:
    // Returns a copy of the shared pointer, so a call in flight keeps its transport alive even if
    // SetTransport swaps it meanwhile.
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
