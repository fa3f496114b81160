/*
 * Decides, row by row over two parallel lists, which entry gets selected, and applies that to the
 * lists. PlanRow sorts out blank, parent-link and folder rows, then hands a one-sided row to
 * PlanOneSided and a pair to PlanPair, which work on values alone. RunPlanPass is where the lists
 * change: it clears old selections, asks PlanRow about one index after another and sets the new
 * marks at the end. PlanVerbOf gives a mark its meaning, and the rename functions build on both.
 */
#include "engine/SyncPlan.h"

#include "engine/CompareFlags.h"

#include <algorithm>
#include <utility>

namespace engine {

namespace {

// Ties the literal bits in FlagsDiffer to the named flags: giving CmpUnique or CmpParentLink a
// value outside that mask stops the build.
static_assert(!FlagsDiffer(CmpUnique) && !FlagsDiffer(CmpParentLink) && FlagsDiffer(CmpBytes) &&
              FlagsDiffer(CmpAttrs | CmpUnique));

PlannedMark SourceMark(const SyncPlan& plan) {
    return plan.sourceLeft ? PlannedMark::Left : PlannedMark::Right;
}

// The newer side of a pair, by the comparison's flags (seen from the left entry).
PlannedMark NewerSide(std::uint32_t leftFlags) {
    if ((leftFlags & CmpNewer) != 0) {
        return PlannedMark::Left;
    }
    if ((leftFlags & CmpOlder) != 0) {
        return PlannedMark::Right;
    }
    return PlannedMark::None;
}

// A Mirror from Left to Right marks an entry found only on the right as Right, which PlanVerbOf
// reads as a delete; an Update leaves the same entry unmarked.
PlannedMark PlanOneSided(const SyncPlan& plan, bool leftHolds) {
    const PlannedMark holder = leftHolds ? PlannedMark::Left : PlannedMark::Right;
    if (plan.kind == PlanKind::NewerWins || holder == SourceMark(plan)) {
        return holder; // copied across
    }
    // The target's own entry: only a Mirror removes it.
    return plan.kind == PlanKind::Mirror ? holder : PlannedMark::None;
}

PlannedMark PlanPair(const SyncPlan& plan, std::uint32_t leftFlags) {
    if (!FlagsDiffer(leftFlags)) {
        return PlannedMark::None;
    }
    switch (plan.kind) {
    case PlanKind::Mirror:
        return SourceMark(plan);
    case PlanKind::Update:
        // A pair that differs without a newer side, such as one with only CmpAttrs set, gives None
        // here and is not marked by an Update.
        return NewerSide(leftFlags) == SourceMark(plan) ? SourceMark(plan) : PlannedMark::None;
    case PlanKind::NewerWins:
        return NewerSide(leftFlags);
    case PlanKind::None:
        break;
    }
    return PlannedMark::None;
}

// The last member is the mask of bits to change, so the row's other state bits stay as they are.
StateChange Mark(std::size_t index, bool on) {
    return {index, on ? rowstate::Selected : 0u, rowstate::Selected};
}

} // namespace

PlannedMark PlanRow(const SyncPlan& plan, const FileEntry& left, const FileEntry& right) {
    if (plan.kind == PlanKind::None || (left.isBlank() && right.isBlank())) {
        return PlannedMark::None;
    }
    // A one-sided row may have its parent-link flag on either side, so the flag is read from the
    // entry that is there.
    const FileEntry& shown = left.isBlank() ? right : left;
    if (IsParentLink(shown.flags)) {
        return PlannedMark::None;
    }
    if (left.isBlank() || right.isBlank()) {
        return PlanOneSided(plan, !left.isBlank());
    }
    // Only two folders are passed over; a file opposite a folder goes on to PlanPair.
    if (left.isDirectory() && right.isDirectory()) {
        return PlannedMark::None;
    }
    return PlanPair(plan, left.flags);
}

bool IsLeftAlone(const SyncPlan& plan, const FileEntry& left, const FileEntry& right) {
    if (left.isBlank() || right.isBlank() || (left.isDirectory() && right.isDirectory()) ||
        IsParentLink(left.flags) || !FlagsDiffer(left.flags)) {
        return false;
    }
    const PlannedMark newer = NewerSide(left.flags);
    if (plan.kind == PlanKind::Update) {
        // Both tests are needed: an Update pair with no newer side is unmarked too, but is not
        // counted as left alone.
        return newer != PlannedMark::None && newer != SourceMark(plan);
    }
    return plan.kind == PlanKind::NewerWins && newer == PlannedMark::None;
}

bool RunPlanPass(const SyncPlan& plan, ListControl& left, ListControl& right,
                 platform::Event* cancel, PlanCounts& counts) {
    // Taken once for both loops: the states show what to clear, and the entries are what PlanRow
    // judges afterwards.
    const std::vector<Row> rows[2] = {left.Rows(), right.Rows()};
    ListControl* lists[2] = {&left, &right};
    // Cleared first and applied, so that no old mark refuses a planned one opposite it.
    for (int side = 0; side < 2; ++side) {
        std::vector<StateChange> cleared;
        for (std::size_t i = 0; i < rows[side].size(); ++i) {
            if ((rows[side][i].state & rowstate::Selected) != 0) {
                cleared.push_back(Mark(i, false));
            }
        }
        lists[side]->SetRowStates(std::move(cleared));
    }
    left.Flush();
    right.Flush();
    counts = {};
    std::vector<StateChange> marks[2];
    // Rows pair up by index, so a longer list's tail has no opposite entry and is not planned.
    const std::size_t count = std::min(rows[0].size(), rows[1].size());
    bool completed = true;
    for (std::size_t i = 0; i < count; ++i) {
        const FileEntry& l = rows[0][i].entry;
        const FileEntry& r = rows[1][i].entry;
        switch (PlanRow(plan, l, r)) {
        case PlannedMark::Left:
            marks[0].push_back(Mark(i, true));
            ++counts.leftMarks;
            break;
        case PlannedMark::Right:
            marks[1].push_back(Mark(i, true));
            ++counts.rightMarks;
            break;
        case PlannedMark::None:
            counts.leftAlone += IsLeftAlone(plan, l, r) ? 1 : 0;
            break;
        }
        // Asked once every 4096 rows, at indexes 0, 4096, 8192 and so on, after the row has been
        // decided; its mark is therefore among those set below.
        if (cancel != nullptr && (i & 0xFFF) == 0 && cancel->IsSignaled()) {
            completed = false;
            break;
        }
    }
    left.SetRowStates(std::move(marks[0]));
    right.SetRowStates(std::move(marks[1]));
    return completed;
}

PlanVerb PlanVerbOf(const SyncPlan& plan, bool markOnLeft) {
    if (plan.kind == PlanKind::Mirror && markOnLeft != plan.sourceLeft) {
        return PlanVerb::Delete;
    }
    return PlanVerb::Copy;
}

bool PlansMoveAsRename(const SyncPlan& plan, const FileEntry& moved, bool onLeft) {
    if (moved.isBlank() || moved.isDirectory() || (moved.flags & CmpMoved) == 0 ||
        moved.partner == nullptr || moved.partner->isBlank()) {
        return false;
    }
    // A move shows as two one-sided rows, so each file is planned against a blank entry, just as
    // RunPlanPass would meet it. Newer wins marks both files but copies both, and Update leaves
    // the target's file unmarked, so only a Mirror passes all three tests.
    const FileEntry blank;
    const FileEntry& left = onLeft ? moved : *moved.partner;
    const FileEntry& right = onLeft ? *moved.partner : moved;
    // One side's file copied and the other's deleted, either way round: a Mirror toward the
    // Left renames the left file as one toward the Right renames the right file.
    return PlanRow(plan, left, blank) == PlannedMark::Left &&
           PlanRow(plan, blank, right) == PlannedMark::Right &&
           PlanVerbOf(plan, true) != PlanVerbOf(plan, false);
}

// False also covers plans that delete nothing, so the answer has a meaning only where
// PlansMoveAsRename holds.
bool PlanRenamesOnLeft(const SyncPlan& plan) {
    return PlanVerbOf(plan, true) == PlanVerb::Delete;
}

} // namespace engine
