#include "workers/MoveActions.h"

#include "engine/CompareFlags.h"
#include "resources/OperationCodes.h"
#include "state/AppState.h"

#include <unordered_map>

namespace workers {
namespace {

using engine::FileEntry;

bool IsMoved(const FileEntry& entry) {
    return !entry.isBlank() && !entry.isDirectory() && (entry.flags & engine::CmpMoved) != 0 &&
           entry.partner != nullptr;
}

bool IsMovedCopy(const PlannedAction& action) {
    return op::FileActionOf(action.code) == op::FileAction::Copy && IsMoved(action.entry);
}

bool IsMovedDelete(const PlannedAction& action) {
    return op::FileActionOf(action.code) == op::FileAction::Delete && IsMoved(action.entry);
}

// Both name each other: the partner of a moved entry is the other entry of its move, in the
// set the other list's rows were copied from, so a copy of it shares its texts.
bool AreOneMove(const FileEntry& copied, const FileEntry& deleted) {
    return copied.partner->sharesTextWith(deleted) && deleted.partner->sharesTextWith(copied);
}

} // namespace

std::vector<std::size_t> PairMoveActions(const std::vector<PlannedAction>& plan) {
    const std::size_t none = plan.size();
    std::vector<std::size_t> pairs(plan.size(), none);
    // The deletes of moved files by the name text of the file on the other side they moved
    // from (or to): a copy onto that side and the delete there are one move.
    std::unordered_multimap<std::string, std::size_t> deletes;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (IsMovedDelete(plan[i])) {
            deletes.emplace(plan[i].entry.partner->path(), i);
        }
    }
    for (std::size_t i = 0; i < plan.size() && !deletes.empty(); ++i) {
        if (!IsMovedCopy(plan[i])) {
            continue;
        }
        const auto [first, last] = deletes.equal_range(plan[i].entry.path());
        for (auto it = first; it != last; ++it) {
            const PlannedAction& remove = plan[it->second];
            if (pairs[it->second] == none && remove.side != plan[i].side &&
                AreOneMove(plan[i].entry, remove.entry)) {
                pairs[i] = it->second;
                pairs[it->second] = i;
                break;
            }
        }
    }
    return pairs;
}

std::vector<ActionOutcome> PerformPlan(FileActionContext& context,
                                       const std::vector<PlannedAction>& plan) {
    const std::vector<std::size_t> pairs = PairMoveActions(plan);
    std::vector<ActionOutcome> outcomes(plan.size(), ActionOutcome::Refused);
    std::vector<bool> done(plan.size(), false);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (context.operation.cancelEvent.IsSignaled()) {
            break;
        }
        if (done[i]) {
            continue;
        }
        const PlannedAction& action = plan[i];
        if (pairs[i] == plan.size()) {
            outcomes[i] =
                PerformEntryAction(context, action.code, action.side, action.entry, action.partner);
            continue;
        }
        const std::size_t other = pairs[i];
        const PlannedAction& left = action.side == Side::Left ? action : plan[other];
        const PlannedAction& right = action.side == Side::Left ? plan[other] : action;
        // The deleted file is the one renamed, on its own side, to its partner's path.
        const Side renamedOn = op::FileActionOf(action.code) == op::FileAction::Delete
                                   ? action.side
                                   : plan[other].side;
        outcomes[i] = outcomes[other] =
            RenameMovedEntryAction(context, left.entry, right.entry, renamedOn);
        done[other] = true;
    }
    return outcomes;
}

} // namespace workers
