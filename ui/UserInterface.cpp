#include "ui/UserInterface.h"

#include "core/KestrinApp.h"
#include "core/MainFrameFactory.h"
#include "dialogs/AboutDlg.h"
#include "platform/SessionEnd.h"
#include "platform/widgets/WidgetsServices.h"
#include "ui/HelpWindow.h"
#include "ui/MainFrm.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

namespace {

bool CreateAndShowMainFrame(CKestrinApp& app) {
    auto* frame = new CMainFrame(app);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->ShowWithStoredPlacement();
    // When the session ends the window saves its layout while it still exists, stops the work
    // and quits, without the exit question. A run from a script takes Ctrl-C the same way, so
    // that a save it interrupts leaves no temporary file behind.
    QPointer<CMainFrame> watched(frame);
    platform::SessionEndOptions options;
    options.interrupt = app.SaveLeftSnapshotAndExit != 0 || app.SaveRightSnapshotAndExit != 0;
    platform::WatchSessionEnd(
        [watched](const std::string& cause) {
            if (watched) {
                watched->EndSession(cause);
            } else {
                QCoreApplication::exit(0);
            }
        },
        options);
    return true;
}

} // namespace

void InstallUserInterface() {
    platform::InstallWidgetsServices();
    // One application ID names the desktop file, the metainfo and the icon; without it a
    // Wayland desktop shows no icon for the window.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(ui::kApplicationId));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QString::fromLatin1(ui::kApplicationId), ProgramIcon()));
    RegisterMainFrameFactory(CreateAndShowMainFrame);
}
