#include "engine/EntrySet.h"

#include "engine/FolderOrder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace engine {
namespace {

// A sort key as up to three pieces of folded text read one after another, so that the
// files-first key (directory part, a space, name) needs no text of its own.
using KeyPieces = std::array<std::string_view, 3>;

KeyPieces SortKeyOf(const FileEntry& entry, std::size_t root, SortMode mode) {
    const std::string_view folder = entry.foldedDirectory();
    const std::size_t cut = root == 0 ? 0 : entry.foldedOffset(root);
    if (mode != SortMode::FilesFirst || entry.isDirectory()) {
        return {folder.substr(cut), entry.foldedName(), {}};
    }
    return {folder.substr(cut), " ", entry.foldedName()};
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

template <typename T> int CompareValues(T a, T b) {
    return (a > b) - (a < b);
}

// Lexicographic order of the two concatenations, compared piece against piece by memcmp.
int ComparePieces(const KeyPieces& a, const KeyPieces& b) {
    // Entries of one folder share its text: their directory parts are equal without a look.
    const bool sameStart = a[0].data() == b[0].data() && a[0].size() == b[0].size();
    // Most other pairs differ within their directory parts.
    if (const std::size_t n = std::min(a[0].size(), b[0].size()); n != 0 && !sameStart) {
        if (const int c = std::memcmp(a[0].data(), b[0].data(), n); c != 0) {
            return Sign(c);
        }
    }
    std::size_t ia = 0;
    std::size_t ib = 0;
    std::string_view restA = sameStart ? std::string_view() : a[0];
    std::string_view restB = sameStart ? std::string_view() : b[0];
    for (;;) {
        while (restA.empty() && ia + 1 < a.size()) {
            restA = a[++ia];
        }
        while (restB.empty() && ib + 1 < b.size()) {
            restB = b[++ib];
        }
        if (restA.empty() || restB.empty()) {
            return CompareValues(restA.empty() ? 0 : 1, restB.empty() ? 0 : 1);
        }
        const std::size_t n = std::min(restA.size(), restB.size());
        if (const int c = std::memcmp(restA.data(), restB.data(), n); c != 0) {
            return Sign(c);
        }
        restA.remove_prefix(n);
        restB.remove_prefix(n);
    }
}

// Puts entries[from[i]] at place i for every i, one cycle of the permutation at a time, so
// that no second vector of entries (nor of places) is needed. `from` is used up.
void PermuteInPlace(std::vector<FileEntry>& entries, std::vector<std::uint32_t>& from) {
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        if (from[i] == i) {
            continue;
        }
        FileEntry held = std::move(entries[i]);
        std::uint32_t at = i;
        while (from[at] != i) {
            const std::uint32_t next = from[at];
            entries[at] = std::move(entries[next]);
            from[at] = at;
            at = next;
        }
        entries[at] = std::move(held);
        from[at] = at;
    }
}

// Entries of one listing share their folder's block, so the text is seldom read.
bool SameFolderText(const FileEntry& a, const FileEntry& b) {
    return a.sharesFolderWith(b) || a.directoryPart() == b.directoryPart();
}

int ComparePrimary(const FileEntry& a, const FileEntry& b, SortMode mode) {
    switch (mode) {
    case SortMode::FilesFirst:
        return CompareSortKeys(a, 0, b, 0, mode);
    case SortMode::DateTime:
        return CompareValues(a.time, b.time);
    case SortMode::FileSize:
        return CompareValues(a.size, b.size);
    default:
        return 0;
    }
}

} // namespace

int CompareSortKeys(const FileEntry& a, std::size_t rootA, const FileEntry& b, std::size_t rootB,
                    SortMode mode) {
    return ComparePieces(SortKeyOf(a, rootA, mode), SortKeyOf(b, rootB, mode));
}

std::string SortKeyText(const FileEntry& a, std::size_t rootA, SortMode mode) {
    std::string key;
    for (const std::string_view piece : SortKeyOf(a, rootA, mode)) {
        key.append(piece);
    }
    return key;
}

int CompareSortKeyWith(const FileEntry& a, std::size_t rootA, std::string_view key, SortMode mode) {
    return ComparePieces(SortKeyOf(a, rootA, mode), {key, {}, {}});
}

int CompareInOrder(const FileEntry& a, const FileEntry& b, SortMode mode) {
    if (const int c = ComparePrimary(a, b, mode); c != 0) {
        return c;
    }
    if (const int c = ComparePieces({a.foldedDirectory(), a.foldedName(), {}},
                                    {b.foldedDirectory(), b.foldedName(), {}});
        c != 0) {
        return c;
    }
    return ComparePieces({a.directoryPart(), a.name(), {}}, {b.directoryPart(), b.name(), {}});
}

bool EntrySet::Less::operator()(const FileEntry& a, const FileEntry& b) const {
    const int c = CompareInOrder(a, b, order.mode);
    return order.direction == SortDirection::Descending ? c > 0 : c < 0;
}

