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
#include <vector>

namespace engine {

class ListRows {
public:
    // Rows up to this many are freed where the list is cleared; more are freed on a thread of
    // their own, so that clearing a large list never holds its thread.
    static constexpr std::size_t kRowsFreedInPlace = 65536;

    void Clear();
    void Append(std::vector<FileEntry> rows);
    std::size_t size() const { return rows_.size(); }
    const Row& operator[](std::size_t index) const { return rows_[index]; }
    const std::deque<Row>& rows() const { return rows_; }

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
    std::deque<Row> rows_;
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
    void SetRowStates(std::vector<StateChange> changes) override;
    void EnsureVisible(std::size_t row) override;
    void ResetMarkCounters() override;

    void Flush() override {}
    std::vector<Row> Rows() override;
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
