/*
 * Converts a font description to its stored text and back. The two directions share one field
 * order, five 32-bit numbers, eight byte values and the face name, so a change to the order in one
 * has to be made in the other.
 */
#include "core/FontText.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace {

// Reads one signed decimal number at `pos` the way "%ld" does: leading blanks skipped,
// an optional sign, then digits. False when there is no number there.
bool ReadNumber(std::string_view text, std::size_t& pos, std::int32_t& value) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) {
        ++pos;
    }
    std::size_t start = pos;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over by hand.
    if (pos < text.size() && text[pos] == '+') {
        ++start;
        ++pos;
    }
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    auto [end, error] = std::from_chars(first, last, value);
    // A number too large for 32 bits also ends here and counts as unreadable.
    if (error != std::errc()) {
        return false;
    }
    pos = static_cast<std::size_t>(end - text.data());
    return true;
}

bool ReadComma(std::string_view text, std::size_t& pos) {
    if (pos < text.size() && text[pos] == ',') {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

std::string FormatFontText(const platform::LogFont& font) {
    // The longest text fits: five numbers of up to 11 characters and eight of up to 3, each with
    // its comma, make 60 + 32 = 92 characters and the ending zero.
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%ld,%ld,%ld,%ld,%ld,%d,%d,%d,%d,%d,%d,%d,%d,",
                  static_cast<long>(font.height), static_cast<long>(font.width),
                  static_cast<long>(font.escapement), static_cast<long>(font.orientation),
                  static_cast<long>(font.weight), font.italic, font.underline, font.strikeOut,
                  font.charSet, font.outPrecision, font.clipPrecision, font.quality,
                  font.pitchAndFamily);
    return numbers + font.faceName;
}

void ParseFontText(std::string_view text, platform::LogFont& font) {
    if (text.empty()) {
        font.faceName.clear();
        return;
    }
    std::int32_t* const wide[] = {&font.height, &font.width, &font.escapement, &font.orientation,
                                  &font.weight};
    std::uint8_t* const bytes[] = {&font.italic,  &font.underline,     &font.strikeOut,
                                   &font.charSet, &font.outPrecision,  &font.clipPrecision,
                                   &font.quality, &font.pitchAndFamily};
    std::size_t pos = 0;
    std::int32_t value = 0;
    // Each number is stored before its comma is looked for. The text 12,0 therefore sets height
    // and width, then stops, and the weight and the face name keep their values.
    for (std::int32_t* field : wide) {
        if (!ReadNumber(text, pos, value)) {
            return;
        }
        *field = value;
        if (!ReadComma(text, pos)) {
            return;
        }
    }
    // These go through the same 32-bit value first; 300 would be stored as 44.
    for (std::uint8_t* field : bytes) {
        if (!ReadNumber(text, pos, value)) {
            return;
        }
        // A byte field keeps the low eight bits of what was written there.
        *field = static_cast<std::uint8_t>(value);
        if (!ReadComma(text, pos)) {
            return;
        }
    }
    std::string_view face = text.substr(pos);
    // Without an apostrophe find answers npos, and the whole rest is taken.
    face = face.substr(0, face.find('\''));
    font.faceName.assign(face);
}
