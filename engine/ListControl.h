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

// One row as a query hands it out: a copy of the entry placed there, which shares its texts
// with the set's entry and keeps them alive as long as the copy lives, and the row's state.
struct Row {
    FileEntry entry;
    std::uint32_t state = 0;
};

// One row as a list keeps it: a reference to the entry placed there, which lives in a set (or
// among the list's own entries) and must outlive the row, and the row's state. A blank row
// refers to nothing: it keeps the partner and the flags its place was given, which the one
// blank entry of the fill does not keep from row to row.
class RowSlot {
public:
    RowSlot() = default;
    // Refers to `entry`, or, when it is blank, keeps its partner and flags.
    explicit RowSlot(const FileEntry& entry, std::uint32_t state = 0);

    bool isBlank() const { return (bits_ & kBlankBit) != 0; }
    // The entry shown; null for a blank row.
    const FileEntry* shown() const {
        return isBlank() ? nullptr : reinterpret_cast<const FileEntry*>(bits_);
    }
    // A copy of the row (for a blank row a blank entry with the row's partner and flags).
    Row ToRow() const;

    std::uint32_t state = 0;

private:
    static constexpr std::uintptr_t kBlankBit = 1; // entries are aligned: the bit is free
    std::uintptr_t bits_ = kBlankBit; // the entry shown, or the blank row's partner | kBlankBit
    std::uint32_t blankFlags_ = 0;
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
    // Appends rows at the end, in order: the first gets the index RowCount() had. The list
    // keeps its own copies of the entries.
    virtual void AppendRows(std::vector<FileEntry> rows) = 0;
    // The same for rows that refer to the entries of the sets, which stay where they are:
    // a set is emptied only after the lists that show it have been cleared.
    virtual void AppendSetRows(std::vector<RowSlot> rows) = 0;
    virtual void SetRowStates(std::vector<StateChange> changes) = 0;
    virtual void EnsureVisible(std::size_t row) = 0;
    virtual void ResetMarkCounters() = 0;

    virtual void Flush() = 0;
    virtual std::vector<Row> Rows() = 0;
    // Copies of at most `count` rows from row `first` on (fewer at the list's end), for a pass
    // over a long list one window at a time instead of over a copy of all of it.
    virtual std::vector<Row> RowsFrom(std::size_t first, std::size_t count) = 0;
    virtual std::vector<std::uint32_t> RowStates() = 0;
    virtual MarkCounters Counters() = 0;
    virtual std::size_t RowCount() = 0;
};

} // namespace engine
