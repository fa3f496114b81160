/*
 * Cuts two entry lists into matching ranges by stepping through the larger one and searching the
 * other for the key at each cut. Both lists must already be sorted in the order of the same
 * PairingKey. The ranges join without gaps and the last runs to both ends, so each entry falls in
 * exactly one.
 */
#include "engine/ChunkedPairing.h"

namespace engine {
namespace {

struct Side {
    std::span<const FileEntry> entries;
    std::size_t root;
};

// The first place at or after `from` where `side`'s entry does not come before `entry`.
std::size_t FirstNotBelow(const Side& side, std::size_t from, const FileEntry& entry,
                          std::size_t root, const PairingKey& key) {
    // The search is binary, so the entries from `from` on must be sorted by this key; when all of
    // them are below `entry`, the result is the list's size.
    const auto at = std::partition_point(
        side.entries.begin() + static_cast<std::ptrdiff_t>(from), side.entries.end(),
        [&](const FileEntry& other) { return key.Compare(other, side.root, entry, root) < 0; });
    return static_cast<std::size_t>(at - side.entries.begin());
}

} // namespace

std::vector<PairRange> SplitForPairing(std::span<const FileEntry> left, std::size_t leftRoot,
                                       std::span<const FileEntry> right, std::size_t rightRoot,
                                       const PairingKey& key, std::size_t piece) {
    const bool byLeft = left.size() >= right.size();
    const Side major = byLeft ? Side{left, leftRoot} : Side{right, rightRoot};
    const Side minor = byLeft ? Side{right, rightRoot} : Side{left, leftRoot};
    // A piece of 0 would put the first cut at 0, where entries[cut - 1] lies before the list.
    piece = std::max<std::size_t>(piece, 1);
    // Where each range begins on the larger side and on the other.
    std::vector<std::pair<std::size_t, std::size_t>> starts{{0, 0}};
    for (std::size_t cut = piece; cut < major.entries.size(); cut = starts.back().first + piece) {
        // Moves the cut past a run of equal keys: with piece 2 and keys a b b c it goes from 2 to
        // 3, giving [0,3) and [3,4).
        while (cut < major.entries.size() && key.Compare(major.entries[cut - 1], major.root,
                                                         major.entries[cut], major.root) == 0) {
            ++cut;
        }
        if (cut >= major.entries.size()) {
            break;
        }
        starts.emplace_back(
            cut, FirstNotBelow(minor, starts.back().second, major.entries[cut], major.root, key));
    }
    std::vector<PairRange> ranges;
    ranges.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto [majorBegin, minorBegin] = starts[i];
        const auto [majorEnd, minorEnd] =
            i + 1 < starts.size() ? starts[i + 1]
                                  : std::pair{major.entries.size(), minor.entries.size()};
        ranges.push_back(byLeft ? PairRange{majorBegin, majorEnd, minorBegin, minorEnd}
                                : PairRange{minorBegin, minorEnd, majorBegin, majorEnd});
    }
    return ranges;
}

} // namespace engine
