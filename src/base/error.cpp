/*
 * Each constructed error gets its own shared node, so identity is that node's address; wrap links
 * a cause, and is() walks the cause chain comparing addresses.
 */
#include "base/error.hpp"

namespace base {

Error::Error(std::string message) : node_(std::make_shared<Node>()) { node_->message = std::move(message); }

Error Error::wrap(std::string message, Error cause) {
    Error e(std::move(message));
    e.node_->cause = std::make_shared<const Error>(std::move(cause));
    return e;
}

bool Error::is(const Error& target) const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
        if (e->node_ == target.node_) return true;
    }
    return false;
}

}  // namespace base
