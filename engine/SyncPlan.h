#pragma once
// The sync plans: Mirror, Update and Newer wins, each a rule that says, row by row, which side
// of a row is marked. A plan only marks; what the marks then mean when the plan is run (copy
// onto the other side, or delete on the target) is PlanVerbOf's. Entries that the masks left
// out are no rows, so a plan never marks nor touches them.
//
// Error contract: nothing fails; a cancel ends a pass between two rows. Threads: the rule is
// pure (any thread); RunPlanPass is run by one worker for both lists, so that the marks of one
// side are cleared before the other side's are set opposite them.

#include "engine/ListControl.h"
#include "platform/Sync.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

enum class PlanKind { None, Mirror, Update, NewerWins };

struct SyncPlan {
    PlanKind kind = PlanKind::None;
    bool sourceLeft = true; // Left to Right; Newer wins goes both ways and ignores it
};

// The side of a row that a plan marks.
enum class PlannedMark { None, Left, Right };

// The bits of a row's flags that tell that the two entries differ. Any bit that is none of the
// known bits that do not (one-sided, the ".." row) counts as a difference, so that a flag added
// to the comparison later is mirrored without a change here.
constexpr bool FlagsDiffer(std::uint32_t leftFlags) {
    constexpr std::uint32_t kNotADifference = 0x00000001u /*CmpUnique*/ | 0x80000000u;
    return (leftFlags & ~kNotADifference) != 0;
}

// The mark a plan gives the row whose two entries are `left` and `right` (blank for a
// one-sided row); the flags are read from the left entry. A ".." row and a pair of folders are
// never marked: a folder that both sides hold is not copied, only what is in it.
PlannedMark PlanRow(const SyncPlan& plan, const FileEntry& left, const FileEntry& right);

// What a plan counts besides its marks: the pairs it leaves alone although they differ (for
// Update the pairs whose target is newer; for Newer wins the pairs of equal times).
struct PlanCounts {
    long leftMarks = 0;
    long rightMarks = 0;
    long leftAlone = 0;
};

// Whether a pair that differs is one the plan leaves alone on purpose (see PlanCounts): for
// Update a pair whose target is newer, for Newer wins a pair of equal times.
bool IsLeftAlone(const SyncPlan& plan, const FileEntry& left, const FileEntry& right);

// Clears every mark of both lists, then marks each row as PlanRow says. False when the cancel
// event ended the pass early (the marks decided so far are set).
bool RunPlanPass(const SyncPlan& plan, ListControl& left, ListControl& right,
                 platform::Event* cancel, PlanCounts& counts);

// What the marks of a side mean when a plan runs: the target's marks of a Mirror are deleted,
// every other mark is copied onto the other side.
enum class PlanVerb { Copy, Delete };
PlanVerb PlanVerbOf(const SyncPlan& plan, bool markOnLeft);

// Whether the plan copies one file of a move and deletes the other, which is then done as one
// rename on the side of the delete (PlanRenamesOnLeft). `moved` is either entry of the move (a
// one-sided file flagged CmpMoved whose partner is the other entry); `onLeft` tells which.
bool PlansMoveAsRename(const SyncPlan& plan, const FileEntry& moved, bool onLeft);

// The side a plan's renames of moves happen on: its deletes' side, the target.
bool PlanRenamesOnLeft(const SyncPlan& plan);

} // namespace engine
