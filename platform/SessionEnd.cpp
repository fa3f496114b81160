#include "platform/SessionEnd.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// The signal handler may only write to a pipe; the user-interface thread reads it.
int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

struct Watcher {
    std::function<void()> handler;
    std::atomic<bool> ended{false};

    void End() {
        if (!ended.exchange(true) && handler) {
            handler();
        }
    }
};

Watcher& TheWatcher() {
    static Watcher watcher;
    return watcher;
}

bool WatchSignals(QObject* context) {
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        TheWatcher().End();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGHUP, &action, nullptr) == 0;
}

} // namespace

void WatchSessionEnd(std::function<void()> handler) {
    TheWatcher().handler = std::move(handler);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return;
    }
    WatchSignals(app);
    // The session manager may ask several times; the values are saved once, and the session
    // is never held up by a question.
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [](QSessionManager&) { TheWatcher().End(); });
}

} // namespace platform
