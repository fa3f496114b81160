#include "core/Startup.h"

#include "core/KestrinApp.h"
#include "core/KnownComparators.h"
#include "core/MainFrameFactory.h"
#include "core/Settings.h"
#include "platform/CompilerQuirks.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "platform/SystemInfo.h"
#include "platform/Terminal.h"
#include "platform/Window.h"
#include "state/UserMessages.h"
#include "workers/RefreshWorker.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {
constexpr int kLogoMilliseconds = 3000;
constexpr int kNothingToDoWithoutDisplay = 2;
// How long the end of the run waits for workers that were told to stop.
constexpr std::uint32_t kWorkerStopWaitMs = 5000;

// Folders that hold installed programs: output files never go there, even when the user (root)
// could write them.
bool IsSystemFolder(const std::string& folder) {
    static const char* const kSystemFolders[] = {"/usr",   "/bin", "/sbin", "/lib",  "/lib32",
                                                 "/lib64", "/opt", "/etc",  "/snap", "/boot"};
    for (const char* system : kSystemFolders) {
        const std::string prefix = system;
        if (folder == prefix || folder.rfind(prefix + "/", 0) == 0) {
            return true;
        }
    }
    return false;
}

std::string UserStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/kestrin";
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/kestrin";
}

void WriteFirstLine(std::FILE* stream, const char* name, const std::string& exeName) {
    if (stream == nullptr) {
        return;
    }
    // Written as plain text: a percent sign in the program's name stays as it is.
    const std::string firstLine = std::string("'") + name + "' from " + exeName + ":\n";
    std::fputs(firstLine.c_str(), stream);
    std::fflush(stream);
}
// The end of the process without its teardown: only the settings and the streams still open
// need flushing.
[[noreturn]] void EndWithoutTeardown(int exitCode) {
    platform::FlushProfile();
    std::fflush(nullptr);
    ::_exit(exitCode);
}
} // namespace

OutputFiles OutputFilesFor(const std::string& exePath) {
    const auto slash = exePath.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string(".") : exePath.substr(0, slash);
    if (folder.empty()) {
        KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
        folder = "/";
        KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
    }
    if (IsSystemFolder(folder) || ::access(folder.c_str(), W_OK) != 0) {
        folder = UserStateFolder();
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    const std::string base = folder + "/" + ExeNameOf(exePath);
    return {base + ".out", base + ".err"};
}

void ReportToTerminal(const std::string& line) {
    platform::WriteErrorLine(line);
}

void RedirectOutputFiles(AppState& app) {
    const OutputFiles files = OutputFilesFor(app.ExePath);
    platform::KeepTerminalError();
    platform::KeepTerminalOutput();
    // A file that cannot be opened leaves its stream unusable; the start goes on.
    app.RedirectedStderr = std::freopen(files.errors.c_str(), "w", stderr);
    app.RedirectedStdout = std::freopen(files.output.c_str(), "w", stdout);
    WriteFirstLine(app.RedirectedStdout, "stdout", app.ExeName);
    WriteFirstLine(app.RedirectedStderr, "stderr", app.ExeName);
}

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

bool InitInstance(CKestrinApp& app, int argc, char** argv, bool withoutDisplay) {
    app.ExePath = platform::ModuleFileName();
    app.ExeName = ExeNameOf(app.ExePath);
    app.CreateObjects();
    app.InstallWorkerHooks();
    RedirectOutputFiles(app);
    platform::SetRegistryKey(settings::Company);
    app.VersionText = VersionTextOf(app.ExePath);
    app.LoadSettings();
    app.ProcessCommandLine(argc, argv);
    app.StartHashCache();
    app.WithoutDisplay = withoutDisplay;
    if (withoutDisplay && app.SaveLeftSnapshotAndExit == 0 && app.SaveRightSnapshotAndExit == 0) {
        ReportToTerminal(app.ExeName +
                         ": no display (DISPLAY and WAYLAND_DISPLAY are not set), and no "
                         "snapshot to save and exit with (-c): nothing to do");
        app.ScriptExitCode = kNothingToDoWithoutDisplay;
        return false;
    }
    if (!withoutDisplay && app.SaveLeftSnapshotAndExit == 0 && app.SaveRightSnapshotAndExit == 0) {
        (void)settings::FillKnownComparator(app); // a run from a script changes no settings
    }
    app.LogoTimeLeft = kLogoMilliseconds;
    app.CreateSyncObjects();
    if (!CreateMainFrame(app)) {
        return false;
    }
    (void)platform::PostMessage(app.MainWnd, UWM_UPDATE_TITLE); // to the frame just made
    // The start-up's own busy state covers the work the views begin; the end of the first
    // list fill balances it.
    platform::SendMessage(app.MainWnd, UWM_BUSY, 0);
    return true;
}

bool EndsWithFastExit(const AppState& app) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build frees everything, so that a leak still shows.
    (void)app;
    return false;
#else
    return app.ExitAfterSnapshot != 0;
#endif
}

bool StopWorkers(AppState& app) {
    if (workers::WaitForWorkers(0)) {
        return true;
    }
    if (app.CancelEvent) {
        app.CancelEvent->Set();
    }
    // No window is left to answer a question a worker might still ask.
    platform::EndMessageBoxes();
    return workers::WaitForWorkers(kWorkerStopWaitMs);
}

int ExitInstance(CKestrinApp& app) {
    if (!StopWorkers(app)) {
        // A worker that would not stop still uses what the release frees: the process ends
        // with it all in place.
        EndWithoutTeardown(app.ScriptExitCode.load());
    }
    app.ReleaseObjects();
    return 0;
}

int RunKestrin(CKestrinApp& app, int argc, char** argv, bool withoutDisplay) {
    if (!InitInstance(app, argc, argv, withoutDisplay)) {
        // Without a main frame there is nothing to run: leave as cleanly as a normal close.
        const int code = ExitInstance(app);
        return code != 0 ? code : app.ScriptExitCode.load();
    }
    const int code = QCoreApplication::exec();
    // A save-and-exit closes the frame from the save's worker, whose dispatcher is still
    // ending the operation: the sets are not given up under it.
    const bool stopped = StopWorkers(app);
    const int exitCode = code != 0 ? code : app.ScriptExitCode.load();
    if (!stopped) {
        EndWithoutTeardown(exitCode);
    }
    const bool fast = EndsWithFastExit(app);
    if (fast) {
        // The process ends in a moment: a million entries a side need not be freed one by one
        // on the way out.
        app.AbandonEntrySets();
    }
    ExitInstance(app);
    if (fast) {
        // Everything the run wrote is complete already (the snapshot is committed, the output
        // files and the command file are closed).
        EndWithoutTeardown(exitCode);
    }
    return exitCode;
}
