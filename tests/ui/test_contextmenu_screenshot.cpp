// A picture of the file list's context menu open on a row, for the documentation; made only
// when KESTRIN_DIALOG_SCREENSHOTS names a folder (docs/make_dialog_screenshots.sh sets it).

#include "core/KestrinApp.h"
#include "support/EventLoop.h"
#include "support/TempTree.h"
#include "ui/FileContextMenu.h"
#include "ui/KesFilesView.h"
#include "ui/MainFrm.h"
#include "workers/RefreshWorker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::ProcessEventsUntil;

// Fills a main window from two small folders, opens the left list's context menu on its first row
// and saves window and menu as one picture. The picture is taken inside the `show` callback, the
// only time the menu is open; returning 0 from there means that no command is chosen.
TEST(DialogScreenshots, ContextMenuOnARow) {
    const QString folder = QString::fromLocal8Bit(std::getenv("KESTRIN_DIALOG_SCREENSHOTS"));
    if (folder.isEmpty()) {
        GTEST_SKIP() << "KESTRIN_DIALOG_SCREENSHOTS is not set";
    }
    kestrin::test::TempTree left;
    kestrin::test::TempTree right;
    left.File("report.txt", "first draft");
    right.File("report.txt", "final");
    left.File("notes.txt", "n");
    right.File("photo.jpg", "jpeg");
    CKestrinApp app;
    app.LoadSettings();
    app.ExeName = "kestrin";
    app.CreateObjects();
    app.CreateSyncObjects();
    app.ConfirmExit = 0;
    app.EditorProgram = "/usr/bin/gedit";
    // Wanted only for its name in the menu; nothing starts it here.
    app.ComparitorProgram = "/usr/bin/meld";
    // The final slash is needed: the tree's locate walk finds nothing for a path without one.
    app.LeftDir = left.Root() + "/";
    app.RightDir = right.Root() + "/";
    int fills = 0;
    auto frame = std::make_unique<CMainFrame>(app);
    QObject::connect(frame.get(), &CMainFrame::listsFilled, [&] { ++fills; });
    frame->resize(900, 520);
    frame->show();
    // Waits for the lists and for the end of the busy state, since a right click in a busy window
    // records no row.
    ASSERT_TRUE(ProcessEventsUntil([&] { return fills >= 1 && app.BusyCount == 0; }));

    CKesFilesView& list = *frame->FilesView(Side::Left);
    const QRect row = list.visualRect(list.model()->index(0, 0));
    const QPoint pointer = list.viewport()->mapToGlobal(row.center() + QPoint(120, 0));
    contextmenu::FrameCommands commands;
    commands.isEnabled = [&](int id) { return frame->IsCommandEnabled(id); };
    commands.isChecked = [&](int id) { return frame->IsCommandChecked(id); };
    commands.execute = [](int) {};
    commands.show = [&](QMenu& menu, QPoint topLeft) {
        // popup() returns at once, where exec() would wait for a choice and leave no chance to
        // take the picture.
        menu.popup(topLeft);
        ProcessEventsUntil([&] { return menu.isVisible(); }, 2000);
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        // A popup is a window of its own: it is drawn onto the picture of the frame where it
        // stands on the screen.
        QPixmap shot = frame->grab();
        QPainter painter(&shot);
        painter.drawPixmap(frame->mapFromGlobal(menu.pos()), menu.grab());
        painter.end();
        EXPECT_TRUE(shot.save(QDir(folder).filePath(QStringLiteral("context-menu.png"))));
        menu.close();
        return 0;
    };
    contextmenu::ShowFileContextMenu(app, list, pointer, false, commands);
    // Background work has to end before the window it may report to is destroyed.
    workers::WaitForWorkers(5000);
    frame.reset();
}

} // namespace
