/*
 * Orders entries for the pairing walk and settles runs of equal keys. WalkPairs steps by the sign
 * of PairingKey::Compare and gives PairRun one run from each side; two MatchPartners passes then
 * share `partners` and `taken`, so the second sees only what the first left over.
 */
#include "engine/Pairing.h"

namespace engine {
namespace {

// Gives each left entry without a partner the first free right entry that `matches` it.
template <typename Match>
void MatchPartners(const std::vector<FileEntry*>& lefts, const std::vector<FileEntry*>& rights,
                   std::vector<FileEntry*>& partners, std::vector<bool>& taken, Match matches) {
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        for (std::size_t j = 0; partners[i] == nullptr && j < rights.size(); ++j) {
            if (!taken[j] && matches(*lefts[i], *rights[j])) {
                partners[i] = rights[j];
                taken[j] = true;
            }
        }
    }
}

} // namespace

int PairingKey::Compare(const FileEntry& a, std::size_t rootA, const FileEntry& b,
                        std::size_t rootB) const {
    int c = CompareSortKeys(a, rootA, b, rootB, mode_);
    // Unequal times or sizes decide alone; the answer of CompareSortKeys stands only between equal
    // ones.
    if (mode_ == SortMode::DateTime && a.time != b.time) {
        c = a.time < b.time ? -1 : 1;
    } else if (mode_ == SortMode::FileSize && a.size != b.size) {
        c = a.size < b.size ? -1 : 1;
    }
    return descending_ ? -c : c;
}

bool SamePathNoCase(const FileEntry& left, std::size_t leftRoot, const FileEntry& right,
                    std::size_t rightRoot) {
    return CompareSortKeys(left, leftRoot, right, rightRoot, SortMode::FullPath) == 0;
}

std::vector<RunPair> PairRun(const std::vector<FileEntry*>& lefts, std::size_t leftRoot,
                             const std::vector<FileEntry*>& rights, std::size_t rightRoot) {
    std::vector<FileEntry*> partners(lefts.size(), nullptr);
    std::vector<bool> taken(rights.size(), false);
    // Exact paths must go first: with 'A' and 'a' on the left and 'a' on the right, a pass without
    // regard to case would give the right entry to 'A'.
    MatchPartners(lefts, rights, partners, taken, [&](const FileEntry& l, const FileEntry& r) {
        return l.relativePath(leftRoot) == r.relativePath(rightRoot);
    });
    MatchPartners(lefts, rights, partners, taken, [&](const FileEntry& l, const FileEntry& r) {
        return SamePathNoCase(l, leftRoot, r, rightRoot);
    });
    std::vector<RunPair> pairs;
    // The upper bound, reached when nothing pairs.
    pairs.reserve(lefts.size() + rights.size());
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        pairs.push_back({lefts[i], partners[i]});
    }
    for (std::size_t j = 0; j < rights.size(); ++j) {
        // Taken right entries already stand in a left entry's row, so each entry appears exactly
        // once.
        if (!taken[j]) {
            pairs.push_back({nullptr, rights[j]});
        }
    }
    return pairs;
}

} // namespace engine
