// The end of the session arrives once on the user-interface thread; a further signal ends the
// process at once.

#include "platform/SessionEnd.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(SessionEnd, TerminationSignalCallsTheHandlerOnceOnTheUserInterfaceThread) {
    int calls = 0;
    std::string cause;
    std::thread::id thread;
    platform::WatchSessionEnd([&](const std::string& what) {
        ++calls;
        cause = what;
        thread = std::this_thread::get_id();
    });
    std::raise(SIGTERM);
    QElapsedTimer timer;
    timer.start();
    while (calls == 0 && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cause, "SIGTERM");
    EXPECT_EQ(thread, std::this_thread::get_id());
}

// The first signal begins the end (in this process, or in the test above); the next one ends
// the process there and then, with the code set for it, whatever the program is doing.
TEST(SessionEnd, ASecondSignalEndsTheProcessAtOnce) {
    platform::WatchSessionEnd([](const std::string&) {}, {.interrupt = true});
    platform::SetSecondSignalExitCode(7);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::raise(SIGINT);
        std::raise(SIGHUP);
        ::_exit(99);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

} // namespace
