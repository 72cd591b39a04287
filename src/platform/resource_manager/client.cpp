/*
 * Implements the three resource manager service interfaces over one shared transport and builds
 * the aggregate that holds them. Each concrete client derives from ServiceClient, whose run copies
 * the current transport under a mutex and hands it to the operation's static call, so SetTransport
 * may swap the transport while other threads issue calls. RM_METHOD turns each operation name into
 * an override that forwards to run with the matching Operation type. NewHTTPClientWithConfig
 * builds an httpclient runtime from a configuration and hands it to NewCloudResourceManager, which
 * gives all three clients and the aggregate the same transport pointer.
 */
#include "platform/resource_manager/client.hpp"

#include <mutex>

#include "platform/config/build_settings.hpp"

namespace resource_manager {
namespace {

// What the three service clients share: a replaceable transport.
template <class Interface>
class ServiceClient : public Interface {
public:
    // A null formats pointer falls back to the default registry, so formats_ is never null after
    // construction.
    ServiceClient(std::shared_ptr<httpclient::ClientTransport> transport, const base::FormatRegistry* formats)
        : transport_(std::move(transport)), formats_(formats ? formats : &base::FormatRegistry::Default()) {}

    // Assigning a std::shared_ptr is not atomic, so the lock keeps a concurrent run from reading
    // it half-written; run sees either the old or the new transport.
    void SetTransport(std::shared_ptr<httpclient::ClientTransport> transport) override {
        std::lock_guard lock(mu_);
        transport_ = std::move(transport);
    }

protected:
    template <class Op>
    base::Result<typename Op::OK> run(std::optional<typename Op::Params> params, ClientAuthInfoWriter authInfo,
                                      const std::vector<ClientOption>& opts) const {
        // The pointer is copied under the lock and the call is made outside it, so a slow request
        // never blocks SetTransport, and the copy keeps the transport alive for the whole call
        // even if it is replaced meanwhile.
        std::shared_ptr<httpclient::ClientTransport> t;
        {
            std::lock_guard lock(mu_);
            t = transport_;
        }
        // A client built with a null transport, or later given one, fails each call with this
        // error instead of dereferencing null.
        if (!t) return base::fail("resource manager client has no transport");
        return Op::call(*t, std::move(params), std::move(authInfo), opts);
    }

private:
    // Mutable so that the const run can lock it.
    mutable std::mutex mu_;
    std::shared_ptr<httpclient::ClientTransport> transport_;
    const base::FormatRegistry* formats_;
};

// For an operation name X this expands to the override returning XOK from XParams, forwarding to
// run<XOperation>. It declares no default arguments; callers through the interface pointer get the
// defaults declared in client.hpp, since defaults follow the static type.
#define RM_METHOD(Op)                                                                                       \
    base::Result<Op##OK> Op(std::optional<Op##Params> params, ClientAuthInfoWriter authInfo,              \
                            std::vector<ClientOption> opts) override {                                    \
        return this->template run<Op##Operation>(std::move(params), std::move(authInfo), opts);           \
    }

class OrganizationClient final : public ServiceClient<organization_service::ClientService> {
public:
    using ServiceClient::ServiceClient;
    // One override per row of the organization list in client.hpp, so the overrides always match
    // the interface's pure virtual methods.
    RM_ORGANIZATION_OPERATIONS(RM_METHOD)
};

class ProjectClient final : public ServiceClient<project_service::ClientService> {
public:
    using ServiceClient::ServiceClient;
    RM_PROJECT_OPERATIONS(RM_METHOD)
};

class ResourceClient final : public ServiceClient<resource_service::ClientService> {
public:
    using ServiceClient::ServiceClient;
    // The resource service has a single operation, so it is named directly rather than through a
    // list macro.
    RM_METHOD(ResourceServiceList)
};
#undef RM_METHOD

}  // namespace

namespace organization_service {
// Each New returns its concrete client behind its interface; formats may be null.
std::shared_ptr<ClientService> New(std::shared_ptr<httpclient::ClientTransport> transport, const base::FormatRegistry* formats) {
    return std::make_shared<OrganizationClient>(std::move(transport), formats);
}
}  // namespace organization_service

namespace project_service {
std::shared_ptr<ClientService> New(std::shared_ptr<httpclient::ClientTransport> transport, const base::FormatRegistry* formats) {
    return std::make_shared<ProjectClient>(std::move(transport), formats);
}
}  // namespace project_service

namespace resource_service {
std::shared_ptr<ClientService> New(std::shared_ptr<httpclient::ClientTransport> transport, const base::FormatRegistry* formats) {
    return std::make_shared<ResourceClient>(std::move(transport), formats);
}
}  // namespace resource_service

// The host comes from the build settings; the test checks that it carries no port.
TransportConfig DefaultTransportConfig() { return TransportConfig{platformconfig::settings::kAPIHost, "/", DefaultSchemes}; }

// Stores the transport on the aggregate, then on each service that is set; a null service is
// skipped, so an aggregate with some services left empty can still be repointed.
void CloudResourceManager::SetTransport(std::shared_ptr<httpclient::ClientTransport> transport) {
    Transport = transport;
    if (OrganizationService) OrganizationService->SetTransport(transport);
    if (ProjectService) ProjectService->SetTransport(transport);
    if (ResourceService) ResourceService->SetTransport(transport);
}

CloudResourceManager NewCloudResourceManager(std::shared_ptr<httpclient::ClientTransport> transport,
                                             const base::FormatRegistry* formats) {
    // All three clients and the aggregate share one transport pointer, so a single
    // CloudResourceManager::SetTransport later repoints every service.
    return CloudResourceManager{organization_service::New(transport, formats), project_service::New(transport, formats),
                                resource_service::New(transport, formats), transport};
}

CloudResourceManager NewHTTPClientWithConfig(const base::FormatRegistry* formats, std::optional<TransportConfig> config,
                                             std::shared_ptr<base::RoundTripper> transport) {
    // An absent config means DefaultTransportConfig; a given one is moved from.
    TransportConfig cfg = config ? std::move(*config) : DefaultTransportConfig();
    // The runtime wraps the round tripper with host, base path and schemes, and serves as the
    // ClientTransport of every client.
    auto runtime = std::make_shared<httpclient::Runtime>(cfg.Host, cfg.BasePath, cfg.Schemes, std::move(transport));
    return NewCloudResourceManager(runtime, formats);
}

}  // namespace resource_manager
