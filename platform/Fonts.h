#pragma once
// Font descriptions and their mapping onto QFont.

#include <cstdint>
#include <string>

class QFont;

namespace platform {

struct LogFont {
    std::int32_t height = 0; // negative: pixel size of its absolute value; positive: points
    std::int32_t width = 0;
    std::int32_t escapement = 0;
    std::int32_t orientation = 0;
    std::int32_t weight = 0; // 400 normal, 700 bold; 0 the default
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strikeOut = 0;
    std::uint8_t charSet = 0;
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;
    std::uint8_t pitchAndFamily = 0;
    std::string faceName; // empty: no font chosen, the system font stands
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

// The QFont for a description (the system font with the description's size and styles
// when the face name is empty).
QFont ToQFont(const LogFont& font);

// Copies what a QFont says into a description; fields Qt has no use for (width,
// escapement, orientation, the precisions, quality, pitch-and-family, character set) keep
// their values, so that they are written back as they were read.
void UpdateFromQFont(LogFont& font, const QFont& qfont);

} // namespace platform
