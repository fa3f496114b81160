// The settings store: defaults of a first start, the stored values and their derived fields,
// the font text, and the values written at the end of a run.

#include "core/FontText.h"
#include "core/KestrinApp.h"
#include "core/KnownComparators.h"
#include "core/Settings.h"
#include "platform/Colors.h"
#include "platform/Profile.h"
#include "support/TempTree.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using platform::GetProfileInt;
using platform::GetProfileString;
using platform::WriteProfileInt;
using platform::WriteProfileString;
using settings::Section;

// Every test gets a store of its own, as on a first start.
class SettingsTest : public testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        // Each test moves to a fresh key, so values stored by one cannot turn up as another's
        // defaults.
        platform::SetRegistryKey("SettingsTest" + std::to_string(++counter));
    }
    // Puts the regular key back, so that later tests in this process do not inherit this one's
    // store.
    void TearDown() override { platform::SetRegistryKey(settings::Company); }
};

TEST_F(SettingsTest, FirstStartGivesTheDefaults) {
    CKestrinApp app;
    // Nothing has been stored under this key, so each field checked below must come from its
    // default.
    app.LoadSettings();
    EXPECT_EQ(app.FilterMode, 6016);
    EXPECT_EQ(app.SortMode, 8289);
    EXPECT_EQ(app.SortDirection, 0);
    EXPECT_EQ(app.IncludeMasks, "*.*");
    EXPECT_EQ(app.ExcludeMasks, "");
    EXPECT_EQ(app.ShowProgressInterval, 50);
    EXPECT_EQ(app.UseDateTimeType, 2);
    EXPECT_EQ(app.CheckIgnoreFatNtfs2Sec, 1);
    EXPECT_EQ(app.CheckByteByByte, 0);
    EXPECT_EQ(app.ConfirmExit, 1);
    EXPECT_EQ(app.MoveIsCopyDelete, 1);
    EXPECT_EQ(app.DeleteToTrash, 1);
    EXPECT_EQ(app.FollowLinkedFolders, 1);
    // System colors are asked for at run time, since they may differ between desktops; the fixed
    // colors further down are compared with literal values.
    EXPECT_EQ(app.ClrLeftFilesBk, platform::GetSysColor(platform::SysColor::Window));
    EXPECT_EQ(app.ClrLeftFilesText, platform::GetSysColor(platform::SysColor::WindowText));
    EXPECT_EQ(app.ClrSelectedFilesTextBk, platform::GetSysColor(platform::SysColor::Highlight));
    EXPECT_EQ(app.ClrNewerFilesText, platform::Rgb(0, 0, 255));
    EXPECT_EQ(app.ClrLargerFilesTextBk, platform::Rgb(192, 192, 192));
    EXPECT_EQ(app.ClrBytesDiffFilesText, platform::Rgb(0, 127, 0));
    // An empty face name is how a font that was never stored shows itself.
    EXPECT_TRUE(app.FntLeftFiles.faceName.empty());
    EXPECT_TRUE(app.FntRightFiles.faceName.empty());
    EXPECT_EQ(app.ScanAttributeMask, 0x27u);
    EXPECT_EQ(app.IncludeSubdirs, 0);
}

TEST_F(SettingsTest, EverySettingReadsBackWhatWasWritten) {
    CKestrinApp written;
    // Counts table entries from 1 and serves as the source of the test values, so a value read
    // into the wrong field of the same kind shows up as a mismatch.
    int number = 1;
    for (const settings::SettingDef& def : settings::SettingsTable()) {
        // The field's type depends on the kind of setting, so each branch is compiled for its own
        // kind alone. Fonts, in the last branch, get the setting's name as face and a negative
        // height.
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<Kind, settings::IntSetting>) {
                    written.*kind.field = number;
                } else if constexpr (std::is_same_v<Kind, settings::StringSetting>) {
                    written.*kind.field = std::string("value ") + def.name;
                } else if constexpr (std::is_same_v<Kind, settings::ColorSetting>) {
                    // With 96 entries the largest green part is 2 * 96 = 192, so no channel goes
                    // beyond 255.
                    written.*kind.field = platform::Rgb(number, 2 * number, 3);
                } else {
                    (written.*kind.field).faceName = def.name;
                    (written.*kind.field).height = -number;
                }
            },
            def.kind);
        settings::WriteSetting(written, def);
        ++number;
    }
    // A new object that shares nothing with the first but the store, so matching values must have
    // passed through it.
    CKestrinApp read;
    read.LoadSettings();
    // UsageCounter is the first entry of the table and so got the number 1.
    EXPECT_EQ(read.UsageCounter, 1);
    EXPECT_EQ(read.LeftDir, "value LeftDir");
    // IncludeNetworkAtStart is the 82nd entry. Adding, removing or moving an entry ahead of it
    // changes this number, and the check must follow.
    EXPECT_EQ(read.IncludeNetworkAtStart, 82);
    EXPECT_EQ(read.ClrBytesDiffFilesTextBk, written.ClrBytesDiffFilesTextBk);
    EXPECT_EQ(read.FntRightFiles, written.FntRightFiles);
    for (const settings::SettingDef& def : settings::SettingsTable()) {
        std::visit(
            [&](const auto& kind) {
                using Kind = std::decay_t<decltype(kind)>;
                // Fonts are passed over in this loop; FntRightFiles stands for them in the check
                // above.
                if constexpr (!std::is_same_v<Kind, settings::FontSetting>) {
                    EXPECT_EQ(read.*kind.field, written.*kind.field) << def.name;
                }
            },
            def.kind);
    }
}

