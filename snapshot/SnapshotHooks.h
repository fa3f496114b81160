#pragma once
// The snapshot steps in the workers, which the application puts into its Hooks
// (state/WorkerHooks.h): the loader of a side that shows a snapshot (Hooks.loadSnapshot) and
// the steps of the save operation, op::SaveSnapshot (beginSnapshot, writeSnapshotRow or
// writeSnapshotRows, endSnapshot).
//
// Error contract: nothing throws. A load that fails is noticed and the side set back to its
// directory (ReloadSideFromSnapshot); a save that fails is reported by the writer and writes
// nothing more. Threads: the loader runs on the side's scan thread, the save steps on the
// side's operation worker; one save runs at a time (the commands are disabled while busy).

#include "engine/ListControl.h"
#include "engine/ScanContext.h"
#include "state/AppState.h"
#include "workers/KesViewOps.h"

#include <string>
#include <vector>

namespace snapshot {

// The workers' snapshot loader: loads `file` into the side with the application's
// IncludeSubdirs and progress interval, polling the operation's cancel event.
bool LoadSideSnapshot(AppState& app, Side side, const std::string& file,
                      engine::OperationContext& context);

// Opens SnapshotSaveFile for the side and shows "Saving a snapshot". False when the file
// cannot be made; a command-line save then still ends the program.
bool BeginSnapshotSave(AppState& app, Side side);
// Writes one row of the side's list.
void WriteSnapshotRow(AppState& app, Side side, const engine::Row& row);
// Writes a window of rows of the side's list, in order.
void WriteSnapshotRows(AppState& app, Side side, const std::vector<engine::Row>& rows);
// Completes the file, or, when the operation was cancelled, leaves the old file as it was;
// then ends the program when the command line asked for the save.
void EndSnapshotSave(AppState& app, Side side);

// Fills the snapshot steps of `hooks`, leaving the file actions' members as they are.
void AddSnapshotSaveHooks(state::OperationHooks& hooks);

} // namespace snapshot
