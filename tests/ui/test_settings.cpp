// The settings notebook: the round trip over every tab (the profile holds exactly the values
// that changed, with their effects and one refresh), Cancel, the values that do not refresh,
// the enable rules, the refused interval and the Check page's change of view.

#include "core/FontText.h"
#include "core/KestrinApp.h"
#include "core/Settings.h"
#include "dialogs/SettingsSheet.h"
#include "platform/FileDialog.h"
#include "platform/Profile.h"
#include "support/FileRewrites.h"
#include "support/ScriptedResponder.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

using Names = std::set<std::string>;

// Works the settings notebook through its controls, found by their numeric ids, and compares what
// follows in three places: the names stored in the profile, the fields of the shared CKestrinApp,
// and the effects the sheet calls. The fixture starts from an empty profile, turns the effects
// into counters and lists, and answers the colour and font choosers with fixed values. A test sets
// the app's fields first, then opens a sheet over them, changes controls and presses a button. The
// app outlives each sheet, so accepted values carry over to the next one opened in the same test.
class SettingsSheetTest : public testing::Test {
protected:
    SettingsSheetTest() {
        ClearProfile();
        effects.refresh = [this] { ++refreshes; };
        effects.applyListLook = [this](Side side) { looks.push_back(side); };
        effects.setDateColumnTitles = [this] { ++dateTitles; };
        effects.viewChanged = [this] { ++viewChanges; };
        // Records the colour the sheet offers as the start, so a test can check that it came from
        // the right field, and then answers with one fixed colour.
        choosers.color = [this](platform::ColorRef initial, QWidget*) {
            colorAsked.push_back(initial);
            return std::optional<platform::ColorRef>(kChosenColor);
        };
        choosers.font = [](const platform::LogFont& initial, QWidget*) {
            // Start from the font handed in, so that just the face and the height differ from it.
            platform::LogFont font = initial;
            font.faceName = "DejaVu Sans Mono";
            font.height = -15;
            return std::optional<platform::LogFont>(font);
        };
    }
    // The file dialog responder is set outside the fixture's own objects, so it must be cleared or
    // it would answer in later tests.
    ~SettingsSheetTest() override { platform::SetFileDialogResponder({}); }

    static void ClearProfile() {
        // Removing a file that does not exist is no error, so this also works before anything has
        // been stored.
        std::filesystem::remove(platform::ProfileFilePath());
        platform::SetRegistryKey("Brenvale");
    }
    static Names StoredNames() {
        // Flush first, because the file is read here by a separate QSettings object, which sees
        // just what has reached the disk.
        platform::FlushProfile();
        QSettings stored(QString::fromStdString(platform::ProfileFilePath()), QSettings::IniFormat);
        stored.beginGroup(settings::Section);
        Names names;
        // childKeys lists the keys directly in the settings section, so a value written under
        // another section does not appear.
        for (const QString& key : stored.childKeys()) {
            names.insert(key.toStdString());
        }
        return names;
    }
    std::unique_ptr<CSettingsSheet> Open() {
        return std::make_unique<CSettingsSheet>(app, effects, choosers);
    }
    static void Press(CSettingsSheet& sheet, QDialogButtonBox::StandardButton which) {
        sheet.findChild<QDialogButtonBox*>()->button(which)->click();
    }
    // Leaves every page once, as a user going through the tabs does.
    static void VisitEveryTab(CSettingsSheet& sheet) {
        // Counts from 1 and wraps by the remainder. From the first tab, twelve tabs give 1, 2 and
        // so on to 11, then 0, so the last page is left too and the sheet ends where it began.
        for (int i = 1; i <= sheet.Tabs()->count(); ++i) {
            sheet.Tabs()->setCurrentIndex(i % sheet.Tabs()->count());
        }
    }

    static constexpr platform::ColorRef kChosenColor = platform::Rgb(1, 2, 3);
    CKestrinApp app;
    SettingsEffects effects;
    SettingsChoosers choosers;
    int refreshes = 0;
    int dateTitles = 0;
    int viewChanges = 0;
    std::vector<Side> looks;
    std::vector<platform::ColorRef> colorAsked;
};

