#pragma once
// Colour references (0x00BBGGRR: red in the lowest byte) and the system colours, which come
// from the application palette. Without a QGuiApplication the system colours are the usual
// light scheme.

#include <cstdint>

class QColor;

namespace platform {

using ColorRef = std::uint32_t;

constexpr ColorRef Rgb(unsigned red, unsigned green, unsigned blue) {
    return (red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16);
}

enum class SysColor {
    Window = 5,         // palette Base
    WindowText = 8,     // palette Text
    Highlight = 13,     // palette Highlight
    HighlightText = 14, // palette HighlightedText
    ButtonFace = 15,    // palette Button
};

ColorRef GetSysColor(SysColor index);
QColor ToQColor(ColorRef color);
ColorRef FromQColor(const QColor& color);

} // namespace platform
