#pragma once
// Conversions between file times (100-nanosecond units since 1 January 1601 UTC, see
// Types.h) and the POSIX clock (seconds and nanoseconds since 1 January 1970 UTC).
// Pure functions: they never fail and never touch the last error; any thread may call them.
// Times before 1601 become 0 and times past the end of the 64-bit range saturate, so that
// no input overflows.

#include "platform/Types.h"

#include <cstdint>
#include <ctime>

namespace platform {

constexpr std::uint64_t kFileTimeUnitsPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01, and the same span in file-time units.
constexpr std::int64_t kEpochDifferenceSeconds = 11'644'473'600;
constexpr FileTime kEpochDifference = 116'444'736'000'000'000;

// Nanoseconds below 100 are dropped (the file-time unit is 100 ns).
FileTime FileTimeFromTimespec(const timespec& time);
// tv_nsec is always in [0, 1e9), also for times before 1970 (tv_sec negative).
timespec TimespecFromFileTime(FileTime time);

FileTime FileTimeFromUnixSeconds(std::int64_t seconds);
// Rounded down to the whole second.
std::int64_t UnixSecondsFromFileTime(FileTime time);

} // namespace platform
