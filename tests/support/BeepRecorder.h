#pragma once
// Records beeps in tests: installs itself as the beep sink while it lives and removes the
// sink when destroyed. Thread-safe.

#include "platform/Beep.h"

#include <mutex>
#include <vector>

namespace testsupport {

class BeepRecorder {
public:
    BeepRecorder();
    ~BeepRecorder();
    BeepRecorder(const BeepRecorder&) = delete;
    BeepRecorder& operator=(const BeepRecorder&) = delete;

    std::vector<platform::BeepKind> kinds() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<platform::BeepKind> kinds_;
};

} // namespace testsupport
