// The main window driven as a user drives it, by command numbers, over a pair of small trees:
// the refresh into aligned rows, the views and the title, marks and the title's counts, the
// header clicks, the busy rule, a cancelled refresh, the close rules and the saved layout.

#include "core/KestrinApp.h"
#include "core/Settings.h"
#include "engine/CompareFlags.h"
#include "engine/KesMiscOps.h"
#include "engine/ProgressSink.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "resources/OperationCodes.h"
#include "state/UserMessages.h"
#include "support/EventLoop.h"
#include "support/FileRewrites.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "ui/HelpWindow.h"
#include "ui/KesFilesView.h"
#include "ui/KesSplitterWnd.h"
#include "ui/MainFrm.h"
#include "workers/AppContext.h"
#include "workers/RefreshWorker.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrin::test::TempTree;

// The frame frees its dialogs with deleteLater: the waits here carry that out too.
template <typename Predicate> bool ProcessEventsUntil(Predicate done, int milliseconds = 10000) {
    // The result is true once the predicate holds and false when the time runs out first, so
    // callers wrap the wait in ASSERT_TRUE, or ignore the result where they just want events
    // handled.
    return testsupport::ProcessEventsUntil(done, milliseconds, /*deleteDeferred=*/true);
}

// Replaces the window's Shift query with a plain field, so a test decides whether a close counts
// as made with Shift held, whatever the real keyboard is doing.
class TestFrame : public CMainFrame {
public:
    using CMainFrame::CMainFrame;
    bool shift = false;

protected:
    bool ShiftHeld() const override { return shift; }
};

// The nanoseconds are always zero, so two files given the same second have exactly equal times.
timespec At(time_t seconds) {
    return {seconds, 0};
}

// Owns the application state, two small trees and the window over them. A test changes app
// settings and adds files first and calls Open afterwards, since the first refresh already reads
// them. Two tests build their own windows instead of calling Open.
class MainFrameTest : public testing::Test {
protected:
    MainFrameTest() {
        // Every test starts without stored values (a closed window saves its layout).
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
        app.ExeName = "KESTRIN";
        app.CreateObjects();
        app.CreateSyncObjects();
        // With the exit question off, a test may close its window without a scripted answer; tests
        // about the question turn it on themselves.
        app.ConfirmExit = 0;
        left.File("same.txt", "abc");
        right.File("same.txt", "abc");
        // The same content on both sides, so this pair differs in nothing but the times set below:
        // the left is 100,000,000 seconds later.
        left.File("newer.txt", "12345");
        right.File("newer.txt", "12345");
        left.SetTimes("newer.txt", At(1'700'000'000), At(1'700'000'000));
        right.SetTimes("newer.txt", At(1'600'000'000), At(1'600'000'000));
        for (const char* name : {"same.txt"}) {
            left.SetTimes(name, At(1'650'000'000), At(1'650'000'000));
            right.SetTimes(name, At(1'650'000'000), At(1'650'000'000));
        }
        // Sizes matter to later tests: the left tree holds 3 + 5 + 1 = 9 bytes in three files,
        // which the copy test looks for in the status bar.
        left.File("only-left.txt", "L");
        right.File("only-right.txt", "RR");
        app.LeftDir = left.Root() + "/";
        app.RightDir = right.Root() + "/";
    }
    ~MainFrameTest() override {
        // An operation's thread ends with a pause and a message to the window, after the rows it
        // refreshed are shown: it goes before the window and the state it uses (the cancel
        // ends the pause at once).
        app.CancelEvent->Set();
        (void)ProcessEventsUntil([] { return workers::WaitForWorkers(0); });
        // Still null in a test that never opened the window, and null again in one that already
        // reset it.
        if (frame) {
            // A close with Shift held goes through while busy and without the exit question, so
            // the teardown works whatever state the test left behind.
            frame->shift = true;
            frame->close();
        }
        frame.reset();
    }

