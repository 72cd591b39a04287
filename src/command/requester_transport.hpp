#pragma once

#include <memory>

#include "base/error.hpp"
#include "base/http.hpp"
#include "platform/httpclient/runtime.hpp"

namespace command {

// The program's own layer of the transport stack: adds
// "X-Kts-Requester: cli-<version>" to the values a request already has and
// hands the request to `child`.
struct transport : base::RoundTripper {
    std::shared_ptr<base::RoundTripper> child;

    explicit transport(std::shared_ptr<base::RoundTripper> next) : child(std::move(next)) {}
    base::Result<base::Response> roundTrip(base::Request request) override;
};

// Puts a `transport` in front of the runtime's transport.
void injectRequestInformation(httpclient::Runtime& runtime);

}  // namespace command
