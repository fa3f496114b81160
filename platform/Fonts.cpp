/*
 * Maps font descriptions to QFont and back. ToQFont starts from the system font and overrides only
 * what the description sets, while the style flags are applied either way.
 */
#include "platform/Fonts.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <algorithm>

namespace platform {
namespace {

QFont SystemFont() {
    // The application font needs a GUI application object; without one a default QFont serves.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        return QGuiApplication::font();
    }
    return QFont();
}

} // namespace

QFont ToQFont(const LogFont& font) {
    QFont qfont = SystemFont();
    if (!font.faceName.empty()) {
        qfont.setFamily(QString::fromStdString(font.faceName));
    }
    // -12 gives 12 pixels, 12 gives 12 points, and 0 keeps the system font's size.
    if (font.height < 0) {
        qfont.setPixelSize(-font.height);
    } else if (font.height > 0) {
        qfont.setPointSize(font.height);
    }
    if (font.weight > 0) {
        qfont.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
    }
    qfont.setItalic(font.italic != 0);
    qfont.setUnderline(font.underline != 0);
    qfont.setStrikeOut(font.strikeOut != 0);
    return qfont;
}

void UpdateFromQFont(LogFont& font, const QFont& qfont) {
    font.faceName = qfont.family().toStdString();
    // pixelSize() is -1 for a font sized in points, so the sign of height again records the unit.
    if (qfont.pixelSize() > 0) {
        font.height = -qfont.pixelSize();
    } else {
        font.height = qfont.pointSize();
    }
    font.weight = qfont.weight();
    font.italic = qfont.italic() ? 1 : 0;
    font.underline = qfont.underline() ? 1 : 0;
    font.strikeOut = qfont.strikeOut() ? 1 : 0;
}

} // namespace platform
