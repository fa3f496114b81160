/*
 * Checks how numbers, byte sizes, seconds, times and dates come out as text under American, German
 * and Finnish conventions. The fixture saves the process-wide time zone and default locale before
 * each test and puts both back afterwards, so a test may switch the default locale midway without
 * undoing it.
 */
#include "platform/Locale.h"

#include <QLocale>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

namespace {

// The formatting follows the default locale (the system's unless a program chooses one),
// so the tests choose American English; the time zone is pinned to UTC for the same reason.
class LocaleTest : public testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        hadTz_ = tz != nullptr;
        // The value is copied into a string because the pointer from getenv may no longer hold
        // once setenv changes the variable. hadTz_ keeps an unset variable apart from an empty
        // one.
        previousTz_ = hadTz_ ? tz : "";
        setenv("TZ", "UTC", 1);
        tzset();
        previous_ = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        QLocale::setDefault(previous_);
        if (hadTz_) {
            setenv("TZ", previousTz_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    QLocale previous_;
    bool hadTz_ = false;
    std::string previousTz_;
};

// 2006-01-02 15:04:05 UTC and 1969-12-31 23:59:59 UTC as file times.
constexpr platform::FileTime After1970 = 116444736000000000ULL + 1136214245ULL * 10000000ULL;
// One second is 10,000,000 ticks, so this lies one second before the Unix epoch and exercises a
// negative Unix time.
constexpr platform::FileTime Before1970 = 116444736000000000ULL - 10000000ULL;

TEST_F(LocaleTest, NumbersAreGrouped) {
    EXPECT_EQ(platform::FormatNumber(1234567), "1,234,567");
    EXPECT_EQ(platform::FormatNumber(-4294967295LL), "-4,294,967,295");
    EXPECT_EQ(platform::FormatNumber(999), "999");
}

TEST_F(LocaleTest, ByteSizesAndSecondsTakeTheLocalesDecimalSign) {
    EXPECT_EQ(platform::FormatByteSize(512), "512 bytes");
    EXPECT_EQ(platform::FormatByteSize(4100), "4.1 kB");
    EXPECT_EQ(platform::FormatByteSize(59'040'000), "59 MB");
    // 9.96 rounds to 10.0 at one decimal, and a zero decimal is dropped; 59.04 above becomes 59 in
    // the same way.
    EXPECT_EQ(platform::FormatByteSize(9'960'000), "10 MB");
    EXPECT_EQ(platform::FormatSeconds(4.125), "4.1");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(platform::FormatByteSize(4100), "4,1 kB");
    EXPECT_EQ(platform::FormatSeconds(0.5), "0,5");
}

TEST_F(LocaleTest, TimesShowSecondsWhenAsked) {
    EXPECT_EQ(platform::FormatTime(After1970, true), "3:04:05 PM");
    EXPECT_EQ(platform::FormatTime(After1970, false), "3:04 PM");
    EXPECT_EQ(platform::FormatTime(Before1970, true), "11:59:59 PM");
    EXPECT_EQ(platform::FormatShortDate(After1970), "1/2/06");
    EXPECT_EQ(platform::FormatShortDate(Before1970), "12/31/69");

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(platform::FormatTime(After1970, true), "15:04:05");
    EXPECT_EQ(platform::FormatNumber(1234567), "1.234.567");

    // The seconds take the separator that stands before the minutes.
    QLocale::setDefault(QLocale(QLocale::Finnish, QLocale::Finland));
    EXPECT_EQ(platform::FormatTime(After1970, true), "15.04.05");
}

} // namespace
