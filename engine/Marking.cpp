/*
 * Decides which rows a marking command changes and sends the changes to the list in batches. The
 * pass works on a copy of the rows taken at its start, gets a decision for one row at a time, and
 * leaves setting the bits and counting the marks to the list. Parent-link and blank rows gain no
 * mark here, though a marked parent link can still lose one.
 */
#include "engine/Marking.h"

#include "engine/CompareFlags.h"

#include <utility>

namespace engine {

namespace {

StateChange Mark(std::size_t index) {
    return {index, rowstate::Selected, rowstate::Selected};
}

// The mask names the Selected bit alone, so the row's other bits survive: state 0x12 (busy and
// marked) becomes 0x10.
StateChange Unmark(std::size_t index) {
    return {index, 0, rowstate::Selected};
}

bool SelectsUnmarked(int code, std::uint32_t flags) {
    switch (code) {
    case op::MarkAll:
        return true;
    case op::MarkNewer:
        return (flags & CmpNewer) != 0;
    case op::MarkUnique:
        return (flags & CmpUnique) != 0;
    default:
        return false;
    }
}

} // namespace

std::optional<StateChange> MarkingChange(int code, std::size_t index, const Row& row,
                                         bool otherMarked) {
    if (row.entry.isBlank()) {
        return std::nullopt;
    }
    const bool marked = (row.state & rowstate::Selected) != 0;
    switch (code) {
    case op::ClearAll:
        return marked ? std::optional(Unmark(index)) : std::nullopt;
    case op::Invert:
        if (marked) {
            return Unmark(index);
        }
        // A ".." row is never marked by an operation, inversion included.
        if (otherMarked || IsParentLink(row.entry.flags)) {
            return std::nullopt;
        }
        return Mark(index);
    default:
        if (marked || IsParentLink(row.entry.flags) || !SelectsUnmarked(code, row.entry.flags)) {
            return std::nullopt;
        }
        return Mark(index);
    }
}

bool RunMarkingPass(int code, ListControl& list, ListControl* other, platform::Event* cancel,
                    std::size_t batchSize) {
    const std::vector<Row> rows = list.Rows();
    std::vector<std::uint32_t> otherStates;
    if (code == op::Invert && other != nullptr) {
        otherStates = other->RowStates();
    }
    std::vector<StateChange> batch;
    bool completed = true;
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const bool otherMarked =
            index < otherStates.size() && (otherStates[index] & rowstate::Selected) != 0;
        if (auto change = MarkingChange(code, index, rows[index], otherMarked)) {
            batch.push_back(*change);
            if (batch.size() >= batchSize) {
                // The exchange leaves a new empty vector to fill, where a plain move would promise
                // nothing about the content left behind. A batchSize of 0 sends each change by
                // itself.
                list.SetRowStates(std::exchange(batch, {}));
            }
        }
        // Tested after the row is decided, so a pass that starts out cancelled still handles its
        // first row.
        if (cancel != nullptr && cancel->IsSignaled()) {
            completed = false;
            break;
        }
    }
    if (!batch.empty()) {
        list.SetRowStates(std::move(batch));
    }
    return completed;
}

} // namespace engine
