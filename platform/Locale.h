#pragma once
// Number and date/time formatting in the user's locale (QLocale::system()).
// Any thread may call these.

#include "platform/Types.h"

#include <cstdint>
#include <string>

namespace platform {

// A whole number with the locale's digit grouping: 1234567 -> "1,234,567".
std::string FormatNumber(std::int64_t value);

// A byte count in decimal units with the locale's decimal sign: "512 bytes", "4.1 kB",
// "59 MB" (one decimal below ten units, none from ten on).
std::string FormatByteSize(std::uint64_t bytes);

// Seconds with one decimal and the locale's decimal sign: 4.125 -> "4.1".
std::string FormatSeconds(double seconds);

// The local date of a UTC file time in the locale's short date format.
std::string FormatShortDate(FileTime utc);

// The local time of day of a UTC file time in the locale's time format; with seconds
// always shown when `withSeconds`.
std::string FormatTime(FileTime utc, bool withSeconds);

} // namespace platform
