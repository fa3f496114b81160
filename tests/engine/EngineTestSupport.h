#pragma once
// Shared pieces of the scanner and comparison tests: a progress sink that records what it is
// asked, the shared state of an operation, and a window that catches error reports.

#include "engine/ProgressSink.h"
#include "engine/ScanContext.h"
#include "platform/Sync.h"
#include "platform/Window.h"
#include "state/UserMessages.h"

#include <QCoreApplication>
#include <QObject>
#include <any>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace enginetest {

class RecordingSink final : public engine::ProgressSink {
public:
    // Called after each SetText, on the thread that set the text.
    std::function<void(engine::ProgressLine, const std::string&)> onText;

    void SetText(engine::ProgressLine line, std::string text) override {
        {
            std::lock_guard lock(mutex_);
            texts_.push_back(text);
            lines_.push_back(line);
        }
        if (onText) {
            onText(line, text);
        }
    }
    void Hide() override { ++hides; }
    void Show() override { ++shows; }

    std::vector<std::string> texts() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::vector<engine::ProgressLine> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    std::atomic<int> hides{0};
    std::atomic<int> shows{0};

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<engine::ProgressLine> lines_;
};

// The state that the refresh worker shares between the two sides.
struct Operation {
    platform::Event cancelEvent{true};
    std::atomic<long> processed{0};
    int cancelRequested = 0;
    RecordingSink sink;
    engine::OperationContext context{cancelEvent, processed, cancelRequested, &sink};
};

// A window on the test thread that keeps the texts of the error reports posted to it.
class ReportCatcher {
public:
    ReportCatcher()
        : handle_(platform::RegisterWindow(&owner_, [this](const platform::Message& message) {
              if (message.id == UWM_DISPLAY_EVENT) {
                  const auto* text = std::any_cast<std::string>(&message.payload);
                  reports_.push_back(text ? *text : std::string());
              }
              return std::intptr_t{0};
          })) {}
    ~ReportCatcher() { platform::UnregisterWindow(handle_); }

    platform::WindowHandle handle() const { return handle_; }

    // The reports delivered so far.
    const std::vector<std::string>& Reports() {
        QCoreApplication::processEvents();
        return reports_;
    }

private:
    QObject owner_;
    platform::WindowHandle handle_;
    std::vector<std::string> reports_;
};

} // namespace enginetest
