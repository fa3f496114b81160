/*
 * Keeps one process-wide beep handler behind a mutex and passes each beep to it.
 */
#include "platform/Beep.h"

#include <mutex>

namespace platform {
namespace {

struct BeepSink {
    std::mutex mutex;
    std::function<void(BeepKind)> sink;
};

BeepSink& TheSink() {
    static BeepSink sink;
    return sink;
}

} // namespace

void MessageBeep(BeepKind kind) {
    std::function<void(BeepKind)> sink;
    {
        BeepSink& installed = TheSink();
        std::lock_guard lock(installed.mutex);
        // Copied so that the call runs outside the lock: a sink may itself beep or install another
        // without deadlock.
        sink = installed.sink;
    }
    if (sink) {
        sink(kind);
    }
}

void SetBeepSink(std::function<void(BeepKind)> sink) {
    BeepSink& installed = TheSink();
    std::lock_guard lock(installed.mutex);
    installed.sink = std::move(sink);
}

} // namespace platform
