// Plan > Run with its real question on a real display: the box names every direction and
// count, and its Ok, clicked as a user clicks it, carries out the Mirror; Cancel leaves every
// file as it was.

#include "core/KestrinApp.h"
#include "platform/Profile.h"
#include "platform/widgets/WidgetsServices.h"
#include "resources/CommandTable.h"
#include "resources/OperationCodes.h"
#include "support/DataHome.h"
#include "support/EventLoop.h"
#include "support/PlanFixture.h"
#include "support/TempTree.h"
#include "ui/MainFrm.h"
#include "workers/RefreshWorker.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using kestrin::test::TempTree;

template <typename Predicate> bool ProcessEventsUntil(Predicate done, int milliseconds = 20000) {
    return testsupport::ProcessEventsUntil(done, milliseconds, /*deleteDeferred=*/true);
}

QMessageBox* ShownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// The box's button that reads `text`, its mnemonic aside.
QAbstractButton* ButtonOf(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            return button;
        }
    }
    return nullptr;
}

class PlanConfirmationOnX11 : public testing::Test {
protected:
    PlanConfirmationOnX11() : home(data.Root()) {
        std::filesystem::remove(platform::ProfileFilePath());
        platform::InstallWidgetsServices();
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
        frame = std::make_unique<CMainFrame>(app);
        QObject::connect(frame.get(), &CMainFrame::listsFilled, [this] { ++fills; });
        frame->show();
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        EXPECT_TRUE(WaitForFills(1));
    }
    ~PlanConfirmationOnX11() override {
        // The plan's thread ends with a pause and a message to the window; it goes first.
        app.CancelEvent->Set();
        (void)ProcessEventsUntil([] { return workers::WaitForWorkers(0); });
        frame->close();
        frame.reset();
    }
    bool WaitForFills(int count) {
        return ProcessEventsUntil([&] { return fills >= count && app.BusyCount == 0; });
    }
    bool WaitForIdle() {
        return ProcessEventsUntil([&] { return app.BusyCount == 0 && !frame->ProgressDialog(); });
    }
    // Marks by the Mirror, runs the plan and clicks `button` of the question it asks. The box
    // runs its own event loop, so a timer looks for it from within that loop.
    void MirrorAnswering(const QString& button, std::string& question,
                         int plan = op::PlanMirrorToRight) {
        ASSERT_TRUE(frame->Execute(plan));
        ASSERT_TRUE(WaitForIdle());
        bool answered = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QMessageBox* box = ShownBox();
            QAbstractButton* clicked = box != nullptr ? ButtonOf(*box, button) : nullptr;
            if (answered || clicked == nullptr) {
                return;
            }
            answered = true;
            question = box->text().toStdString();
            QTest::mouseClick(clicked, Qt::LeftButton);
        });
        look.start(50);
        ASSERT_TRUE(frame->Execute(op::RunPlan));
        ASSERT_TRUE(ProcessEventsUntil([&] { return answered && ShownBox() == nullptr; }));
    }

    TempTree left;
    TempTree right;
    TempTree data;
    kestrin::test::DataHome home;
    CKestrinApp app;
    std::unique_ptr<CMainFrame> frame;
    int fills = 0;
};

TEST_F(PlanConfirmationOnX11, TheQuestionNamesEveryDirectionAndItsOkRunsTheMirror) {
    std::string question;
    MirrorAnswering(QStringLiteral("Cancel"), question);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(question, kestrin::test::kMirrorQuestion);
    EXPECT_EQ(right.Read("newr/f"), "new right");
    EXPECT_TRUE(right.Exists("gone/r0"));

    const int filled = fills; // the run ends in a refresh
    MirrorAnswering(QStringLiteral("OK"), question);
    ASSERT_TRUE(WaitForFills(filled + 1));
    EXPECT_EQ(question, kestrin::test::kMirrorQuestion);
    EXPECT_EQ(right.Read("newr/f"), "old left");
    EXPECT_EQ(right.Read("only/l0"), "left only");
    EXPECT_FALSE(right.Exists("gone"));
    EXPECT_EQ(right.Read("skip.tmp"), "excluded");
    EXPECT_TRUE(data.Exists("Trash/files/gone/r0"));
    EXPECT_EQ(ShownBox(), nullptr) << "a second question";
}

// Toward the Left with a move among the rows: the question names the rename on the Left, and
// its OK renames the left file (the same inode at the right file's path).
TEST_F(PlanConfirmationOnX11, TowardTheLeftItsOkRenamesAMoveOnTheLeft) {
    left.File("was/moved.txt", "a file that moved");
    right.File("now/moved.txt", "a file that moved");
    struct stat before {};
    ASSERT_EQ(::lstat(left.Path("was/moved.txt").c_str(), &before), 0);
    app.DetectMoves = 1;
    const int filled = fills;
    ASSERT_TRUE(frame->Execute(res::cmd::Refresh));
    ASSERT_TRUE(WaitForFills(filled + 1));

    std::string question;
    MirrorAnswering(QStringLiteral("OK"), question, op::PlanMirrorToLeft);
    ASSERT_TRUE(WaitForFills(filled + 2));
    EXPECT_NE(question.find("; rename 1 on the Left; "), std::string::npos) << question;
    struct stat after {};
    ASSERT_EQ(::lstat(left.Path("now/moved.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(left.Exists("was"));
    EXPECT_EQ(left.Read("newr/f"), "new right");
    EXPECT_EQ(ShownBox(), nullptr) << "a second question";
}

} // namespace
