#include "core/Startup.h"

#include <QCoreApplication>
#include <cstdio>

#include "core/KestrinApp.h"
#include "core/MainFrameFactory.h"
#include "core/UserMessages.h"
#include "core/Settings.h"
#include "platform/Profile.h"
#include "platform/SystemInfo.h"
#include "platform/Window.h"

namespace {
constexpr int kLogoMilliseconds = 3000;
} // namespace

std::string ExeNameOf(std::string_view exePath) {
    const auto slash = exePath.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? exePath : exePath.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::string VersionTextOf(const std::string& exePath) {
    platform::VersionInfo info;
    if (!platform::ReadVersionInfo(exePath, info)) {
        return {};
    }
    char text[80];
    std::snprintf(text, sizeof text, "Version %u.%u.%u.%u (%s)", info.fileVersion[0],
                  info.fileVersion[1], info.fileVersion[2], info.fileVersion[3],
                  info.debug ? "debug" : "release");
    return text;
}

bool InitInstance(CKestrinApp& app, int argc, char** argv) {
    app.ExePath = platform::ModuleFileName();
    app.ExeName = ExeNameOf(app.ExePath);
    app.CreateObjects();
    platform::SetRegistryKey(settings::Company);
    app.VersionText = VersionTextOf(app.ExePath);
    app.LoadSettings();
    app.ProcessCommandLine(argc, argv);
    app.LogoTimeLeft = kLogoMilliseconds;
    app.CreateSyncObjects();
    if (!CreateMainFrame(app)) {
        return false;
    }
    platform::PostMessage(app.MainWnd, UWM_UPDATE_TITLE);
    // The start-up's own busy state covers the work the views begin; the end of the first
    // list fill balances it.
    platform::SendMessage(app.MainWnd, UWM_BUSY, 0);
    return true;
}

int ExitInstance(CKestrinApp& app) {
    app.ReleaseObjects();
    return 0;
}

int RunKestrin(CKestrinApp& app, int argc, char** argv) {
    if (!InitInstance(app, argc, argv)) {
        // Without a main frame there is nothing to run: leave as cleanly as a normal close.
        return ExitInstance(app);
    }
    const int code = QCoreApplication::exec();
    ExitInstance(app);
    return code;
}
