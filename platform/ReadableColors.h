#pragma once
// Colours that stay readable: the contrast of two colours as WCAG 2 measures it (relative
// luminance), whether a palette is dark, and lighter or darker variants of a colour's hue.
// Plain arithmetic on colour references: nothing here fails, and any thread may call it.

#include "platform/Colors.h"

namespace platform {

// The contrast that WCAG asks of normal text.
constexpr double kReadableContrast = 4.5;

// 0 for black to 1 for white, by the sRGB weights of WCAG 2.
double RelativeLuminance(ColorRef color);
// From 1 (the same luminance) to 21 (black on white), whichever of the two is lighter.
double ContrastRatio(ColorRef a, ColorRef b);
// A palette is dark when its window colour is darker than the text drawn on it.
bool IsDarkScheme(ColorRef window, ColorRef windowText);

// `color` itself when it reaches `minimum` against `background`; otherwise the colour of the
// same hue and saturation whose lightness is nearest to its own and reaches it, lighter on a
// dark background and darker on a light one (black or white at the end of the scale).
ColorRef WithContrast(ColorRef color, ColorRef background, double minimum = kReadableContrast);
// The counterpart of a light colour in a dark palette: the same hue and saturation with the
// lightness mirrored (silver becomes a dark grey). A colour that is dark already stays.
ColorRef DarkCounterpart(ColorRef color);

} // namespace platform
