// Choosing a side's folder in the main window besides its tree: the path field (Enter, a bad
// path, the history across a restart), the Alternate Directory commands and Browse through the
// file-dialog service, drops of folders, files and a snapshot, the first-start hint, and the
// keyboard move of the splitter bars.

#include "core/DirHistory.h"
#include "core/KestrinApp.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "resources/CommandTable.h"
#include "support/EventLoop.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "ui/KesDriveView.h"
#include "ui/KesFilesView.h"
#include "ui/KesSplitterWnd.h"
#include "ui/MainFrm.h"
#include "ui/PathField.h"
#include "ui/SideChooser.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrin::test::TempTree;

// Drives the main window with real key presses, clicks and drop events and checks which directory
// each side ends up with. The fixture sets up an application object on two temporary folders, and
// Open builds a frame on it and waits for the first fill. A choice starts a rescan that finishes
// in later turns of the event loop, so tests wait on a counter fed by the listsFilled signal
// before reading directories, lists or history. That counter runs on from Open, so the awaited
// number rises by one per accepted choice and must stay put after a refused one. Folder completion
// is tested on a lone path field.
template <typename Predicate> bool ProcessEventsUntil(Predicate done, int milliseconds = 10000) {
    return testsupport::ProcessEventsUntil(done, milliseconds, /*deleteDeferred=*/true);
}

// A drag over `target` and its drop; answers whether the drop was taken, and with which action.
struct DropResult {
    bool entered = false;
    bool dropped = false;
    // Whatever action the target left on the drop event. DropOn presets it to MoveAction, so a
    // different value shows that the target changed it.
    Qt::DropAction action = Qt::IgnoreAction;
};
// Sends both events synchronously, so the stack-held mime data outlives their delivery and the
// answer is ready on return, while a rescan started by the drop may still be pending. The drop is
// sent even when the enter event was refused, which puts the target's drop handling to the test by
// itself.
DropResult DropOn(QWidget* target, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) {
        urls << QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
    }
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), offered, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts from the action under which a drag source removes its originals, so that a target
    // which leaves it unchanged is noticed.
    drop.setDropAction(Qt::MoveAction);
    QCoreApplication::sendEvent(target, &drop);
    return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