TEST_F(SettingsSheetTest, TabsInTheirOrder) {
    auto sheet = Open();
    EXPECT_EQ(sheet->windowTitle(), "Settings");
    QStringList tabs;
    for (int i = 0; i < sheet->Tabs()->count(); ++i) {
        tabs << sheet->Tabs()->tabText(i);
    }
    // The order matters to other tests here: they reach Editor by index 3, Show by index 9 and
    // Snapshots as the last tab.
    EXPECT_EQ(tabs, QStringList({"Check differences in", "Comparitors", "Confirmations", "Editor",
                                 "File lists colors/fonts", "Filters", "Mark/Clear",
                                 "Miscellaneous", "Run programs", "Show", "Startup", "Snapshots"}));
    EXPECT_EQ(sheet->Tabs()->currentIndex(), 0);
    auto* buttons = sheet->findChild<QDialogButtonBox*>();
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(sheet->Control<QCheckBox>(8040)->text(), "Include Hidden/&System files");
}

TEST_F(SettingsSheetTest, OkStoresExactlyOneChangedValueOfEachTab) {
    // The path in the answer contains a space and must come back unchanged in ComparitorProgram.
    platform::SetFileDialogResponder([](const platform::FileDialogRequest& request) {
        EXPECT_EQ(request.title, "Compare program 1 path/file");
        return platform::FileDialogAnswer{true, "/opt/diff tools/meld", -1, false};
    });
    // Set before the sheet opens. Turning off hidden and system files later clears bits 0x02 and
    // 0x04, so 0x27 becomes 0x21 and the other bits stay.
    app.ScanAttributeMask = 0x27;
    auto sheet = Open();

    sheet->Control<QCheckBox>(8062)->click(); // Sizes off: Ignore Ctrl-Z greyed at once
    EXPECT_FALSE(sheet->Control<QCheckBox>(8063)->isEnabled());
    sheet->findChild<QPushButton*>("browse8150")->click();
    sheet->Control<QCheckBox>(8628)->click();
    sheet->Control<QLineEdit>(8142)->setText("-n +%1");
    sheet->Control<QPushButton>(8678)->click(); // left font: the sample changes at once
    EXPECT_EQ(sheet->Control<QLabel>(8687)->font().family(), "DejaVu Sans Mono");
    sheet->Control<QPushButton>(8664)->click(); // right text colour
    // Comparing the whole list shows that the chooser was asked once so far, with the colour the
    // app still holds.
    EXPECT_EQ(colorAsked, std::vector<platform::ColorRef>{app.ClrRightFilesText});
    EXPECT_FALSE(sheet->Control<QLineEdit>(8048)->isEnabled());
    EXPECT_FALSE(sheet->Control<QPushButton>(8046)->isEnabled());
    sheet->Control<QLineEdit>(8044)->setText("*.o;*.obj");
    sheet->Control<QRadioButton>(8122)->click();
    sheet->Control<QCheckBox>(8584)->click();
    sheet->Control<QCheckBox>(8268)->click();
    // 10000 is the highest interval accepted; the interval test below shows 10001 refused.
    sheet->Control<QLineEdit>(8443)->setText("10000");
    sheet->Control<QCheckBox>(8040)->click();
    sheet->Control<QRadioButton>(8070)->click();
    sheet->Control<QCheckBox>(8424)->click();
    // Leaving a page may check its values but must not store them, as the empty set of names below
    // shows.
    VisitEveryTab(*sheet);
    EXPECT_EQ(StoredNames(), Names{}) << "nothing is written before OK";
    platform::WriteProfileInt("Elsewhere", "Present", 1); // the file exists, as it mostly does
    // Created after the write above and just before OK, so the count is about what OK does.
    testsupport::FileRewrites rewrites(platform::ProfileFilePath());
    Press(*sheet, QDialogButtonBox::Ok);
    EXPECT_EQ(rewrites.Count(), 1) << "the changed values in one rewrite of the settings file";

    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    const Names expected = {"CheckFileSizes",       "ComparitorProgram",    "ConfirmExit",
                            "EditorProgramOptions", "FntLeftFiles",         "ClrRightFilesText",
                            "ExcludeMasks",         "ClearAllOn",           "DisableAutoRefresh",
                            "RunProgram2UseGenCmd", "ShowProgressInterval", "IncludeHidSys",
                            "UseDateTimeType",      "IncludeSubdirsAtStart"};
    EXPECT_EQ(StoredNames(), expected);
    // The sheet's own record of written values must agree in number with what the file holds.
    EXPECT_EQ(sheet->Applied().written.size(), expected.size());
    EXPECT_EQ(app.CheckFileSizes, 0);
    // This field is 0 as well, yet its name is not among the stored ones: greying the box with
    // Sizes off writes no value of its own.
    EXPECT_EQ(app.CheckIgnoreCtrlZ, 0);
    EXPECT_EQ(app.ComparitorProgram, "/opt/diff tools/meld");
    EXPECT_EQ(app.ClrRightFilesText, kChosenColor);
    EXPECT_EQ(app.ClearAllOn, 2);
    EXPECT_EQ(app.ShowProgressInterval, 10000);
    EXPECT_EQ(app.UseDateTimeType, 0);
    EXPECT_EQ(app.ScanAttributeMask, 0x21u);
    EXPECT_EQ(platform::GetProfileString(settings::Section, "FntLeftFiles"),
              FormatFontText(app.FntLeftFiles));
    EXPECT_EQ(app.FntLeftFiles.faceName, "DejaVu Sans Mono");
    // Many of the changed values affect the lists, but they share one refresh.
    EXPECT_EQ(refreshes, 1);
    // The left font and the right text colour each give their own side one new look, left before
    // right.
    EXPECT_EQ(looks, (std::vector<Side>{Side::Left, Side::Right}));
    EXPECT_EQ(dateTitles, 1);
}

