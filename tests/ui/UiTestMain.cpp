// The main of the window tests: as the shared test main, but with a widget application, which
// windows need. Linked into test_ui ahead of the support library, so that the shared main is
// never pulled from it.

#include "platform/Profile.h"

#include <QApplication>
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
    QApplication app(argc, argv);
    // Tests close windows by hand; the last one closed must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetRegistryKey("Brenvale");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
