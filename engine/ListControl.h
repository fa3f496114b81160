#pragma once
// What the workers may ask of one file list. The list itself lives on the user-interface
// thread; a worker never touches it, it makes requests.
//
// Requests (SetRedraw, ClearRows, AppendRows, SetRowStates, EnsureVisible, ResetMarkCounters)
// return at once and are applied on the user-interface thread in the order they were made,
// in batches, so that a fill of a million rows makes no round trip per row. Queries (Flush,
// Rows, RowStates, Counters, RowCount) first wait until every earlier request of this list has
// been applied, then answer; from the user-interface thread itself they apply what is pending
// and answer at once. Nothing here fails: a list that has gone answers empty values.
// Any thread may call any function.

#include "engine/FileEntry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// Row state bits: the list's own (focused, marked, drop-highlighted) and the program's.
namespace rowstate {
constexpr std::uint32_t Focused = 0x0001;
constexpr std::uint32_t Selected = 0x0002; // the row is marked
constexpr std::uint32_t DropHilited = 0x0008;
} // namespace rowstate
constexpr std::uint32_t ROWSTATE_BUSY = 0x0010;    // an action or a launched program is at work
constexpr std::uint32_t ROWSTATE_DONE = 0x0020;    // the action on the row has finished
constexpr std::uint32_t ROWSTATE_CONTEXT = 0x0040; // the context menu is open on it

// One row: the list's own copy of the entry placed there, and the row's state.
struct Row {
    FileEntry entry;
    std::uint32_t state = 0;
};

// Sets the bits of `mask` in row `row` to those of `state`. A change of the Selected bit is
// vetted as a user's would be (no mark on a blank row or opposite a marked partner).
struct StateChange {
    std::size_t row = 0;
    std::uint32_t state = 0;
    std::uint32_t mask = 0;
};

// The counters of a list's marked rows.
struct MarkCounters {
    std::int32_t files = 0;
    std::int32_t directories = 0;
    std::uint64_t bytes = 0; // sum of the marked files' sizes
};

class ListControl {
public:
    virtual ~ListControl() = default;

    virtual void SetRedraw(bool on) = 0;
    // Frees every row.
    virtual void ClearRows() = 0;
    // Appends rows at the end, in order: the first gets the index RowCount() had.
    virtual void AppendRows(std::vector<FileEntry> rows) = 0;
    virtual void SetRowStates(std::vector<StateChange> changes) = 0;
    virtual void EnsureVisible(std::size_t row) = 0;
    virtual void ResetMarkCounters() = 0;

    virtual void Flush() = 0;
    virtual std::vector<Row> Rows() = 0;
    virtual std::vector<std::uint32_t> RowStates() = 0;
    virtual MarkCounters Counters() = 0;
    virtual std::size_t RowCount() = 0;
};

} // namespace engine