TEST_F(SettingsSheetTest, WritesOnlyOnOkAndRefreshesOnlyForWhatTheListsShow) {
    struct Case {
        const char* what;
        std::function<void(CSettingsSheet&)> change;
        QDialogButtonBox::StandardButton button;
        // The exact set of names expected in the profile; an empty set means that nothing may be
        // stored.
        Names written;
        int refreshes;
    };
    const Case cases[] = {
        {"OK without a change", [](CSettingsSheet&) {}, QDialogButtonBox::Ok, {}, 0},
        {"Cancel after changes",
         [](CSettingsSheet& sheet) {
             sheet.Control<QCheckBox>(8620)->click();
             sheet.Control<QPushButton>(8667)->click();
             sheet.Control<QLineEdit>(8042)->setText("*.c");
         },
         QDialogButtonBox::Cancel,
         {},
         0},
        {"values the lists do not show",
         [](CSettingsSheet& sheet) {
             sheet.Control<QCheckBox>(8620)->click();
             sheet.Control<QCheckBox>(8630)->click();
             sheet.Control<QLineEdit>(8140)->setText("/usr/bin/vi");
             sheet.Control<QLineEdit>(8270)->setText("-x");
             sheet.Control<QCheckBox>(8420)->click();
             sheet.Control<QCheckBox>(8442)->click();
         },
         QDialogButtonBox::Ok,
         {"ConfirmCopy", "DeleteToTrash", "EditorProgram", "RunProgram2Options", "DisplayLogo",
          "ShowProgress"},
         0},
        {"many values the lists show, one refresh",
         [](CSettingsSheet& sheet) {
             sheet.Control<QCheckBox>(8061)->click();
             sheet.Control<QPushButton>(8667)->click();
             sheet.Control<QPushButton>(8659)->click();
             sheet.Control<QLineEdit>(8042)->setText("*.c");
             sheet.Control<QCheckBox>(8050)->click();
             sheet.Control<QCheckBox>(8446)->click();
         },
         QDialogButtonBox::Ok,
         {"CheckByteByByte", "ClrNewerFilesTextBk", "ClrSelectedFilesTextBk", "IncludeMasks",
          "FollowLinkedFolders", "HilightIdentical"},
         1},
    };
    // All cases share one app. The third case's accepted values stay in it while the profile is
    // emptied, and the fourth stores just its own six names, so a value is written when it differs
    // from the app's and not because the file lacks it.
    for (const Case& c : cases) {
        ClearProfile();
        // The counter belongs to the fixture and would otherwise add up over the cases.
        refreshes = 0;
        auto sheet = Open();
        c.change(*sheet);
        Press(*sheet, c.button);
        EXPECT_EQ(StoredNames(), c.written) << c.what;
        EXPECT_EQ(refreshes, c.refreshes) << c.what;
    }
    // ConfirmCopy and DeleteToTrash come from the third case, the masks and linked folders from
    // the fourth. The cancelled second case left no trace, or the click on 8620 in the third would
    // have turned ConfirmCopy on again.
    EXPECT_EQ(app.ConfirmCopy, 0);
    EXPECT_EQ(app.DeleteToTrash, 0);
    EXPECT_EQ(app.IncludeMasks, "*.c");
    EXPECT_EQ(app.FollowLinkedFolders, 0);
    // The two background colours changed in the last case call for a refresh, not for a new look
    // of a list, unlike the font and text colour in the test above.
    EXPECT_TRUE(looks.empty());
}

