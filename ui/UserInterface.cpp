#include "ui/UserInterface.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>

#include "core/KestrinApp.h"
#include "core/MainFrameFactory.h"
#include "platform/SessionEnd.h"
#include "platform/widgets/WidgetsServices.h"
#include "dialogs/AboutDlg.h"
#include "ui/HelpWindow.h"
#include "ui/MainFrm.h"

namespace {

bool CreateAndShowMainFrame(CKestrinApp& app) {
    auto* frame = new CMainFrame(app);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->ShowWithStoredPlacement();
    // When the session ends the window saves its layout while it still exists, then the
    // program quits as after a close.
    QPointer<CMainFrame> watched(frame);
    platform::WatchSessionEnd([watched] {
        if (watched) {
            watched->SaveLayout();
        }
        QCoreApplication::quit();
    });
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
