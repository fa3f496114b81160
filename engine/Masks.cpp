/*
 * Cuts a comma-separated list into masks and tests a name against them in turn until one matches.
 * The matcher walks mask and name with one index each, both moving only forward, so no choice is
 * reconsidered. The masks are views into the list's text, which must outlive them.
 */
#include "engine/Masks.h"

#include <cstddef>

namespace engine {

namespace {

constexpr char End = '\0'; // what the mask "holds" past its last character

bool IsListSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Locale-independent, so that a byte of a UTF-8 sequence never changes.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameLetter(char a, char b) {
    return LowerAscii(a) == LowerAscii(b);
}

class MaskReader {
public:
    explicit MaskReader(std::string_view mask) : mask_(mask) {}
    char At(std::size_t m) const { return m < mask_.size() ? mask_[m] : End; }
    bool IsEnd(std::size_t m) const { return m >= mask_.size(); }

private:
    std::string_view mask_;
};

enum class MaskStep { Skip, Star, Any, Literal };

MaskStep StepOf(char c) {
    switch (c) {
    case '"':
        return MaskStep::Skip;
    case '*':
        return MaskStep::Star;
    case '?':
        return MaskStep::Any;
    default:
        return MaskStep::Literal;
    }
}

// What a mask position may still match once the name is used up.
bool MatchesNothing(const MaskReader& mask, std::size_t m) {
    const char c = mask.At(m);
    return c == '*' || c == '?' || c == '"';
}

} // namespace

std::optional<std::string_view> NextMask(std::string_view& cursor) {
    std::size_t start = 0;
    while (start < cursor.size() && (IsListSpace(cursor[start]) || cursor[start] == ',')) {
        ++start;
    }
    if (start == cursor.size()) {
        cursor = {};
        return std::nullopt;
    }
    // Without a further comma, npos - start is still large enough for substr to take all that is
    // left. The mask is never empty, since start rests on a character that is neither a comma nor
    // white space.
    const std::size_t comma = cursor.find(',', start);
    const std::string_view mask = cursor.substr(start, comma - start);
    cursor = comma == std::string_view::npos ? std::string_view{} : cursor.substr(comma + 1);
    return mask;
}

bool MatchMask(std::string_view name, std::string_view maskText) {
    const MaskReader mask(maskText);
    std::size_t m = 0;
    std::size_t n = 0;
    for (;;) {
        const MaskStep step = StepOf(mask.At(m));
        if (step == MaskStep::Star) {
            ++m; // now at the star's stop character, or the end of the mask
        }
        if (n < name.size()) {
            switch (step) {
            case MaskStep::Literal:
                if (!SameLetter(mask.At(m), name[n])) {
                    return false;
                }
                ++n;
                break;
            case MaskStep::Any:
                ++n;
                break;
            case MaskStep::Star:
                if (mask.IsEnd(m)) {
                    n = name.size();
                } else {
                    // The character after the star is sought literally, even if it is '*' or '?'.
                    // The loop also consumes the match, and the shared ++m below passes the stop
                    // character: for 'a.txt' and '*.txt' it leaves n and m both at 2, on the first
                    // 't'.
                    while (n < name.size() && !SameLetter(name[n++], mask.At(m))) {
                    }
                }
                break;
            case MaskStep::Skip:
                break;
            }
        }
        if (!mask.IsEnd(m)) {
            ++m;
        }
        // With the name used up, wildcards and quotes left in the mask are still stepped over, and
        // a star takes its stop character along: 'a*b' matches 'a', while 'ab' does not.
        if (n == name.size()) {
            if (mask.IsEnd(m)) {
                return true;
            }
            if (!MatchesNothing(mask, m)) {
                return false;
            }
        } else if (mask.IsEnd(m)) {
            return false;
        }
    }
}

bool MatchMasks(std::string_view name, std::string_view maskList) {
    while (const auto mask = NextMask(maskList)) {
        if (MatchMask(name, *mask)) {
            return true;
        }
    }
    return false;
}

} // namespace engine