TEST_F(SettingsTest, TableNamesEachValueAndFieldOnce) {
    std::set<std::string> names;
    std::set<int> numbers;
    for (const settings::SettingDef& def : settings::SettingsTable()) {
        // insert reports false in its second part when the name is already in the set, so a
        // duplicate is named at once. The numbers are checked the same way.
        EXPECT_TRUE(names.insert(def.name).second) << def.name;
        EXPECT_TRUE(numbers.insert(def.number).second) << def.number;
    }
    // Must be changed together with the table whenever a setting is added or removed.
    EXPECT_EQ(names.size(), 96u);
    // Stops the test on null, because the next line reads through the pointer.
    ASSERT_NE(settings::FindSetting("CheckDirAttributes"), nullptr);
    EXPECT_EQ(settings::FindSetting("CheckDirAttributes")->number, 14119);
    // A name that is not in the table gives null rather than some default entry.
    EXPECT_EQ(settings::FindSetting("wp.flags"), nullptr);
}

TEST_F(SettingsTest, DerivedFieldsFollowTheStoredSwitches) {
    struct Case {
        int includeHidSys;
        std::uint32_t mask;
    };
    // IncludeHidSys governs the two bits 0x02 and 0x04: 0x21 without them, 0x21 + 0x06 = 0x27 with
    // them.
    for (Case c : {Case{0, 0x21u}, Case{1, 0x27u}}) {
        WriteProfileInt(Section, "IncludeHidSys", c.includeHidSys);
        WriteProfileInt(Section, "IncludeSubdirsAtStart", 1);
        WriteProfileInt(Section, "IncludeNetworkAtStart", 1);
        CKestrinApp app;
        // With IncludeHidSys at 0 these bits must be cleared by the load, not merely left unset:
        // 0x27 has to come back as 0x21.
        app.ScanAttributeMask |= 0x06; // as a command line could have set it before a reload
        app.LoadSettings();
        EXPECT_EQ(app.ScanAttributeMask, c.mask) << "IncludeHidSys " << c.includeHidSys;
        // The load copies the stored "AtStart" switches into the fields used during the run.
        EXPECT_EQ(app.IncludeSubdirs, 1);
        EXPECT_EQ(app.IncludeNetworkDrives, 1);
    }
}

TEST_F(SettingsTest, AValueOfTheWrongTypeReadsAsItsDefault) {
    WriteProfileString(Section, "FilterMode", "Modified");
    // Text that only begins with a number is refused as a whole: the result is the default 50, not
    // 12.
    WriteProfileString(Section, "ShowProgressInterval", "12x");
    WriteProfileString(Section, "ClrNewerFilesText", "blue");
    CKestrinApp app;
    app.LoadSettings();
    EXPECT_EQ(app.FilterMode, 6016);
    EXPECT_EQ(app.ShowProgressInterval, 50);
    EXPECT_EQ(app.ClrNewerFilesText, platform::Rgb(0, 0, 255));
}

TEST_F(SettingsTest, StoredFontTextIsParsed) {
    // The fields go by position: height first, weight fifth, charSet ninth, then outPrecision,
    // clipPrecision, quality and pitchAndFamily, with the face name as the fourteenth. The blank
    // in "Courier New" belongs to the name.
    WriteProfileString(Section, "FntLeftFiles", "-13,0,0,0,400,0,0,0,0,3,2,1,34,Courier New");
    CKestrinApp app;
    app.LoadSettings();
    const platform::LogFont& font = app.FntLeftFiles;
    EXPECT_EQ(font.height, -13);
    EXPECT_EQ(font.weight, 400);
    EXPECT_EQ(font.charSet, 0);
    EXPECT_EQ(font.outPrecision, 3);
    EXPECT_EQ(font.clipPrecision, 2);
    EXPECT_EQ(font.quality, 1);
    EXPECT_EQ(font.pitchAndFamily, 34);
    EXPECT_EQ(font.faceName, "Courier New");
}

