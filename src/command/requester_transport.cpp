/*
 * Adds the requester header to each outgoing request, and installs that layer in front of whatever
 * transport a runtime already holds.
 */
#include "command/requester_transport.hpp"

#include <string>
#include <utility>

#include "command/build_info.hpp"

namespace command {

base::Result<base::Response> transport::roundTrip(base::Request request) {
    // add keeps any values the request already has and appends this one after them.
    request.header.add(base::canonicalHeaderKey("x-kts-requester"), std::string("cli-") + kVersion);
    return child->roundTrip(std::move(request));
}

void injectRequestInformation(httpclient::Runtime& runtime) {
    runtime.setTransport(std::make_shared<transport>(runtime.transport()));
}

}  // namespace command
