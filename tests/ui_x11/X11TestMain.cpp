// The main of the window tests that need a real display: pop-ups, the keyboard focus and
// windows of their own behave on a real X server as they do for a user, which the offscreen
// platform does not show. Run under xvfb-run; without a display every test is skipped.

#include "platform/Profile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (std::getenv("DISPLAY") == nullptr) {
        std::fputs("no DISPLAY: the tests on a real display are skipped\n", stderr);
        return 77;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QTemporaryDir configHome;
    setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    setenv("XDG_STATE_HOME", configHome.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CACHE_HOME", configHome.path().toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", configHome.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetRegistryKey("Brenvale");
    return RUN_ALL_TESTS();
}