EntrySet::EntrySet() : tree_(Less{}, &arena_) {}

void EntrySet::Clear(SortOrder order) {
    {
        std::lock_guard lock(runsMutex_);
        runs_.clear();
        hasRuns_ = false;
    }
    std::vector<FileEntry>().swap(flat_);
    // Assigning an empty tree that uses the same arena destroys the old entries (releasing
    // their texts) before the arena gives back their nodes.
    tree_ = Tree(Less{order}, &arena_);
    arena_.release();
    inTree_ = false;
}

bool EntrySet::Insert(FileEntry entry) {
    if (entry.isBlank()) {
        return false;
    }
    entry.partner = nullptr;
    entry.flags = 0;
    if (!inTree_ && (flat_.empty() || Order(flat_.back(), entry) < 0)) {
        flat_.push_back(std::move(entry));
        return true;
    }
    return InsertWithin(std::move(entry));
}

bool EntrySet::InsertWithin(FileEntry&& entry) {
    if (!inTree_) {
        const auto at = std::lower_bound(
            flat_.begin(), flat_.end(), entry,
            [this](const FileEntry& a, const FileEntry& b) { return Order(a, b) < 0; });
        if (at != flat_.end() && Order(*at, entry) == 0) {
            return false;
        }
        MoveToTree();
    }
    return tree_.insert(std::move(entry)).second;
}

void EntrySet::MoveToTree() {
    for (FileEntry& entry : flat_) {
        tree_.emplace_hint(tree_.end(), std::move(entry));
    }
    std::vector<FileEntry>().swap(flat_);
    inTree_ = true;
}

} // namespace engine

namespace engine {

int EntrySet::Order(const FileEntry& a, const FileEntry& b) const {
    const SortOrder sort = order();
    const int c = CompareInOrder(a, b, sort.mode);
    return sort.direction == SortDirection::Descending ? -c : c;
}

std::size_t EntrySet::size() const {
    std::size_t count = stored();
    if (hasRuns_.load(std::memory_order_acquire)) {
        std::lock_guard lock(runsMutex_);
        for (const auto& run : runs_) {
            count += run->appended_.load(std::memory_order_relaxed);
        }
    }
    return count;
}

void EntrySet::Run::Append(FileEntry entry) {
    if (entry.isBlank()) {
        return;
    }
    entry.partner = nullptr;
    entry.flags = 0;
    if (entries_.capacity() == 0) {
        // A run grows by doubling while the walk goes. Buffers below the allocator's large-block
        // bound (platform/Memory) come from its arenas and stay there when the run outgrows them,
        // several MiB a walker; a run that starts above the bound gets pages of its own from the
        // first entry on, and pages not yet written cost address space only.
        entries_.reserve(FirstCapacity);
    }
    entries_.push_back(std::move(entry));
    sorted_ = entries_.size() == 1 ? Sorted::Whole : Sorted::No;
    appended_.store(entries_.size(), std::memory_order_relaxed);
}

void EntrySet::Run::Sort() {
    if (sorted_ == Sorted::No && OrdersByFolder(set_.order().mode)) {
        SortByFolder();
    } else {
        SortWhole();
    }
}

void EntrySet::Run::SortWhole() {
    if (sorted_ != Sorted::Whole) {
        // Stable: of two equal entries the first appended is the one the set keeps.
        std::stable_sort(
            entries_.begin(), entries_.end(),
            [this](const FileEntry& a, const FileEntry& b) { return set_.Order(a, b) < 0; });
        sorted_ = Sorted::Whole;
    }
}

void EntrySet::Run::SortByFolder() {
    const SortMode mode = set_.order().mode;
    for (const std::span<FileEntry> listing : Listings()) {
        // Ascending whatever the direction: the folders are put together ascending.
        std::stable_sort(listing.begin(), listing.end(),
                         [mode](const FileEntry& a, const FileEntry& b) {
                             return CompareInFolder(a, b, mode) < 0;
                         });
    }
    sorted_ = Sorted::ByFolder;
}

std::vector<std::span<FileEntry>> EntrySet::Run::Listings() {
    std::vector<std::span<FileEntry>> listings;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= entries_.size(); ++i) {
        if (i == entries_.size() || !SameFolderText(entries_[i], entries_[start])) {
            listings.emplace_back(entries_.data() + start, i - start);
            start = i;
        }
    }
    return listings;
}

EntrySet::Run& EntrySet::OpenRun() {
    std::lock_guard lock(runsMutex_);
    runs_.push_back(std::unique_ptr<Run>(new Run(*this)));
    hasRuns_ = true;
    return *runs_.back();
}

void EntrySet::TakeSettled(FileEntry& entry, const std::function<void(const FileEntry&)>& dropped) {
    if (!inTree_ && (flat_.empty() || Order(flat_.back(), entry) < 0)) {
        flat_.push_back(std::move(entry));
        return;
    }
    if (!InsertWithin(FileEntry(entry)) && dropped) {
        dropped(entry);
    }
}