class SideChooserTest : public testing::Test {
protected:
    // Removing the profile file keeps settings stored by an earlier test out of this one; a
    // missing file is no error here. The directories get a trailing slash because that is the form
    // the application reports after a choice, and the tests compare the strings exactly.
    SideChooserTest() {
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
        Prepare(app);
        left.File("l.txt", "L");
        right.File("r.txt", "R");
        other.File("o.txt", "O");
        app.LeftDir = left.Root() + "/";
        app.RightDir = right.Root() + "/";
    }
    // The responder goes first: it may hold references to locals of the test body, which are
    // already gone when this destructor runs, so nothing done while closing the frame may reach
    // it.
    ~SideChooserTest() override {
        platform::SetFileDialogResponder({});
        Close();
    }
    // Static and given its target so that the restart test can put a second application object
    // through the same steps. There it runs after LoadSettings, so the values assigned here win
    // over loaded ones.
    static void Prepare(CKestrinApp& target) {
        target.ExeName = "KESTRIN";
        target.CreateObjects();
        target.CreateSyncObjects();
        target.ConfirmExit = 0;
        target.InstallWorkerHooks();
    }
    // The signal is connected before show() so that the first fill cannot be missed, and the
    // counter starts again at zero for each frame. A failed assertion in here only leaves this
    // helper; the calling test goes on. The frame works on the object passed in, which must
    // outlive it.
    void Open(CKestrinApp& with) {
        fills = 0;
        frame = std::make_unique<CMainFrame>(with);
        QObject::connect(frame.get(), &CMainFrame::listsFilled, [this] { ++fills; });
        frame->show();
        ASSERT_TRUE(WaitForFills(1));
    }
    // Does nothing without a frame, so a test may close early and the destructor can still call
    // it. The window is closed before it is destroyed so that its close handling runs; the restart
    // test loads the settings after that.
    void Close() {
        if (frame) {
            frame->close();
            frame.reset();
        }
    }
    // Accepts more fills than asked for, so a test that must prove that no further fill came
    // compares the counter itself. It reads BusyCount of the fixture's own app, not of another
    // object given to Open.
    bool WaitForFills(int count) {
        return ProcessEventsUntil([&] { return fills >= count && app.BusyCount == 0; });
    }
    CPathField* Field(Side side) { return frame->PathBar(side)->Field(); }
    // Selects the old path first so that the typed text replaces it instead of being added to it.
    // It returns without waiting for the rescan that Return may start.
    void Type(Side side, const std::string& text) {
        QLineEdit* edit = Field(side)->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Leaves out blank rows, which stand in a list without a file of its own. With o.txt on the
    // left and r.txt on the right, the left side yields just o.txt.
    std::vector<std::string> Names(Side side) {
        std::vector<std::string> names;
        for (const engine::Row& row : frame->FilesView(side)->rows().Rows()) {
            if (!row.entry.isBlank()) {
                names.push_back(std::string(row.entry.name()));
            }
        }
        return names;
    }
    std::vector<std::string> DropDown(Side side) {
        std::vector<std::string> items;
        for (int i = 0; i < Field(side)->count(); ++i) {
            items.push_back(Field(side)->itemText(i).toStdString());
        }
        return items;
    }

    CKestrinApp app;
    TempTree left;
    TempTree right;
    TempTree other;
    std::unique_ptr<CMainFrame> frame;
    int fills = 0;
};

TEST_F(SideChooserTest, EnterRescansTheSideAndABadPathChangesNothing) {
    Open(app);
    EXPECT_EQ(Field(Side::Left)->currentText().toStdString(), app.LeftDir);
    Type(Side::Left, other.Root());
    ASSERT_TRUE(WaitForFills(2));
    // The root was typed without a trailing slash; the application adds it.
    EXPECT_EQ(app.LeftDir, other.Root() + "/");
    EXPECT_EQ(app.RightDir, right.Root() + "/");
    EXPECT_EQ(Names(Side::Left), (std::vector<std::string>{"o.txt"}));
    EXPECT_EQ(frame->StatusPaneText(0).toStdString(), app.LeftDir);
    // Newest first: the typed folder stands above the one the side started with.
    EXPECT_EQ(DropDown(Side::Left),
              (std::vector<std::string>{other.Root() + "/", left.Root() + "/"}));
    CKesDriveView* tree = app.LeftDriveView;
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(CKesDriveView::ItemPath(tree->currentItem()) + "/", app.LeftDir)
        << "the tree follows the choice";

    // One path whose last part does not exist, and one that goes on through a regular file as if
    // it were a folder.
    for (const std::string& bad : {other.Path("missing"), other.Path("o.txt/x")}) {
        // Installed before Return is pressed so that the message is answered with Ok instead of
        // waiting for a user. A new responder in each round keeps the questions of the two paths
        // apart.
        testsupport::ScriptedResponder responder({platform::id::Ok});
        Type(Side::Left, bad);
        responder.ExpectOneQuestion("Path '" + bad + "' not found");
        // The predicate is never true, so this is a plain wait of 50 ms in which a wrongly started
        // rescan would show up in the counter.
        ProcessEventsUntil([] { return false; }, 50);
        EXPECT_EQ(fills, 2) << bad;
        EXPECT_EQ(app.LeftDir, other.Root() + "/") << bad;
        EXPECT_EQ(Field(Side::Left)->currentText().toStdString(), app.LeftDir)
            << "the field shows the side's directory again";
    }
}

TEST_F(SideChooserTest, ATypedFileChoosesItsFolder) {
    Open(app);
    other.File("sub/README.txt", "R");
    Type(Side::Right, other.Path("sub/README.txt"));
    ASSERT_TRUE(WaitForFills(2));
    EXPECT_EQ(app.RightDir, other.Path("sub") + "/");
    EXPECT_EQ(Names(Side::Right), (std::vector<std::string>{"README.txt"}));
}

TEST_F(SideChooserTest, HistoryIsKeptAcrossARestartWithTheSameSettingsFile) {
    Open(app);
    Type(Side::Right, other.Root());
    ASSERT_TRUE(WaitForFills(2));
    Close();

    CKestrinApp restarted;
    // Loaded before the frame exists, because the frame takes its directories and history from
    // this object.
    restarted.LoadSettings();
    Prepare(restarted);
    EXPECT_EQ(restarted.RightDir, other.Root() + "/");
    Open(restarted);
    EXPECT_EQ(DropDown(Side::Right),
              (std::vector<std::string>{other.Root() + "/", right.Root() + "/"}));
    EXPECT_EQ(DropDown(Side::Left), (std::vector<std::string>{left.Root() + "/"}));

    // A pick from the drop-down chooses like Enter.
    Field(Side::Right)->showPopup();
    // Setting the index from code does not emit textActivated, which Qt keeps for a user's pick,
    // so the signal is emitted by hand on the next line. Index 1 is the older entry, the right
    // side's first folder.
    Field(Side::Right)->setCurrentIndex(1);
    emit Field(Side::Right)->textActivated(Field(Side::Right)->itemText(1));
    Field(Side::Right)->hidePopup();
    // Waits on the restarted object's BusyCount, which WaitForFills does not look at.
    ASSERT_TRUE(ProcessEventsUntil([&] { return fills >= 2 && restarted.BusyCount == 0; }));
    EXPECT_EQ(restarted.RightDir, right.Root() + "/");
    // The frame was built on the local object, so it has to go before that object leaves scope;
    // the fixture's destructor would come too late.
    Close();
}

TEST_F(SideChooserTest, AlternateDirectoryAndBrowseAskTheFolderDialog) {
    std::vector<platform::FileDialogRequest> asked;
    std::optional<std::string> answer;
    // Reads answer by reference at every call, so the test changes the reply between steps: a path
    // accepts the dialog, an empty optional cancels it.
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& request) {
        asked.push_back(request);
        platform::FileDialogAnswer reply;
        reply.accepted = answer.has_value();
        reply.path = answer.value_or("");
        return reply;
    });
    Open(app);
    answer = other.Root();
    ASSERT_TRUE(frame->Execute(res::cmd::RightAlternate));
    ASSERT_TRUE(WaitForFills(2));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, platform::FileDialogKind::Folder);
    EXPECT_EQ(asked[0].initialName, right.Root() + "/") << "it opens in the side's folder";
    EXPECT_EQ(app.RightDir, other.Root() + "/");
    EXPECT_EQ(app.LeftDir, left.Root() + "/");

    answer.reset();
    frame->PathBar(Side::Left)->BrowseButton()->click();
    // Checked without waiting, so the click must have asked the dialog before it returned.
    ASSERT_EQ(asked.size(), 2u);
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_EQ(fills, 2) << "a cancelled dialog changes nothing";
    EXPECT_EQ(app.LeftDir, left.Root() + "/");

    answer = right.Root();
    ASSERT_TRUE(frame->Execute(res::cmd::LeftAlternate));
    ASSERT_TRUE(WaitForFills(3));
    EXPECT_EQ(app.LeftDir, right.Root() + "/");

    // Stands in for a running operation. Changing the number does not refresh the commands, hence
    // the explicit UpdateCommandStates after both changes.
    app.BusyCount = 1;
    frame->UpdateCommandStates();
    EXPECT_FALSE(frame->IsCommandEnabled(res::cmd::LeftAlternate));
    EXPECT_FALSE(frame->PathBar(Side::Right)->BrowseButton()->isEnabled());
    app.BusyCount = 0;
    frame->UpdateCommandStates();
    EXPECT_TRUE(frame->PathBar(Side::Right)->BrowseButton()->isEnabled());
}

