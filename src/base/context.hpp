#pragma once

#include <chrono>
#include <optional>

#include "base/error.hpp"

namespace base {

// The error of a call that ran past its deadline, "context deadline exceeded":
// one identity whichever layer noticed, so that is(err, ErrDeadlineExceeded())
// does not depend on timing.
const Error& ErrDeadlineExceeded();
// The error of a call its caller abandoned: "context canceled".
const Error& ErrCanceled();

// What bounds a call in time: a deadline, or none at all (the background
// context). Cheap to copy.
class Context {
public:
    using Clock = std::chrono::steady_clock;

    // No deadline: the call may take as long as it takes.
    static Context Background() { return Context(); }
    static Context WithDeadline(Clock::time_point deadline) {
        Context c;
        c.deadline_ = deadline;
        return c;
    }
    // A deadline `timeout` from now.
    static Context WithTimeout(Clock::duration timeout) { return WithDeadline(Clock::now() + timeout); }

    const std::optional<Clock::time_point>& deadline() const { return deadline_; }
    bool expired() const { return deadline_ && Clock::now() >= *deadline_; }

private:
    std::optional<Clock::time_point> deadline_;
};

}  // namespace base
