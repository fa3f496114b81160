// The sync plans in the window: a Mirror by its key marks both lists and says so, and Plan >
// Run by its key asks once, carries out the marks and refreshes into lists with nothing left
// to mirror.

#include "core/KestrinApp.h"
#include "engine/ListControl.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "support/DataHome.h"
#include "support/EventLoop.h"
#include "support/PlanFixture.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "ui/KesFilesView.h"
#include "ui/MainFrm.h"
#include "workers/RefreshWorker.h"

#include <QKeySequence>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kestrin::test::TempTree;

template <typename Predicate> bool ProcessEventsUntil(Predicate done, int milliseconds = 20000) {
    return testsupport::ProcessEventsUntil(done, milliseconds, /*deleteDeferred=*/true);
}

class MainFramePlanTest : public testing::Test {
protected:
    MainFramePlanTest() : home(data.Root()) {
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
        app.ExeName = "KESTRIN";
        app.CreateObjects();
        app.CreateSyncObjects();
        app.ConfirmExit = 0;
        app.InstallWorkerHooks();
        kestrin::test::MakePlanFixture(left, right);
        app.LeftDir = left.Root() + "/";
        app.RightDir = right.Root() + "/";
        app.IncludeSubdirs = 1;
        app.CheckByteByByte = 1;
        app.ExcludeMasks = kestrin::test::kPlanMask;
        app.DeleteToTrash = 1;
        app.KeepReplacedInTrash = 1;
    }
    ~MainFramePlanTest() override {
        // An operation's thread ends with a pause and a message to the window, after the rows it
        // refreshed are shown: it goes before the window and the state it uses (the cancel
        // ends the pause at once).
        app.CancelEvent->Set();
        (void)ProcessEventsUntil([] { return workers::WaitForWorkers(0); });
        if (frame) {
            frame->close();
        }
        frame.reset();
    }

    void Open() {
        frame = std::make_unique<CMainFrame>(app);
        QObject::connect(frame.get(), &CMainFrame::listsFilled, [this] { ++fills; });
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        ASSERT_TRUE(WaitForFills(1));
    }
    bool WaitForFills(int count) {
        return ProcessEventsUntil([&] { return fills >= count && app.BusyCount == 0; });
    }
    bool WaitForIdle() {
        return ProcessEventsUntil([&] { return app.BusyCount == 0 && !frame->ProgressDialog(); });
    }
    void Press(const char* keys) {
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        QTest::keySequence(frame.get(), QKeySequence(QString::fromLatin1(keys)));
    }
    // The marked rows of a list by their path below the side.
    std::vector<std::string> Marked(Side side, const std::string& root) {
        std::vector<std::string> paths;
        for (const engine::Row& row : frame->FilesView(side)->rows().Rows()) {
            if ((row.state & engine::rowstate::Selected) != 0) {
                paths.push_back(row.entry.relativePath(root.size() + 1));
            }
        }
        return paths;
    }

    TempTree left;
    TempTree right;
    TempTree data;
    kestrin::test::DataHome home;
    CKestrinApp app;
    std::unique_ptr<CMainFrame> frame;
    int fills = 0;
};

TEST_F(MainFramePlanTest, MirrorByItsKeysMarksAsksOnceAndLeavesNothingToMirror) {
    Open();
    Press("Ctrl+Shift+M");
    ASSERT_TRUE(WaitForIdle());
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return frame->statusBar()->currentMessage().startsWith(QStringLiteral("Mirror")); }));
    EXPECT_EQ(frame->statusBar()->currentMessage().toStdString(),
              "Mirror Left to Right: 7 rows marked on the Left, 5 on the Right");
    EXPECT_EQ(Marked(Side::Left, left.Root()),
              (std::vector<std::string>{"bytes/f", "newl/f", "newr/f", "only", "only/l0", "only/l1",
                                        "only/l2"}));
    EXPECT_EQ(Marked(Side::Right, right.Root()),
              (std::vector<std::string>{"extra", "gone", "gone/r0", "gone/r1", "gone/r2"}));
    // The title counts the marked files as the question will.
    EXPECT_NE(frame->windowTitle().indexOf(QStringLiteral("6/4 files marked")), -1)
        << frame->windowTitle().toStdString();

    testsupport::ScriptedResponder responder({platform::id::Ok});
    Press("Ctrl+Shift+R");
    ASSERT_TRUE(WaitForFills(2));
    ASSERT_EQ(responder.questions().size(), 1u);
    EXPECT_EQ(responder.questions()[0].text, kestrin::test::kMirrorQuestion);

    EXPECT_EQ(right.Read("newr/f"), "old left");
    EXPECT_EQ(right.Read("only/l2"), "left only");
    EXPECT_FALSE(right.Exists("gone"));
    EXPECT_FALSE(right.Exists("extra"));
    EXPECT_EQ(right.Read("same/keep.tmp"), "excluded");
    EXPECT_EQ(right.Read("skip.tmp"), "excluded");
    EXPECT_TRUE(data.Exists("Trash/files/gone/r1"));
    EXPECT_TRUE(data.Exists("Trash/info/gone.trashinfo"));
    // The refreshed lists hold no difference that another Mirror would mark.
    for (const engine::Row& row : frame->FilesView(Side::Left)->rows().Rows()) {
        EXPECT_TRUE(row.entry.isBlank() || (row.entry.flags & ~0x80000000u) == 0)
            << row.entry.relativePath(left.Root().size() + 1) << " " << std::hex << row.entry.flags;
    }
    Press("Ctrl+Shift+M");
    ASSERT_TRUE(WaitForIdle());
    EXPECT_TRUE(Marked(Side::Left, left.Root()).empty());
    EXPECT_TRUE(Marked(Side::Right, right.Root()).empty());
}

} // namespace
