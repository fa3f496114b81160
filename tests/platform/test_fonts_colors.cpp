#include "platform/Colors.h"
#include "platform/Fonts.h"

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <gtest/gtest.h>

namespace {

TEST(Colors, ColorRefHoldsRedInTheLowestByte) {
    const platform::ColorRef blue = platform::Rgb(0, 0, 255);
    EXPECT_EQ(blue, 0x00FF0000u);
    EXPECT_EQ(platform::ToQColor(platform::Rgb(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_EQ(platform::FromQColor(QColor(192, 128, 7)), platform::Rgb(192, 128, 7));
    EXPECT_EQ(platform::FromQColor(QColor::fromHsv(120, 255, 255)), platform::Rgb(0, 255, 0));
}

TEST(Colors, SystemColoursFollowThePalette) {
    QPalette palette = QGuiApplication::palette();
    const QPalette saved = palette;
    palette.setColor(QPalette::Base, QColor(10, 20, 30));
    palette.setColor(QPalette::HighlightedText, QColor(40, 50, 60));
    QGuiApplication::setPalette(palette);
    EXPECT_EQ(platform::GetSysColor(platform::SysColor::Window), platform::Rgb(10, 20, 30));
    EXPECT_EQ(platform::GetSysColor(platform::SysColor::HighlightText), platform::Rgb(40, 50, 60));
    QGuiApplication::setPalette(saved);
}

TEST(Fonts, DescriptionSizesAndStylesReachTheQFont) {
    platform::LogFont pixels;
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

    qfont.setPointSize(11);
    platform::UpdateFromQFont(font, qfont);
    EXPECT_EQ(font.height, 11);
    // And back: the description gives the same QFont.
    EXPECT_EQ(platform::ToQFont(font).pointSize(), 11);
    EXPECT_TRUE(platform::ToQFont(font).underline());
}

} // namespace
