/*
 * Feeds hand-built pairs of left and right entries to a mirror plan and compares the script text
 * it produces with the expected lines. Rows go in through Take in list order, a blank entry
 * standing for the side that lacks the item; Lines and Text are asked afterwards. No real files
 * are needed, as the paths are only strings and the compare flags are set by hand.
 */
#include "batch/ComparePlan.h"
#include "engine/CompareFlags.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <string>

namespace {

engine::FileEntry Entry(const std::string& path, bool folder, std::uint32_t flags) {
    // Size and the last argument are the same for every entry, so a pair differs only in path,
    // folder attribute and flags.
    engine::FileEntry entry(path, engine::FileEntry::NameOffsetOf(path), 4,
                            folder ? platform::attr::Directory : platform::attr::Archive, 0);
    entry.flags = flags;
    return entry;
}

// The script follows the window's passes: folders made, files copied, then the target's
// files deleted and its folders removed from the last row up; identical rows write nothing.
TEST(ComparePlan, MirrorScriptCopiesFirstAndRemovesFoldersDeepestLast) {
    compare::PlanScript plan({engine::PlanKind::Mirror, true});
    const engine::FileEntry blank;
    plan.Take(Entry("/l/new", true, engine::CmpUnique), blank);
    plan.Take(Entry("/l/new/a", false, engine::CmpUnique), blank);
    plan.Take(Entry("/l/same", false, 0), Entry("/r/same", false, 0));
    // The left file is the older one and is still copied over the newer right one: a mirror
    // follows its direction, not the dates.
    plan.Take(Entry("/l/x", false, engine::CmpOlder), Entry("/r/x", false, engine::CmpNewer));
    plan.Take(blank, Entry("/r/old", true, engine::CmpUnique));
    plan.Take(blank, Entry("/r/old/deep", true, engine::CmpUnique));
    plan.Take(blank, Entry("/r/old/deep/f", false, engine::CmpUnique));
    // Seven rows give six lines, because the identical pair adds none.
    EXPECT_EQ(plan.Lines(), 6u);
    const std::string text = plan.Text({"kestrin", "1", "/l/", "/r/", 3, 3, true, true, true});
    // The marker "set -x\n" is 7 characters long, so the text starts at the first action line and
    // the header stays out of the comparison.
    const std::string lines = text.substr(text.find("set -x\n") + 7);
    EXPECT_EQ(lines, "md \"$RightDrive\"'/r/new'\n"
                     "copykeep \"$LeftDrive\"'/l/new/a' \"$RightDrive\"'/r/new/a'\n"
                     "copykeep \"$LeftDrive\"'/l/x' \"$RightDrive\"'/r/x'\n"
                     "trash \"$RightDrive\"'/r/old/deep/f'\n"
                     "trashdir \"$RightDrive\"'/r/old/deep'\n"
                     "trashdir \"$RightDrive\"'/r/old'\n");
    // Only the seventh value differs from the call above: false turns copykeep into copy and trash
    // into del. The leading newline in the searches pins each command to the start of a line.
    const std::string plain = plan.Text({"kestrin", "1", "/l/", "/r/", 3, 3, false, true, true});
    EXPECT_NE(plain.find("\ncopy \"$LeftDrive\"'/l/x'"), std::string::npos);
    EXPECT_NE(plain.find("\ndel \"$RightDrive\"'/r/old/deep/f'"), std::string::npos);
}

// A move is one rename on the target, in either direction, before the copies; neither of its
// rows is a line of its own.
TEST(ComparePlan, AMoveIsOneRenameOnTheTargetEitherWay) {
    const engine::FileEntry blank;
    for (const bool toRight : {true, false}) {
        SCOPED_TRACE(toRight ? "to the right" : "to the left");
        engine::FileEntry left = Entry("/l/a/x", false, engine::CmpUnique | engine::CmpMoved);
        engine::FileEntry right = Entry("/r/b/x", false, engine::CmpUnique | engine::CmpMoved);
        // The partners point at each other, so both are named locals that live through the Take
        // and Text calls.
        left.partner = &right;
        right.partner = &left;
        compare::PlanScript plan({engine::PlanKind::Mirror, toRight});
        plan.Take(left, blank);
        plan.Take(Entry("/l/new", false, engine::CmpUnique), blank);
        plan.Take(blank, right);
        // Three rows give two lines: the two halves of the move share one rename.
        EXPECT_EQ(plan.Lines(), 2u);
        const std::string text =
            plan.Text({"kestrin", "1", "/l/", "/r/", 3, 3, false, false, true});
        const std::string lines = text.substr(text.find("set -x\n") + 7);
        // To the left, the left side is the target: /l/a/x takes the right file's place as /l/b/x,
        // and /l/new, which the right side lacks, is deleted instead of copied.
        EXPECT_EQ(lines, toRight ? "rename \"$RightDrive\"'/r/b/x' \"$RightDrive\"'/r/a/x'\n"
                                   "copy \"$LeftDrive\"'/l/new' \"$RightDrive\"'/r/new'\n"
                                 : "rename \"$LeftDrive\"'/l/a/x' \"$LeftDrive\"'/l/b/x'\n"
                                   "del \"$LeftDrive\"'/l/new'\n");
    }
}

} // namespace
