// The program's entry point: the Qt application, the user interface's services, then the
// application object's run.

#include "batch/CompareRun.h"
#include "core/CommandLine.h"
#include "core/KestrinApp.h"
#include "core/Startup.h"
#include "platform/MemoryPolicy.h"
#include "platform/SystemInfo.h"
#include "platform/Terminal.h"
#include "ui/UserInterface.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPalette>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

// KESTRIN_PALETTE=dark: Qt's Fusion style in a dark palette, for a desktop whose Qt theme has
// no dark scheme to give (and for the pictures of the dark look that the documentation shows).
// Set before the settings are read, whose system-colour defaults come from the palette.
void UseDarkPaletteIfAsked() {
    const char* asked = std::getenv("KESTRIN_PALETTE");
    if (asked == nullptr || std::string_view(asked) != "dark") {
        return;
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 30);
    const QColor text(225, 225, 225);
    QPalette dark;
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    dark.setColor(QPalette::Highlight, QColor(38, 79, 120));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(110, 170, 255));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    QApplication::setPalette(dark);
}
} // namespace

int main(int argc, char** argv) {
    // Before Qt opens its event descriptors: one of them would otherwise be standard output,
    // and the redirection into the output file would then send Qt's wake-ups there.
    platform::OpenStandardDescriptors();
    platform::ReturnLargeBlocksToTheSystem();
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
    UseDarkPaletteIfAsked();
    InstallUserInterface();
    CKestrinApp app;
    return RunKestrin(app, argc, argv, withoutDisplay);
}