TEST(FontText, WritesTheFourteenFields) {
    platform::LogFont font;
    font.height = -13;
    font.weight = 700;
    font.italic = 1;
    // The largest value of a byte, which has to appear as the digits 255 and not as a character.
    font.pitchAndFamily = 255;
    font.faceName = "DejaVu Sans Mono";
    EXPECT_EQ(FormatFontText(font), "-13,0,0,0,700,1,0,0,0,0,0,0,255,DejaVu Sans Mono");
    platform::LogFont back;
    // Reading into a fresh font must restore all fields, so the two functions have to agree on
    // their order.
    ParseFontText(FormatFontText(font), back);
    EXPECT_EQ(back, font);
}

TEST(FontText, ReadsWhatItCanAndKeepsTheRest) {
    // Distinct nonzero values, so that a field the parser leaves alone can be told from one it set
    // to zero.
    platform::LogFont before;
    before.height = 11;
    before.width = 22;
    before.weight = 33;
    before.quality = 44;
    before.faceName = "Old Face";
    struct Case {
        const char* name;
        const char* text;
        std::int32_t height, width, weight;
        std::uint8_t quality;
        const char* face;
    };
    // Parsing stops at the first thing that does not fit and keeps what it has read: "-9,x,5" sets
    // the height, and the 5 is never reached. The face is replaced only after all thirteen
    // numbers, so twelve leave "Old Face"; wholly empty text is the exception and clears it. The
    // number 257 becomes 257 - 256 = 1 in a byte field.
    const Case cases[] = {
        {"empty text empties only the face", "", 11, 22, 33, 44, ""},
        {"stops at the second number", "-9,x,5", -9, 22, 33, 44, "Old Face"},
        {"no comma after a number", "-9 0", -9, 22, 33, 44, "Old Face"},
        {"twelve numbers", "1,2,3,4,5,6,7,8,9,10,11,12", 1, 2, 5, 12, "Old Face"},
        {"face ends at an apostrophe", "1,2,3,4,5,0,0,0,0,0,0,7,0,Arial's best", 1, 2, 5, 7,
         "Arial"},
        {"face keeps its blanks", "1,2,3,4,5,0,0,0,0,0,0,7,0, Noto Sans ", 1, 2, 5, 7,
         " Noto Sans "},
        {"blanks before a number are skipped", " 1, 2,3,4,5,0,0,0,0,0,0,7,0,F", 1, 2, 5, 7, "F"},
        {"a byte keeps its low eight bits", "1,2,3,4,5,0,0,0,0,0,0,257,0,F", 1, 2, 5, 1, "F"},
    };
    for (const Case& c : cases) {
        // Each row starts again from the same font, since the parser changes it in place.
        platform::LogFont font = before;
        ParseFontText(c.text, font);
        EXPECT_EQ(font.height, c.height) << c.name;
        EXPECT_EQ(font.width, c.width) << c.name;
        EXPECT_EQ(font.weight, c.weight) << c.name;
        EXPECT_EQ(font.faceName, c.face) << c.name;
        EXPECT_EQ(font.quality, c.quality) << c.name;
    }
}

TEST_F(SettingsTest, EachEndOfRunRaisesTheUsageCounter) {
    // Each pass stands for one whole run: load, work, save. The second must pick up the counters
    // the first one stored.
    for (int run = 0; run < 2; ++run) {
        CKestrinApp app;
        app.LoadSettings();
        // Added to the loaded value, so two runs store 3 and then 3 + 3 = 6.
        app.OperationsCounter += 3;
        app.LeftDir = "/data/left/";
        app.RightDir = "/data/right/";
        app.SaveRunValues();
    }
    // The default of -1 cannot be mistaken for a count, so a value that was never written would
    // show.
    EXPECT_EQ(GetProfileInt(Section, "UsageCounter", -1), 2);
    EXPECT_EQ(GetProfileInt(Section, "OperationsCounter", -1), 6);
    EXPECT_EQ(GetProfileString(Section, "LeftDir"), "/data/left/");
}

TEST_F(SettingsTest, ASnapshotSideStoresItsDirectoryFromBeforeTheSnapshot) {
    CKestrinApp app;
    // While a snapshot is shown, LeftDir holds a text that includes the snapshot's name and is no
    // directory to return to. The right side has no snapshot, so its RightDir is stored as it
    // stands.
    app.LeftDir = "/data/left/-old.kst";
    app.LeftSnapshotFile = "/snapshots/old.kst";
    app.LeftDirBeforeSnapshot = "/data/left/";
    app.RightDir = "/data/right/";
    app.SaveRunValues();
    EXPECT_EQ(GetProfileString(Section, "LeftDir"), "/data/left/");
    EXPECT_EQ(GetProfileString(Section, "RightDir"), "/data/right/");
}

