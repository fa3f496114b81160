/*
 * Carries out the snapshot load and save commands, and the reload of a side, on the shared
 * AppState. A load command reads no entries itself: it records the file in the side and asks for a
 * refresh, and ReloadSideFromSnapshot fills the entry set from that file. A save settles the file
 * name and the side, leaves the name in SnapshotSaveFile and hands the side to the caller's
 * startSave. The command-line save goes through the same steps, but its failures set
 * ScriptExitCode and end the program. SetSideSnapshot has to run before a reload, since a failed
 * reload falls back on the directory it put aside.
 */
#include "snapshot/SnapshotCommands.h"

#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/Terminal.h"
#include "snapshot/ManifestLoad.h"
#include "state/UserMessages.h"

namespace snapshot {
namespace {

constexpr const char* kLoadModule = "KesMiscOps";
constexpr int kLoadFailureReportLine = 1301;

// What the commands do when no file was chosen and no program end is due.
void EndCommandWithoutFile(AppState& app) {
    app.TargetListWnd = {};
    app.ContextItem.reset();
}

bool IsCommandLineSave(const AppState& app) {
    return app.SaveLeftSnapshotAndExit != 0 || app.SaveRightSnapshotAndExit != 0;
}

const char* SideWord(Side side) {
    return side == Side::Right ? "right" : "left";
}

// The reason a load failed, in the system's words where the file could not be read.
std::string LoadFailureReason(const std::string& file, const LoadResult& result) {
    std::string reason = "snapshot file '" + file + "' could not be loaded";
    const std::string system = result.error != platform::error::Success
                                   ? platform::SystemMessageText(result.error)
                                   : std::string();
    if (system.empty() && result.manifestLine != 0) {
        return reason + " - line " + std::to_string(result.manifestLine) +
               " is not a sha256sum line";
    }
    return reason + " - " + (system.empty() ? std::string("invalid internal format") : system);
}

void SaveWithPreset(AppState& app, Side preset, const StartSave& startSave) {
    Side side = preset;
    // Tested before the dialog branch below, since a scripted run with nobody at the screen would
    // get no answer there. A given file name or QuietMode avoids the dialog, so either one lets
    // the run go on.
    if (IsCommandLineSave(app) && app.CmdLineSnapshotFile.empty() && !app.QuietMode &&
        platform::IsFileDialogUnattended()) {
        FailScriptedSave(app, "no snapshot file name given (-c FILE), and no one to choose one");
        EndProgramAfterSnapshot(app);
        return;
    }
    if (IsCommandLineSave(app) && app.SideOf(side).Dir.empty()) {
        FailScriptedSave(app, std::string("the ") + SideWord(side) + " side has no directory");
        EndProgramAfterSnapshot(app);
        return;
    }
    // The given name wins over QuietMode: with both, the file from the command line is used and
    // the default name is not.
    if (!app.CmdLineSnapshotFile.empty()) {
        app.SnapshotSaveFile = app.CmdLineSnapshotFile;
    } else if (app.QuietMode) {
        app.SnapshotSaveFile = kDefaultSnapshotName;
    } else {
        const platform::FileDialogAnswer answer =
            platform::ShowFileDialog(SnapshotDialogRequest(false, preset, app.MainWnd));
        if (!answer.accepted) {
            // A cancelled dialog in a command-line save closes the program. In an ordinary save
            // EndProgramAfterSnapshot answers false and the command just drops its target.
            if (!EndProgramAfterSnapshot(app)) {
                EndCommandWithoutFile(app);
            }
            return;
        }
        app.SnapshotSaveFile = answer.path;
        // The dialog lets the user change the side, so its answer replaces the preset. The other
        // two branches keep the preset.
        side = answer.side == 1 ? Side::Right : Side::Left;
    }
    startSave(side);
}

// Entries may be null, and then just the counters are reset. The set is cleared with its own
// current order passed back in.
void EmptySide(SideFields& fields) {
    if (fields.Entries) {
        fields.Entries->Clear(fields.Entries->order());
    }
    fields.Counters.Reset();
}

} // namespace

Side PresetSide(const AppState& app) {
    return app.TargetListWnd && app.TargetListWnd != app.LeftListWnd ? Side::Right : Side::Left;
}

platform::FileDialogRequest SnapshotDialogRequest(bool load, Side preset,
                                                  platform::WindowHandle owner) {
    platform::FileDialogRequest request;
    request.kind = load ? platform::FileDialogKind::Open : platform::FileDialogKind::Save;
    request.title = load ? "Load Snapshot" : "Save Snapshot";
    request.okText = load ? "Load" : "Save";
    request.filter = kSnapshotFilter;
    request.initialName = "*.kst";
    request.defaultSuffix = "kst";
    request.overwritePrompt = !load;
    request.sideChoice = true;
    // The dialog numbers the sides 0 for left and 1 for right; the commands decode answer.side by
    // the same rule.
    request.presetSide = preset == Side::Right ? 1 : 0;
    request.owner = owner;
    return request;
}

void LoadSnapshotCommand(AppState& app) {
    const platform::FileDialogAnswer answer =
        platform::ShowFileDialog(SnapshotDialogRequest(true, PresetSide(app), app.MainWnd));
    if (!answer.accepted) {
        EndCommandWithoutFile(app);
        return;
    }
    LoadSnapshotIntoSide(app, answer.side == 1 ? Side::Right : Side::Left, answer.path);
}

void SetSideSnapshot(AppState& app, Side side, const std::string& file) {
    SideFields fields = app.SideOf(side);
    // A snapshot loaded over a snapshot keeps the directory saved the first time.
    if (fields.SnapshotFile.empty()) {
        fields.DirBeforeSnapshot = fields.Dir;
    }
    // Set after the test above, which takes an empty name to mean a live directory. Set earlier,
    // the name would hide that state and the directory would not be put aside.
    fields.SnapshotFile = file;
}

void LoadSnapshotIntoSide(AppState& app, Side side, const std::string& file) {
    SetSideSnapshot(app, side, file);
    if (!app.LeftSnapshotFromCmdLine && !app.RightSnapshotFromCmdLine) {
        (void)platform::PostMessage(app.MainWnd, UWM_REFRESH); // no frame, nothing to refresh
    }
}

void SaveSnapshotCommand(AppState& app, const StartSave& startSave) {
    SaveWithPreset(app, PresetSide(app), startSave);
}

bool RunCommandLineSave(AppState& app, const StartSave& startSave) {
    Side side = Side::Left;
    // With both flags set the left side is taken and the right one is not looked at.
    if (app.SaveLeftSnapshotAndExit) {
        app.TargetListWnd = app.LeftListWnd;
    } else if (app.SaveRightSnapshotAndExit) {
        app.TargetListWnd = app.RightListWnd;
        side = Side::Right;
    } else {
        return false;
    }
    if (app.ScriptExitCode != 0) {
        EndProgramAfterSnapshot(app);
        return true;
    }
    // The side is the one the command line named, also in a run whose lists have no windows.
    SaveWithPreset(app, side, startSave);
    return true;
}

bool EndProgramAfterSnapshot(AppState& app) {
    if (!app.SaveLeftSnapshotAndExit && !app.SaveRightSnapshotAndExit) {
        return false;
    }
    app.ExitAfterSnapshot = 1;
    app.BusyCount = 0;
    (void)platform::PostMessage(app.MainWnd, platform::WM_CLOSE); // a frame that is gone is closed
    return true;
}

void FailScriptedSave(AppState& app, const std::string& reason) {
    app.ScriptExitCode = 1;
    platform::WriteErrorLine(app.ExeName + ": " + reason + "; no snapshot saved");
}

SnapshotHeader SnapshotHeaderFor(const AppState& app, Side side) {
    SnapshotHeader header;
    header.exeName = app.ExeName;
    header.versionText = app.VersionText;
    header.directoryText = side == Side::Right ? app.RightDir : app.LeftDir;
    header.hashes = app.SnapshotHashes != 0;
    header.hashCache = app.HashCache;
    // A snapshot side's paths name files elsewhere: only their own hashes can be written.
    header.hashLiveFiles =
        (side == Side::Right ? app.RightSnapshotFile : app.LeftSnapshotFile).empty();
    return header;
}

bool ReloadSideFromSnapshot(AppState& app, Side side, const std::string& file,
                            const LoadOptions& options) {
    // A null entry set counts as a failed load, because the test on Entries comes before either
    // loader is called.
    SideFields fields = app.SideOf(side);
    LoadResult result;
    // File > Load Snapshot takes a sha256sum manifest as well, its paths below its folder.
    const bool manifest = IsManifestFile(file);
    (side == Side::Right ? app.RightSnapshotIsManifest : app.LeftSnapshotIsManifest) = manifest;
    const bool loaded =
        fields.Entries &&
        (manifest ? LoadManifest(file, ManifestFolder(file), *fields.Entries, fields.Counters,
                                 options, result)
                  : LoadSnapshot(file, *fields.Entries, fields.Counters, options, result));
    if (loaded) {
        // The root length is measured on the root the loader found, not on Dir, which receives the
        // display form and may differ in length.
        fields.RootLength = static_cast<int>(result.root.size());
        fields.Dir = DisplayForm(result.root, file);
        platform::SendMessage(app.MainWnd, UWM_TREE_DESELECT, static_cast<std::uintptr_t>(side));
        return true;
    }
    // QuietMode silences this notice alone; the scripted failure below is still written and still
    // sets the exit code.
    if (!app.QuietMode) {
        ReportEvent(SeverityNotice, 0, app.MainWnd, LoadFailureText(file), kLoadModule,
                    kLoadFailureReportLine);
    }
    if (IsCommandLineSave(app)) {
        // The script asked for this snapshot's entries: saving the live tree in their place
        // would be a success at something else.
        FailScriptedSave(app, LoadFailureReason(file, result));
    }
    // A refused file may have left entries in the set before the bad line was met, and the live
    // scan that follows needs an empty side.
    EmptySide(fields);
    // The directory is restored first because the root length on the next line is measured from
    // it.
    fields.Dir = fields.DirBeforeSnapshot;
    fields.RootLength = static_cast<int>(fields.Dir.size());
    // An empty name marks the side as live again, so a later SetSideSnapshot puts the directory
    // aside anew.
    fields.SnapshotFile.clear();
    return false;
}

} // namespace snapshot
