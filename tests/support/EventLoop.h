#pragma once
// Waits for a condition by running the event loop, never by sleeping: the tests' one way to let
// posted messages, queued requests and timers happen.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

namespace testsupport {

// Processes events until `done()` holds or `milliseconds` have passed; answers `done()`.
// `deleteDeferred` also carries out deleteLater, which a plain processEvents leaves for the
// event loop it was called from.
template <typename Predicate>
bool ProcessEventsUntil(Predicate done, int milliseconds = 10000, bool deleteDeferred = false) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (deleteDeferred) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    return done();
}

} // namespace testsupport
