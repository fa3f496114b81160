#pragma once
// Shared pieces of the list-building, marking and worker tests: an application with two
// headless lists, a stand-in frame window that counts what the workers tell it, and entries
// made from short relative specs.

#include "engine/EngineTestSupport.h"
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "engine/KesMiscOps.h"
#include "engine/ListRows.h"
#include "platform/Window.h"
#include "state/AppState.h"
#include "state/UserMessages.h"
#include "workers/AppContext.h"
#include "workers/KesViewOps.h"

#include <QCoreApplication>
#include <QObject>
#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace workertest {

// Answers the workers' messages on the test thread and counts them.
class FrameStub {
public:
    FrameStub()
        : handle_(platform::RegisterWindow(&owner_, [this](const platform::Message& message) {
              switch (message.id) {
              case UWM_BUSY:
                  ++(message.wParam == 0 ? busyStarts : busyEnds);
                  break;
              case UWM_LISTS_FILLED:
                  ++listsFilled;
                  break;
              case UWM_REFRESH:
                  ++refreshes;
                  break;
              case UWM_UPDATE_TITLE:
                  ++titleUpdates;
                  break;
              case UWM_STATUS_TEXT:
                  if (const auto* text = std::any_cast<std::string>(&message.payload)) {
                      statusTexts.push_back(*text);
                  }
                  break;
              default:
                  break;
              }
              return std::intptr_t{1};
          })) {}
    ~FrameStub() { platform::UnregisterWindow(handle_); }

    platform::WindowHandle handle() const { return handle_; }

    int busyStarts = 0;
    int busyEnds = 0;
    int listsFilled = 0;
    int refreshes = 0;
    int titleUpdates = 0;
    std::vector<std::string> statusTexts;

private:
    QObject owner_;
    platform::WindowHandle handle_;
};

// Handles events until `done` answers true or the time is up; answers `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// An application as the workers see it: two paired headless lists, a frame, the operation
// objects, empty sets rooted at /L/ and /R/.
struct Harness {
    Harness() {
        left.SetOther(&right);
        right.SetOther(&left);
        app.LeftList = &left;
        app.RightList = &right;
        app.LeftListWnd = platform::RegisterWindow(
            &leftOwner, [](const platform::Message&) { return std::intptr_t{0}; });
        app.RightListWnd = platform::RegisterWindow(
            &rightOwner, [](const platform::Message&) { return std::intptr_t{0}; });
        app.MainWnd = frame.handle();
        app.ExeName = "Kestrin";
        app.CancelEvent = std::make_unique<platform::Event>(true);
        workers::CreateOperationObjects(app);
        app.LeftDir = "/L/";
        app.RightDir = "/R/";
        app.LeftRootLength = 3;
        app.RightRootLength = 3;
        app.SortMode = 8288;
    }
    ~Harness() {
        app.ProgressDialog = nullptr;
        platform::UnregisterWindow(app.LeftListWnd);
        platform::UnregisterWindow(app.RightListWnd);
    }

    std::vector<engine::Row> LeftRows() { return left.Rows(); }
    std::vector<engine::Row> RightRows() { return right.Rows(); }

    // The indexes of the marked rows of a list.
    static std::vector<std::size_t> Marked(engine::ListControl& list) {
        std::vector<std::size_t> marked;
        const std::vector<std::uint32_t> states = list.RowStates();
        for (std::size_t i = 0; i < states.size(); ++i) {
            if ((states[i] & engine::rowstate::Selected) != 0) {
                marked.push_back(i);
            }
        }
        return marked;
    }

    AppState app;
    FrameStub frame;
    engine::MemoryListControl left;
    engine::MemoryListControl right;
    enginetest::RecordingSink sink;

private:
    QObject leftOwner;
    QObject rightOwner;
};

constexpr platform::FileTime kTime = 133000000000000000ULL;

// One entry of a fixture: a relative path ("sub/" at the end makes a directory).
struct EntryDescription {
    std::string rel;
    std::uint64_t size = 10;
    platform::FileTime time = kTime;
};

inline engine::FileEntry MakeEntry(const std::string& root, const EntryDescription& spec) {
    const bool directory = spec.rel.ends_with('/');
    const std::string path =
        root + (directory ? spec.rel.substr(0, spec.rel.size() - 1) : spec.rel);
    return engine::FileEntry(path, engine::FileEntry::NameOffsetOf(path), spec.size,
                             directory ? platform::attr::Directory : platform::attr::Archive,
                             spec.time);
}

inline void Fill(engine::EntrySet& set, engine::SortOrder order, const std::string& root,
                 const std::vector<EntryDescription>& specs) {
    set.Clear(order);
    for (const EntryDescription& spec : specs) {
        set.Insert(MakeEntry(root, spec));
    }
}

} // namespace workertest