    // The signal is connected before the window is shown, because showing it starts the first
    // refresh and that fill has to be counted as number 1.
    void Open() {
        frame = std::make_unique<TestFrame>(app);
        QObject::connect(frame.get(), &CMainFrame::listsFilled, [this] { ++fills; });
        frame->show();
        ASSERT_TRUE(WaitForFills(1));
    }
    // Until `count` fills have ended and the window is idle again.
    bool WaitForFills(int count) {
        // The count is a running total: after Open it is 1, so the first command that refreshes
        // waits for 2, the next one for 3. A cancelled refresh counts too.
        return ProcessEventsUntil([&] { return fills >= count && app.BusyCount == 0; });
    }
    // For commands such as marking, which run as busy work without refilling the lists, so the
    // fill count would not move. The progress dialog must be gone as well, not just the busy count
    // at zero.
    bool WaitForIdle() {
        return ProcessEventsUntil([&] { return app.BusyCount == 0 && !frame->ProgressDialog(); });
    }
    CKesFilesView& List(Side side) { return *frame->FilesView(side); }
    filelist::FileListModel& Rows(Side side) { return List(side).rows(); }
    // Reads through the Qt model, so it gives the text the view shows, while Rows gives the
    // entries behind it.
    QString Cell(Side side, int row, int column) {
        QAbstractItemModel* model = List(side).model();
        return model->data(model->index(row, column)).toString();
    }
    // The row whose entry on `side` has `name`, or -1.
    int RowOf(Side side, std::string_view name) {
        // Blank entries are skipped before their name is read: they are the fillers opposite a
        // file that exists on one side alone.
        const auto rows = Rows(side).Rows();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (!rows[row].entry.isBlank() && rows[row].entry.name() == name) {
                return static_cast<int>(row);
            }
        }
        return -1;
    }
    // The row must come from a successful RowOf. A -1 would turn into a huge index in the cast,
    // which is why the tests check for >= 0 first.
    std::uint32_t FlagsAt(Side side, int row) {
        return Rows(side).Rows().at(static_cast<std::size_t>(row)).entry.flags;
    }
    bool BlankAt(Side side, int row) {
        return Rows(side).Rows().at(static_cast<std::size_t>(row)).entry.isBlank();
    }

    // Declared before the window, so it is destroyed after it; the window is built on a reference
    // to this object.
    CKestrinApp app;
    TempTree left;
    TempTree right;
    std::unique_ptr<TestFrame> frame;
    // Raised by the listsFilled handler that Open connects. It is not set back when a test opens a
    // second window.
    int fills = 0;
};

TEST_F(MainFrameTest, FirstShowRefreshesIntoAlignedRowsWithTextsFlagsAndTitle) {
    Open();
    // Showing the window must start exactly one refresh.
    EXPECT_EQ(frame->RefreshCount(), 1);
    ASSERT_EQ(Rows(Side::Left).RowCount(), Rows(Side::Right).RowCount());

    const int newer = RowOf(Side::Left, "newer.txt");
    ASSERT_GE(newer, 0);
    EXPECT_EQ(RowOf(Side::Right, "newer.txt"), newer) << "paired entries share their row";
    // The flags mirror each other: the left file is stamped 1,700,000,000 and the right one
    // 1,600,000,000, so one is newer and its partner older.
    EXPECT_TRUE(FlagsAt(Side::Left, newer) & engine::CmpNewer);
    EXPECT_TRUE(FlagsAt(Side::Right, newer) & engine::CmpOlder);
    EXPECT_TRUE(Cell(Side::Left, newer, 0).contains("newer.txt"));
    // Column 1 is the size: "12345" is five bytes.
    EXPECT_EQ(Cell(Side::Left, newer, 1), "5");

    const int onlyLeft = RowOf(Side::Left, "only-left.txt");
    ASSERT_GE(onlyLeft, 0);
    // A file without a partner keeps its row to itself: the other list holds a blank entry there,
    // with no text, so later pairs stay aligned.
    EXPECT_TRUE(BlankAt(Side::Right, onlyLeft));
    EXPECT_TRUE(FlagsAt(Side::Left, onlyLeft) & engine::CmpUnique);
    EXPECT_TRUE(Cell(Side::Right, onlyLeft, 0).isEmpty());
    const int onlyRight = RowOf(Side::Right, "only-right.txt");
    ASSERT_GE(onlyRight, 0);
    EXPECT_TRUE(BlankAt(Side::Left, onlyRight));

    EXPECT_EQ(frame->windowTitle(), "KESTRIN (view=All, 0/0 files marked)");
    EXPECT_EQ(frame->StatusPaneText(0).toStdString(), app.LeftDir);
    EXPECT_EQ(frame->StatusPaneText(1).toStdString(), app.RightDir);
    // The predicate never holds, so this just handles events for 50 ms, and the false result is
    // expected.
    ProcessEventsUntil([] { return false; }, 50); // let the status bar lay itself out
    EXPECT_EQ(frame->StatusPaneGeometry(0).width(), frame->Splitter()->ColumnWidth(0));
    EXPECT_GT(frame->StatusPaneGeometry(1).left(), frame->StatusPaneGeometry(0).right())
        << "each directory stands under its own list";
    EXPECT_EQ(app.BusyCount, 0);
    EXPECT_EQ(frame->ProgressDialog(), nullptr);
}

