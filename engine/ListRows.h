#pragma once
// The rows of one file list and the rules of marking them, shared by the window's list and
// by the list that headless runs and tests use (MemoryListControl).
//
// Marking rules: a row is marked by its Selected bit. A mark is refused on a blank row and on
// a row whose partner row (same index in the other list) is marked; while the right mouse
// button is down no mark changes at all. The counters follow every mark that changes.
// Nothing here fails. Threads: one thread at a time (the owner guards it).

#include "engine/ListControl.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace engine {

class ListRows {
public:
    // Entries of the list's own up to this many are freed where the list is cleared; more are
    // freed on a thread of their own, so that clearing a large list never holds its thread.
    static constexpr std::size_t kRowsFreedInPlace = 65536;

    void Clear();
    // Rows of entries of the list's own (kept until the list is cleared).
    void Append(std::vector<FileEntry> rows);
    // Rows that refer to entries kept elsewhere, which outlive them.
    void Append(std::vector<RowSlot> rows);
    std::size_t size() const { return rows_.size(); }
    // A copy of the row (sharing the entry's texts).
    Row operator[](std::size_t index) const { return rows_[index].ToRow(); }
    const std::deque<RowSlot>& rows() const { return rows_; }
    // Copies of the rows from `first` on, at most `count` of them.
    std::vector<Row> Copies(std::size_t first, std::size_t count) const;

    bool IsMarked(std::size_t index) const;

    // Applies one change under the marking rules; `other` is the other list's rows (null when
    // there is none). Answers whether the Selected bit changed.
    bool ChangeState(const StateChange& change, const ListRows* other,
                     bool rightButtonDown = false);

    const MarkCounters& counters() const { return counters_; }
    void ResetCounters() { counters_ = {}; }

private:
    // A deque: appending a batch never moves the rows already there, so no single batch of a
    // million-row fill pays for copying all the earlier ones.
    std::deque<RowSlot> rows_;
    // The entries of the list's own, batch by batch as they came; a batch never changes, so
    // its entries keep their places, and a copy of the list shares them.
    std::vector<std::shared_ptr<const std::vector<FileEntry>>> owned_;
    MarkCounters counters_;
};

// A list without a window: applies every request at once, under a lock. Used by headless runs
// and tests. `other` may be set later (the two lists of a pair refer to each other).
class MemoryListControl : public ListControl {
public:
    explicit MemoryListControl(MemoryListControl* other = nullptr) : other_(other) {}
    void SetOther(MemoryListControl* other) { other_ = other; }

    void SetRedraw(bool on) override;
    void ClearRows() override;
    void AppendRows(std::vector<FileEntry> rows) override;
    void AppendSetRows(std::vector<RowSlot> rows) override;
    void SetRowStates(std::vector<StateChange> changes) override;
    void EnsureVisible(std::size_t row) override;
    void ResetMarkCounters() override;

    void Flush() override {}
    std::vector<Row> Rows() override;
    std::vector<Row> RowsFrom(std::size_t first, std::size_t count) override;
    std::vector<std::uint32_t> RowStates() override;
    MarkCounters Counters() override;
    std::size_t RowCount() override;

    bool redraw() const { return redraw_; }
    std::size_t lastVisibleRequest() const { return lastVisible_; }

private:
    MemoryListControl* other_;
    ListRows rows_;
    bool redraw_ = true;
    std::size_t lastVisible_ = 0;
};

} // namespace engine
