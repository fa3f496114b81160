#pragma once
// A pair of trees for the sync plans in the window: files one-sided on either side (three of
// the right's in a right-only folder), pairs newer on either side, a pair of equal times whose
// bytes differ, an identical pair, and files on the right that the mask kPlanMask leaves out,
// one of them in a folder that both sides hold.

#include "support/TempTree.h"

#include <ctime>
#include <string>

namespace kestrin::test {

constexpr const char* kPlanMask = "*.tmp";

inline void MakePlanFixture(TempTree& left, TempTree& right) {
    constexpr timespec kOld{1600000000, 0};
    constexpr timespec kNew{1700000000, 0};
    const auto file = [](TempTree& side, const std::string& path, const std::string& content,
                         timespec time) {
        side.File(path, content);
        side.SetTimes(path, time, time);
    };
    for (const char* n : {"0", "1", "2"}) {
        file(left, std::string("only/l") + n, "left only", kOld);
        file(right, std::string("gone/r") + n, "right only", kOld);
    }
    file(right, "extra", "right only", kOld);
    file(left, "newl/f", "new left", kNew);
    file(right, "newl/f", "old right", kOld);
    file(left, "newr/f", "old left", kOld);
    file(right, "newr/f", "new right", kNew);
    file(left, "bytes/f", "aaaa", kOld);
    file(right, "bytes/f", "bbbb", kOld);
    file(left, "same/f", "same", kOld);
    file(right, "same/f", "same", kOld);
    file(right, "same/keep.tmp", "excluded", kOld);
    file(right, "skip.tmp", "excluded", kOld);
}

// The question Plan > Run asks of a Mirror Left to Right on that pair.
constexpr const char* kMirrorQuestion =
    "Copy 6 files (47 bytes) Left to Right, 1 of them replacing a newer file, make 1 folder on "
    "the Right; delete 4 files and 1 folder on the Right (to the trash).\n"
    "The files they replace are kept in the trash.";

} // namespace kestrin::test
