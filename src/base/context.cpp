#include "base/context.hpp"

namespace base {

const Error& ErrDeadlineExceeded() {
    static const Error err("context deadline exceeded");
    return err;
}

}  // namespace base
