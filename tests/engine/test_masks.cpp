#include "engine/Masks.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

using engine::MatchMask;
using engine::MatchMasks;
using engine::NextMask;

std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> masks;
    while (const auto mask = NextMask(list)) {
        masks.emplace_back(*mask);
    }
    return masks;
}

TEST(NextMask, SplitsAtCommasKeepingInnerAndTrailingSpace) {
    using List = std::vector<std::string>;
    EXPECT_EQ(SplitList("*.c, *.h"), (List{"*.c", "*.h"}));
    EXPECT_EQ(SplitList("*.c , *.h"), (List{"*.c ", "*.h"}));
    EXPECT_EQ(SplitList(" ,\t,my file.txt,,x"), (List{"my file.txt", "x"}));
    EXPECT_EQ(SplitList("*.bak,"), (List{"*.bak"}));
    EXPECT_TRUE(SplitList("").empty());
    EXPECT_TRUE(SplitList(" , ,\t").empty());
}

struct MaskCase {
    const char* mask;
    const char* name;
    bool matches;
};

// Every answer here is the left-to-right, no-backtracking reading of a mask; several differ
// from what a shell glob would say, on purpose.
const MaskCase kMaskCases[] = {
    {"*.*", "readme.txt", true},
    {"*.*", "Makefile", true},
    {"*.*", "sub/", true},
    {"*.*", ".hidden", true},
    {"*", "anything.at.all", true},
    {"*.txt", "a.txt", true},
    {"*.TXT", "A.txt", true},
    {"*.txt", "a.b.txt", false}, // the star stops at the first dot
    {"*.txt", "a.txt.bak", false},
    {"x*y", "xz", true}, // the name ran out while the star looked for 'y'
    {"*c", "ab", true},
    {"x*y", "xyz", false},
    {"a?", "a", true}, // a trailing "?" may match nothing
    {"a?", "ab", true},
    {"a?", "abc", false},
    {"a?b", "a", false},
    {"a?b", "axb", true},
    {"\"my file.txt\"", "my file.txt", true}, // double quotes are ignored
    {"my\" file", "my file", true},
    {"temp", "temp/", false}, // a directory is tested as its name and a slash
    {"temp*", "temp/", true},
    {"temp/", "temp/", true},
    {"temp", "temp", true},
    {"temp", "tempo", false},
    {"tempo", "temp", false},
    {"*.c ", "main.c", false}, // the space before a comma belongs to the mask
    {"*.c ", "main.c ", true},
};

TEST(MatchMask, ReadsTheMaskLeftToRightWithoutBacktracking) {
    for (const MaskCase& c : kMaskCases) {
        EXPECT_EQ(MatchMask(c.name, c.mask), c.matches)
            << "mask '" << c.mask << "' name '" << c.name << "'";
    }
}

TEST(MatchMasks, AnyMaskOfTheListMatchesAndAnEmptyListMatchesNothing) {
    EXPECT_TRUE(MatchMasks("a.h", "*.c, *.h"));
    EXPECT_FALSE(MatchMasks("a.h", "*.c ,*.x"));
    EXPECT_TRUE(MatchMasks("temp/", "*.bak,temp*"));
    EXPECT_TRUE(MatchMasks("old.BAK", "*.bak,temp*"));
    EXPECT_FALSE(MatchMasks("keep.txt", "*.bak,temp*"));
    EXPECT_FALSE(MatchMasks("a.txt", ""));
    EXPECT_FALSE(MatchMasks("a.txt", " , "));
}

} // namespace
