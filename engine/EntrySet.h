#pragma once
// The ordered set of one side's entries, and the order that the two sides share.
//
// The order is fixed when the set is emptied, by a SortOrder: a primary comparison chosen by
// the sort mode, then the full path without regard to case, then the path bytes (Linux keeps
// names that differ only in case as two files, so both stay in the set). Entries equal byte
// for byte are one element. Descending reverses the whole order exactly.
//
// Error contract: nothing fails except memory allocation (std::bad_alloc). Threads: a set is
// filled by one thread at a time and read only after its filling has ended; no lock guards it.
// Entries in a set keep their addresses until the set is emptied, so `partner` pointers into
// it stay valid until then.

#include "engine/FileEntry.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory_resource>
#include <set>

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

// The full three-level order of a set, as negative / 0 / positive, ascending.
int CompareInOrder(const FileEntry& a, const FileEntry& b, SortMode mode);

class EntrySet {
    struct Less {
        SortOrder order;
        bool operator()(const FileEntry& a, const FileEntry& b) const;
    };
    using Storage = std::pmr::set<FileEntry, Less>;

public:
    // Walks the set first to last. Only `partner` and `flags` may be changed through it: the
    // other fields are the set's order.
    class iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = FileEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = FileEntry*;
        using reference = FileEntry&;

        iterator() = default;
        reference operator*() const { return const_cast<FileEntry&>(*it_); }
        pointer operator->() const { return &**this; }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        iterator operator++(int) { return iterator(it_++); }
        iterator& operator--() {
            --it_;
            return *this;
        }
        iterator operator--(int) { return iterator(it_--); }
        bool operator==(const iterator& other) const = default;

    private:
        friend class EntrySet;
        explicit iterator(Storage::const_iterator it) : it_(it) {}
        Storage::const_iterator it_;
    };
    using const_iterator = Storage::const_iterator;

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

    SortOrder order() const { return entries_.key_comp().order; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    iterator begin() { return iterator(entries_.cbegin()); }
    iterator end() { return iterator(entries_.cend()); }
    const_iterator begin() const { return entries_.cbegin(); }
    const_iterator end() const { return entries_.cend(); }

private:
    // Entries are never erased one by one, only all together: a monotonic arena gives every
    // node without a per-node allocation header and frees them all at once.
    std::pmr::monotonic_buffer_resource arena_;
    Storage entries_;
};

} // namespace engine
