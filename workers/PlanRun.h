#pragma once
// The sync plans on the operation workers: a plan's marking of both lists, and Plan > Run,
// which carries out the marks of the last plan with one confirmation for every direction:
// the folders made and the files copied on each side whose marks are copied, then the deletes
// on a Mirror's target (files, then folders from the last row up), then the folders that those
// deletes left empty and that the source lacks. The passes are the file actions' own; a
// plan's copy keeps the file it replaces in the trash (KeepReplacedInTrash). While the
// command file is generated, the passes write their lines instead.
//
// Error contract: nothing throws; the file actions report their own failures. A declined
// confirmation clears the marks of both lists and touches no file; a cancel ends the phase
// that runs and starts no later one.
// Threads: the operation dispatcher's.

#include "engine/SyncPlan.h"
#include "workers/KesViewOps.h"

#include <cstdint>
#include <string>

struct AppState;

namespace workers {

// The plan of a plan code (op::IsPlanCode); kind None for any other code.
engine::SyncPlan PlanOfCode(int code);

// "Mirror Left to Right" and the like.
std::string PlanName(const engine::SyncPlan& plan);

// What the status bar says after a plan marked the lists: "Mirror Left to Right: 23 rows marked
// on the Left, 10 on the Right", and for Update and Newer wins how many differing pairs it left
// alone.
std::string PlanMarkedText(const engine::SyncPlan& plan, const engine::PlanCounts& counts);

// What the marks of the two lists do when the plan runs, counted as the question says it.
struct PlanEffects {
    SideEffect sides[2];         // left's marks, right's marks
    std::uint64_t bytes[2] = {}; // of the marked files
    // Moves whose two rows are marked, renamed on the plan's target; not among the source's
    // copies nor the target's deletes above.
    long renames = 0;
};

// The one question of Plan > Run: "Copy 40 files (1.2 GB) Left to Right, 6 of them replacing
// a newer file; rename 3 on the Right; delete 10 files and 2 folders on the Right (to the
// trash)." (folders made are
// named per side, and with `keepReplaced` a line says where the replaced files go).
std::string PlanConfirmationText(const engine::SyncPlan& plan, const PlanEffects& effects,
                                 bool toTheTrash, bool keepReplaced);

// The dispatcher's part of a plan code: marks both lists and remembers the plan.
void MarkByPlan(ActionRequest& request);

// The dispatcher's part of op::RunPlan.
void RunPlan(ActionRequest& request);

} // namespace workers
