/*
 * Checks a settings store kept as an INI file in a temporary folder: values are written by section
 * and key, and a read gives the stored value or the caller's default. Calling SetRegistryKey
 * starts a new store, which the tests use both to choose the file and to prove that a value really
 * reached the disk. Open batches hold writes back until the outermost one ends, while reads
 * already see the new values.
 */
#include "platform/Profile.h"
#include "support/FileRewrites.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each test gets its own configuration folder, so that no value leaks between tests.
class ProfileTest : public testing::Test {
protected:
    // The variable is set before the key, so that the store opened for the key already lies in the
    // temporary folder.
    void SetUp() override {
        ASSERT_TRUE(configHome_.isValid());
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        previousHome_ = previous != nullptr ? previous : "";
        setenv("XDG_CONFIG_HOME", configHome_.path().toLocal8Bit().constData(), 1);
        platform::SetRegistryKey("Brenvale");
    }
    void TearDown() override {
        // A variable that was unset comes back as an empty one, which the XDG base directory rules
        // treat the same way.
        setenv("XDG_CONFIG_HOME", previousHome_.c_str(), 1);
        // Moves the store off the temporary folder, which is deleted with the fixture, and undoes
        // a key that the test itself has chosen.
        platform::SetRegistryKey("Brenvale");
    }

