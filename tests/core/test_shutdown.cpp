// The end of a run: what ExitInstance frees is never freed under a worker that still uses it.

#include "core/KestrinApp.h"
#include "core/Startup.h"
#include "platform/MessageBox.h"
#include "resources/OperationCodes.h"
#include "state/ContextItem.h"
#include "support/EventLoop.h"
#include "support/TempTree.h"
#include "workers/KesViewOps.h"
#include "workers/RefreshWorker.h"

#include <QObject>
#include <gtest/gtest.h>
#include <memory>

namespace {

using kestrin::test::TempTree;

// A stand-in for the main frame: it notes the close request, and is destroyed (unregistered)
// before the release, as the real frame is when the event loop ends.
class FrameStandIn {
public:
    FrameStandIn()
        : handle_(platform::RegisterWindow(&owner_, [this](const platform::Message& message) {
              closeRequested_ = closeRequested_ || message.id == platform::WM_CLOSE;
              return std::intptr_t{0};
          })) {}
    ~FrameStandIn() { Destroy(); }
    platform::WindowHandle handle() const { return handle_; }
    bool closeRequested() const { return closeRequested_; }
    void Destroy() {
        platform::UnregisterWindow(handle_);
        handle_ = {};
    }

private:
    QObject owner_;
    platform::WindowHandle handle_;
    bool closeRequested_ = false;
};

TEST(Shutdown, ScriptedSaveAndExitReleasesOnlyAfterTheDispatcherHasEnded) {
    TempTree folder;
    FrameStandIn frame;
    CKestrinApp app;
    app.CreateObjects();
    app.InstallWorkerHooks();
    app.CreateSyncObjects();
    app.MainWnd = frame.handle();
    app.LeftListWnd = platform::WindowHandle{0x7fffffffu}; // compared, never sent to
    app.TargetListWnd = app.LeftListWnd;
    app.LeftDir = folder.Root() + "/";
    app.SnapshotSaveFile = folder.Path("left.kst");
    app.SaveLeftSnapshotAndExit = 1;
    app.ContextItem = std::make_unique<ContextItemRecord>();

    ASSERT_TRUE(app.ViewOps->Start(app, op::SaveSnapshot, app.LeftListWnd));
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&frame] { return frame.closeRequested(); }));
    frame.Destroy();
    EXPECT_EQ(ExitInstance(app), 0);
    // The dispatcher was still ending its operation when the close came; it has ended now,
    // before the cancel event and the context item it uses were freed.
    EXPECT_TRUE(workers::WaitForWorkers(0));
    EXPECT_EQ(app.CancelEvent, nullptr);
    EXPECT_NE(folder.Read("left.kst").find("\"" + folder.Root() + "/\"\r\n"), std::string::npos);
    platform::ResumeMessageBoxesForTest();
}

} // namespace
