#pragma once
// The pairing rule of the list building: which left entry shares a row with which right one.
//
// Both sets are walked in their common order, compared by their pairing keys: the sort key
// with the side's root cut off (EntrySet.h, CompareSortKeys), without regard to case, the time
// or size first in the modes that sort by them, turned round for a descending order. The walk
// meets entries of equal keys as runs. In the files-first order a run may hold a file and a
// directory whose name begins with a blank ("x" and " x"), which never pair; and Linux keeps
// names that differ only in case as separate entries. So within a run a byte-equal pair is
// paired first, the rest pair in their order when their paths match without regard to case,
// and any left over get one-sided rows: no entry is hidden and no row shows a stranger.
//
// Error contract: nothing fails. Threads: any; the entries are only read.

#include "engine/EntrySet.h"
#include "engine/FileEntry.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace engine {

class PairingKey {
public:
    PairingKey(SortMode mode, bool descending) : mode_(mode), descending_(descending) {}

    // Negative when `a` (whose side's root is `rootA` bytes long) comes before `b` in the walk,
    // 0 when their keys are equal, positive after.
    int Compare(const FileEntry& a, std::size_t rootA, const FileEntry& b, std::size_t rootB) const;
    SortMode mode() const { return mode_; }

private:
    SortMode mode_;
    bool descending_;
};

// Whether the two entries have the same relative path without regard to case. Equal
// files-first keys do not promise it: the file "x" and the directory " x" share a key.
bool SamePathNoCase(const FileEntry& left, std::size_t leftRoot, const FileEntry& right,
                    std::size_t rightRoot);

// One row of a run: a left entry and its partner, or one of them alone (the other null).
struct RunPair {
    FileEntry* left = nullptr;
    FileEntry* right = nullptr;
};

// Pairs two runs of equal pairing keys: every left entry in its order, with its partner or
// alone, then the right entries that found no partner, in their order.
std::vector<RunPair> PairRun(const std::vector<FileEntry*>& lefts, std::size_t leftRoot,
                             const std::vector<FileEntry*>& rights, std::size_t rightRoot);

// The pairing walk over two ranges in their common order: each pair, in list order, to
// visit(left, right), `blank` standing in for the missing side of a one-sided pair. False when
// `stopped()`, asked before each step, ended it.
template <typename Iterator, typename Visit, typename Stopped>
bool WalkPairs(Iterator a, Iterator aEnd, std::size_t leftRoot, Iterator b, Iterator bEnd,
               std::size_t rightRoot, const PairingKey& key, FileEntry& blank, Visit&& visit,
               Stopped&& stopped) {
    // Whether the entry after `it` has the same pairing key as `it`.
    const auto startsRun = [&key](Iterator it, Iterator end, std::size_t root) {
        const Iterator next = std::next(it);
        return next != end && key.Compare(*next, root, *it, root) == 0;
    };
    // The entries from `it` on whose pairing keys equal its own; `it` moves past them.
    const auto takeRun = [&key](Iterator& it, Iterator end, std::size_t root) {
        std::vector<FileEntry*> run{&*it};
        for (++it; it != end && key.Compare(*it, root, *run.front(), root) == 0; ++it) {
            run.push_back(&*it);
        }
        return run;
    };
    while (a != aEnd) {
        if (stopped()) {
            return false;
        }
        const int c = b == bEnd ? -1 : key.Compare(*a, leftRoot, *b, rightRoot);
        if (c < 0) {
            visit(*a, blank);
            ++a;
        } else if (c > 0) {
            visit(blank, *b);
            ++b;
        } else if (!startsRun(a, aEnd, leftRoot) && !startsRun(b, bEnd, rightRoot) &&
                   SamePathNoCase(*a, leftRoot, *b, rightRoot)) {
            // Almost every pair is alone with its key on both sides: paired without a run.
            visit(*a, *b);
            ++a;
            ++b;
        } else {
            const std::vector<FileEntry*> lefts = takeRun(a, aEnd, leftRoot);
            const std::vector<FileEntry*> rights = takeRun(b, bEnd, rightRoot);
            for (const RunPair& pair : PairRun(lefts, leftRoot, rights, rightRoot)) {
                if (stopped()) {
                    return false;
                }
                visit(pair.left != nullptr ? *pair.left : blank,
                      pair.right != nullptr ? *pair.right : blank);
            }
        }
    }
    for (; b != bEnd; ++b) {
        if (stopped()) {
            return false;
        }
        visit(blank, *b);
    }
    return true;
}

} // namespace engine