TEST_F(MainFrameTest, ViewsFilterRowsAndNameTheTitleAndTheNextViewSkipsModified) {
    Open();
    ASSERT_TRUE(frame->Execute(view::Unique));
    ASSERT_TRUE(WaitForFills(2));
    EXPECT_EQ(frame->windowTitle(), "KESTRIN (view=Unique, 0/0 files marked)");
    // The chosen view is stored as soon as the command has run, not first when the window closes.
    EXPECT_EQ(platform::GetProfileInt(settings::Section, "FilterMode", 0), view::Unique);
    EXPECT_EQ(RowOf(Side::Left, "same.txt"), -1);
    EXPECT_GE(RowOf(Side::Left, "only-left.txt"), 0);
    EXPECT_EQ(frame->IsCommandChecked(view::Unique), true);
    EXPECT_EQ(frame->IsCommandChecked(view::All), false);

    struct Step {
        int checkDateTimes;
        int expected;
    };
    // From Unique: Modified, or Different while dates are not checked; then round to All.
    const Step steps[] = {{0, view::Different}, {1, view::All}, {1, view::Similar}};
    // Open made fill 1 and the Unique view fill 2; each step below raises the number before
    // waiting, so the first step waits for 3.
    int expectedFills = 2;
    for (const Step& step : steps) {
        app.CheckDateTimes = step.checkDateTimes;
        // This command moves to the next view. Traced: Unique with dates off skips Modified and
        // lands on Different; Different wraps round to All; All goes on to Similar.
        ASSERT_TRUE(frame->Execute(6022));
        ASSERT_TRUE(WaitForFills(++expectedFills));
        EXPECT_EQ(app.FilterMode, step.expected);
    }
    // Set directly, without a refresh, to reach a state the menu would not allow: Modified is
    // current while its command is disabled. Going to the next view must still lead out of it.
    app.FilterMode = view::Modified;
    app.CheckDateTimes = 0;
    EXPECT_FALSE(frame->IsCommandEnabled(view::Modified));
    ASSERT_TRUE(frame->Execute(6022));
    ASSERT_TRUE(WaitForFills(++expectedFills));
    EXPECT_EQ(app.FilterMode, view::Different);
}

TEST_F(MainFrameTest, KeysAndTheirShiftVariantsReachTheirCommands) {
    Open();
    frame->activateWindow();
    // Shortcuts arrive only in an active window, so key presses sent before this would be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    // Each refresh's progress dialog takes the activation and hands it back when it goes.
    auto activate = [&] { return QTest::qWaitForWindowActive(frame.get()); };
    struct Case {
        const char* key;
        int expectedView;
    };
    // Desktops take Ctrl+Alt+L and Ctrl+Alt+D: their Shift variants still arrive.
    const Case cases[] = {{"Ctrl+Alt+Shift+D", view::Different},
                          {"Ctrl+Alt+Shift+L", view::All},
                          {"Ctrl+Alt+U", view::Unique},
                          {"F7", view::Modified},
                          {"Ctrl+Alt+Shift+F", view::Different}};
    // Each key names a view other than the current one, starting from All, so a key that did
    // nothing would show up as a missing fill or a wrong view.
    int expectedFills = 1;
    for (const Case& c : cases) {
        ASSERT_TRUE(activate());
        QTest::keySequence(frame.get(), QKeySequence(QString::fromLatin1(c.key)));
        ASSERT_TRUE(WaitForFills(++expectedFills)) << c.key;
        EXPECT_EQ(app.FilterMode, c.expectedView) << c.key;
    }
    ASSERT_TRUE(activate());
    QTest::keySequence(frame.get(), QKeySequence(QStringLiteral("Ctrl+Shift+I")));
    ASSERT_TRUE(WaitForFills(++expectedFills));
    EXPECT_EQ(app.IncludeSubdirs, 1);
    EXPECT_EQ(frame->IsCommandChecked(2220), true);
}

TEST_F(MainFrameTest, MarkAllCountsFilesInTheTitleAndRefusesMarksOppositeMarkedPartners) {
    // Made on both sides before Open, so the first refresh already pairs the two folders.
    left.Dir("sub");
    right.Dir("sub");
    Open();
    ASSERT_TRUE(frame->Execute(op::MarkLeft));
    ASSERT_TRUE(WaitForIdle());
    // Three files on the left (the folder is marked but not counted as a file).
    EXPECT_EQ(frame->windowTitle(), "KESTRIN (view=All, 3/0 files marked)");

    // The other right-hand entries, same.txt, newer.txt and the folder, face marked partners on
    // the left and are refused, so the right count becomes 1 and not 3.
    ASSERT_TRUE(frame->Execute(op::MarkRight)); // only opposite the left's blank row
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(frame->windowTitle(), "KESTRIN (view=All, 3/1 files marked)");
    const auto states = Rows(Side::Right).RowStates();
    // The title gives just a number; the row states show that the mark sits on the unpaired file
    // and not on a paired one.
    EXPECT_TRUE(states.at(static_cast<std::size_t>(RowOf(Side::Right, "only-right.txt"))) &
                engine::rowstate::Selected);
    EXPECT_FALSE(states.at(static_cast<std::size_t>(RowOf(Side::Right, "same.txt"))) &
                 engine::rowstate::Selected);

    ASSERT_TRUE(frame->Execute(op::ClearBoth));
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(frame->windowTitle(), "KESTRIN (view=All, 0/0 files marked)");
}

