/*
 * Turns termination signals and the session manager's request into one call of the installed
 * handler. The signal handler only passes the signal number through a pipe; a QSocketNotifier
 * reads it in the event loop and calls Watcher::End, which the session manager's request reaches
 * directly. Both ways set gEnding, so a watched signal that follows either of them exits the
 * process.
 */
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

// The signal handler may only write to a pipe, read these flags and leave with _exit; the
// user-interface thread reads the pipe.
int gSignalPipe[2] = {-1, -1};
volatile std::sig_atomic_t gEnding = 0;
volatile std::sig_atomic_t gSecondSignalExitCode = 0;

void OnSignal(int signal) {
    if (gEnding != 0) {
        ::_exit(gSecondSignalExitCode);
    }
    gEnding = 1;
    const char byte = static_cast<char>(signal);
    // The pipe does not block, so a full one cannot hang the signal handler.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

std::string CauseOf(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGINT:
        return "SIGINT";
    default:
        return "signal " + std::to_string(signal);
    }
}

struct Watcher {
    SessionEndHandler handler;
    std::atomic<bool> ended{false};

    void End(const std::string& cause) {
        gEnding = 1;
        // exchange returns the old value: the first call sees false and goes on, later ones see
        // true and do nothing.
        if (!ended.exchange(true) && handler) {
            handler(cause);
        }
    }
};

Watcher& TheWatcher() {
    static Watcher watcher;
    return watcher;
}

bool Watch(int signal) {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are restarted where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(signal, &action, nullptr) == 0;
}

void WatchSignals(QObject* context, const SessionEndOptions& options) {
    // A pipe that exists is reused. If none can be made, the signals keep their default action.
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        int first = 0;
        // Empties the pipe, or the notifier would fire again. The first byte names the cause: 15
        // and then 1 gives SIGTERM.
        for (ssize_t count; (count = ::read(gSignalPipe[0], bytes, sizeof bytes)) > 0;) {
            if (first == 0) {
                first = static_cast<unsigned char>(bytes[0]);
            }
        }
        if (first != 0) {
            TheWatcher().End(CauseOf(first));
        }
    });
    // Only now, when the pipe is there for OnSignal to write to.
    Watch(SIGTERM);
    Watch(SIGHUP);
    if (options.interrupt) {
        Watch(SIGINT);
    }
}

} // namespace

void WatchSessionEnd(SessionEndHandler handler, SessionEndOptions options) {
    // Stored before anything is watched, so that End finds it.
    TheWatcher().handler = std::move(handler);
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app == nullptr) {
        return;
    }
    WatchSignals(app, options);
    // The session manager may ask several times; the values are saved once, and the session
    // is never held up by a question.
    QObject::connect(app, &QGuiApplication::commitDataRequest, app,
                     [](QSessionManager&) { TheWatcher().End("the end of the session"); });
}

void SetSecondSignalExitCode(int code) {
    gSecondSignalExitCode = code;
}

} // namespace platform