TEST_F(SideChooserTest, DroppedFoldersFilesAndTwoItemsSetTheSides) {
    Open(app);
    const std::string sub = other.Dir("sub") + "/";
    other.File("sub/deep.txt", "D");

    DropResult result = DropOn(frame->FilesView(Side::Right)->viewport(), {sub});
    EXPECT_TRUE(result.entered && result.dropped);
    EXPECT_NE(result.action, Qt::MoveAction) << "the source must not delete what was dropped";
    ASSERT_TRUE(WaitForFills(2));
    EXPECT_EQ(app.RightDir, sub);

    result = DropOn(app.LeftDriveView->viewport(), {other.Path("o.txt")});
    EXPECT_TRUE(result.dropped);
    ASSERT_TRUE(WaitForFills(3));
    EXPECT_EQ(app.LeftDir, other.Root() + "/") << "a dropped file sets its folder";

    result = DropOn(frame.get(), {right.Root()});
    EXPECT_FALSE(result.entered || result.dropped) << "one folder on no side is refused";
    // The order of the paths decides: the first goes to the left side, the second to the right,
    // even though the drop lands on no side.
    result = DropOn(frame.get(), {right.Root(), left.Root()});
    EXPECT_TRUE(result.dropped);
    ASSERT_TRUE(WaitForFills(4));
    EXPECT_EQ(app.LeftDir, right.Root() + "/");
    EXPECT_EQ(app.RightDir, left.Root() + "/");

    result = DropOn(frame->FilesView(Side::Left)->viewport(), {other.Path("gone")});
    EXPECT_FALSE(result.dropped);
    result =
        DropOn(frame->FilesView(Side::Left)->viewport(), {left.Root(), right.Root(), other.Root()});
    EXPECT_FALSE(result.dropped) << "three items name no sides";
    app.BusyCount = 1;
    result = DropOn(frame->FilesView(Side::Left)->viewport(), {other.Root()});
    EXPECT_FALSE(result.dropped) << "nothing is chosen while an operation runs";
    app.BusyCount = 0;
    ProcessEventsUntil([] { return false; }, 50);
    // Four fills are the opening one and the three accepted drops, so none of the refused drops
    // started a rescan.
    EXPECT_EQ(fills, 4);
}