void EntrySet::Settle(const std::function<void(const FileEntry&)>& dropped) {
    std::vector<std::unique_ptr<Run>> runs;
    {
        std::lock_guard lock(runsMutex_);
        runs.swap(runs_);
    }
    if (!SettleByFolder(runs, dropped)) {
        SettleByMerge(runs, dropped);
    }
    // Only now does size() stop counting the runs: their entries are in the set.
    hasRuns_ = false;
}

bool EntrySet::SettleByFolder(std::vector<std::unique_ptr<Run>>& runs,
                              const std::function<void(const FileEntry&)>& dropped) {
    const SortOrder sort = order();
    if (stored() != 0 || !OrdersByFolder(sort.mode)) {
        return false;
    }
    // The runs go into one vector that becomes the set's, each run freed as soon as it is
    // moved: the entries are never held twice over.
    std::size_t total = 0;
    for (const auto& run : runs) {
        total += run->entries_.size();
    }
    std::vector<FileEntry> all;
    all.reserve(total);
    std::vector<std::pair<std::size_t, std::size_t>> bounds; // each listing's start and size
    for (auto& run : runs) {
        if (run->sorted_ != Run::Sorted::ByFolder) {
            run->sorted_ = Run::Sorted::No;
            run->SortByFolder();
        }
        for (const std::span<FileEntry> listing : run->Listings()) {
            bounds.emplace_back(all.size() +
                                    static_cast<std::size_t>(listing.data() - run->entries_.data()),
                                listing.size());
        }
        std::move(run->entries_.begin(), run->entries_.end(), std::back_inserter(all));
        run.reset();
    }
    std::vector<std::span<FileEntry>> listings;
    listings.reserve(bounds.size());
    for (const auto& [start, size] : bounds) {
        listings.emplace_back(all.data() + start, size);
    }
    std::vector<std::pair<std::size_t, std::size_t>>().swap(bounds);
    // Places, not pointers: at a million entries the order is the largest thing made here.
    std::vector<std::uint32_t> ordered;
    // Room for the dropped too: they follow the kept in the permutation.
    ordered.reserve(all.size());
    std::vector<std::uint32_t> duplicates;
    const bool byFolder = all.size() < UINT32_MAX &&
                          OrderByFolders(listings, sort.mode, all.data(), ordered, duplicates);
    std::vector<std::span<FileEntry>>().swap(listings);
    if (!byFolder) {
        // One run in the order appended, runs opened earlier first: what the merge takes.
        runs.clear();
        runs.push_back(std::unique_ptr<Run>(new Run(*this)));
        runs.back()->entries_ = std::move(all);
        runs.back()->sorted_ = Run::Sorted::No;
        return false;
    }
    if (sort.direction == SortDirection::Descending) {
        std::reverse(ordered.begin(), ordered.end());
    }
    // Where each place's entry comes from: the kept entries in the order, then the dropped.
    const std::size_t kept = ordered.size();
    ordered.insert(ordered.end(), duplicates.begin(), duplicates.end());
    std::vector<std::uint32_t>().swap(duplicates);
    PermuteInPlace(all, ordered);
    if (dropped) {
        std::for_each(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(), dropped);
    }
    all.erase(all.begin() + static_cast<std::ptrdiff_t>(kept), all.end());
    flat_ = std::move(all);
    return true;
}

void EntrySet::SettleByMerge(std::vector<std::unique_ptr<Run>>& runs,
                             const std::function<void(const FileEntry&)>& dropped) {
    std::size_t total = stored();
    for (const auto& run : runs) {
        run->SortWhole();
        total += run->entries_.size();
    }
    if (!inTree_) {
        flat_.reserve(total);
    }
    // A merge of the sorted runs: the head that comes first in the order, the earlier run
    // first among equals, is taken next. A run is freed as soon as it is used up.
    struct Head {
        std::size_t run;
        std::size_t at;
    };
    std::vector<Head> heads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i]->entries_.empty()) {
            heads.push_back({i, 0});
        }
    }
    const auto entryOf = [&runs](const Head& head) -> FileEntry& {
        return runs[head.run]->entries_[head.at];
    };
    const auto later = [&](const Head& a, const Head& b) {
        const int c = Order(entryOf(a), entryOf(b));
        return c != 0 ? c > 0 : a.run > b.run;
    };
    std::make_heap(heads.begin(), heads.end(), later);
    while (!heads.empty()) {
        std::pop_heap(heads.begin(), heads.end(), later);
        Head& head = heads.back();
        TakeSettled(entryOf(head), dropped);
        if (++head.at < runs[head.run]->entries_.size()) {
            std::push_heap(heads.begin(), heads.end(), later);
        } else {
            runs[head.run].reset();
            heads.pop_back();
        }
    }
}

} // namespace engine
