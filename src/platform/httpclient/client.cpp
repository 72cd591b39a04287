/*
 * Builds the API runtime from a private, canonicalized copy of the config. The stack is built
 * inside out: `bottom` is wrapped first by the token layer and then by the request modifiers. On
 * each request the modifiers therefore edit the path and headers before the token layer adds
 * Authorization and passes the request down. A failure to canonicalize, or a null `bottom`, ends
 * the build before any layer exists.
 */
#include "platform/httpclient/client.hpp"

#include <string>
#include <utility>
#include <vector>

#include "platform/cleanhttp/pooled_transport.hpp"
#include "platform/httpclient/middleware.hpp"
#include "platform/httpclient/version.hpp"

namespace httpclient {

base::Result<std::shared_ptr<Runtime>> New(Config config, std::shared_ptr<base::RoundTripper> bottom) {
    // Held by shared pointer because the token lambda below keeps this copy alive as long as the
    // runtime. The caller's Config is never canonicalized.
    auto copy = std::make_shared<Config>(std::move(config));
    if (auto ok = copy->Canonicalize(); !ok) {
        std::string message = "invalid config: " + ok.error().message();
        return base::fail(base::Error::wrap(std::move(message), std::move(ok.error())));
    }

    const std::optional<cleanhttp::TlsConfig> tls = copy->APITLSConfig();
    if (!bottom) return base::fail("no transport for API requests");
    // Only a pooled transport takes the settings, and a nullopt here clears the TLS settings it
    // had before.
    if (auto pooled = std::dynamic_pointer_cast<cleanhttp::PooledTransport>(bottom)) pooled->setTlsConfig(tls);

    // Each request asks the copy for a token, so the token is fetched per request and not once at
    // build time.
    auto tokens = std::make_shared<TokenTransport>([copy] { return copy->Token(); }, std::move(bottom));

    std::vector<RequestModifier> modifiers;
    if (!copy->SourceChannel.empty()) {
        modifiers.push_back(withSourceChannel(copy->SourceChannel + " korsdk/" + std::string(Version)));
    }
    // The IDs as they are now: later changes of the shared profile do not count.
    if (const auto profile = copy->Profile();
        profile && !profile->OrganizationID.empty() && !profile->ProjectID.empty()) {
        modifiers.push_back(withOrgAndProjectIDs(profile->OrganizationID, profile->ProjectID));
    }
    auto stack = std::make_shared<roundTripperWithMiddleware>(std::move(tokens), std::move(modifiers));

    // "https" whenever the API has TLS settings, even default ones; "http" only when they are
    // nullopt.
    return std::make_shared<Runtime>(copy->APIAddress(), "/", std::vector<std::string>{tls ? "https" : "http"},
                                     std::move(stack));
}

}  // namespace httpclient