TEST_F(SettingsSheetTest, IntervalOutsideItsRangeKeepsThePageOpen) {
    // One answer is for the attempt to leave the page and one for the first OK.
    testsupport::ScriptedResponder responder({platform::id::Ok, platform::id::Ok});
    auto sheet = Open();
    const int show = 9;
    sheet->Tabs()->setCurrentIndex(show);
    EXPECT_TRUE(sheet->Control<QLineEdit>(8443)->isEnabled());
    sheet->Control<QCheckBox>(8442)->click();
    EXPECT_FALSE(sheet->Control<QLineEdit>(8443)->isEnabled());
    // The second click puts the box back, so the interval can be edited again and ShowProgress
    // ends unchanged.
    sheet->Control<QCheckBox>(8442)->click();
    sheet->Control<QLineEdit>(8443)->setText("10001");
    // The page refuses to be left with 10001 in it, so the notebook must return to it by itself.
    sheet->Tabs()->setCurrentIndex(0);
    EXPECT_EQ(sheet->Tabs()->currentIndex(), show);
    Press(*sheet, QDialogButtonBox::Ok);
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(responder.questions().size(), 2u);
    EXPECT_EQ(StoredNames(), Names{});

    // The refused sheet stays usable: 0, the other value accepted at an end of the range, goes
    // through without another question.
    sheet->Control<QLineEdit>(8443)->setText("0");
    Press(*sheet, QDialogButtonBox::Ok);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(app.ShowProgressInterval, 0);
    responder.ExpectAllAnswersUsed();
}

// The bound of the hash cache sits beside the snapshot hashes: shown, refused outside its
// range (also empty) with the page kept open, stored alone and without a refresh.
TEST_F(SettingsSheetTest, HashCacheBoundIsOnTheSnapshotsPage) {
    testsupport::ScriptedResponder responder({platform::id::Ok});
    auto sheet = Open();
    // Taken from the count, so the test relies on Snapshots being last and not on a fixed index.
    const int snapshots = sheet->Tabs()->count() - 1;
    sheet->Tabs()->setCurrentIndex(snapshots);
    auto* rows = sheet->Control<QLineEdit>(8602);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->text(), "1000000");
    // isAncestorOf also finds a control nested in a group on the page, so the layout inside may
    // change.
    EXPECT_TRUE(sheet->Tabs()->widget(snapshots)->isAncestorOf(rows));
    EXPECT_TRUE(sheet->Tabs()->widget(snapshots)->isAncestorOf(sheet->Control<QCheckBox>(8600)));

    rows->setText("");
    Press(*sheet, QDialogButtonBox::Ok);
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    // The empty text is refused with one question, and that uses up the single scripted answer;
    // the later OK with 0 must not ask.
    EXPECT_EQ(responder.questions().size(), 1u);
    EXPECT_EQ(StoredNames(), Names{});

    rows->setText("0");
    Press(*sheet, QDialogButtonBox::Ok);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(app.HashCacheRows, 0);
    EXPECT_EQ(StoredNames(), Names{"HashCacheRows"});
    EXPECT_EQ(refreshes, 0);
    responder.ExpectAllAnswersUsed();
}

