#pragma once
// The classes of a row's comparison flags (the left entry's, as CompareEntries answers them)
// that the views select by. A parent-link row belongs to every class. Pure constexpr
// functions: no failure, any thread.

#include "engine/CompareFlags.h"

#include <cstdint>

namespace engine {

// Both sides present and no difference found by the checks that are on.
constexpr bool IsIdenticalPair(std::uint32_t flags) {
    return CountedFlags(flags) == 0 || IsParentLink(flags);
}

// One side only.
constexpr bool IsUniquePair(std::uint32_t flags) {
    return (flags & CmpUnique) != 0 || IsParentLink(flags);
}

// Both sides present, some difference found.
constexpr bool IsModifiedPair(std::uint32_t flags) {
    return (CountedFlags(flags) != 0 && (flags & CmpUnique) == 0) || IsParentLink(flags);
}

// Both sides present: identical or modified.
constexpr bool IsSimilarPair(std::uint32_t flags) {
    return (flags & CmpUnique) == 0 || IsParentLink(flags);
}

// Modified or unique.
constexpr bool IsDifferentPair(std::uint32_t flags) {
    return CountedFlags(flags) != 0;
}

} // namespace engine
