/*
 * Turns counts, byte sizes, durations and UTC file times into text for the user, as UTF-8 strings.
 * Each formatter asks for the locale afresh and keeps nothing between calls. File times pass
 * through Unix milliseconds into a local QDateTime, whose date or time half is then formatted.
 * When seconds must show, the locale's short time pattern is scanned and a seconds field is
 * spliced in after the minutes.
 */
#include "platform/Locale.h"

#include "platform/FileTime.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

// Milliseconds since 1970, rounded down, also before 1970.
qint64 UnixMillisecondsOf(FileTime utc) {
    const timespec time = TimespecFromFileTime(utc);
    // Rounding down relies on tv_nsec never being negative: one nanosecond before 1970 is -1 s
    // plus 999'999'999 ns, so -1000 + 999 = -1.
    return static_cast<qint64>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}

QDateTime LocalDateTimeOf(FileTime utc) {
    return QDateTime::fromMSecsSinceEpoch(UnixMillisecondsOf(utc), Qt::LocalTime);
}

// The default locale is the system's unless a test has chosen one with QLocale::setDefault.
QLocale UserLocale() {
    return QLocale();
}

struct FormatScan {
    qsizetype minutesEnd = -1; // just past the first run of unquoted 'm'
    QString minutesSeparator;  // what stands between the hours and the minutes
    bool hasSeconds = false;
};

FormatScan ScanTimeFormat(const QString& format) {
    FormatScan scan;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'\'') {
            // A doubled quote toggles twice and leaves the state as it was.
            quoted = !quoted;
        } else if (!quoted && c == u's') {
            scan.hasSeconds = true;
        } else if (!quoted && c == u'm' && scan.minutesEnd < 0) {
            qsizetype start = i;
            while (i + 1 < format.size() && format[i + 1] == u'm') {
                ++i;
            }
            scan.minutesEnd = i + 1;
            qsizetype separatorStart = start;
            // Stops at a letter or a quote, so "h:mm" yields ":", while "HH'h'mm" yields nothing
            // and WithSeconds falls back to ":".
            while (separatorStart > 0 && !format[separatorStart - 1].isLetter() &&
                   format[separatorStart - 1] != u'\'') {
                --separatorStart;
            }
            scan.minutesSeparator = format.mid(separatorStart, start - separatorStart);
        }
    }
    return scan;
}

// "h:mm AP" becomes "h:mm:ss AP", "H.mm" becomes "H.mm.ss".
QString WithSeconds(const QString& format) {
    const FormatScan scan = ScanTimeFormat(format);
    if (scan.hasSeconds) {
        return format;
    }
    if (scan.minutesEnd < 0) {
        return format + QStringLiteral(":ss");
    }
    const QString separator =
        scan.minutesSeparator.isEmpty() ? QStringLiteral(":") : scan.minutesSeparator;
    return QString(format).insert(scan.minutesEnd, separator + QStringLiteral("ss"));
}

} // namespace

std::string FormatNumber(std::int64_t value) {
    return UserLocale().toString(static_cast<qlonglong>(value)).toStdString();
}

std::string FormatByteSize(std::uint64_t bytes) {
    const QLocale locale = UserLocale();
    if (bytes < 1000) {
        return locale.formattedDataSize(static_cast<qint64>(bytes), 0, QLocale::DataSizeSIFormat)
            .toStdString();
    }
    // The unit that the value reaches, to choose its precision.
    double units = static_cast<double>(bytes);
    while (units >= 1000.0) {
        units /= 1000.0;
    }
    // The bar is 9.95, not 10, because one decimal would round 9.96 up to "10.0"; 9,960 bytes thus
    // give "10 kB", and 9,940 give "9.9 kB".
    const int precision = units < 9.95 ? 1 : 0;
    // Qt takes a signed size; a count above INT64_MAX would turn negative in the cast.
    const auto clamped =
        static_cast<qint64>(std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(INT64_MAX)));
    return locale.formattedDataSize(clamped, precision, QLocale::DataSizeSIFormat).toStdString();
}

std::string FormatSeconds(double seconds) {
    return UserLocale().toString(seconds, 'f', 1).toStdString();
}

std::string FormatShortDate(FileTime utc) {
    return UserLocale().toString(LocalDateTimeOf(utc).date(), QLocale::ShortFormat).toStdString();
}

std::string FormatTime(FileTime utc, bool withSeconds) {
    const QLocale locale = UserLocale();
    // Without `withSeconds` this pattern is used as it stands, so seconds still show if the
    // locale's own pattern has them.
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (withSeconds) {
        format = WithSeconds(format);
    }
    return locale.toString(LocalDateTimeOf(utc).time(), format).toStdString();
}

} // namespace platform