// A copy leaves what it did in the status bar, past the refresh that follows it, and the
// directory panes come back with the next message.
TEST_F(MainFrameTest, ACopySaysInTheStatusBarWhatItDid) {
    app.InstallWorkerHooks();
    // No responder is scripted here, so the copy must not stop to ask.
    app.ConfirmCopy = 0;
    Open();
    ASSERT_TRUE(frame->Execute(op::MarkLeft));
    ASSERT_TRUE(WaitForIdle());
    ASSERT_TRUE(frame->Execute(op::CopyMarked));
    // The copy is followed by a refresh, which makes the second fill. The message is read after it
    // to prove that the refresh did not wipe it.
    ASSERT_TRUE(WaitForFills(2));
    const QString said = frame->statusBar()->currentMessage();
    // 3 + 5 + 1 = 9 bytes for the three marked files. The elapsed time that follows varies, so the
    // comparison stops before it.
    EXPECT_TRUE(said.startsWith(QStringLiteral("Copied 3 files (9 bytes) in ")))
        << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("failed")));
    EXPECT_EQ(right.Read("only-left.txt"), "L");
}

// The menu of a list offers the window's commands as the window enables them and runs the one
// chosen through the window.
TEST_F(MainFrameTest, AListsMenuOffersAndRunsTheWindowsCommands) {
    Open();
    CKesFilesView& list = List(Side::Left);
    // For each command of the menu: whether the menu enables it, and whether the window does.
    std::map<int, std::pair<bool, bool>> offered;
    // The menu runs inside the sendEvent call below, which returns when the menu has closed. A
    // timer keeps firing meanwhile, so it can inspect and click the menu from within.
    QTimer chooser;
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The menu is not up yet: leave the timer running and look again at the next tick.
        if (menu == nullptr) {
            return;
        }
        chooser.stop();
        QAction* invert = nullptr;
        for (QAction* action : menu->actions()) {
            // Separators and submenus carry no command number to compare.
            if (!action->isSeparator() && action->menu() == nullptr) {
                const int id = action->data().toInt();
                // Both answers are taken at the same moment, while the menu is open, because the
                // window's state may change once the command runs.
                offered[id] = {action->isEnabled(), frame->IsCommandEnabled(id)};
                if (id == op::InvertMenuSide) { // invert all on this, the left, list
                    invert = action;
                }
            }
        }
        if (invert != nullptr) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(invert).center());
        }
        if (menu->isVisible()) {
            menu->close(); // a disabled command leaves the menu open
        }
    });
    chooser.start(10);
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), list.mapToGlobal(QPoint()));
    QApplication::sendEvent(&list, &key);
    // Also proves that the timer found a menu at all; with an empty map the loop below would check
    // nothing.
    ASSERT_TRUE(offered.count(op::InvertMenuSide));
    for (const auto& [id, enabled] : offered) {
        EXPECT_EQ(enabled.first, enabled.second) << id;
    }
    ASSERT_TRUE(WaitForIdle());
    // Nothing was marked before, so inverting the left list marks its three files.
    EXPECT_EQ(frame->windowTitle(), "KESTRIN (view=All, 3/0 files marked)");
}

TEST_F(MainFrameTest, HeaderClickSortsAndRefreshesOncePerChange) {
    Open();
    const int sortBefore = app.SortMode;
    QHeaderView* header = List(Side::Left).horizontalHeader();
    // A point five pixels inside the size column and halfway down the header, in viewport
    // coordinates, because the click goes to the viewport.
    const QPoint sizeColumn(header->sectionViewportPosition(1) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sizeColumn);
    ASSERT_TRUE(WaitForFills(2));
    EXPECT_EQ(frame->RefreshCount(), 2);
    // The click alone must have changed the sort mode; a refresh in the old order would also have
    // produced the second fill.
    EXPECT_NE(app.SortMode, sortBefore);
    // Give a stray second refresh the time to show itself.
    ProcessEventsUntil([] { return false; }, 300);
    EXPECT_EQ(frame->RefreshCount(), 2);
}

