#pragma once
// The snapshot commands and the snapshot steps of the workers, on the application's data:
// Load a Snapshot (2008), Save a Snapshot (2010), the command-line save and exit, and the
// reload of a side that shows a snapshot.
//
// Error contract: nothing here throws. A load that fails is told to the user by a notice
// (unless QuietMode) and the side goes back to the directory it showed before; a save that
// fails is reported by the writer (SnapshotSave.h).
// Threads: the commands and RunCommandLineSave run on the user-interface thread;
// ReloadSideFromSnapshot runs on the side's scan thread and touches only that side's fields;
// SnapshotHeaderFor may be called by the save's side worker.

#include "platform/FileDialog.h"
#include "snapshot/SnapshotLoad.h"
#include "snapshot/SnapshotSave.h"
#include "state/AppState.h"

#include <functional>
#include <string>

namespace snapshot {

constexpr const char* kSnapshotFilter = "NT Snapshot Files (*.kst)|*.kst|All Files (*.*)|*.*||";
constexpr const char* kDefaultSnapshotName = "Snapshot.kst";
constexpr const char* kLoadingText = "Loading a snapshot";
constexpr const char* kSavingText = "Saving a snapshot";

// Right when TargetListWnd is set and is not the left list; otherwise Left.
Side PresetSide(const AppState& app);

// The dialog of the two commands: "Load Snapshot" with "Load" on the OK button, or
// "Save Snapshot" with "Save", the snapshot filter, "*.kst", suffix "kst", the side choice.
platform::FileDialogRequest SnapshotDialogRequest(bool load, Side preset,
                                                  platform::WindowHandle owner);

// Load a Snapshot: asks for the file and the side. On OK the side keeps the directory it
// shows (only when it shows no snapshot yet) and takes the file as its snapshot, and a
// refresh is posted to the main window unless a side was loaded from the command line.
// On Cancel TargetListWnd is cleared and ContextItem released.
void LoadSnapshotCommand(AppState& app);
// What the load command does with the chosen file and side (also a .kst file dropped on a
// side): the side keeps its directory, takes `file` as its snapshot, and a refresh is posted.
void LoadSnapshotIntoSide(AppState& app, Side side, const std::string& file);
// Its first half, without the refresh: the next refresh loads `file` into the side.
void SetSideSnapshot(AppState& app, Side side, const std::string& file);

// Starts the save operation (op::SaveSnapshot) for one side: the frame's operation start with
// that side's list as the target list and ContextItem.
using StartSave = std::function<void(Side side)>;

// Save a Snapshot: the file is CmdLineSnapshotFile when given, "Snapshot.kst" in QuietMode,
// otherwise the dialog's choice; it goes to SnapshotSaveFile and `startSave` runs. With
// nothing chosen, a command-line save ends the program (EndProgramAfterSnapshot); otherwise
// TargetListWnd is cleared and ContextItem released. A command-line save fails
// (FailScriptedSave) and ends the program, saving nothing, when it would need the dialog but
// no one can answer it, or when its side has no directory.
void SaveSnapshotCommand(AppState& app, const StartSave& startSave);

// The frame's UWM_LISTS_FILLED, after a refresh that was not cancelled: when the command
// line asked to save a side and exit, points TargetListWnd at that side's list and runs the
// save command for it. False when nothing was asked. A run that has failed already (a side
// named on the command line could not be loaded) saves nothing and ends.
bool RunCommandLineSave(AppState& app, const StartSave& startSave);

// When the command line asked for a save and exit: sets ExitAfterSnapshot, BusyCount 0 and
// posts WM_CLOSE to the main window. False, doing nothing, otherwise. User-interface thread
// (the save's worker ends the program through SnapshotHooks.h, leaving BusyCount alone).
bool EndProgramAfterSnapshot(AppState& app);

// A save and exit that cannot save its snapshot: exit code 1 for the run, and the line
// "<program>: <reason>; no snapshot saved" on the terminal and in the error file. Any thread.
void FailScriptedSave(AppState& app, const std::string& reason);

// The writer's header for a save of `side`: the program's name and version, the side's
// directory text (the display form when the side itself shows a snapshot).
SnapshotHeader SnapshotHeaderFor(const AppState& app, Side side);

// The reload of a side that shows a snapshot (the refresh worker has already emptied the
// side's set and counters). Loads `file`; on success sets the root length and the display
// form and sends UWM_TREE_DESELECT with the side, answering true (also for a cancelled load).
// On failure shows the notice (unless QuietMode), empties the side again, restores its
// directory from before the snapshot and clears its snapshot file, answering false: the
// caller then scans the side's directory. When the command line asked to save and exit, the
// failure also fails the run (FailScriptedSave, with the load's reason).
bool ReloadSideFromSnapshot(AppState& app, Side side, const std::string& file,
                            const LoadOptions& options);

} // namespace snapshot
