/*
 * Answers whether a dialog could be shown; a missing application object fails the cast to
 * QGuiApplication.
 */
#include "platform/Answerers.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace platform {

bool HasScreen() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr &&
           QGuiApplication::platformName() != QLatin1String("offscreen");
}

} // namespace platform