TEST_F(SettingsTest, DontSaveDirsKeepsTheStoredDirectories) {
    WriteProfileString(Section, "LeftDir", "/stored/left/");
    WriteProfileString(Section, "RightDir", "/stored/right/");
    CKestrinApp app;
    app.LoadSettings();
    // Set after the load, and the directories are changed after that, so the stored ones survive
    // only if SaveRunValues skips writing them.
    app.DontSaveDirs = 1;
    app.LeftDir = "/from/command/line/";
    app.RightDir = "/other/";
    app.SaveRunValues();
    EXPECT_EQ(GetProfileString(Section, "LeftDir"), "/stored/left/");
    EXPECT_EQ(GetProfileString(Section, "RightDir"), "/stored/right/");
    // Only the directories are held back; the run itself is still counted.
    EXPECT_EQ(GetProfileInt(Section, "UsageCounter", -1), 1);
}

} // namespace

namespace {

// PATH pointed at a folder of the test's own for as long as it lives.
class PathHolding {
public:
    explicit PathHolding(const std::string& folder) {
        // The text is copied before setenv runs, because that call may invalidate the pointer
        // getenv returned. The test for null is needed since a string cannot be built from a null
        // pointer.
        if (const char* path = std::getenv("PATH")) {
            saved_ = path;
        }
        // Changes the environment of the whole process, which is why the destructor has to put the
        // old value back.
        setenv("PATH", folder.c_str(), 1);
    }
    ~PathHolding() { setenv("PATH", saved_.c_str(), 1); }
    // No copies: each would set PATH again when destroyed, possibly after another holder had
    // changed it.
    PathHolding(const PathHolding&) = delete;
    PathHolding& operator=(const PathHolding&) = delete;

private:
    std::string saved_;
};

// Creates the file first and then gives it mode 0755, whose execute bits set it apart from a plain
// file of the same name.
void Executable(kestrin::test::TempTree& tree, const std::string& name) {
    tree.File(name, "#!/bin/sh\n");
    tree.SetMode(name, 0755);
}

TEST_F(SettingsTest, FirstStartTakesTheFirstKnownComparatorOnPath) {
    kestrin::test::TempTree bin;
    // Declared after the folder and so destroyed before it: PATH is restored while bin still
    // exists.
    const PathHolding path(bin.Root());
    CKestrinApp app;
    app.LoadSettings();
    EXPECT_FALSE(settings::FillKnownComparator(app)) << "none installed";
    // Reading with "unset" as the default tells a value that was never written from one stored as
    // empty.
    EXPECT_EQ(GetProfileString(settings::Section, "ComparitorProgram", "unset"), "unset");

    // A known name is not enough: meld is on PATH here but lacks the execute bits, so it is passed
    // over.
    bin.File("meld", "not executable");
    Executable(bin, "diffuse");
    Executable(bin, "kdiff3");
    ASSERT_TRUE(settings::FillKnownComparator(app));
    // kdiff3 wins although diffuse was created first and precedes it in the alphabet.
    EXPECT_EQ(app.ComparitorProgram, bin.Path("kdiff3")) << "in the order of the list";
    EXPECT_EQ(GetProfileString(settings::Section, "ComparitorProgram"), bin.Path("kdiff3"));
    // The options are stored along with the program, as an empty text, so the default does not
    // come back.
    EXPECT_EQ(GetProfileString(settings::Section, "ComparitorProgramOptions", "unset"), "");

    // The user cleared it later: a stored empty value is a choice, and so is any earlier run.
    app.ComparitorProgram.clear();
    // Both programs are still on PATH, so the refusal that follows rests on the stored empty
    // value.
    WriteProfileString(settings::Section, "ComparitorProgram", "");
    EXPECT_FALSE(settings::FillKnownComparator(app));
    CKestrinApp ranBefore;
    // Moves to an empty store in which no comparator was ever written. The usage counter of 1 is
    // then the one sign of an earlier run, and it must be written before the load that reads it.
    platform::SetRegistryKey("SettingsTestRanBefore");
    WriteProfileInt(settings::Section, "UsageCounter", 1);
    ranBefore.LoadSettings();
    EXPECT_FALSE(settings::FillKnownComparator(ranBefore));
    // A refused call also leaves the field as it was, with no program filled in.
    EXPECT_TRUE(ranBefore.ComparitorProgram.empty());
}

} // namespace
