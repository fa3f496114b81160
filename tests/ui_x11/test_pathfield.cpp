// The path field with a real pop-up and a real keyboard focus: no completion stays open after
// Enter, so that the keys a user presses next never choose a folder nobody typed, and Tab
// completes the common part of what the pop-up offers.

#include "core/KestrinApp.h"
#include "platform/Profile.h"
#include "support/EventLoop.h"
#include "support/TempTree.h"
#include "ui/KesFilesView.h"
#include "ui/MainFrm.h"
#include "ui/PathField.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using kestrin::test::TempTree;

template <typename Predicate> bool ProcessEventsUntil(Predicate done, int milliseconds = 10000) {
    return testsupport::ProcessEventsUntil(done, milliseconds, /*deleteDeferred=*/true);
}

// Lets the folder model's reading and any late completion happen.
void Settle(int milliseconds = 400) {
    ProcessEventsUntil([] { return false; }, milliseconds);
}

class PathFieldOnX11 : public testing::Test {
protected:
    PathFieldOnX11() {
        std::filesystem::remove(platform::ProfileFilePath());
        app.ExeName = "KESTRIN";
        app.CreateObjects();
        app.CreateSyncObjects();
        app.ConfirmExit = 0;
        app.InstallWorkerHooks();
        left.File("l.txt", "L");
        right.File("r.txt", "R");
        other.Dir("photos-2023");
        other.Dir("photos-2024");
        other.File("photos.txt", "not a folder");
        app.LeftDir = left.Root() + "/";
        app.RightDir = right.Root() + "/";
        app.IncludeSubdirs = 1;
        frame = std::make_unique<CMainFrame>(app);
        QObject::connect(frame.get(), &CMainFrame::listsFilled, [this] { ++fills; });
        frame->show();
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        EXPECT_TRUE(WaitForFills(1));
    }
    ~PathFieldOnX11() override {
        frame->close();
        frame.reset();
    }
    bool WaitForFills(int count) {
        return ProcessEventsUntil([&] { return fills >= count && app.BusyCount == 0; });
    }
    CPathField* Field() { return frame->PathBar(Side::Left)->Field(); }
    QLineEdit* Edit() { return Field()->lineEdit(); }
    QAbstractItemView* Popup() { return Field()->FolderCompleter()->popup(); }
    // Keys go where a user's keys go: to an open pop-up, else to the focus.
    static void Press(Qt::Key key) {
        QWidget* target = QApplication::activePopupWidget();
        if (target == nullptr) {
            target = QApplication::focusWidget();
        }
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
    }
    void TypeIntoField(const std::string& text) {
        Edit()->setFocus();
        ASSERT_TRUE(ProcessEventsUntil([&] { return Edit()->hasFocus(); }));
        Edit()->selectAll();
        QTest::keyClicks(Edit(), QString::fromStdString(text));
    }

    CKestrinApp app;
    TempTree left;
    TempTree right;
    TempTree other;
    std::unique_ptr<CMainFrame> frame;
    int fills = 0;
};

TEST_F(PathFieldOnX11, NoPopUpStaysAfterEnterAndDownEnterChoosesNothingNew) {
    // Enter before the folder has been read: its names arrive after the choice.
    TypeIntoField(other.Root());
    Press(Qt::Key_Return);
    ASSERT_TRUE(WaitForFills(2));
    EXPECT_EQ(app.LeftDir, other.Root() + "/");
    for (int i = 0; i < 10; ++i) {
        Settle(100);
        if (Popup()->isVisible()) {
            ADD_FAILURE() << "a completion pop-up is open after Enter, offering "
                          << Popup()->model()->rowCount() << " names";
            break;
        }
    }

    // A user heading for the list.
    Press(Qt::Key_Down);
    Settle();
    Press(Qt::Key_Return);
    Settle();
    ProcessEventsUntil([&] { return app.BusyCount == 0; });
    // Down in the field steps through the recent folders, which the field shows as it goes.
    EXPECT_TRUE(app.LeftDir == other.Root() + "/" || app.LeftDir == left.Root() + "/")
        << "Down and Enter chose " << app.LeftDir;
}

TEST_F(PathFieldOnX11, TabCompletesTheCommonPartWhileThePopUpOffersOne) {
    TypeIntoField(other.Root() + "/ph");
    ASSERT_TRUE(ProcessEventsUntil([&] { return Popup()->isVisible(); }));
    Press(Qt::Key_Tab);
    EXPECT_EQ(Edit()->text().toStdString(), other.Root() + "/photos-202");
    EXPECT_TRUE(Edit()->hasFocus()) << "Tab completed rather than moved on";

    QTest::keyClicks(Edit(), QStringLiteral("3"));
    ASSERT_TRUE(ProcessEventsUntil([&] { return Popup()->isVisible(); }));
    Press(Qt::Key_Tab);
    EXPECT_EQ(Edit()->text().toStdString(), other.Root() + "/photos-2023/")
        << "one completion left: the whole folder";
    EXPECT_TRUE(Edit()->hasFocus());

    // Nothing offered: Tab moves the focus as before.
    Popup()->hide();
    Edit()->setText(QString::fromStdString(other.Root() + "/none"));
    Settle();
    ASSERT_FALSE(Popup()->isVisible());
    Press(Qt::Key_Tab);
    EXPECT_FALSE(Edit()->hasFocus());
    EXPECT_EQ(fills, 1) << "nothing was chosen";
}

} // namespace
