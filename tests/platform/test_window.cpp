/*
 * Checks the message passing between threads that is built on QObject owners: posts are queued for
 * the owner's thread, sends wait for the handler's result, and a handle goes dead when its owner
 * is destroyed or it is unregistered. The test's main thread owns the windows, so queued messages
 * are handled only while that thread processes events. Several tests hold back the event loop on
 * purpose and then check that the handler has not run.
 */
#include "platform/Window.h"
#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr unsigned UWM_TEST = platform::WM_USER + 1227;

// Counts its destructions, so that a test sees when a message's payload is freed.
struct CountedPayload {
    explicit CountedPayload(std::shared_ptr<std::atomic<int>> freed) : freed_(std::move(freed)) {}
    // With its own copy constructor and destructor the type gets no implicit move constructor, so
    // a move copies. That keeps freed_ from ever being emptied, which the destructor relies on
    // when it dereferences the pointer. Temporary copies are counted as well.
    CountedPayload(const CountedPayload& other) = default;
    ~CountedPayload() { ++*freed_; }
    std::shared_ptr<std::atomic<int>> freed_;
};

// Runs the main thread's events until `done` holds or five seconds have passed.
using testsupport::ProcessEventsUntil;

TEST(Window, PostedMessagesArriveOnTheOwnerThreadInOrder) {
    QObject owner;
    std::vector<std::uintptr_t> received;
    bool onOwnerThread = true;
    const auto window = platform::RegisterWindow(&owner, [&](const platform::Message& m) {
        onOwnerThread = onOwnerThread && QThread::currentThread() == owner.thread();
        received.push_back(m.wParam);
        return std::intptr_t{0};
    });
    ASSERT_TRUE(window);

    std::thread worker([window] {
        for (std::uintptr_t i = 0; i < 100; ++i) {
            EXPECT_TRUE(platform::PostMessage(window, UWM_TEST, i));
        }
    });
    // After the join all 100 posts have been made while this thread has processed no events, so an
    // empty list proves that posting only queues.
    worker.join();
    EXPECT_TRUE(received.empty()) << "a post must not call the handler before the loop runs";
    ASSERT_TRUE(ProcessEventsUntil([&] { return received.size() == 100; }));
    EXPECT_TRUE(onOwnerThread);
    for (std::uintptr_t i = 0; i < received.size(); ++i) {
        EXPECT_EQ(received[i], i);
    }
}

TEST(Window, SendWaitsForTheHandlerAndReturnsItsResult) {
    QObject owner;
    bool handled = false;
    const auto window = platform::RegisterWindow(&owner, [&](const platform::Message& m) {
        handled = true;
        return static_cast<std::intptr_t>(m.wParam) + m.lParam;
    });

    // On the owner's thread the handler runs at once.
    EXPECT_EQ(platform::SendMessage(window, UWM_TEST, 40, 2), 42);
    EXPECT_TRUE(handled);

    handled = false;
    // The worker blocks in SendMessage until the handler has run on this thread. Events must
    // therefore be processed before the future is waited for; the other way round the handler
    // would get no chance to run.
    auto result = std::async(std::launch::async, [window] {
        return platform::SendMessage(window, UWM_TEST, 5, -1, std::string("payload"));
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return handled; }));
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(result.get(), 4);
}

TEST(Window, StaleHandlesFailAndQueuedPayloadsAreFreed) {
    auto freed = std::make_shared<std::atomic<int>>(0);
    int handled = 0;
    auto owner = std::make_unique<QObject>();
    const auto window = platform::RegisterWindow(owner.get(), [&](const platform::Message&) {
        ++handled;
        return std::intptr_t{1};
    });
    ASSERT_TRUE(platform::IsWindow(window));
    EXPECT_EQ(platform::WindowObject(window), owner.get());

    ASSERT_TRUE(platform::PostMessage(window, UWM_TEST, 0, 0, CountedPayload(freed)));
    // The temporary payload has already been destroyed and counted when the post returns. Reading
    // the counter here separates such copies from the one still in the queue.
    const int freedWhileQueued = freed->load();
    owner.reset();
    EXPECT_EQ(freed->load(), freedWhileQueued + 1) << "the queued payload dies with its window";
    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_EQ(platform::WindowObject(window), nullptr);

    const int freedBefore = freed->load();
    EXPECT_FALSE(platform::PostMessage(window, UWM_TEST, 0, 0, CountedPayload(freed)));
    EXPECT_GT(freed->load(), freedBefore) << "a refused payload is freed at once";
    // The handler would return 1, so 0 shows that it was not called.
    EXPECT_EQ(platform::SendMessage(window, UWM_TEST), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);

    // A new window never reuses the old number.
    QObject other;
    const auto next =
        platform::RegisterWindow(&other, [](const platform::Message&) { return std::intptr_t{0}; });
    EXPECT_NE(next, window);
}

TEST(Window, SendFromAWorkerReturnsZeroWhenTheWindowDiesFirst) {
    auto owner = std::make_unique<QObject>();
    const auto window = platform::RegisterWindow(
        owner.get(), [](const platform::Message&) { return std::intptr_t{7}; });
    std::atomic<bool> sending = false;
    // The future is declared after everything the lambda takes by reference. Its destructor waits
    // for the worker, so the worker ends before those variables go, even when an assertion leaves
    // the test early.
    auto result = std::async(std::launch::async, [&] {
        sending = true;
        sending.notify_one();
        return platform::SendMessage(window, UWM_TEST);
    });
    // No events are processed here, so the handler cannot run; the worker's message may or
    // may not be queued yet, and either way the worker must come back.
    sending.wait(false);
    owner.reset();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The handler's own answer would be 7, so 0 can only mean that the send was given up.
    EXPECT_EQ(result.get(), 0);
}

TEST(Window, UnregisteredWindowHandlesNoMoreMessages) {
    QObject owner;
    int handled = 0;
    const auto window = platform::RegisterWindow(&owner, [&](const platform::Message&) {
        ++handled;
        return std::intptr_t{0};
    });
    // This message is already queued when the window is unregistered. The owner lives on and
    // events are processed below, yet the message must not reach the handler.
    ASSERT_TRUE(platform::PostMessage(window, UWM_TEST));
    platform::UnregisterWindow(window);
    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_FALSE(platform::PostMessage(window, UWM_TEST));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

} // namespace