TEST_F(SideChooserTest, ADroppedSnapshotLoadsOnTheSideItWasDroppedOn) {
    const std::string file = other.File("week1.kst", "* KESTRIN snapshot\r\n\r\n\"/data/\"\r\n"
                                                     "\"/data/KEPT.TXT\",6,4,2024/01/02,"
                                                     "03:04:05,32,0,N\r\n");
    Open(app);
    // A line edit takes dropped text by itself, so this target also shows that the drop is caught
    // before the field inserts it.
    const DropResult result = DropOn(Field(Side::Left)->lineEdit(), {file});
    EXPECT_TRUE(result.dropped);
    ASSERT_TRUE(WaitForFills(2));
    EXPECT_EQ(app.LeftSnapshotFile, file);
    EXPECT_EQ(app.LeftDirBeforeSnapshot, left.Root() + "/");
    // Put together from the folder recorded in the snapshot, a dash and the file's name: "/data/"
    // + "-" + "week1.kst". The previous directory is kept separately.
    EXPECT_EQ(app.LeftDir, "/data/-week1.kst");
    EXPECT_EQ(Names(Side::Left), (std::vector<std::string>{"KEPT.TXT"}));
    EXPECT_EQ(Field(Side::Left)->currentText().toStdString(), app.LeftDir);
    EXPECT_EQ(Field(Side::Left)->lineEdit()->text().toStdString(), app.LeftDir)
        << "the drop did not land as text in the field";
}

