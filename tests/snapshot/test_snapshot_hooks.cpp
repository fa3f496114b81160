// The snapshot steps as the engine's workers call them: the save of a side's rows with the
// command-line exit, a cancelled save, a file that cannot be made, and the loader.

#include "engine/EngineTestSupport.h"
#include "platform/ErrorReport.h"
#include "snapshot/SnapshotHooks.h"
#include "state/AppState.h"
#include "support/InFolder.h"
#include "support/TempTree.h"

#include <QCoreApplication>
#include <QObject>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kestrin::test::InFolder;
using kestrin::test::TempTree;

// Stands in for the main window and records the id of each message sent to it, so a test can check
// which messages came and in what order.
class ClosingFrame {
public:
    ClosingFrame()
        : handle_(platform::RegisterWindow(&owner_, [this](const platform::Message& message) {
              ids_.push_back(message.id);
              return std::intptr_t{0};
          })) {}
    // The handler writes to ids_ through the captured this, so it has to be unregistered before
    // the members are destroyed.
    ~ClosingFrame() { platform::UnregisterWindow(handle_); }
    platform::WindowHandle handle() const { return handle_; }
    std::vector<unsigned> Ids() {
        // Posted messages arrive only when the event loop runs, so pending events are processed
        // first. The list is not cleared: a second call also returns the earlier ids.
        QCoreApplication::processEvents();
        return ids_;
    }

private:
    // Declared first so that it exists when its address is passed to the registration. Being a
    // QObject it also rules out copies, whose handler would still point at the original.
    QObject owner_;
    platform::WindowHandle handle_;
    std::vector<unsigned> ids_;
};

// The application state for saving the right side from the command line. Tests change single
// fields afterwards, before they begin the save.
struct SaveRun {
    explicit SaveRun(const TempTree& folder) {
        app.MainWnd = frame.handle();
        app.CancelEvent = std::make_unique<platform::Event>(true);
        app.ExeName = "KESTRIN";
        app.VersionText = "Version 1.0.2.6";
        app.RightDir = "/data/";
        app.SnapshotSaveFile = folder.Path("right.kst");
        app.SaveRightSnapshotAndExit = 1;
        app.BusyCount = 1;
    }
    // Declared before app, so it is destroyed after it and the handle in MainWnd stays registered
    // for as long as app exists.
    ClosingFrame frame;
    AppState app;
};

// The name offset 6 is the length of "/data/", the RightDir set above, and the size is 1. The save
// test looks for both numbers in the file.
const engine::Row kRow{engine::FileEntry("/data/a", 6, 1, 32, 0), 0};

TEST(SnapshotSaveHooks, CommandLineSaveWritesTheFileThenClosesTheProgram) {
    TempTree folder;
    SaveRun run(folder);
    // The order is begin, one call for each row, then end. Rows make sense only after a successful
    // begin, hence the assertion.
    ASSERT_TRUE(snapshot::BeginSnapshotSave(run.app, Side::Right));
    snapshot::WriteSnapshotRow(run.app, Side::Right, kRow);
    snapshot::EndSnapshotSave(run.app, Side::Right);
    // The search text spans the line break, so it also proves that the row directly follows the
    // directory line. It ends before the date.
    EXPECT_NE(folder.Read("right.kst").find("\"/data/\"\r\n\"/data/a\",6,1,"), std::string::npos);
    EXPECT_EQ(run.app.ExitAfterSnapshot, 1);
    EXPECT_EQ(run.app.BusyCount, 1); // left to the user-interface thread's busy end
    EXPECT_EQ(run.frame.Ids(), std::vector<unsigned>{platform::WM_CLOSE});
}

TEST(SnapshotSaveHooks, CancelledSaveKeepsTheOldFile) {
    TempTree folder;
    folder.File("right.kst", "old");
    SaveRun run(folder);
    run.app.SaveRightSnapshotAndExit = 0;
    ASSERT_TRUE(snapshot::BeginSnapshotSave(run.app, Side::Right));
    snapshot::WriteSnapshotRow(run.app, Side::Right, kRow);
    // The cancel comes after a row was written and before the end, so the end step has to notice
    // it and drop the finished part.
    run.app.CancelEvent->Set();
    snapshot::EndSnapshotSave(run.app, Side::Right);
    EXPECT_EQ(folder.Read("right.kst"), "old");
    // The old file must be the only one in the folder: a leftover temporary file would show up
    // here.
    EXPECT_EQ(folder.List(), std::vector<std::string>{"right.kst"});
    EXPECT_TRUE(run.frame.Ids().empty());
}

TEST(SnapshotSaveHooks, FileThatCannotBeMadeStillEndsACommandLineRun) {
    TempTree folder;
    InFolder inFolder(folder.Root());
    SaveRun run(folder);
    // Path only joins the names and creates nothing, so the folder "missing" does not exist and
    // the file cannot be made.
    run.app.SnapshotSaveFile = folder.Path("missing/right.kst");
    ResetFirstErrorForTest();
    EXPECT_FALSE(snapshot::BeginSnapshotSave(run.app, Side::Right));
    ResetFirstErrorForTest();
    // No end step is called here, so the failed begin itself has to mark the exit and post the
    // close. The message list shows the display event coming before the close.
    EXPECT_EQ(run.app.ExitAfterSnapshot, 1);
    EXPECT_EQ(run.frame.Ids(), (std::vector<unsigned>{UWM_DISPLAY_EVENT, platform::WM_CLOSE}));
}

TEST(SnapshotLoader, TakesIncludeSubdirsFromTheApplication) {
    TempTree folder;
    const std::string file = folder.File("s.kst", "\"/r/\"\r\n"
                                                  "\"/r/a\",3,1,2000/01/01,00:00:00,32\r\n"
                                                  "\"/r/d/b\",5,1,2000/01/01,00:00:00,32\r\n");
    // Each pass gets a new state and a new operation, so the counts do not add up. "/r/a" lies
    // directly in the root and "/r/d/b" one level down, giving 1 entry without subdirectories and
    // 2 with them.
    for (const int includeSubdirs : {0, 1}) {
        ClosingFrame frame;
        AppState app;
        app.MainWnd = frame.handle();
        app.LeftEntries = std::make_unique<engine::EntrySet>();
        app.IncludeSubdirs = includeSubdirs;
        enginetest::Operation operation;
        ASSERT_TRUE(snapshot::LoadSideSnapshot(app, Side::Left, file, operation.context));
        EXPECT_EQ(app.LeftEntries->size(), includeSubdirs ? 2u : 1u);
        EXPECT_EQ(operation.processed.load(), includeSubdirs ? 2 : 1);
        EXPECT_EQ(app.LeftDir, "/r/-s.kst");
        // LeftDir is the displayed form with 9 characters, but the root length stays that of
        // "/r/", which the name offset 3 of "/r/a" is matched against.
        EXPECT_EQ(app.LeftRootLength, 3);
    }
}

} // namespace
