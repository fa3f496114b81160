#include "platform/ReadableColors.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace platform {
namespace {

double Linear(unsigned channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

ColorRef WithLightness(const QColor& hsl, double lightness) {
    return FromQColor(QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(),
                                       static_cast<float>(std::clamp(lightness, 0.0, 1.0))));
}

} // namespace

double RelativeLuminance(ColorRef color) {
    return 0.2126 * Linear(color & 0xFF) + 0.7152 * Linear((color >> 8) & 0xFF) +
           0.0722 * Linear((color >> 16) & 0xFF);
}

double ContrastRatio(ColorRef a, ColorRef b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkScheme(ColorRef window, ColorRef windowText) {
    return RelativeLuminance(window) < RelativeLuminance(windowText);
}

ColorRef WithContrast(ColorRef color, ColorRef background, double minimum) {
    if (ContrastRatio(color, background) >= minimum) {
        return color;
    }
    const QColor hsl = ToQColor(color).toHsl();
    const double start = hsl.lightnessF();
    // White and black stand out equally from a luminance of about 0.18: below it the room is
    // on the lighter side, above it on the darker.
    const bool lighter = RelativeLuminance(background) < 0.18;
    const double end = lighter ? 1.0 : 0.0;
    if (ContrastRatio(WithLightness(hsl, end), background) < minimum) {
        return WithLightness(hsl, end);
    }
    // On the way to the end the lightnesses that reach the minimum form one stretch that ends
    // there (luminance only grows, or only falls, with lightness): halving finds its start.
    double near = start;
    double far = end;
    for (int step = 0; step < 24; ++step) {
        const double middle = (near + far) / 2;
        if (ContrastRatio(WithLightness(hsl, middle), background) >= minimum) {
            far = middle;
        } else {
            near = middle;
        }
    }
    // Rounding to 8-bit channels may land a hair short: step on until it holds.
    double lightness = far;
    ColorRef found = WithLightness(hsl, lightness);
    while (ContrastRatio(found, background) < minimum && lightness != end) {
        lightness =
            lighter ? std::min(1.0, lightness + 1.0 / 255) : std::max(0.0, lightness - 1.0 / 255);
        found = WithLightness(hsl, lightness);
    }
    return found;
}

ColorRef DarkCounterpart(ColorRef color) {
    const QColor hsl = ToQColor(color).toHsl();
    const double lightness = hsl.lightnessF();
    return lightness <= 0.5 ? color : WithLightness(hsl, 1.0 - lightness);
}

} // namespace platform
