// The end of the session arrives once on the user-interface thread, however often it is asked.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <thread>

#include "platform/SessionEnd.h"

namespace {

TEST(SessionEnd, TerminationSignalsCallTheHandlerOnceOnTheUserInterfaceThread) {
    int calls = 0;
    std::thread::id thread;
    platform::WatchSessionEnd([&] {
        ++calls;
        thread = std::this_thread::get_id();
    });
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    QElapsedTimer timer;
    timer.start();
    while (calls == 0 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(thread, std::this_thread::get_id());
}

} // namespace
