#pragma once
// The ordered set of one side's entries, and the order that the two sides share.
//
// The order is fixed when the set is emptied, by a SortOrder: a primary comparison chosen by
// the sort mode, then the full path without regard to case, then the path bytes (Linux keeps
// names that differ only in case as two files, so both stay in the set). Entries equal byte
// for byte are one element. Descending reverses the whole order exactly.
//
// A set is filled either entry by entry (Insert, which keeps the order as it goes) or in bulk:
// threads that find entries in no particular order append them to runs of their own, and the
// set takes every run in at once, sorted, when the filling has ended (Settle). Both give the
// same set: the order, and the rule that the first of two equal entries stays.
//
// Error contract: nothing fails except memory allocation (std::bad_alloc). Threads: a set is
// filled by one thread at a time, or by one thread per run, and read only after its filling
// has ended; no lock guards its entries. Entries in a set keep their addresses from the end of
// its filling until the set is emptied or filled again, so `partner` pointers into it stay
// valid until then.

#include "engine/FileEntry.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

// The command numbers of the sort dialog's choices; any other value has no primary key.
enum class SortMode : int {
    FullPath = 8288,   // the path alone
    FilesFirst = 8289, // files of a directory before its subdirectories
    DateTime = 8290,   // by time, then path
    FileSize = 8291,   // by size, then path
};

enum class SortDirection : int {
    Ascending = 0,
    Descending = 1,
};

struct SortOrder {
    SortMode mode = SortMode::FullPath;
    SortDirection direction = SortDirection::Ascending;
};

// Compares the sort keys of a and b without regard to case, after cutting rootA bytes off a
// and rootB off b: under FilesFirst the key of a file is its directory part, a space, then its
// name, and of a directory its path; under any other mode the key is the path. Negative, 0 or
// positive. Builds no text. With both roots 0 this is the primary key of FilesFirst; with the
// sides' root lengths it pairs a left entry with a right one.
int CompareSortKeys(const FileEntry& a, std::size_t rootA, const FileEntry& b, std::size_t rootB,
                    SortMode mode);

// The sort key of `a` as CompareSortKeys reads it, as one text (folded, root cut off).
std::string SortKeyText(const FileEntry& a, std::size_t rootA, SortMode mode);
// CompareSortKeys of `a` against a key given as text (SortKeyText, or any folded text).
int CompareSortKeyWith(const FileEntry& a, std::size_t rootA, std::string_view key, SortMode mode);

// The full three-level order of a set, as negative / 0 / positive, ascending.
int CompareInOrder(const FileEntry& a, const FileEntry& b, SortMode mode);

class EntrySet {
    struct Less {
        SortOrder order;
        bool operator()(const FileEntry& a, const FileEntry& b) const;
    };
    using Tree = std::pmr::set<FileEntry, Less>;

    // Walks the set first to last, in whichever of its two stores it lies.
    template <bool Const> class Cursor {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = FileEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const FileEntry*, FileEntry*>;
        using reference = std::conditional_t<Const, const FileEntry&, FileEntry&>;

        Cursor() = default;
        reference operator*() const { return inTree_ ? const_cast<FileEntry&>(*it_) : *entry_; }
        pointer operator->() const { return &**this; }
        Cursor& operator++() {
            inTree_ ? void(++it_) : void(++entry_);
            return *this;
        }
        Cursor operator++(int) {
            Cursor before = *this;
            ++*this;
            return before;
        }
        Cursor& operator--() {
            inTree_ ? void(--it_) : void(--entry_);
            return *this;
        }
        Cursor operator--(int) {
            Cursor before = *this;
            --*this;
            return before;
        }
        bool operator==(const Cursor& other) const = default;

    private:
        friend class EntrySet;
        explicit Cursor(FileEntry* entry) : entry_(entry) {}
        explicit Cursor(Tree::const_iterator it) : it_(it), inTree_(true) {}
        FileEntry* entry_ = nullptr;
        Tree::const_iterator it_{};
        bool inTree_ = false;
    };

public:
    // Only `partner` and `flags` may be changed through an iterator: the other fields are the
    // set's order.
    using iterator = Cursor<false>;
    using const_iterator = Cursor<true>;

