#pragma once
// The one case-insensitive comparison of path texts, used by the order of entry sets, by the
// pairing of the two sides and by the search in the drive trees.
//
// Texts are byte strings that are normally UTF-8 but need not be (a Linux name is any byte
// string). Each code point is folded with Unicode simple case folding; each byte that is not
// part of well-formed UTF-8 (a stray continuation byte, an overlong form, a surrogate, a
// sequence cut short, a byte above F4) stands for the code 0x110000 + the byte, above every
// character, so that the order is a strict weak order on all byte strings. A name (the text
// between two '/') that is valid UTF-8 and not pure ASCII is also normalised, so that its NFC
// and NFD spellings are equal: decomposed, folded, composed again (NFC). A name with an
// invalid byte is folded as it is; a pure ASCII name takes a path without normalisation.
//
// None of these functions fails or throws (apart from std::bad_alloc where a key is built);
// all are pure and may be called from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

// Negative when a sorts before b, 0 when they are equal without regard to case, positive
// otherwise. A text that is a prefix of the other sorts first.
int CompareNoCase(std::string_view a, std::string_view b);

// Appends the folded key of `text` to `key`: the folded code points encoded as UTF-8, the
// codes of invalid bytes in the 4-byte form F4 90 8x xx that sorts above all of UTF-8. For
// any texts a and b, memcmp order of their keys equals CompareNoCase(a, b), and the key of a
// concatenation at a '/' is the concatenation of the keys.
void AppendFoldedKey(std::string_view text, std::string& key);
std::string MakeFoldedKey(std::string_view text);

// Length of MakeFoldedKey(text), without building it.
std::size_t FoldedKeyLength(std::string_view text);

} // namespace engine