TEST_F(MainFrameTest, BusyDisablesIdleCommandsAndTheCountNeverDropsBelowZero) {
    Open();
    // Phase 0 enters the busy state and phase 1 leaves it. The tests send it directly to become
    // busy without any worker running.
    auto send = [&](std::uintptr_t phase) {
        platform::SendMessage(frame->handle(), UWM_BUSY, phase);
    };
    send(0);
    send(0);
    EXPECT_EQ(app.BusyCount, 2);
    EXPECT_NE(frame->ProgressDialog(), nullptr);
    // Execute reports false for a command that is disabled at the moment, and does not run it.
    EXPECT_FALSE(frame->Execute(8038));
    EXPECT_FALSE(frame->CommandAction(view::All)->isEnabled());
    EXPECT_TRUE(frame->IsCommandEnabled(59392)) << "bar toggles stay enabled";
    send(1);
    EXPECT_NE(frame->ProgressDialog(), nullptr) << "nested: the dialog stays";
    send(1);
    // One end more than there were starts: the count goes 2, 1, 0 and stays at 0. At -1 the next
    // start would bring it to 0 and the window would pass for idle while working.
    send(1);
    EXPECT_EQ(app.BusyCount, 0);
    EXPECT_EQ(frame->ProgressDialog(), nullptr);
    EXPECT_TRUE(frame->CommandAction(view::All)->isEnabled());

    // With the progress dialog turned off, the wait cursor shows that the window is busy, and it
    // must be taken off again when the work ends.
    app.ShowProgress = 0;
    send(0);
    EXPECT_EQ(frame->ProgressDialog(), nullptr);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    send(1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFrameTest, WithoutADisplayTheWorkRunsWithoutProgressDialog) {
    // Set before Open, because the first refresh would otherwise already bring up the dialog.
    app.WithoutDisplay = true;
    Open();
    platform::SendMessage(frame->handle(), UWM_BUSY, 0);
    EXPECT_EQ(app.BusyCount, 1);
    EXPECT_EQ(frame->ProgressDialog(), nullptr);
    EXPECT_EQ(app.ProgressDialog.load(), nullptr);
    // Unlike the ShowProgress setting, this mode does not fall back to the wait cursor either.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    platform::SendMessage(frame->handle(), UWM_BUSY, 1);
    EXPECT_EQ(app.BusyCount, 0);
    ASSERT_TRUE(frame->Execute(8038));
    ASSERT_TRUE(WaitForFills(2));
    EXPECT_EQ(frame->ProgressDialog(), nullptr);
}

// Stands between the workers and the progress dialog, and cancels the refresh, through the
// cancel confirmation, at the first progress count of the list fill: the lists are then part
// filled, whatever the speed of the machine.
// `atOnce`: at the first text of the refresh instead, before any row is made.
class CancelDuringFill final : public engine::ProgressSink {
public:
    // Keeps references, so the application and the wrapped sink must outlive this object, and this
    // object must outlive the refresh that reports to it.
    CancelDuringFill(CKestrinApp& app, engine::ProgressSink& next, bool atOnce = false)
        : app_(app), next_(next), atOnce_(atOnce) {}

    void SetText(engine::ProgressLine line, std::string text) override {
        // Remembered from here on: a "Processed" count on the second line matters only after this
        // text has announced the fill.
        if (line == engine::ProgressLine::First && text == "Filling lists") {
            filling_ = true;
        }
        const bool counting =
            filling_ && line == engine::ProgressLine::Second && text.starts_with("Processed");
        // The exchange returns the old value, so the question is asked once even if several
        // threads report together. It comes last in the condition, so texts that do not qualify
        // leave asked_ untouched.
        if ((atOnce_ || counting) && !asked_.exchange(true)) {
            CKesMiscOps::ConfirmCancel(workers::MakeOperationContext(app_));
        }
        // The text is moved away here, so the checks above have to come first. It is passed on in
        // every case, also after the cancel.
        next_.SetText(line, std::move(text));
    }
    void Hide() override { next_.Hide(); }
    void Show() override { next_.Show(); }

private:
    CKestrinApp& app_;
    engine::ProgressSink& next_;
    bool atOnce_;
    // Atomic because the texts come from the workers' side and not from the thread that runs the
    // test.
    std::atomic<bool> filling_{false};
    std::atomic<bool> asked_{false};
};

TEST_F(MainFrameTest, CancelledRefreshLeavesAlignedPartialListsAndEndsTheBusyState) {
    constexpr int kFiles = 2000;
    for (int i = 0; i < kFiles; ++i) {
        left.File("many/f" + std::to_string(i), "x");
        right.File("many/f" + std::to_string(i), "y");
    }
    // The 2000 pairs lie in a subfolder, so the lists include them only with this on.
    app.IncludeSubdirs = 1;
    app.ShowProgressInterval = 100;
    Open();
    const std::size_t fullRows = Rows(Side::Left).RowCount();
    ASSERT_GT(fullRows, static_cast<std::size_t>(kFiles));

    // One scripted answer: Yes to the question whether to cancel.
    testsupport::ScriptedResponder responder{platform::id::Yes};
    ASSERT_TRUE(frame->Execute(8038));
    // The command returns with the dialog already up, which the next line depends on: it
    // dereferences the sink pointer.
    ASSERT_NE(frame->ProgressDialog(), nullptr);
    CancelDuringFill sink(app, *app.ProgressDialog.load());
    app.ProgressDialog = &sink;
    ASSERT_TRUE(WaitForFills(2));

    const std::size_t rows = Rows(Side::Left).RowCount();
    EXPECT_GT(rows, 0u);
    // More than none and fewer than the full count proves that the cancel landed in the middle of
    // the fill. Both sides must then stop at the same row, or the pairs would no longer line up.
    EXPECT_LT(rows, fullRows);
    EXPECT_EQ(Rows(Side::Right).RowCount(), rows);
    // The request stays readable after the refresh has ended, while the event is already cleared;
    // an event still signalled would stop the next operation too.
    EXPECT_EQ(app.CancelRequested, 1);
    EXPECT_FALSE(app.CancelEvent->IsSignaled());
    EXPECT_EQ(frame->ProgressDialog(), nullptr);
    EXPECT_TRUE(frame->IsCommandEnabled(8038));
    responder.ExpectOneQuestion("cancel the operation");
    EXPECT_EQ(frame->statusBar()->currentMessage().toStdString(), CKesFilesView::kCancelledNote);
    EXPECT_EQ(frame->FilesView(Side::Left)->EmptyListNote(), "") << "the list has rows";

    // The next refresh is not cancelled.
    ASSERT_TRUE(frame->Execute(8038));
    ASSERT_TRUE(WaitForFills(3));
    EXPECT_EQ(Rows(Side::Left).RowCount(), fullRows);
    EXPECT_EQ(frame->statusBar()->currentMessage(), "");
}

// Cancelled before any row was made, the lists would pass for empty folders: both lists and
// the status bar say what happened, through a command's passing prompt, until the next
// refresh starts.
TEST_F(MainFrameTest, AnEarlyCancelSaysSoUntilTheNextRefresh) {
    Open();
    const std::size_t fullRows = Rows(Side::Left).RowCount();
    ASSERT_GT(fullRows, 0u);
    testsupport::ScriptedResponder responder{platform::id::Yes};
    ASSERT_TRUE(frame->Execute(8038));
    ASSERT_NE(frame->ProgressDialog(), nullptr);
    CancelDuringFill sink(app, *app.ProgressDialog.load(), /*atOnce=*/true);
    app.ProgressDialog = &sink;
    // A fill that was cancelled before its first row still reports its end, so the wait works as
    // for a full one.
    ASSERT_TRUE(WaitForFills(2));
    responder.ExpectOneQuestion("cancel the operation");

    const QString note = QString::fromUtf8(CKesFilesView::kCancelledNote);
    for (Side side : {Side::Left, Side::Right}) {
        EXPECT_EQ(Rows(side).RowCount(), 0u);
        EXPECT_EQ(frame->FilesView(side)->EmptyListNote(), note);
    }
    EXPECT_EQ(frame->statusBar()->currentMessage(), note);
    // A status tip is what a menu sends while a command is highlighted; the empty tip below ends
    // it, and the note has to come back then.
    QStatusTipEvent prompt(QStringLiteral("Refresh the directories"));
    QCoreApplication::sendEvent(frame.get(), &prompt);
    QStatusTipEvent promptEnds{QString()};
    QCoreApplication::sendEvent(frame.get(), &promptEnds);
    EXPECT_EQ(frame->statusBar()->currentMessage(), note) << "the note outlives a prompt";

    ASSERT_TRUE(frame->Execute(8038));
    // Checked before any events are handled, so the note must be cleared by the command itself and
    // not by the finished refresh.
    EXPECT_EQ(frame->statusBar()->currentMessage(), "") << "gone as the refresh starts";
    EXPECT_EQ(frame->FilesView(Side::Left)->EmptyListNote(), "");
    ASSERT_TRUE(WaitForFills(3));
    EXPECT_EQ(Rows(Side::Left).RowCount(), fullRows);
}

TEST_F(MainFrameTest, ActionsMenuEndsWithTheConfiguredRunItems) {
    // One configuration and the run items it should yield. An expected text that is empty stands
    // for a separator.
    struct Case {
        std::string program1;
        int useCmdFile1;
        std::string program2;
        std::string cmdFile;
        std::vector<QString> expected; // after the Actions menu's own items
    };
    const Case cases[] = {
        {"", 0, "", "", {}},
        {"", 0, "/usr/bin/meld", "", {"", "Run meld"}},
        {"/opt/tools/sync",
         1,
         "/usr/bin/meld",
         "/tmp/replay.sh",
         {"", "Run replay.sh", "Run meld"}},
        {"", 1, "", "", {}},
    };
    for (const Case& c : cases) {
        app.RunProgram = c.program1;
        app.RunProgramUseGenCmd = c.useCmdFile1;
        app.RunProgram2 = c.program2;
        app.CmdFileName = c.cmdFile;
        // A new window for each case, after the settings are in place, because the menu is checked
        // as the constructor built it.
        TestFrame window(app);
        QMenu* actions = window.menuBar()->actions().at(3)->menu();
        // The menu is picked by position, so its title is checked before its items are counted.
        ASSERT_EQ(actions->title(), "&Actions");
        const QList<QAction*> items = actions->actions();
        constexpr qsizetype kOwnItems = 5; // the five popups
        // For the case with just the second program that makes 5 + 2 = 7 items: the separator and
        // one run item. With the command file switched on, the first item is named after that
        // file, replay.sh, and not after the program, sync.
        ASSERT_EQ(items.size(), kOwnItems + static_cast<qsizetype>(c.expected.size()));
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            QAction* item = items.at(kOwnItems + static_cast<qsizetype>(i));
            EXPECT_EQ(item->isSeparator(), c.expected[i].isEmpty());
            EXPECT_EQ(item->text(), c.expected[i]);
        }
        window.shift = true;
        window.close();
    }
}

