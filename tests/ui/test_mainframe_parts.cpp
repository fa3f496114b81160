// The window's parts on their own: the command table and the operation table, the dispatcher's
// enable rules, the splitter's shared sizes, and the progress dialog's cancel and end.

#include "core/KestrinApp.h"
#include "engine/KesMiscOps.h"
#include "resources/CommandTable.h"
#include "resources/OperationCodes.h"
#include "support/EventLoop.h"
#include "support/ScriptedResponder.h"
#include "ui/CommandDispatcher.h"
#include "ui/KesSplitterWnd.h"
#include "ui/ProgressDlg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

namespace {

using testsupport::ProcessEventsUntil;

// Exercises the window's parts without building the main window. The two tables are checked as
// plain lookups, while the dispatcher and the progress dialog work on a local CKestrinApp whose
// fields, such as BusyCount, CheckDateTimes and ConfirmEsc, steer them. The dialog tests share a
// fixture that puts the dialog behind the global progress relay, so that worker threads reach it
// through app.ProgressDialog. Texts and layout take effect once the main thread handles events,
// which is why many checks poll with ProcessEventsUntil.
TEST(CommandTable, EveryKeyReachesOneCommandAndEveryButtonHasATip) {
    std::map<QKeySequence, int> owners;
    for (const res::CommandRow& row : res::Commands()) {
        for (const QString& key :
             QString::fromUtf8(row.keys.data(), row.keys.size()).split(';', Qt::SkipEmptyParts)) {
            const QKeySequence sequence(key, QKeySequence::PortableText);
            ASSERT_FALSE(sequence.isEmpty()) << key.toStdString();
            // A failed emplace leaves the first owner in the map, so where->second names the
            // earlier command and the message gives both ids.
            const auto [where, added] = owners.emplace(sequence, row.id);
            EXPECT_TRUE(added) << key.toStdString() << " bound to " << where->second << " and "
                               << row.id;
        }
    }
    // The Shift variants that still arrive when the desktop takes Ctrl+Alt+L or Ctrl+Alt+D.
    EXPECT_EQ(owners.at(QKeySequence("Ctrl+Alt+Shift+L")), 6016);
    EXPECT_EQ(owners.at(QKeySequence("Ctrl+Alt+Shift+D")), 6021);
    EXPECT_EQ(owners.at(QKeySequence("F6")), 57680);

    int buttons = 0;
    for (int id : res::ToolbarButtons()) {
        // Zero entries in the button list carry no command: they are neither looked up nor counted
        // in the 17 below.
        if (id == 0) {
            continue;
        }
        ++buttons;
        const res::CommandRow* row = res::FindCommand(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_FALSE(res::ToolTipOf(*row).empty()) << id;
        EXPECT_FALSE(res::StatusPromptOf(*row).empty()) << id;
    }
    EXPECT_EQ(buttons, 17);
    EXPECT_EQ(res::ToolTipOf(*res::FindCommand(8038)), "Refresh");
    EXPECT_EQ(res::StatusPromptOf(*res::FindCommand(8038)), "Refresh the directories");
    EXPECT_EQ(res::String(16014), "Canceling...");
}

TEST(OperationTable, CommandsGiveCodeAndTarget) {
    using enum OperationTarget;
    struct Case {
        // These stand for the two settings that choose a side. For clearing, 0 gives Left, 1 Right
        // and 2 BothSides; for marking, 0 gives Left, while 1 and even 5 give Right, so marking
        // has no both-sides value here.
        int command, clearAllOn, markAllOn;
        Operation expected;
    };
    // Commands that name their side ignore the settings, which stay 0 in their rows. Unchanged is
    // the target of commands that choose no side themselves, such as ClearMenuSide.
    const Case cases[] = {
        {op::ClearChosenSide, 0, 0, {op::ClearAll, Left}},
        {op::ClearChosenSide, 1, 0, {op::ClearAll, Right}},
        {op::ClearChosenSide, 2, 0, {op::ClearAll, BothSides}},
        {op::MarkChosenSide, 0, 0, {op::MarkAll, Left}},
        {op::MarkChosenSide, 0, 1, {op::MarkAll, Right}},
        {op::MarkChosenSide, 0, 5, {op::MarkAll, Right}},
        {op::ClearBoth, 0, 0, {op::ClearAll, BothSides}},
        {op::MarkRight, 0, 0, {op::MarkAll, Right}},
        {op::ClearMenuSide, 0, 0, {op::ClearAll, Unchanged}},
        {op::InvertMenuSide, 0, 0, {op::Invert, Unchanged}},
        {op::NewerOnlyBoth, 0, 0, {op::NewerOnly, BothSides}},
        {op::NewerAndMoveBoth, 0, 0, {op::NewerAndMove, BothSides}},
        {op::UniqueOnlyBoth, 0, 0, {op::UniqueOnly, BothSides}},
        {op::AllOnly, 0, 0, {op::AllOnly, Unchanged}},
        {op::MoveItem, 0, 0, {op::MoveItem, Unchanged}},
        {op::CopyMarked, 0, 0, {op::CopyMarked, Unchanged}},
    };
    for (const Case& c : cases) {
        const auto operation = OperationOf(c.command, c.clearAllOn, c.markAllOn);
        // The result is an optional, so the test must stop here before the dereferences below.
        ASSERT_TRUE(operation) << c.command;
        EXPECT_EQ(operation->code, c.expected.code) << c.command;
        EXPECT_EQ(operation->target, c.expected.target) << c.command;
    }
    // One step outside either end of the command range gives an empty result instead of some
    // operation.
    EXPECT_FALSE(OperationOf(op::FirstCommand - 1, 0, 0));
    EXPECT_FALSE(OperationOf(op::LastCommand + 1, 0, 0));
    EXPECT_TRUE(op::OnlyMarks(op::NewerOnly));
    EXPECT_FALSE(op::OnlyMarks(op::NewerAndCopy));
}

TEST(CommandDispatcher, RulesFollowHandlersBusyCountAndDateChecks) {
    CKestrinApp app;
    // The callback answers false for whatever check rule it is asked about.
    CommandDispatcher dispatcher(app, [](int, res::CheckRule) { return false; });
    // Each handler raises the same counter, so the total at the end shows which calls got through.
    int runs = 0;
    for (int id : {8038, 6020, 8036, 8034}) {
        dispatcher.SetHandler(id, [&runs] { ++runs; });
    }
    EXPECT_FALSE(dispatcher.IsEnabled(2008)) << "no handler";
    // A command without a handler is refused with false, and nothing is called.
    EXPECT_FALSE(dispatcher.Execute(2008));
    EXPECT_FALSE(dispatcher.IsEnabled(8034)) << "never enabled, handler or not";
    EXPECT_TRUE(dispatcher.IsEnabled(8038));

    // The same busy count stops 8038 through Execute but lets 8036 through, and Run reaches the
    // handler of 8038 without asking.
    app.BusyCount = 1;
    EXPECT_FALSE(dispatcher.Execute(8038));
    EXPECT_TRUE(dispatcher.Execute(8036)) << "Stats is always enabled";
    EXPECT_TRUE(dispatcher.Run(8038)) << "the frame's own messages bypass the rule";
    app.BusyCount = 0;

    EXPECT_TRUE(dispatcher.IsEnabled(6020));
    // The busy count is back at 0 and 6020 was enabled just above, so the date check alone
    // accounts for the change.
    app.CheckDateTimes = 0;
    EXPECT_FALSE(dispatcher.IsEnabled(6020));
    // The two runs are 8036 by Execute and 8038 by Run; the refused calls added nothing.
    EXPECT_EQ(runs, 2);
}

TEST(KesSplitterWnd, StoredOrDefaultSizesAndRowsMoveTogether) {
    // A stored size of -1 means none: an 800 by 800 splitter then gives half its width, 400, and a
    // quarter of its height, 200. Stored values of 300 and 120 are taken as they are.
    for (const auto& [storedWidth, storedHeight, width, height] :
         {std::tuple{-1, -1, 400, 200}, std::tuple{300, 120, 300, 120}}) {
        CKesSplitterWnd splitter;
        splitter.resize(800, 800);
        splitter.SetInitialSizes(storedWidth, storedHeight);
        splitter.show();
        ASSERT_TRUE(ProcessEventsUntil([&] { return splitter.ColumnWidth(0) > 0; }));
        EXPECT_EQ(splitter.ColumnWidth(0), width);
        EXPECT_EQ(splitter.RowHeight(0), height);
        EXPECT_EQ(splitter.Pane(0, 1)->height(), height) << "both columns share the rows";
    }

    CKesSplitterWnd splitter;
    int reported = -1;
    QObject::connect(&splitter, &CKesSplitterWnd::column0WidthChanged,
                     [&reported](int width) { reported = width; });
    splitter.resize(600, 600);
    splitter.SetInitialSizes(-1, -1);
    splitter.show();
    // Half of 600 is 300, and the signal must have reported that same width.
    ASSERT_TRUE(ProcessEventsUntil([&] { return splitter.ColumnWidth(0) == 300; }));
    EXPECT_EQ(reported, 300);
    // Moving the bar of one column moves the other column's bar with it.
    auto* leftColumn = qobject_cast<QSplitter*>(splitter.widget(0));
    ASSERT_NE(leftColumn, nullptr);
    leftColumn->setSizes({250, 350});
    // QSplitter does not emit splitterMoved for sizes set by code, so the test emits it to stand
    // for a drag by the user.
    emit leftColumn->splitterMoved(250, 1);
    EXPECT_EQ(splitter.Pane(0, 1)->height(), splitter.Pane(0, 0)->height());
    // 150 is the default quarter of 600. Without this check, equal heights could also mean that
    // neither bar had moved.
    EXPECT_NE(splitter.RowHeight(0), 150);
}

class ProgressDialogTest : public testing::Test {
protected:
    ProgressDialogTest() {
        app.CreateSyncObjects();
        dialog = new CProgressDlg(app, nullptr);
        TheProgressRelay().Attach(dialog);
        // The app holds the relay and not the dialog, so a worker's pointer stays usable after the
        // dialog has gone.
        app.ProgressDialog = &TheProgressRelay();
        dialog->show();
    }
    ~ProgressDialogTest() override {
        // Cut the app's link first, then free the dialog. In a test where the dialog has already
        // deleted itself the QPointer is null, and deleting null does nothing.
        app.ProgressDialog = nullptr;
        delete dialog.data();
    }

    CKestrinApp app;
    QPointer<CProgressDlg> dialog;
};

TEST_F(ProgressDialogTest, CancelAsksThenSignalsAndDisablesTheButton) {
    EXPECT_EQ(dialog->windowTitle(), "Kestrin working...");
    EXPECT_EQ(dialog->Line(engine::ProgressLine::First), "Working...");
    // The first click is answered No and must leave everything as it was; the second is answered
    // Yes and cancels.
    testsupport::ScriptedResponder responder{platform::id::No, platform::id::Yes};

    dialog->CancelButton()->click();
    EXPECT_FALSE(app.CancelEvent->IsSignaled());
    EXPECT_TRUE(dialog->CancelButton()->isEnabled());

    dialog->CancelButton()->click();
    EXPECT_TRUE(app.CancelEvent->IsSignaled());
    EXPECT_EQ(app.CancelRequested, 1);
    EXPECT_EQ(dialog->Line(engine::ProgressLine::First), "Canceling...");
    EXPECT_FALSE(dialog->CancelButton()->isEnabled());
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays until the work ends";
    EXPECT_EQ(responder.questions().size(), 2u);
}

TEST_F(ProgressDialogTest, EscapeCancelsWithoutQuestionWhenConfirmEscIsOff) {
    app.ConfirmEsc = 0;
    testsupport::ScriptedResponder responder;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the results can be checked without polling.
    QCoreApplication::sendEvent(dialog, &escape);
    EXPECT_TRUE(app.CancelEvent->IsSignaled());
    EXPECT_TRUE(responder.questions().empty());
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ProgressDialogTest, AnEndDuringTheQuestionFreesTheDialogOnlyAfterIt) {
    bool aliveDuringQuestion = false;
    testsupport::ScriptedResponder responder([&](const platform::MessageBoxRequest&) {
        dialog->Dismiss(); // the busy end arrives while the box runs its own event loop
        // Deliver pending deletions now: a dialog that had queued its own deletion would vanish
        // here, while OnCancel is still running on it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aliveDuringQuestion = !dialog.isNull();
        return platform::id::Yes;
    });
    dialog->OnCancel();
    EXPECT_TRUE(aliveDuringQuestion);
    EXPECT_TRUE(ProcessEventsUntil([&] {
        // Deferred deletions are not delivered by plain event processing outside a running event
        // loop, so each round sends them explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull();
    }));
}

TEST_F(ProgressDialogTest, WorkersReachTheShownDialogOnlyAndTheLogoAnimates) {
    std::thread worker([this] {
        app.ProgressDialog.load()->SetText(engine::ProgressLine::Second, "Processed 50 entries");
    });
    // The main thread handles no events while it waits here, so SetText must return without
    // waiting for the dialog, or both threads would hang.
    worker.join();
    ASSERT_TRUE(ProcessEventsUntil(
        [&] { return dialog->Line(engine::ProgressLine::Second) == "Processed 50 entries"; }));

    const int firstFrame = dialog->FrameIndex();
    EXPECT_TRUE(ProcessEventsUntil([&] { return dialog->FrameIndex() != firstFrame; }));
    // Either of the two frames seen is enough, since the frame may have moved on since the first
    // reading.
    EXPECT_TRUE(app.LogoFrameLoaded[firstFrame] || app.LogoFrameLoaded[dialog->FrameIndex()]);

    dialog->Dismiss();
    // The thread goes to the relay directly, as a worker would that still has something to say
    // after the end. With no dialog attached, the text has nowhere to go.
    std::thread late([] { TheProgressRelay().SetText(engine::ProgressLine::First, "late"); });
    late.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(TheProgressRelay().Current(), nullptr);
}

TEST_F(ProgressDialogTest, CountsComeAsTheLatestOneAndAnEmptiedLineOrNewPhaseDropsThem) {
    using engine::ProgressLine;
    // Runs the body on its own thread and joins it, so all its texts are sent before the main
    // thread handles any of them. That makes the order of sending the thing under test.
    const auto fromWorker = [this](auto&& body) {
        std::thread worker([&] { body(*app.ProgressDialog.load()); });
        worker.join();
    };
    const auto second = [this] { return dialog->Line(ProgressLine::Second); };
    // Give a count that should not come the time to come all the same.
    const auto settle = [] { ProcessEventsUntil([] { return false; }, 300); };

    fromWorker([](engine::ProgressSink& sink) {
        // A hundred counts go out in one burst; the test asks for the last, 5000, and not for
        // those in between.
        for (int n = 50; n <= 5000; n += 50) {
            sink.SetText(ProgressLine::Second, "Processed " + std::to_string(n) + " entries");
        }
    });
    EXPECT_TRUE(ProcessEventsUntil([&] { return second() == "Processed 5000 entries"; }));

    fromWorker([](engine::ProgressSink& sink) {
        sink.SetText(ProgressLine::Second, "Processed 5050 entries");
        // The empty text must also drop the count still waiting before it, or 5050 would reappear
        // on a line already cleared.
        sink.SetText(ProgressLine::Second, "");
    });
    settle();
    EXPECT_EQ(second(), "");

    fromWorker([](engine::ProgressSink& sink) {
        sink.SetText(ProgressLine::Second, "Processed 100 entries");
        // A new text on the first line starts another phase, so the waiting count of 100 belongs
        // to the old one and must not show.
        sink.SetText(ProgressLine::First, "Filling lists");
    });
    settle();
    EXPECT_EQ(dialog->Line(ProgressLine::First), "Filling lists");
    EXPECT_EQ(second(), "");

    fromWorker([](engine::ProgressSink& sink) {
        // Dropping a count must not block later ones: 150 still comes through.
        sink.SetText(ProgressLine::Second, "Processed 150 entries");
    });
    EXPECT_TRUE(ProcessEventsUntil([&] { return second() == "Processed 150 entries"; }));
}

// The item at work comes like a count, the latest one, and is cut in its middle so that the
// file's own name shows in full.
TEST_F(ProgressDialogTest, TheItemLineTakesTheLatestItemAndKeepsItsNameInView) {
    using engine::ProgressLine;
    // 400 characters are far more than the line can show, which forces the cut.
    const std::string longFolder(400, 'f');
    std::thread worker([&] {
        engine::ProgressSink& sink = *app.ProgressDialog.load();
        for (int n = 0; n < 200; ++n) {
            sink.SetText(ProgressLine::Current, longFolder + "/photo" + std::to_string(n) + ".jpg");
        }
    });
    worker.join();
    const QString last = QString::fromStdString(longFolder + "/photo199.jpg");
    // Line gives the full path, while the label holds the shortened text; the checks below compare
    // the two.
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->Line(ProgressLine::Current) == last; }));
    const auto* shown = dialog->findChild<QLabel*>(QStringLiteral("ProgressLine2"));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral("/photo199.jpg")))
        << shown->text().toStdString();
    EXPECT_LT(shown->text().size(), last.size());
    EXPECT_EQ(dialog->width(), dialog->minimumWidth()) << "a long path does not widen the box";
}

} // namespace
