/*
 * Each error is a function-local static, so every call returns the same object.
 */
#include "base/context.hpp"

namespace base {

const Error& ErrDeadlineExceeded() {
    static const Error err("context deadline exceeded");
    return err;
}

const Error& ErrCanceled() {
    static const Error err("context canceled");
    return err;
}

}  // namespace base