TEST_F(MainFrameTest, CloseRulesBusyQuestionAndShift) {
    Open();
    // Makes the window busy with no work behind it, so the state lasts until the test ends it.
    platform::SendMessage(frame->handle(), UWM_BUSY, 0);
    frame->close();
    EXPECT_TRUE(frame->isVisible()) << "a busy window ignores a close";

    app.ConfirmExit = 1;
    frame->shift = true;
    {
        // Has no answers to give; it is there to record whether anything was asked.
        testsupport::ScriptedResponder responder;
        frame->close();
        EXPECT_TRUE(responder.questions().empty()) << "Shift closes without a question";
    }
    EXPECT_FALSE(frame->isVisible());
    EXPECT_TRUE(app.CancelEvent->IsSignaled()) << "the running work was told to stop";
}

// The end of the session while busy, with the exit question on: the values are saved once
// (UsageCounter + 1, also with the close that follows), the work is told to stop without the
// cancel question, no question is asked, and the window goes.
TEST_F(MainFrameTest, SessionEndSavesOnceAndClosesWithoutAQuestionAlsoWhenBusy) {
    Open();
    app.ConfirmExit = 1;
    app.ConfirmEsc = 1;
    // The stored and the live counter both start at 41. A second save would make it 43, so the 42
    // expected below shows that there was one.
    platform::WriteProfileInt(settings::Section, "UsageCounter", 41);
    app.UsageCounter = 41;
    platform::SendMessage(frame->handle(), UWM_BUSY, 0);
    testsupport::ScriptedResponder responder;
    // Created after the test's own write to the profile, which would otherwise be counted as a
    // rewrite.
    testsupport::FileRewrites rewrites(platform::ProfileFilePath());
    frame->EndSession("SIGTERM");
    EXPECT_TRUE(app.CancelEvent->IsSignaled());
    EXPECT_EQ(platform::MessageBox("Retry?", "Kestrin", platform::mb::RetryCancel),
              platform::id::Cancel)
        << "a worker's question is answered with Cancel";
    // EndSession returns with the window still open and leaves the closing to the event loop. An
    // ordinary close in between is refused as for any busy window.
    frame->close();
    EXPECT_TRUE(frame->isVisible()) << "only the end of the session closes the window";
    ASSERT_TRUE(ProcessEventsUntil([&] { return !frame->isVisible(); }));
    EXPECT_TRUE(responder.questions().empty());
    EXPECT_EQ(platform::GetProfileInt(settings::Section, "UsageCounter", 0), 42);
    EXPECT_EQ(rewrites.Count(), 1) << "the end-of-run values in one rewrite of the file";
    // The automatic Cancel is not tied to this window, so it has to be lifted here or later tests
    // would never see their questions.
    platform::ResumeMessageBoxesForTest();
}