    // Gives an empty text when the file cannot be opened, so a missing file fails the caller's
    // check for its contents.
    QString IniText() const {
        QFile file(QString::fromStdString(platform::ProfileFilePath()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir configHome_;
    std::string previousHome_;
};

TEST_F(ProfileTest, FileLiesUnderTheConfigurationFolder) {
    EXPECT_EQ(platform::ProfileFilePath(),
              configHome_.filePath("Brenvale/Kestrin.ini").toStdString());
    ASSERT_TRUE(platform::WriteProfileInt("Settings", "UsageCounter", 3));
    EXPECT_TRUE(QFile::exists(configHome_.filePath("Brenvale/Kestrin.ini")));
    EXPECT_TRUE(IniText().contains("[Settings]"));
    EXPECT_TRUE(IniText().contains("UsageCounter=3"));
}

TEST_F(ProfileTest, MissingValuesReadAsDefaults) {
    EXPECT_EQ(platform::GetProfileInt("Settings", "FilterMode", 6016), 6016);
    EXPECT_EQ(platform::GetProfileString("Settings", "IncludeMasks", "*.*"), "*.*");
    EXPECT_EQ(platform::GetProfileString("Settings", "LeftDir"), "");
}

TEST_F(ProfileTest, TextThatIsNoIntegerReadsAsDefault) {
    // The whole text must be a number, apart from blanks around it: " 42 " gives 42, but "12x" is
    // not read as 12, and 99999999999 is beyond the int range. The lowest int is written as a
    // subtraction because 2147483648 is not an int literal.
    const struct {
        const char* stored;
        int expected;
    } cases[] = {
        {"abc", -7},
        {"12x", -7},
        {"", -7},
        {"99999999999", -7},
        {" 42 ", 42},
        {"-2147483648", -2147483647 - 1},
        {"2147483647", 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(platform::WriteProfileString("Settings", "Value", c.stored));
        EXPECT_EQ(platform::GetProfileInt("Settings", "Value", -7), c.expected);
    }
}

TEST_F(ProfileTest, ValuesRoundTripThroughTheFile) {
    // Equals sign, semicolon, quotes and backslash can all carry meaning in an INI file and must
    // come back as plain text.
    const std::string tricky = "a=b; c \"quoted\" 'single', comma\\back";
    // E9 followed by FF is not valid UTF-8 and 01 is a control character; such a value must return
    // byte for byte, without replacement characters.
    const std::string notUtf8 = "caf\xE9\xFF\x01 dir";
    const std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC";
    // The commas must not split the value into a list.
    const std::string font = "-13,0,0,0,400,0,0,0,0,3,2,1,34,Courier New";
    ASSERT_TRUE(platform::WriteProfileInt("Settings", "SortMode", -8289));
    ASSERT_TRUE(platform::WriteProfileString("Settings", "ExcludeMasks", tricky));
    ASSERT_TRUE(platform::WriteProfileString("Settings", "LeftDir", notUtf8));
    ASSERT_TRUE(platform::WriteProfileString("Settings", "RightDir", utf8));
    ASSERT_TRUE(platform::WriteProfileString("Settings", "FntLeftFiles", font));
    ASSERT_TRUE(platform::WriteProfileString("Settings", "IncludeList", "@at start"));

    // A new store object reads what the first one wrote to disk.
    platform::SetRegistryKey("Brenvale");
    EXPECT_EQ(platform::GetProfileInt("Settings", "SortMode", 0), -8289);
    EXPECT_EQ(platform::GetProfileString("Settings", "ExcludeMasks"), tricky);
    EXPECT_EQ(platform::GetProfileString("Settings", "LeftDir"), notUtf8);
    EXPECT_EQ(platform::GetProfileString("Settings", "RightDir"), utf8);
    EXPECT_EQ(platform::GetProfileString("Settings", "FntLeftFiles"), font);
    EXPECT_EQ(platform::GetProfileString("Settings", "IncludeList"), "@at start");
}

// Every sync rewrites the whole file; a batch's writes go to the file in one pass, when the
// last open batch ends, and read back as written.
TEST_F(ProfileTest, ABatchRewritesTheFileOnce) {
    // Makes each later rewrite a large one; the counter is created afterwards, so this write is
    // not in its count.
    ASSERT_TRUE(platform::WriteProfileString("Settings", "Big", std::string(100000, 'x')));
    testsupport::FileRewrites rewrites(platform::ProfileFilePath());
    ASSERT_TRUE(platform::WriteProfileInt("Settings", "UsageCounter", 1));
    ASSERT_TRUE(platform::WriteProfileInt("Settings", "OperationsCounter", 2));
    ASSERT_EQ(rewrites.Count(), 2) << "one rewrite for each write outside a batch";
    {
        const platform::ProfileBatch outer;
        {
            const platform::ProfileBatch inner;
            for (int value = 0; value < 20; ++value) {
                ASSERT_TRUE(platform::WriteProfileInt("Settings", "UsageCounter", value));
            }
            ASSERT_TRUE(platform::WriteProfileString("Settings", "LeftDir", "/data/"));
            // A flush does not break through an open batch, and neither does the end of the inner
            // one: the count is still 2 below.
            platform::FlushProfile();
        }
        // The read sees the last of the values 0 to 19 although the file does not hold it yet.
        EXPECT_EQ(platform::GetProfileInt("Settings", "UsageCounter", -1), 19);
        EXPECT_EQ(rewrites.Count(), 2) << "nothing written while a batch is open";
    }
    // The 21 writes of the batch cost a single rewrite, made when the outer batch left its scope.
    EXPECT_EQ(rewrites.Count(), 3);
    platform::SetRegistryKey("Brenvale");
    EXPECT_EQ(platform::GetProfileInt("Settings", "UsageCounter", -1), 19);
    EXPECT_EQ(platform::GetProfileString("Settings", "LeftDir"), "/data/");
}

TEST_F(ProfileTest, SectionsAndStoresAreKeptApart) {
    ASSERT_TRUE(platform::WriteProfileInt("Settings", "StatsX", 10));
    ASSERT_TRUE(platform::WriteProfileInt("Settings-Bar0", "StatsX", 20));
    EXPECT_EQ(platform::GetProfileInt("Settings", "StatsX", 0), 10);
    EXPECT_EQ(platform::GetProfileInt("Settings-Bar0", "StatsX", 0), 20);

    // Another key and program name select another file, so StatsX is unknown there and the default
    // -1 comes back.
    platform::SetRegistryKey("Other", "Tool");
    EXPECT_EQ(platform::ProfileFilePath(), configHome_.filePath("Other/Tool.ini").toStdString());
    EXPECT_EQ(platform::GetProfileInt("Settings", "StatsX", -1), -1);
}

} // namespace
