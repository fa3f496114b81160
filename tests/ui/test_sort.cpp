// The sort modes dialog: the mode buttons' on-screen order, the stored values of the chosen
// buttons, and one refresh only when something was written.

#include "core/KestrinApp.h"
#include "core/Settings.h"
#include "dialogs/SortDlg.h"
#include "platform/Profile.h"
#include "state/UserMessages.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLayout>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Opens the sort dialog on an application object without a main window, clicks its buttons by
// their ids and compares three things: the values in the settings file, the fields of the
// application object and the number of refresh messages. A plain QObject is registered as the main
// window, and its handler counts the refreshes. The settings file is removed before a test starts,
// so a value found in it was written by the dialog.
class SortDialogTest : public testing::Test {
protected:
    SortDialogTest() {
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
        app.MainWnd = platform::RegisterWindow(&frame, [this](const platform::Message& message) {
            refreshes += message.id == UWM_REFRESH ? 1 : 0;
            return std::intptr_t{0};
        });
    }
    int Stored(const char* name) {
        return platform::GetProfileInt(settings::Section, name, kAbsent);
    }

    // Returned by Stored when the setting is missing. It has to differ from every value the dialog
    // can store, or "not written" could not be told from "written".
    static constexpr int kAbsent = -12345;
    QObject frame;
    CKestrinApp app;
    int refreshes = 0;
};

TEST_F(SortDialogTest, ModeButtonsShowFileSizeAboveDateTime) {
    CSortDlg dialog(app);
    auto* mode = dialog.Button(sortmode::FullPath)->parentWidget();
    ASSERT_EQ(qobject_cast<QGroupBox*>(mode)->title(), "Mode");
    QStringList order;
    for (int i = 0; i < mode->layout()->count(); ++i) {
        // Layout items without a widget, such as spacers, give null here and are skipped.
        if (QWidget* widget = mode->layout()->itemAt(i)->widget()) {
            order << qobject_cast<QAbstractButton*>(widget)->text();
        }
    }
    EXPECT_EQ(order, QStringList({"Full &path/file", "&Files first", "File &size", "&Date/time"}));
    EXPECT_TRUE(dialog.Button(sortmode::FilesFirst)->isChecked());
    // Button 8292 belongs to direction 0 and 8293 to direction 1, as the cases of the next test
    // show.
    EXPECT_TRUE(dialog.Button(8292)->isChecked());
}

TEST_F(SortDialogTest, OkWritesWhatChangedAndRefreshesOnce) {
    struct Case {
        const char* what;
        int modeButton;      // 0: leave as it is
        int directionButton; // 0: leave as it is
        int mode, direction; // stored afterwards (kAbsent: not written)
        int refreshes;
    };
    // The second case clicks the buttons that are already chosen: a click alone must write
    // nothing. The third changes two values and still expects one refresh.
    const Case cases[] = {
        {"nothing changed", 0, 0, kAbsent, kAbsent, 0},
        {"same buttons chosen again", sortmode::FilesFirst, 8292, kAbsent, kAbsent, 0},
        {"mode and direction", sortmode::FileSize, 8293, sortmode::FileSize, 1, 1},
        {"date/time below file size", sortmode::DateTime, 0, sortmode::DateTime, kAbsent, 1},
    };
    for (const Case& c : cases) {
        // Each case starts again from an empty settings file and the same two values; otherwise a
        // value written by the case before would be found where kAbsent is expected.
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
        app.SortMode = sortmode::FilesFirst;
        app.SortDirection = 0;
        refreshes = 0;
        CSortDlg dialog(app);
        for (int button : {c.modeButton, c.directionButton}) {
            if (button != 0) {
                dialog.Button(button)->click();
            }
        }
        // Button 1 accepts the dialog; the cancel test uses button 2.
        dialog.Button(1)->click();
        // Lets a refresh that was posted rather than sent arrive before it is counted.
        QCoreApplication::processEvents();
        EXPECT_EQ(Stored("SortMode"), c.mode) << c.what;
        EXPECT_EQ(Stored("SortDirection"), c.direction) << c.what;
        EXPECT_EQ(app.SortMode, c.mode == kAbsent ? sortmode::FilesFirst : c.mode) << c.what;
        EXPECT_EQ(refreshes, c.refreshes) << c.what;
    }
}

TEST_F(SortDialogTest, CancelChangesNothingAndHelpAsksForTheDialogsContext) {
    int helpContext = 0;
    // Help goes to this callback, so the test sees the context number without a help window.
    CSortDlg dialog(app, [&helpContext](int context) { helpContext = context; });
    dialog.Button(sortmode::DateTime)->click();
    dialog.Button(8293)->click();
    dialog.Button(CSortDlg::kHelpButton)->click();
    // Both choices were changed before, so the checks below prove that cancelling drops them.
    dialog.Button(2)->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(helpContext, 143182);
    EXPECT_EQ(app.SortMode, sortmode::FilesFirst);
    EXPECT_EQ(app.SortDirection, 0);
    EXPECT_EQ(Stored("SortMode"), kAbsent);
    EXPECT_EQ(refreshes, 0);
}

} // namespace
