/*
 * Answers system colors from the Qt application's palette, or from a fixed light scheme when no
 * GUI application exists, and converts between ColorRef and QColor.
 */
#include "platform/Colors.h"

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace platform {
namespace {

ColorRef LightSchemeColor(SysColor index) {
    switch (index) {
    case SysColor::Window:
        return Rgb(255, 255, 255);
    case SysColor::WindowText:
        return Rgb(0, 0, 0);
    case SysColor::Highlight:
        return Rgb(0, 120, 215);
    case SysColor::HighlightText:
        return Rgb(255, 255, 255);
    case SysColor::ButtonFace:
        return Rgb(240, 240, 240);
    }
    return 0;
}

QPalette::ColorRole PaletteRoleOf(SysColor index) {
    switch (index) {
    case SysColor::Window:
        return QPalette::Base;
    case SysColor::WindowText:
        return QPalette::Text;
    case SysColor::Highlight:
        return QPalette::Highlight;
    case SysColor::HighlightText:
        return QPalette::HighlightedText;
    case SysColor::ButtonFace:
        return QPalette::Button;
    }
    return QPalette::NoRole;
}

} // namespace

ColorRef GetSysColor(SysColor index) {
    const QPalette::ColorRole role = PaletteRoleOf(index);
    // The cast yields null both before an application object exists and when it is a plain
    // QCoreApplication, which has no palette.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr ||
        role == QPalette::NoRole) {
        return LightSchemeColor(index);
    }
    return FromQColor(QGuiApplication::palette().color(QPalette::Active, role));
}

// Red sits in the lowest byte: 0xD77800 gives red 0, green 120, blue 215. Bits above the low 24
// are ignored.
QColor ToQColor(ColorRef color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Converted first, as the color may be held in another model such as HSV; alpha is dropped.
ColorRef FromQColor(const QColor& color) {
    const QColor rgb = color.toRgb();
    return Rgb(rgb.red(), rgb.green(), rgb.blue());
}

} // namespace platform
