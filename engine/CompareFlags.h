#pragma once
// The comparison outcome bits that an entry carries in its `flags` field, seen from that
// entry's side of the row, and the helpers that read them. Pure constants and constexpr
// functions: no failure, any thread.

#include <cstdint>

namespace engine {

constexpr std::uint32_t CmpUnique = 0x00000001;     // the other side of the row is empty
constexpr std::uint32_t CmpAttrs = 0x00000100;      // the compared attribute bits differ
constexpr std::uint32_t CmpBytes = 0x00000200;      // the contents differ
constexpr std::uint32_t CmpLarger = 0x00010000;     // this side is larger
constexpr std::uint32_t CmpSmaller = 0x00020000;    // this side is smaller
constexpr std::uint32_t CmpNewer = 0x01000000;      // this side's time is later
constexpr std::uint32_t CmpOlder = 0x02000000;      // this side's time is earlier
constexpr std::uint32_t CmpParentLink = 0x80000000; // a ".." row: always shown, never marked
// With CmpUnique: the same content stands at another path on the other side, where the entry
// was moved or renamed from or to. The entry's `partner` is then that other entry.
constexpr std::uint32_t CmpMoved = 0x00000002;
constexpr std::uint32_t CmpName = 0x04000000;   // the two names are spelled differently
constexpr std::uint32_t CmpInside = 0x08000000; // a folder whose subtree holds differences
// Spelled differently, but counted as equal (IgnoreNameSpelling): drawn, never a difference.
constexpr std::uint32_t CmpNameIgnored = 0x10000000;

// The bits that show something about a pair without making it differ.
constexpr std::uint32_t kUncountedFlags = CmpNameIgnored;

// The flags that decide a pair's outcome class.
constexpr std::uint32_t CountedFlags(std::uint32_t flags) {
    return flags & ~kUncountedFlags;
}

// Whether the names of the pair are spelled differently, counted or not.
constexpr bool IsSpelledOtherwise(std::uint32_t flags) {
    return (flags & (CmpName | CmpNameIgnored)) != 0;
}

enum class Outcome {
    Identical, // no bit set
    Modified,  // some bit set, but not CmpUnique
    Unique,    // CmpUnique set, whatever else is
};

constexpr Outcome OutcomeOf(std::uint32_t flags) {
    flags = CountedFlags(flags);
    if (flags == 0) {
        return Outcome::Identical;
    }
    return (flags & CmpUnique) != 0 ? Outcome::Unique : Outcome::Modified;
}

constexpr bool IsParentLink(std::uint32_t flags) {
    return (flags & CmpParentLink) != 0;
}

// The flags of the right entry of a row, made from the left entry's: newer and older trade
// places, so do larger and smaller, each pair on its own. Newer is tested first, so a value
// holding both CmpNewer and CmpOlder mirrors to CmpOlder alone (the same for larger/smaller).
constexpr std::uint32_t MirrorFlags(std::uint32_t flags) {
    if ((flags & CmpNewer) != 0) {
        flags = (flags & ~CmpNewer) | CmpOlder;
    } else if ((flags & CmpOlder) != 0) {
        flags = (flags & ~CmpOlder) | CmpNewer;
    }
    if ((flags & CmpLarger) != 0) {
        flags = (flags & ~CmpLarger) | CmpSmaller;
    } else if ((flags & CmpSmaller) != 0) {
        flags = (flags & ~CmpSmaller) | CmpLarger;
    }
    return flags;
}

} // namespace engine
