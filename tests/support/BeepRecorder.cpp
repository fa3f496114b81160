/*
 * Collects beeps through a sink that captures this object, so the destructor clears the sink
 * before the list goes away; a mutex guards each access.
 */
#include "support/BeepRecorder.h"

namespace testsupport {

BeepRecorder::BeepRecorder() {
    platform::SetBeepSink([this](platform::BeepKind kind) {
        std::lock_guard lock(mutex_);
        kinds_.push_back(kind);
    });
}

BeepRecorder::~BeepRecorder() {
    platform::SetBeepSink({});
}

std::vector<platform::BeepKind> BeepRecorder::kinds() const {
    std::lock_guard lock(mutex_);
    return kinds_;
}

void BeepRecorder::Clear() {
    std::lock_guard lock(mutex_);
    kinds_.clear();
}

} // namespace testsupport
