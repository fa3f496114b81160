/*
 * Converts between a text list of hour shifts and a bit set, and tests a time difference against
 * that set. ParseTimeShiftHours cuts the text at commas and has ParseItem check each piece;
 * TimeShiftText writes the set back, and IsShiftedByHours looks up the one bit that could match.
 */
#include "engine/TimeShift.h"

#include "platform/CompilerQuirks.h"

#include <charconv>

namespace engine {
namespace {

constexpr std::uint64_t kHour = 3600ULL * 10000000ULL;

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool ParseItem(std::string_view item, int& hours) {
    if (item.size() < 2 || item.back() != 'h') {
        return false;
    }
    const std::string_view digits = item.substr(0, item.size() - 1);
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), hours);
    // The whole of the digits must be consumed, so "1.5h" and "1 h" fail; "-1h" parses but falls
    // below the range.
    return failure == std::errc() && end == digits.data() + digits.size() && hours >= 1 &&
           hours <= kLongestTimeShift;
}

} // namespace

bool ParseTimeShiftHours(std::string_view text, TimeShiftHours& hours, std::string& error) {
    hours = 0;
    if (Trimmed(text).empty()) {
        return true;
    }
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::string_view item = Trimmed(text.substr(0, comma));
        int shift = 0;
        if (!ParseItem(item, shift)) {
            KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
            error = "'" + std::string(item) + "' is not a whole number of hours from 1h to " +
                    std::to_string(kLongestTimeShift) + "h";
            // Drops the hours of earlier items, so a refused list leaves no partial set.
            KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
            hours = 0;
            return false;
        }
        // "1h,2h" gives 2 | 4 = 6. The one is 64 bits wide because shifts go up to 48.
        hours |= TimeShiftHours{1} << shift;
        if (comma == std::string_view::npos) {
            return true;
        }
        // After a final comma the rest is empty, which ParseItem refuses, so "1h," is an error.
        text.remove_prefix(comma + 1);
    }
}

std::string TimeShiftText(TimeShiftHours hours) {
    std::string text;
    for (int shift = 1; shift <= kLongestTimeShift; ++shift) {
        if ((hours & (TimeShiftHours{1} << shift)) != 0) {
            text += text.empty() ? "" : ",";
            text += std::to_string(shift) + "h";
        }
    }
    return text;
}

bool IsShiftedByHours(std::uint64_t difference, TimeShiftHours hours,
                      platform::FileTime tolerance) {
    // The upper bound also keeps the rounding below from overflowing.
    if (hours == 0 || difference > (kLongestTimeShift + 1) * kHour) {
        return false;
    }
    // A tolerance is far below half an hour, so only the nearest whole hour can match.
    const std::uint64_t nearest = (difference + kHour / 2) / kHour;
    if (nearest < 1 || nearest > static_cast<std::uint64_t>(kLongestTimeShift) ||
        (hours & (TimeShiftHours{1} << nearest)) == 0) {
        return false;
    }
    // With a difference of 3601 seconds, nearest is 1 and off is one second, which a two-second
    // tolerance accepts.
    const std::uint64_t shifted = nearest * kHour;
    const std::uint64_t off = difference > shifted ? difference - shifted : shifted - difference;
    return tolerance == 0 ? off == 0 : off < tolerance;
}

} // namespace engine
