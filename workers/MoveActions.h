#pragma once
// The actions of one plan over both lists, with the moves among them brought in step by a
// rename. A plan that copies one row of a move and deletes its other row (as bringing one side
// in step with the other does) would delete the file and copy the same bytes again; instead
// the file to be deleted is renamed, on its own side, to the copied file's path
// (RenameMovedEntryAction), once, where the first of the two stands in the plan, and the other
// is done with it. An action on one row of a move alone, and every other action, is performed as
// the operations perform it (PerformEntryAction).
//
// Error contract: nothing throws; each action answers its ActionOutcome (the rename's, for
// both actions of a move). Threads: the thread that runs the plan, one action at a time.

#include "engine/FileEntry.h"
#include "workers/FileActions.h"

#include <cstddef>
#include <vector>

enum class Side : int;

namespace workers {

// One row's action: the row's side, a copy of its entry, the entry opposite it (blank when
// none) and the file action code (copy, delete or move).
struct PlannedAction {
    Side side{};
    engine::FileEntry entry;
    engine::FileEntry partner;
    int code = 0;
};

// For each action of `plan`, the index of the action of the same plan that forms a move with
// it (a copy of a moved file on one side and the delete of its partner on the other), or the
// plan's size when there is none.
std::vector<std::size_t> PairMoveActions(const std::vector<PlannedAction>& plan);

// Performs the plan in its order until a cancel; the outcome of each action, by index (Refused
// for those a cancel left). The entries' partners must still be alive: the sets that the lists
// the rows come from show.
std::vector<ActionOutcome> PerformPlan(FileActionContext& context,
                                       const std::vector<PlannedAction>& plan);

} // namespace workers
