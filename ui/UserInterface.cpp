#include "ui/UserInterface.h"

#include <QApplication>
#include <QPointer>

#include "core/KestrinApp.h"
#include "core/MainFrameFactory.h"
#include "platform/SessionEnd.h"
#include "platform/widgets/WidgetsServices.h"
#include "ui/MainFrm.h"

namespace {

bool CreateAndShowMainFrame(CKestrinApp& app) {
    auto* frame = new CMainFrame(app);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->show();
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
    RegisterMainFrameFactory(CreateAndShowMainFrame);
}
