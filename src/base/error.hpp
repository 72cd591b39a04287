#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace base {

// An error value: a message, an optional cause (only for messages built with
// "%w"), and an identity. Copies share identity, so a sentinel created once can
// be recognised anywhere with is(). An optional payload lets typed errors (a
// service's status record, say) travel inside the value.
class Error {
public:
    Error() : Error(std::string("unknown error")) {}
    explicit Error(std::string message);

    // A new error whose text is `message` (already including the cause's text
    // where the format asks for it) and whose cause is `cause`.
    static Error wrap(std::string message, Error cause);

    // A new error that carries `payload`; `typeName` names it in verbose forms.
    template <class T>
    static Error withPayload(std::string message, T payload, std::string typeName = {}) {
        Error e(std::move(message));
        e.node_->payload = std::move(payload);
        e.node_->typeName = std::move(typeName);
        return e;
    }

    // wrap() that also carries `payload`.
    template <class T>
    static Error wrapWithPayload(std::string message, Error cause, T payload, std::string typeName = {}) {
        Error e = wrap(std::move(message), std::move(cause));
        e.node_->payload = std::move(payload);
        e.node_->typeName = std::move(typeName);
        return e;
    }

    const std::string& message() const { return node_->message; }
    const std::string& typeName() const { return node_->typeName; }
    // The wrapped cause, or nullptr.
    const Error* cause() const { return node_->cause.get(); }

    // True when this error or one of its causes is `target` (same identity).
    bool is(const Error& target) const;

    // The first payload of type T along the cause chain, or nullptr.
    template <class T>
    const T* as() const {
        for (const Error* e = this; e != nullptr; e = e->cause()) {
            if (const T* p = std::any_cast<T>(&e->node_->payload)) return p;
        }
        return nullptr;
    }

    bool sameIdentity(const Error& other) const { return node_ == other.node_; }

private:
    struct Node {
        std::string message;
        std::shared_ptr<const Error> cause;
        std::any payload;
        std::string typeName;
    };
    std::shared_ptr<Node> node_;
};

inline bool is(const Error& err, const Error& target) { return err.is(target); }

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }

}  // namespace base
