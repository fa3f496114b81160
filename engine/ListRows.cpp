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

RowSlot::RowSlot(const FileEntry& entry, std::uint32_t state) : state(state) {
    if (entry.isBlank()) {
        bits_ = reinterpret_cast<std::uintptr_t>(entry.partner) | kBlankBit;
        blankFlags_ = entry.flags;
    } else {
        bits_ = reinterpret_cast<std::uintptr_t>(&entry);
    }
}

Row RowSlot::ToRow() const {
    if (const FileEntry* entry = shown()) {
        return Row{*entry, state};
    }
    Row row{FileEntry(), state};
    row.entry.partner = reinterpret_cast<FileEntry*>(bits_ & ~kBlankBit);
    row.entry.flags = blankFlags_;
    return row;
}

void ListRows::Clear() {
    counters_ = {};
    std::deque<RowSlot>().swap(rows_);
    std::size_t owned = 0;
    for (const auto& batch : owned_) {
        owned += batch->size();
    }
    if (owned < kRowsFreedInPlace) {
        owned_.clear();
        return;
    }
    // Freeing a million entries of the list's own takes the better part of a second of
    // releases; the list must not wait for it, so they go to a thread of their own (their
    // texts may be freed on any thread). Rows that refer to a set's entries free nothing.
    auto old = std::make_shared<decltype(owned_)>();
    old->swap(owned_);
    if (!platform::StartThread("kes-free-rows", [old] { old->clear(); })) {
        old->clear();
    }
}

void ListRows::Append(std::vector<FileEntry> rows) {
    auto batch = std::make_shared<const std::vector<FileEntry>>(std::move(rows));
    for (const FileEntry& entry : *batch) {
        rows_.emplace_back(entry);
    }
    owned_.push_back(std::move(batch));
}

void ListRows::Append(std::vector<RowSlot> rows) {
    rows_.insert(rows_.end(), rows.begin(), rows.end());
}

std::vector<Row> ListRows::Copies(std::size_t first, std::size_t count) const {
    std::vector<Row> copies;
    if (first >= rows_.size()) {
        return copies;
    }
    const std::size_t end = first + std::min(count, rows_.size() - first);
    copies.reserve(end - first);
    for (std::size_t i = first; i < end; ++i) {
        copies.push_back(rows_[i].ToRow());
    }
    return copies;
}

bool ListRows::IsMarked(std::size_t index) const {
    return index < rows_.size() && (rows_[index].state & rowstate::Selected) != 0;
}

bool ListRows::ChangeState(const StateChange& change, const ListRows* other, bool rightButtonDown) {
    if (change.row >= rows_.size()) {
        return false;
    }
    RowSlot& row = rows_[change.row];
    std::uint32_t mask = change.mask;
    const bool wasMarked = (row.state & rowstate::Selected) != 0;
    const bool wantsMarked = (change.state & rowstate::Selected) != 0;
    if ((mask & rowstate::Selected) != 0 && wasMarked != wantsMarked) {
        const bool refused =
            rightButtonDown ||
            (wantsMarked && (row.isBlank() || (other != nullptr && other->IsMarked(change.row))));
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
    if (const FileEntry* entry = row.shown()) {
        CountMark(counters_, *entry, isMarked);
    }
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

void MemoryListControl::AppendSetRows(std::vector<RowSlot> rows) {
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
    return rows_.Copies(0, rows_.size());
}

std::vector<Row> MemoryListControl::RowsFrom(std::size_t first, std::size_t count) {
    std::lock_guard lock(HeadlessListsMutex());
    return rows_.Copies(first, count);
}

std::vector<std::uint32_t> MemoryListControl::RowStates() {
    std::lock_guard lock(HeadlessListsMutex());
    std::vector<std::uint32_t> states;
    states.reserve(rows_.size());
    for (const RowSlot& row : rows_.rows()) {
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