    // Entries found by one thread, in the order found, waiting to be taken into the set.
    class Run {
    public:
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        // Keeps a copy with `partner` null and `flags` 0; a blank entry is not kept. The run's
        // own thread only.
        void Append(FileEntry entry);
        // Puts the run in order, equal entries in the order appended, so that the sorting is
        // shared out among the threads that filled the runs: in an order by path each folder's
        // listing by itself (the set is put together folder by folder), else the whole run in
        // the set's order. Its own thread; a run that is not sorted is sorted by Settle.
        void Sort();
        // The entries appended from the `first`-th on, until the next Append. The run's own
        // thread only.
        std::span<const FileEntry> AppendedSince(std::size_t first) const {
            return std::span<const FileEntry>(entries_).subspan(first);
        }
        std::size_t Appended() const { return entries_.size(); }

    private:
        friend class EntrySet;
        enum class Sorted { No, ByFolder, Whole };
        static constexpr std::size_t FirstCapacity = 128 * 1024; // 5 MiB of 40-byte entries
        explicit Run(const EntrySet& set) : set_(set) {}
        void SortWhole();
        void SortByFolder();
        // The run cut into its folders' listings, in the order appended.
        std::vector<std::span<FileEntry>> Listings();

        const EntrySet& set_;
        std::vector<FileEntry> entries_;
        std::atomic<std::size_t> appended_{0}; // read by size() while the run fills
        Sorted sorted_ = Sorted::Whole;
    };

    // An empty set in ascending full-path order.
    EntrySet();
    EntrySet(const EntrySet&) = delete;
    EntrySet& operator=(const EntrySet&) = delete;

    // Frees every entry and fixes the order for the entries inserted from now on.
    void Clear(SortOrder order);
    // Stores a copy of the entry with `partner` null and `flags` 0. False, leaving the set as
    // it was, when an entry with the same path bytes (and, under DateTime or FileSize, the
    // same time or size) is already present, and for a blank entry, which belongs in no set.
    bool Insert(FileEntry entry);

    // A new, empty run, kept until Settle or Clear. Any thread.
    Run& OpenRun();
    // Takes every run into the set, in the order, and closes the runs. An entry equal to one
    // already in the set, or to one taken before it (runs opened earlier first, each in the
    // order appended), is not added; `dropped` is told of it (to uncount it, say). No thread
    // may append meanwhile.
    void Settle(const std::function<void(const FileEntry&)>& dropped = {});

    SortOrder order() const { return tree_.key_comp().order; }
    // The entries in the set and those waiting in runs. Any thread, also while runs fill.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    iterator begin() { return inTree_ ? iterator(tree_.cbegin()) : iterator(flat_.data()); }
    iterator end() {
        return inTree_ ? iterator(tree_.cend()) : iterator(flat_.data() + flat_.size());
    }
    const_iterator begin() const {
        return inTree_ ? const_iterator(tree_.cbegin())
                       : const_iterator(const_cast<FileEntry*>(flat_.data()));
    }
    const_iterator end() const {
        return inTree_ ? const_iterator(tree_.cend())
                       : const_iterator(const_cast<FileEntry*>(flat_.data() + flat_.size()));
    }

private:
    // CompareInOrder in the set's direction.
    int Order(const FileEntry& a, const FileEntry& b) const;
    // Adds one entry of a settling run: at the end when it follows the last, else by search.
    void TakeSettled(FileEntry& entry, const std::function<void(const FileEntry&)>& dropped);
    // Settles the runs from their folders' listings; false, leaving them, where that cannot be.
    bool SettleByFolder(std::vector<std::unique_ptr<Run>>& runs,
                        const std::function<void(const FileEntry&)>& dropped);
    // Settles sorted runs by merging them.
    void SettleByMerge(std::vector<std::unique_ptr<Run>>& runs,
                       const std::function<void(const FileEntry&)>& dropped);

    // Adds an entry that does not follow the last: false when an equal one is present.
    bool InsertWithin(FileEntry&& entry);
    // Moves the entries from the vector into the tree, which takes entries in any order.
    void MoveToTree();
    std::size_t stored() const { return inTree_ ? tree_.size() : flat_.size(); }

    // The entries come in order as a rule (a scan's settling, a snapshot saved in the same
    // order): they are kept in a vector, 40 bytes an entry, and only an entry out of order
    // moves them all into the tree. Entries are never erased one by one, only all together: a
    // monotonic arena gives every node of the tree without a per-node allocation header and
    // frees them all at once.
    std::vector<FileEntry> flat_;
    std::pmr::monotonic_buffer_resource arena_;
    Tree tree_;
    bool inTree_ = false;

    mutable std::mutex runsMutex_;
    std::vector<std::unique_ptr<Run>> runs_;
    std::atomic<bool> hasRuns_{false};
};

} // namespace engine