TEST_F(SettingsSheetTest, WithoutTheDateCheckTheModifiedViewBecomesDifferentEvenOnCancel) {
    // Opening on the Check page with the date check off.
    app.FilterMode = view::Modified;
    app.CheckDateTimes = 0;
    // Opening alone already switches the view, and rejecting does not switch it back. The
    // temporary sheet is destroyed at the end of this statement.
    Open()->reject();
    EXPECT_EQ(app.FilterMode, view::Different);
    EXPECT_EQ(viewChanges, 1);

    // Turning it off and leaving the page.
    app.FilterMode = view::Modified;
    app.CheckDateTimes = 1;
    auto sheet = Open();
    sheet->Control<QCheckBox>(8064)->click();
    EXPECT_FALSE(sheet->Control<QCheckBox>(8065)->isEnabled());
    // The click by itself leaves the view as it is; the switch comes when the page is left, two
    // lines on.
    EXPECT_EQ(app.FilterMode, view::Modified);
    sheet->Tabs()->setCurrentIndex(3);
    EXPECT_EQ(app.FilterMode, view::Different);
    Press(*sheet, QDialogButtonBox::Cancel);
    EXPECT_EQ(app.FilterMode, view::Different);
    // Cancel drops the changed date check but keeps the view it led to, so the two are
    // deliberately checked apart.
    EXPECT_EQ(app.CheckDateTimes, 1);
    EXPECT_EQ(StoredNames(), Names{});
}

} // namespace

// The clock shifts, equal bytes over dates and the permission check: the shift is refused
// until it is a list of whole hours and then stored as the option writes it; equal bytes are
// greyed without the byte check, and the page says what each rule leaves alone.
TEST_F(SettingsSheetTest, DifferenceRulesOfTheCheckPage) {
    testsupport::ScriptedResponder responder({platform::id::Ok});
    // The sheet takes its first enabled states from the app, so this must be set before it opens.
    app.CheckByteByByte = 0;
    auto sheet = Open();
    EXPECT_FALSE(sheet->Control<QCheckBox>(8091)->isEnabled());
    EXPECT_TRUE(sheet->Control<QLabel>(8093)->text().contains("nothing without Byte-by-byte"));
    EXPECT_TRUE(sheet->Control<QLabel>(8094)->text().contains("snapshot"));
    sheet->Control<QCheckBox>(8061)->click();
    EXPECT_TRUE(sheet->Control<QCheckBox>(8091)->isEnabled());
    // Clicked on and off again, the byte check ends as it began and is therefore missing from the
    // stored names below.
    sheet->Control<QCheckBox>(8061)->click();
    sheet->Control<QCheckBox>(8092)->click();
    sheet->Control<QLineEdit>(8090)->setText("an hour");
    Press(*sheet, QDialogButtonBox::Ok);
    EXPECT_NE(sheet->result(), QDialog::Accepted);
    ASSERT_EQ(responder.questions().size(), 1u);
    EXPECT_EQ(StoredNames(), Names{});

    // The spaces go and the hours are sorted: \" 2h, 1h\" is stored as \"1h,2h\".
    sheet->Control<QLineEdit>(8090)->setText(" 2h, 1h");
    Press(*sheet, QDialogButtonBox::Ok);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(StoredNames(), (Names{"TimeShiftHours", "CheckPermissions"}));
    EXPECT_EQ(app.TimeShiftHours, "1h,2h");
    EXPECT_EQ(app.CheckPermissions, 1);
    // The shift and the permission check were both changed, and one refresh serves them both.
    EXPECT_EQ(refreshes, 1);
    responder.ExpectAllAnswersUsed();
}
