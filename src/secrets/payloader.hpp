#pragma once

#include <memory>

#include "base/error.hpp"
#include "platform/httpclient/runtime.hpp"
#include "secrets/models.hpp"

namespace secrets {

// An error reply of the secrets service: its status code and its status
// record (`GetPayload`). Every operation's Default value is one.
using payloader = httpclient::DefaultReply<RPCStatus>;

// The secrets service reply that `err` itself carries, or nullptr: errors of
// other services, transport and reading errors, the unexpected-success error
// and errors that merely wrap such a reply as their cause carry none.
inline const payloader* asPayloader(const base::Error& err) {
    const auto* p = err.as<std::shared_ptr<const payloader>>();
    if (p == nullptr) return nullptr;
    if (err.cause() != nullptr && err.cause()->as<std::shared_ptr<const payloader>>() == p) return nullptr;
    return p->get();
}

}  // namespace secrets
