/*
 * Implements the set-once Event and the one-code ExitChannel, each with a mutex and a condition
 * variable. The channel also mirrors "ready" into an eventfd that is written once, so pollers and
 * waiters see the same change.
 */
#include "child/channel.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/files.hpp"

namespace child {

void Event::set() {
    {
        std::lock_guard lock(mu_);
        set_ = true;
    }
    // Notifying after the unlock keeps woken waiters from blocking at once on the mutex.
    cv_.notify_all();
}

bool Event::isSet() const {
    std::lock_guard lock(mu_);
    return set_;
}

bool Event::waitFor(std::chrono::nanoseconds d) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [this] { return set_; });
}

base::Result<std::shared_ptr<ExitChannel>> ExitChannel::make() {
    // The counter starts at 0 and does not poll readable until markReadyLocked writes.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return base::fail("eventfd: " + base::errnoText(errno));
    return std::shared_ptr<ExitChannel>(new ExitChannel(fd));
}

ExitChannel::~ExitChannel() { ::close(readyFd_); }

std::optional<int> ExitChannel::receive() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return code_.has_value() || closed_; });
    std::optional<int> code;
    // The swap empties code_, so a later receive on the closed channel returns nothing.
    code.swap(code_);
    return code;
}

bool ExitChannel::waitReadyFor(std::chrono::nanoseconds d) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [this] { return code_.has_value() || closed_; });
}

bool ExitChannel::ready() const {
    std::lock_guard lock(mu_);
    return code_.has_value() || closed_;
}

void ExitChannel::send(int code) {
    {
        std::lock_guard lock(mu_);
        // The first send wins, and any code sent after close is dropped.
        if (closed_ || code_) return;
        code_ = code;
        markReadyLocked();
    }
    cv_.notify_all();
}

void ExitChannel::close() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        markReadyLocked();
    }
    cv_.notify_all();
}

// The descriptor is never read: once written it stays readable, which is
// what "ready from now on" means.
void ExitChannel::markReadyLocked() {
    // Send and close can both mark the channel ready, but the eventfd is written only once.
    if (signalled_) return;
    signalled_ = true;
    const std::uint64_t one = 1;
    while (::write(readyFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

}  // namespace child