// The counter saturates at the largest value it holds instead of wrapping to a negative one.
TEST(RunValues, UsageCounterStopsAtItsLargestValue) {
    CKestrinApp app;
    // One below the limit: the first run counts up to the largest value, and the second must leave
    // it there.
    app.UsageCounter = std::numeric_limits<int>::max() - 1;
    for (int run = 0; run < 2; ++run) {
        app.SaveRunValues();
        EXPECT_EQ(app.UsageCounter, std::numeric_limits<int>::max());
        EXPECT_EQ(platform::GetProfileInt(settings::Section, "UsageCounter", 0),
                  std::numeric_limits<int>::max());
    }
}

TEST_F(MainFrameTest, TheHelpWindowClosesWithTheWindow) {
    Open();
    // This command opens the help window, and 57665 below is the exit command. The help window is
    // shared and not owned by the frame, so it has to be closed along with it.
    ASSERT_TRUE(frame->Execute(57667));
    ASSERT_TRUE(ui::HelpWindow::Shared().isVisible());
    ASSERT_TRUE(frame->Execute(57665));
    EXPECT_FALSE(frame->isVisible());
    EXPECT_FALSE(ui::HelpWindow::Shared().isVisible());
}

TEST_F(MainFrameTest, ExitQuestionAndTheSavedLayoutComeBack) {
    Open();
    app.ConfirmExit = 1;
    // Answers are used in order: the first exit is cancelled and the window stays, the second is
    // confirmed.
    testsupport::ScriptedResponder responder{platform::id::Cancel, platform::id::Ok};
    ASSERT_TRUE(frame->Execute(57665));
    EXPECT_TRUE(frame->isVisible());
    const auto question = responder.questions().at(0);
    EXPECT_EQ(question.text, "About to exit...");
    EXPECT_EQ(question.style & platform::mb::IconMask, platform::mb::IconInformation);
    EXPECT_EQ(question.style & platform::mb::ButtonMask, platform::mb::OkCancel);

    ASSERT_TRUE(frame->Execute(59392)); // hide the toolbar; the dock state keeps it hidden
    // Measured before the exit, as the window is gone when the stored values are compared.
    const int column0 = frame->Splitter()->ColumnWidth(0);
    const QRect placement = frame->geometry();
    // Just this one column is resized, so its width alone should be stored; the left one, never
    // touched, is stored as Absent.
    frame->FilesView(Side::Right)->horizontalHeader()->resizeSection(0, 123); // a drag
    ASSERT_TRUE(frame->Execute(57665));
    EXPECT_FALSE(frame->isVisible());
    using namespace settings;
    EXPECT_EQ(platform::GetProfileInt(Section, LeftPaneWidth, -1), column0);
    // The stored right edge lies one past the last pixel, so right minus left gives the width
    // without adding 1.
    EXPECT_EQ(platform::GetProfileInt(Section, WpRight, -1) -
                  platform::GetProfileInt(Section, WpLeft, -1),
              placement.width());
    EXPECT_EQ(platform::GetProfileInt(Section, WpShowCmd, -1), 1);
    EXPECT_EQ(platform::GetProfileInt(Section, LeftNameColumnWidth, 0), Absent)
        << "widths the user never set are shared out again at the next start";
    EXPECT_EQ(platform::GetProfileInt(Section, RightNameColumnWidth, 0), 123);
    EXPECT_EQ(platform::GetProfileString(Section, "LeftDir"), app.LeftDir);

    // The first window goes before the second is built, so what the second shows comes from the
    // stored values.
    frame.reset();
    Open();
    EXPECT_FALSE(frame->ToolBar()->isVisible());
    EXPECT_EQ(frame->IsCommandChecked(59392), false);
    EXPECT_EQ(frame->Splitter()->ColumnWidth(0), column0);
}

} // namespace

