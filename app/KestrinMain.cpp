// The program's entry point: the Qt application, the user interface's services, then the
// application object's run.

#include "core/CommandLine.h"
#include "core/CompareRun.h"
#include "core/KestrinApp.h"
#include "core/Startup.h"
#include "platform/SystemInfo.h"
#include "ui/UserInterface.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdlib>
#include <cstring>

namespace {
// Without a display the program still runs, on the offscreen platform, so that a script or a
// scheduled job can save a snapshot and exit. Answers whether it falls back so.
bool UseOffscreenWithoutDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if ((!x11 || !*x11) && (!wayland || !*wayland) && (!platform || !*platform)) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv) {
    // The batch compare runs none of the window program's start-up and needs no display.
    if (argc > 1 && std::strcmp(argv[1], "--compare") == 0) {
        QCoreApplication coreApp(argc, argv);
        return compare::RunCompare(argc, argv, VersionTextOf(platform::ModuleFileName()));
    }
    if (AnswerHelpOrVersion(argc, argv, VersionTextOf(platform::ModuleFileName()), stdout)) {
        return 0;
    }
    const bool withoutDisplay = UseOffscreenWithoutDisplay();
    QApplication qtApp(argc, argv);
    InstallUserInterface();
    CKestrinApp app;
    return RunKestrin(app, argc, argv, withoutDisplay);
}
