#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "base/error.hpp"

namespace child {

// A flag that is set once and then stays set, with waiters: the stop channel
// (closed by the first stop) and the end of a process.
class Event {
public:
    void set();
    bool isSet() const;
    // True when the flag is set within `d`.
    bool waitFor(std::chrono::nanoseconds d) const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool set_ = false;
};

// The exit channel of one start: room for one exit code, then closed. The
// code can be received once; after that, or when the channel was closed
// without a code, a receive reports the closed channel.
class ExitChannel {
public:
    // Fails only when the system has no descriptor left for readyFd().
    static base::Result<std::shared_ptr<ExitChannel>> make();
    ~ExitChannel();
    ExitChannel(const ExitChannel&) = delete;
    ExitChannel& operator=(const ExitChannel&) = delete;

    // Blocks until a code waits or the channel is closed: the code, or
    // nothing for a closed channel.
    std::optional<int> receive();
    // True when receive() would not block, waiting at most `d` for that.
    bool waitReadyFor(std::chrono::nanoseconds d) const;
    // True when receive() would not block now; takes nothing off the channel.
    bool ready() const;
    // A descriptor that polls readable from the moment receive() would not
    // block, so that a caller can wait for the exit together with other
    // descriptors (signals, say). Owned by the channel.
    int readyFd() const { return readyFd_; }

    // The sending side, for the exit watcher: a code is kept only while the
    // channel is open and empty; close() is idempotent.
    void send(int code);
    void close();

private:
    explicit ExitChannel(int readyFd) : readyFd_(readyFd) {}
    void markReadyLocked();

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::optional<int> code_;
    bool closed_ = false;
    bool signalled_ = false;
    int readyFd_;
};

}  // namespace child
