#pragma once
// Number and date/time formatting in the user's locale (QLocale::system()).
// Any thread may call these.

#include "platform/Types.h"

#include <cstdint>
#include <string>

namespace platform {

// A whole number with the locale's digit grouping: 1234567 -> "1,234,567".
std::string FormatNumber(std::int64_t value);

// The local date of a UTC file time in the locale's short date format.
std::string FormatShortDate(FileTime utc);

// The local time of day of a UTC file time in the locale's time format; with seconds
// always shown when `withSeconds`.
std::string FormatTime(FileTime utc, bool withSeconds);

} // namespace platform
