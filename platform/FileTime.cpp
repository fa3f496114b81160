/*
 * Converts between file times and POSIX times by shifting the epoch and rescaling between 100 ns
 * units and seconds. FileTimeFromTimespec holds the range checks, and the whole-second variant
 * goes through it to share them. The reverse functions divide and need no checks.
 */
#include "platform/FileTime.h"

#include <limits>

namespace platform {
namespace {

// The last Unix second whose start still fits in a FileTime; the range ends part-way through that
// second.
constexpr std::int64_t kLatestSeconds =
    static_cast<std::int64_t>(std::numeric_limits<FileTime>::max() / kFileTimeUnitsPerSecond) -
    kEpochDifferenceSeconds;

} // namespace

FileTime FileTimeFromTimespec(const timespec& time) {
    // Normalise first, so that a negative or oversized tv_nsec cannot push the sum outside
    // the range checks below.
    std::int64_t seconds = time.tv_sec;
    std::int64_t nanoseconds = time.tv_nsec;
    seconds += nanoseconds / 1'000'000'000;
    nanoseconds %= 1'000'000'000;
    // Division truncates towards zero, so a negative remainder borrows a second: 0 s and -1 ns
    // become -1 s and 999,999,999 ns.
    if (nanoseconds < 0) {
        nanoseconds += 1'000'000'000;
        seconds -= 1;
    }
    if (seconds < -kEpochDifferenceSeconds) {
        return 0;
    }
    if (seconds > kLatestSeconds) {
        return std::numeric_limits<FileTime>::max();
    }
    const auto whole = static_cast<FileTime>(seconds + kEpochDifferenceSeconds);
    const FileTime units = whole * kFileTimeUnitsPerSecond;
    const auto fraction = static_cast<FileTime>(nanoseconds / 100);
    // Only the last second can get here with too large a fraction; comparing against max minus
    // fraction avoids overflowing in the test itself.
    if (units > std::numeric_limits<FileTime>::max() - fraction) {
        return std::numeric_limits<FileTime>::max();
    }
    return units + fraction;
}

timespec TimespecFromFileTime(FileTime time) {
    timespec result{};
    result.tv_sec = static_cast<time_t>(static_cast<std::int64_t>(time / kFileTimeUnitsPerSecond) -
                                        kEpochDifferenceSeconds);
    result.tv_nsec = static_cast<long>((time % kFileTimeUnitsPerSecond) * 100);
    return result;
}

FileTime FileTimeFromUnixSeconds(std::int64_t seconds) {
    return FileTimeFromTimespec(timespec{static_cast<time_t>(seconds), 0});
}

std::int64_t UnixSecondsFromFileTime(FileTime time) {
    return static_cast<std::int64_t>(time / kFileTimeUnitsPerSecond) - kEpochDifferenceSeconds;
}

} // namespace platform
