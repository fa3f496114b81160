/*
 * Checks that a window message is posted only once while an equal one is still waiting, and that
 * the waiting mark goes away on delivery or with the window. Messages stay in the Qt event queue
 * until processEvents runs, so each test decides when delivery happens.
 */
#include "platform/LastError.h"
#include "platform/Repaint.h"
#include "platform/Window.h"

#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(PostMessageCoalesced, ManyRequestsBeforeDeliveryBecomeOne) {
    QObject owner;
    std::vector<unsigned> handled;
    const platform::WindowHandle window =
        platform::RegisterWindow(&owner, [&](const platform::Message& message) {
            handled.push_back(message.id);
            return std::intptr_t{0};
        });
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            EXPECT_TRUE(platform::InvalidateWindow(window));
        }
        EXPECT_TRUE(platform::PostMessageCoalesced(window, platform::WM_USER + 1));
    });
    worker.join();
    // The worker has been joined, so all 101 requests were made before delivery: the 100 repaints
    // become one WM_PAINT, and the other id keeps its own message behind it.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, (std::vector<unsigned>{platform::WM_PAINT, platform::WM_USER + 1}));

    // Once handled, the next request is posted again.
    EXPECT_TRUE(platform::InvalidateWindow(window));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled.size(), 3u);
    platform::UnregisterWindow(window);
}

TEST(PostMessageCoalesced, FailsForAWindowThatIsGoneAndForgetsTheRequest) {
    const platform::WindowHandle stale;
    EXPECT_FALSE(platform::InvalidateWindow(stale));
    EXPECT_EQ(platform::LastError(), platform::error::InvalidHandle);
    // Had the refused request left a mark, this call would be merged with it and report success.
    EXPECT_FALSE(platform::InvalidateWindow(stale)); // not taken as already queued

    auto owner = std::make_unique<QObject>();
    const platform::WindowHandle window = platform::RegisterWindow(
        owner.get(), [](const platform::Message&) { return std::intptr_t{0}; });
    EXPECT_TRUE(platform::InvalidateWindow(window));
    // Destroying the owner is enough to end the window; no UnregisterWindow is needed for the
    // handle to become invalid.
    owner.reset(); // the queued request dies with the window
    EXPECT_FALSE(platform::InvalidateWindow(window));
}

} // namespace