TEST_F(SideChooserTest, AFirstStartShowsTheHintInBothEmptyLists) {
    app.LeftDir.clear();
    app.RightDir.clear();
    Open(app);
    EXPECT_EQ(frame->FilesView(Side::Left)->model()->rowCount(), 0);
    EXPECT_EQ(app.LeftDir, "");
    // Takes the pixel at (2, 2) as the background and reports the first pixel that differs, so the
    // hint must not cover that spot.
    const auto drawsSomething = [this](Side side) {
        QWidget* viewport = frame->FilesView(side)->viewport();
        const QImage image = viewport->grab().toImage();
        const QRgb background = image.pixel(2, 2);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) != background) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(drawsSomething(Side::Left));
    EXPECT_TRUE(drawsSomething(Side::Right));
    // Only the left side gets a folder, so the right one must keep its hint although its list is
    // just as empty.
    Type(Side::Left, other.Dir("empty"));
    ASSERT_TRUE(WaitForFills(2));
    EXPECT_FALSE(drawsSomething(Side::Left)) << "an empty folder is just empty";
    EXPECT_TRUE(drawsSomething(Side::Right));
}

TEST_F(SideChooserTest, SplitMovesTheBarsByTheKeyboardUntilEnterOrEsc) {
    Open(app);
    CKesSplitterWnd* splitter = frame->Splitter();
    CKesFilesView* list = frame->FilesView(Side::Left);
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    const int width = splitter->ColumnWidth(0);
    const int height = splitter->RowHeight(0);
    const int step = CKesSplitterWnd::kKeyStep;

    ASSERT_TRUE(frame->Execute(res::cmd::Split));
    EXPECT_TRUE(splitter->IsMovingByKeyboard());
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Right);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Left, Qt::ControlModifier);
    // Two Right presses add a step each, and Left with Ctrl takes back a single pixel: width + 2 *
    // step - 1.
    EXPECT_EQ(splitter->ColumnWidth(0), width + 2 * step - 1);
    EXPECT_EQ(splitter->RowHeight(0), height + step);
    EXPECT_EQ(splitter->Pane(0, 1)->height(), height + step) << "both columns keep one row bar";
    EXPECT_EQ(frame->PathBar(Side::Left)->width(), splitter->ColumnWidth(0));
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(splitter->IsMovingByKeyboard());
    EXPECT_EQ(splitter->ColumnWidth(0), width) << "Esc puts the bars back";
    EXPECT_EQ(splitter->RowHeight(0), height);

    ASSERT_TRUE(frame->Execute(res::cmd::Split));
    QTest::keyClick(list, Qt::Key_Left);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(splitter->IsMovingByKeyboard());
    EXPECT_EQ(splitter->ColumnWidth(0), width - step) << "Enter keeps them";
    // Sent after Enter has ended the mode, so the width must stay at width - step and not shrink
    // by a second step.
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(splitter->ColumnWidth(0), width - step) << "after the mode the keys are the list's";
}

} // namespace

namespace {

// The folder that is typed in is read as the text reaches it, and only its folders are offered.
TEST(PathField, CompletesFolderNamesOnly) {
    TempTree tree;
    tree.Dir("docs");
    tree.Dir("data");
    // Begins with the typed "d" like both folders, so only the restriction to folders can keep it
    // out.
    tree.File("dump.txt");
    CPathField field;
    field.resize(400, 30);
    field.show();
    field.ShowCompletionsFor(QString::fromStdString(tree.Path("d")));
    QCompleter* completer = field.FolderCompleter();
    // The folder is read in the background, so the two matches are awaited.
    ASSERT_TRUE(ProcessEventsUntil([&] { return completer->completionCount() == 2; }));
    QStringList shown;
    for (int row = 0; row < completer->completionCount(); ++row) {
        // The completer gives out only its current match, so each row is made current in turn;
        // sorting afterwards keeps the check independent of their order.
        completer->setCurrentRow(row);
        shown << completer->currentCompletion();
    }
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QString::fromStdString(tree.Path("data")),
                                  QString::fromStdString(tree.Path("docs"))}))
        << "the file dump.txt is not offered";
    // The list is shown once the completer has taken the model's rows in, a turn of the event
    // loop after the count can be read.
    EXPECT_TRUE(ProcessEventsUntil([&] { return completer->popup()->isVisible(); }));
}

} // namespace
