// The main of every test program: the offscreen platform, a private configuration folder so
// that no test reads or writes the user's settings, and a GUI application object for the
// services (palette, fonts, messages) that need one.

#include "platform/Profile.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir configHome;
    setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    setenv("XDG_STATE_HOME", configHome.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", configHome.path().toLocal8Bit().constData(), 1);
    // Deletes go to the trash by default: the home trash of this run, not the user's.
    setenv("XDG_DATA_HOME", configHome.path().toLocal8Bit().constData(), 1);
    QGuiApplication app(argc, argv);
    platform::SetRegistryKey("Brenvale");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
