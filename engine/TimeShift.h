#pragma once
// Clock shifts of whole hours that a comparison forgives: after a change of daylight saving
// time, or between two machines set to different time zones, the same file shows times that
// differ by exactly one or two hours. The stored setting and the batch option write them as
// "1h,2h"; the comparison takes them as a set of hours.
//
// Error contract: ParseTimeShiftHours answers false, with a one-line reason, for text that is
// not such a list; nothing else fails. Pure functions: any thread.

#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// Bit h stands for a shift of h hours, in either direction.
using TimeShiftHours = std::uint64_t;

constexpr int kLongestTimeShift = 48; // two days: any two time zones and a daylight change

// "1h,2h": items separated by commas, each a whole number of hours from 1 to 48 followed by
// "h"; blanks around an item are allowed, and an item given twice counts once. Empty text
// (or only blanks) is no shift at all.
bool ParseTimeShiftHours(std::string_view text, TimeShiftHours& hours, std::string& error);

// The stored form: the hours in ascending order, as "1h,2h"; empty for none.
std::string TimeShiftText(TimeShiftHours hours);

// Whether two times that differ by `difference` (100-nanosecond units, either direction) lie
// one of the hours apart, to less than `tolerance` (0: exactly).
bool IsShiftedByHours(std::uint64_t difference, TimeShiftHours hours, platform::FileTime tolerance);

} // namespace engine
