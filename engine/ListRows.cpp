#include "engine/ListRows.h"

#include "platform/Thread.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace engine {

namespace {

// One lock for every headless list: a change of marks reads the partner list, so the two
// lists of a pair must be guarded together, and one lock cannot be taken in the wrong order.
std::mutex& HeadlessListsMutex() {
    static std::mutex mutex;
    return mutex;
}

void CountMark(MarkCounters& counters, const FileEntry& entry, bool marked) {
    const int step = marked ? 1 : -1;
    if (entry.isDirectory()) {
        counters.directories += step;
        return;
    }
    counters.files += step;
    if (marked) {
        counters.bytes += entry.size;
    } else {
        counters.bytes -= entry.size;
    }
}

} // namespace

void ListRows::Clear() {
    counters_ = {};
    if (rows_.size() < kRowsFreedInPlace) {
        std::deque<Row>().swap(rows_);
        return;
    }
    // Freeing a million rows takes the better part of a second of releases; the list must not
    // wait for it, so the rows go to a thread of their own (their texts may be freed on any
    // thread).
    auto old = std::make_shared<std::deque<Row>>();
    old->swap(rows_);
    if (!platform::StartThread("kes-free-rows", [old] { old->clear(); })) {
        old->clear();
    }
}

void ListRows::Append(std::vector<FileEntry> rows) {
    for (FileEntry& entry : rows) {
        rows_.push_back(Row{std::move(entry), 0});
    }
}

bool ListRows::IsMarked(std::size_t index) const {
    return index < rows_.size() && (rows_[index].state & rowstate::Selected) != 0;
}

bool ListRows::ChangeState(const StateChange& change, const ListRows* other, bool rightButtonDown) {
    if (change.row >= rows_.size()) {
        return false;
    }
    Row& row = rows_[change.row];
    std::uint32_t mask = change.mask;
    const bool wasMarked = (row.state & rowstate::Selected) != 0;
    const bool wantsMarked = (change.state & rowstate::Selected) != 0;
    if ((mask & rowstate::Selected) != 0 && wasMarked != wantsMarked) {
        const bool refused =
            rightButtonDown || (wantsMarked && (row.entry.isBlank() ||
                                                (other != nullptr && other->IsMarked(change.row))));
        if (refused) {
            // Only the mark is refused: the other bits of the same change still apply, so a
            // file action can set its activity bits whatever the mouse is doing.
            mask &= ~rowstate::Selected;
        }
    }
    row.state = (row.state & ~mask) | (change.state & mask);
    const bool isMarked = (row.state & rowstate::Selected) != 0;
    if (isMarked == wasMarked) {
        return false;
    }
    CountMark(counters_, row.entry, isMarked);
    return true;
}

void MemoryListControl::SetRedraw(bool on) {
    std::lock_guard lock(HeadlessListsMutex());
    redraw_ = on;
}

void MemoryListControl::ClearRows() {
    std::lock_guard lock(HeadlessListsMutex());
    rows_.Clear();
}

void MemoryListControl::AppendRows(std::vector<FileEntry> rows) {
    std::lock_guard lock(HeadlessListsMutex());
    rows_.Append(std::move(rows));
}

void MemoryListControl::SetRowStates(std::vector<StateChange> changes) {
    std::lock_guard lock(HeadlessListsMutex());
    const ListRows* other = other_ != nullptr ? &other_->rows_ : nullptr;
    for (const StateChange& change : changes) {
        rows_.ChangeState(change, other);
    }
}

void MemoryListControl::EnsureVisible(std::size_t row) {
    std::lock_guard lock(HeadlessListsMutex());
    lastVisible_ = row;
}

void MemoryListControl::ResetMarkCounters() {
    std::lock_guard lock(HeadlessListsMutex());
    rows_.ResetCounters();
}

std::vector<Row> MemoryListControl::Rows() {
    std::lock_guard lock(HeadlessListsMutex());
    return {rows_.rows().begin(), rows_.rows().end()};
}

std::vector<std::uint32_t> MemoryListControl::RowStates() {
    std::lock_guard lock(HeadlessListsMutex());
    std::vector<std::uint32_t> states;
    states.reserve(rows_.size());
    for (const Row& row : rows_.rows()) {
        states.push_back(row.state);
    }
    return states;
}

MarkCounters MemoryListControl::Counters() {
    std::lock_guard lock(HeadlessListsMutex());
    return rows_.counters();
}

std::size_t MemoryListControl::RowCount() {
    std::lock_guard lock(HeadlessListsMutex());
    return rows_.size();
}

} // namespace engine
