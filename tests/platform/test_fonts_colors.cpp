/*
 * Checks the way between packed colours or font descriptions and their Qt counterparts, and the
 * arithmetic that keeps text readable on its background. Most tests convert a value, inspect the
 * Qt object, and convert back where both directions exist. The colour tests measure a result with
 * ContrastRatio, so its own test with known ratios is the ground for the others. Palette and
 * default font belong to the running application and are shared by all tests.
 */
#include "platform/Colors.h"
#include "platform/Fonts.h"
#include "platform/ReadableColors.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Full blue gives 0x00FF0000, the reverse of Qt's own order, where that value would be red. Packed
// values must therefore go through the conversions and not be handed over as numbers.
TEST(Colors, ColorRefHoldsRedInTheLowestByte) {
    const platform::ColorRef blue = platform::Rgb(0, 0, 255);
    EXPECT_EQ(blue, 0x00FF0000u);
    EXPECT_EQ(platform::ToQColor(platform::Rgb(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_EQ(platform::FromQColor(QColor(192, 128, 7)), platform::Rgb(192, 128, 7));
    // This colour is held as hue, saturation and value, so its red, green and blue have to be
    // computed first; hue 120 at full strength is pure green.
    EXPECT_EQ(platform::FromQColor(QColor::fromHsv(120, 255, 255)), platform::Rgb(0, 255, 0));
}

// Window corresponds to the palette's Base, the background of lists and text fields, and not to
// the palette role that is also called Window. The colours are asked for after the palette has
// changed, so a value remembered from before would fail.
TEST(Colors, SystemColoursFollowThePalette) {
    QPalette palette = QGuiApplication::palette();
    const QPalette saved = palette;
    palette.setColor(QPalette::Base, QColor(10, 20, 30));
    palette.setColor(QPalette::HighlightedText, QColor(40, 50, 60));
    QGuiApplication::setPalette(palette);
    EXPECT_EQ(platform::GetSysColor(platform::SysColor::Window), platform::Rgb(10, 20, 30));
    EXPECT_EQ(platform::GetSysColor(platform::SysColor::HighlightText), platform::Rgb(40, 50, 60));
    // The palette holds for the whole application; left changed, it would reach the tests that run
    // later.
    QGuiApplication::setPalette(saved);
}

TEST(Fonts, DescriptionSizesAndStylesReachTheQFont) {
    platform::LogFont pixels;
    // The sign carries the unit: a negative height is a size in pixels, a positive one in points.
    // So -13 becomes 13 pixels, and 10 further down becomes 10 points.
    pixels.height = -13;
    pixels.weight = 700;
    pixels.italic = 1;
    pixels.faceName = "Courier New";
    const QFont a = platform::ToQFont(pixels);
    EXPECT_EQ(a.pixelSize(), 13);
    EXPECT_EQ(a.weight(), QFont::Bold);
    EXPECT_TRUE(a.italic());
    EXPECT_FALSE(a.underline());
    EXPECT_EQ(a.family(), "Courier New");

    platform::LogFont points;
    points.height = 10;
    points.strikeOut = 1;
    const QFont b = platform::ToQFont(points);
    EXPECT_EQ(b.pointSize(), 10);
    EXPECT_TRUE(b.strikeOut());
    EXPECT_EQ(b.family(), QGuiApplication::font().family()) << "no face: the system font";
}

// Size, weight, styles and face are taken from the QFont. The fields without a counterpart in Qt
// are filled with distinct values first and must keep them through the update.
TEST(Fonts, UpdateKeepsWhatQtDoesNotKnow) {
    platform::LogFont font;
    font.width = 7;
    font.charSet = 0;
    font.outPrecision = 3;
    font.clipPrecision = 2;
    font.quality = 1;
    font.pitchAndFamily = 34;
    QFont qfont("Courier New");
    qfont.setPixelSize(15);
    qfont.setWeight(QFont::Normal);
    qfont.setUnderline(true);
    platform::UpdateFromQFont(font, qfont);
    EXPECT_EQ(font.height, -15);
    EXPECT_EQ(font.weight, 400);
    EXPECT_EQ(font.underline, 1);
    EXPECT_EQ(font.italic, 0);
    EXPECT_EQ(font.faceName, "Courier New");
    EXPECT_EQ(font.width, 7);
    EXPECT_EQ(font.pitchAndFamily, 34);
    EXPECT_EQ(font.outPrecision, 3);

    // Setting a point size replaces the pixel size in the QFont, so the height changes from -15 to
    // a positive 11.
    qfont.setPointSize(11);
    platform::UpdateFromQFont(font, qfont);
    EXPECT_EQ(font.height, 11);
    // And back: the description gives the same QFont.
    EXPECT_EQ(platform::ToQFont(font).pointSize(), 11);
    EXPECT_TRUE(platform::ToQFont(font).underline());
}

} // namespace

namespace {

using platform::ContrastRatio;
using platform::Rgb;

// The ratio is (lighter + 0.05) / (darker + 0.05) over luminances from 0 to 1. White on black
// gives 1.05 / 0.05 = 21, the highest value, and equal colours give 1, the lowest.
TEST(ReadableColors, ContrastFollowsRelativeLuminance) {
    EXPECT_DOUBLE_EQ(ContrastRatio(Rgb(0, 0, 0), Rgb(255, 255, 255)), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(Rgb(255, 255, 255), Rgb(0, 0, 0)), 21.0) << "either order";
    EXPECT_DOUBLE_EQ(ContrastRatio(Rgb(90, 10, 200), Rgb(90, 10, 200)), 1.0);
    // The pairs that made the lists hard to read: pure green on silver, navy on near-black.
    EXPECT_NEAR(ContrastRatio(Rgb(0, 255, 0), Rgb(192, 192, 192)), 1.3, 0.05);
    EXPECT_LT(ContrastRatio(Rgb(0, 0, 127), Rgb(30, 30, 30)), 1.5);
    EXPECT_TRUE(platform::IsDarkScheme(Rgb(30, 30, 30), Rgb(230, 230, 230)));
    EXPECT_FALSE(platform::IsDarkScheme(Rgb(255, 255, 255), Rgb(0, 0, 0)));
}

TEST(ReadableColors, AVariantKeepsItsHueAndReachesTheContrastNearestToItsLightness) {
    struct Case {
        const char* what;
        platform::ColorRef color, background;
        // Whether the variant has to be lighter than the colour, or else darker.
        bool lighter;
    };
    const Case cases[] = {
        {"green on silver", Rgb(0, 255, 0), Rgb(192, 192, 192), false},
        {"navy on near-black", Rgb(0, 0, 127), Rgb(30, 30, 30), true},
        {"blue on dark grey", Rgb(0, 0, 255), Rgb(64, 64, 64), true},
        {"dark green on black", Rgb(0, 127, 0), Rgb(0, 0, 0), true},
        {"grey on mid grey", Rgb(128, 128, 128), Rgb(150, 150, 150), false},
    };
    for (const Case& c : cases) {
        const platform::ColorRef variant = platform::WithContrast(c.color, c.background);
        EXPECT_GE(ContrastRatio(variant, c.background), platform::kReadableContrast) << c.what;
        const QColor before = platform::ToQColor(c.color).toHsl();
        const QColor after = platform::ToQColor(variant).toHsl();
        // A grey has no hue and Qt answers -1, so there is nothing to compare.
        if (before.hslHue() >= 0) {
            // Rounding to 8 bits per channel can move the hue a little, hence the tolerance.
            EXPECT_NEAR(after.hslHue(), before.hslHue(), 2) << c.what;
        }
        EXPECT_EQ(after.lightness() > before.lightness(), c.lighter) << c.what;
        // Nearest: one step less of a change no longer reaches the contrast.
        const int step = c.lighter ? -3 : 3;
        // Keeps the variant's hue and saturation and goes 3 steps back towards the original, so a
        // lightened colour at 120 is tried at 117. The clamp keeps the value in the range that
        // fromHsl accepts.
        const QColor lessChanged = QColor::fromHsl(after.hslHue(), after.hslSaturation(),
                                                   std::clamp(after.lightness() + step, 0, 255));
        EXPECT_LT(ContrastRatio(platform::FromQColor(lessChanged), c.background),
                  platform::kReadableContrast)
            << c.what;
    }
    // Blue on white has a ratio of about 8.6 and must come back bit for bit, without a detour
    // through another colour model.
    const platform::ColorRef readable = Rgb(0, 0, 255);
    EXPECT_EQ(platform::WithContrast(readable, Rgb(255, 255, 255)), readable) << "enough already";
}

// A light colour has its lightness mirrored: grey 192 becomes 255 - 192 = 63. A colour that is
// dark already stays the same, as mirroring would make it light. For (255, 220, 180) the hue must
// survive while the lightness falls into the lower half.
TEST(ReadableColors, DarkCounterpartMirrorsOnlyLightColours) {
    EXPECT_EQ(platform::DarkCounterpart(Rgb(192, 192, 192)), Rgb(63, 63, 63));
    EXPECT_EQ(platform::DarkCounterpart(Rgb(20, 30, 40)), Rgb(20, 30, 40));
    const QColor mirrored =
        platform::ToQColor(platform::DarkCounterpart(Rgb(255, 220, 180))).toHsl();
    EXPECT_NEAR(mirrored.hslHue(), QColor(255, 220, 180).hslHue(), 2);
    EXPECT_LT(mirrored.lightness(), 128);
}

} // namespace