namespace {

TEST_F(MainFrameTest, StoredPlacementComesBackPulledOntoTheScreenOnlyWhenComplete) {
    using namespace settings;
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    const char* names[] = {WpFlags, WpShowCmd, WpLeft, WpTop, WpRight, WpBottom};
    // In the order of the names: left 5000 and right 5600 make a window 600 wide, and top 40 and
    // bottom 440 make it 400 high. The left edge is meant to lie beyond the screen.
    const int values[] = {0, 1, 5000, 40, 5600, 440};
    // The second pass leaves out the last name, the bottom edge, so the stored placement is
    // incomplete.
    for (int stored : {6, 5}) {
        // Closing the window in the first pass saved a full placement, which would fill the gap
        // the second pass needs.
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
        for (int i = 0; i < stored; ++i) {
            platform::WriteProfileInt(Section, names[i], values[i]);
        }
        frame = std::make_unique<TestFrame>(app);
        frame->ShowWithStoredPlacement();
        ASSERT_TRUE(ProcessEventsUntil([&] { return frame->isVisible(); }));
        if (stored == 6) {
            // QRect::right() is the last pixel inside, hence the + 1. On a desktop from 0 to 1919
            // the left edge becomes 1919 + 1 - 600 = 1320.
            EXPECT_EQ(frame->geometry().left(), desktop.right() + 1 - 600)
                << "pulled back until the whole window is on the screen";
            EXPECT_EQ(frame->geometry().top(), 40);
            EXPECT_EQ(frame->geometry().width(), 600) << "the stored size kept where it fits";
        } else {
            EXPECT_LT(frame->geometry().left(), desktop.right() + 1 - 600)
                << "five of six values: the placement is not applied";
        }
        // The first refresh may still be running, as nothing here waits for it; with Shift the
        // close goes through even then.
        frame->shift = true;
        frame->close();
        frame.reset();
    }
}

} // namespace
