#pragma once
// The include and exclude masks of the scanner: comma-separated lists of wildcard masks
// matched against one item's own name.
//
// The matcher reads a mask once from left to right without backtracking, the way the
// masks have always been matched, so its answers differ from a shell's glob: a star stops
// at the first occurrence of the character that follows it ('*.txt' does not match
// 'a.b.txt'); when the name runs out while a star looks for that character, the character
// counts as matched ('x*y' matches 'xz'); a "?" at the end may match nothing; double quotes
// are ignored. Letters are compared without regard to ASCII case, byte by byte.
//
// Pure functions: nothing fails, any thread may call them.

#include <optional>
#include <string_view>

namespace engine {

// The next mask of a list, moving `cursor` past it and the comma that ends it. White space
// and commas before a mask are skipped; white space inside a mask or before its comma
// belongs to it ('*.c , *.h' gives '*.c ' and '*.h'). No value at the end of the list.
std::optional<std::string_view> NextMask(std::string_view& cursor);

// Whether `name` matches the single mask `mask`.
bool MatchMask(std::string_view name, std::string_view mask);

// Whether `name` matches at least one mask of `maskList`. A list without masks (empty, or
// only white space and commas) matches nothing.
bool MatchMasks(std::string_view name, std::string_view maskList);

} // namespace engine
