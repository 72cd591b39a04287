/*
 * Tests ExitChannel and Event on one thread and with a helper thread. The ready descriptor is
 * checked with a zero-timeout poll alongside ready().
 */
#include "child/channel.hpp"

#include <poll.h>

#include <thread>

#include <gtest/gtest.h>

namespace child {
namespace {

using namespace std::chrono_literals;

bool fdReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    // With a timeout of 0, poll returns at once.
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

TEST(ExitChannel, HoldsOneCodeThenReportsClosed) {
    auto made = ExitChannel::make();
    ASSERT_TRUE(made);
    auto ch = *made;
    EXPECT_FALSE(ch->ready());
    EXPECT_FALSE(fdReadable(ch->readyFd()));

    ch->send(3);
    ch->send(4);  // no room: dropped
    EXPECT_TRUE(ch->ready());
    EXPECT_TRUE(fdReadable(ch->readyFd()));
    ch->close();
    // Closing after a send keeps the code: it comes out first, then the closed state.
    EXPECT_EQ(ch->receive(), std::optional<int>(3));
    EXPECT_EQ(ch->receive(), std::nullopt);
    EXPECT_TRUE(fdReadable(ch->readyFd()));  // stays readable once ready
}

TEST(ExitChannel, ClosedWithoutCodeAndSendAfterClose) {
    auto ch = *ExitChannel::make();
    EXPECT_FALSE(ch->waitReadyFor(1ms));
    ch->close();
    // This send comes after close, so it is dropped and receive yields nothing.
    ch->send(5);
    EXPECT_TRUE(ch->waitReadyFor(0ns));
    EXPECT_EQ(ch->receive(), std::nullopt);
}

TEST(ExitChannel, ReceiveWaitsForTheSender) {
    auto ch = *ExitChannel::make();
    std::thread sender([ch] {
        ch->send(42);
        ch->close();
    });
    // receive blocks until the sender's send, and it gets 42 even though close follows.
    EXPECT_EQ(ch->receive(), std::optional<int>(42));
    sender.join();
}

TEST(Event, SetOnceWakesWaiters) {
    Event e;
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.waitFor(1ms));
    std::thread setter([&e] { e.set(); });
    // The hour only bounds a failing run, since the wait returns as soon as set() runs.
    EXPECT_TRUE(e.waitFor(std::chrono::hours(1)));
    setter.join();
    // A second set() leaves the flag set.
    e.set();
    EXPECT_TRUE(e.isSet());
}

}  // namespace
}  // namespace child
