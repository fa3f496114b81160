/*
 * Checks that files on one side only are recognised as moved when their content is the same, and
 * that the copy and delete of such a pair become one rename. MoveFill writes two real folders,
 * scans them and fills the lists; its trees have to be written before Fill, as later changes are
 * unknown to the rows. A table of small cases covers which files match. MovedCopy does it with
 * 1500 files and compares inodes to tell a rename from a copy, once acting directly and once
 * replaying a command file. The last test blocks the target of a rename.
 */
#include "FileActionTestSupport.h"
#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "engine/EntrySet.h"
#include "engine/KesDiskOps.h"
#include "engine/MoveDetection.h"
#include "engine/Sha256.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/AppContext.h"
#include "workers/CmdFile.h"
#include "workers/ListBuilder.h"
#include "workers/MoveActions.h"

#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using engine::CmpMoved;
using engine::CmpUnique;
using engine::FileEntry;
using kestrin::test::TempTree;
using workertest::Harness;

// The moves of a fill, by relative path: left path to right path.
using Moves = std::map<std::string, std::string>;

// Two trees below one temporary folder, L and R, scanned and filled as a refresh does.
class MoveFill {
public:
    MoveFill() {
        tree.Dir("L");
        tree.Dir("R");
        // The roots end in a slash, and the root lengths below count it, so a path cut at that
        // length has no leading slash.
        h.app.LeftDir = tree.Path("L") + "/";
        h.app.RightDir = tree.Path("R") + "/";
        h.app.LeftRootLength = static_cast<int>(h.app.LeftDir.size());
        h.app.RightRootLength = static_cast<int>(h.app.RightDir.size());
        h.app.IncludeSubdirs = 1;
        // The two trees are written one after the other; with times left out of the comparison,
        // that difference cannot matter.
        h.app.CheckDateTimes = 0;
        h.app.DetectMoves = 1;
    }

    // What the right side is: its folder, or a snapshot of it (loaded from no file: its
    // entries made as a load makes them, below a root where no file of them lies).
    enum class Right { Live, HashedSnapshot, SnapshotWithoutHashes };

    // The right side is scanned live in each case, because a snapshot is made from those scanned
    // entries. The replacement has to be finished before FillLists pairs the two sets.
    void Fill(Right right = Right::Live) {
        h.app.LeftEntries = Scan(h.app.LeftDir);
        h.app.RightEntries = Scan(h.app.RightDir);
        if (right != Right::Live) {
            SnapshotRight(right == Right::HashedSnapshot);
        }
        workers::FillLists(h.app, nullptr, 2);
    }

    // Every moved row of both lists, checked to name each other across the lists.
    Moves Found() {
        Moves moves;
        const std::vector<engine::Row> lefts = h.LeftRows();
        const std::vector<engine::Row> rights = h.RightRows();
        std::size_t rightMoved = 0;
        for (std::size_t i = 0; i < lefts.size(); ++i) {
            const FileEntry& left = lefts[i].entry;
            const FileEntry& right = rights[i].entry;
            // A moved file is shown as two rows, each with a blank opposite. A row with files on
            // both sides must therefore not carry CmpMoved.
            if (!left.isBlank() && !right.isBlank()) {
                EXPECT_EQ(left.flags & CmpMoved, 0u) << "a move is two one-sided rows";
            }
            // The blank is ruled out first, because the blank entry opposite a moved file carries
            // the row's flags too and would be counted as a second move.
            if (!left.isBlank() && (left.flags & CmpMoved) != 0) {
                EXPECT_TRUE(right.isBlank());
                EXPECT_NE(left.flags & CmpUnique, 0u);
                // The partner of a moved entry is the file in the other list, not the blank beside
                // it; that is how the two rows find each other.
                moves[Relative(left, h.app.LeftRootLength)] =
                    Relative(*left.partner, h.app.RightRootLength);
                EXPECT_EQ(left.partner->partner->path(), left.path()) << "named both ways";
            }
            if (!right.isBlank() && (right.flags & CmpMoved) != 0) {
                ++rightMoved;
            }
        }
        // The map counts left files and rightMoved counts right rows. If two left files claimed
        // the same right file, the numbers would differ.
        EXPECT_EQ(rightMoved, moves.size());
        return moves;
    }

    static std::string Relative(const FileEntry& entry, int root) {
        return entry.relativePath(static_cast<std::size_t>(root));
    }

    TempTree tree;
    Harness h;

private:
    void SnapshotRight(bool hashed) {
        // This folder is never created, so reading a file by its snapshot path fails, and a match
        // can come only from the stored hashes.
        const std::string root = tree.Path("snapshot-root") + "/";
        auto entries = std::make_unique<engine::EntrySet>();
        // The sort order is set before the first insert, and it is the app's own, so that this set
        // can be walked in step with the left one.
        entries->Clear(workers::SortOrderOf(h.app));
        for (const FileEntry& entry : *h.app.RightEntries) {
            const std::string relative =
                entry.relativePath(static_cast<std::size_t>(h.app.RightRootLength));
            const std::string path = root + relative;
            // Folders have no content, so they get no hash even in a hashed snapshot.
            const bool withHash = hashed && !entry.isDirectory();
            const engine::ContentHash hash =
                withHash ? engine::Sha256::Of(tree.Read("R/" + relative)) : engine::ContentHash{};
            EXPECT_TRUE(entries->Insert(FileEntry(path, FileEntry::NameOffsetOf(path), entry.size,
                                                  entry.attributes, entry.time,
                                                  withHash ? &hash : nullptr)));
        }
        // Replaces the live set only now, after the loop that reads from it. The root length
        // changes together with the set: the loop needed the old one to cut the live paths, and
        // the fill needs the new one.
        h.app.RightEntries = std::move(entries);
        h.app.RightSnapshotFile = tree.Path("right.kst");
        h.app.RightRootLength = static_cast<int>(root.size());
    }

    std::unique_ptr<engine::EntrySet> Scan(const std::string& directory) {
        auto entries = std::make_unique<engine::EntrySet>();
        // Sort order and scan options both come from the app's settings, as MoveFill's constructor
        // left them or a test changed them since.
        entries->Clear(workers::SortOrderOf(h.app));
        engine::SideCounters counters;
        engine::ScanOptions options = workers::MakeScanOptions(h.app);
        engine::SideScan scan{options, operation.context, *entries, counters};
        EXPECT_EQ(CKesDiskOps().ScanDirectory(scan, directory, 0x31, true, 0),
                  engine::ScanResult::Continue);
        return entries;
    }

    enginetest::Operation operation;
};

struct MoveCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> left; // relative path, content
    std::vector<std::pair<std::string, std::string>> right;
    Moves moves;
    MoveFill::Right against = MoveFill::Right::Live;
};

// Where several files have the same content, the name decides before the distance. For a/x.txt,
// a/y.txt lies in the same folder and far/away/x.txt is three folders off, yet the latter wins by
// its name. If no name agrees, the nearer path wins: from p/q/x.txt it is 1 folder to p/y.txt and
// 5 to z/z/z/y.txt. A file is used in one move at most, so of two equal left files facing one
// right file, one stays unmatched.
const MoveCase kMoveCases[] = {
    {"MovedToAnotherFolder",
     {{"a/x.txt", "hello"}},
     {{"b/x.txt", "hello"}},
     {{"a/x.txt", "b/x.txt"}}},
    {"RenamedInPlace", {{"a/x.txt", "hello"}}, {{"a/y.txt", "hello"}}, {{"a/x.txt", "a/y.txt"}}},
    {"MovedAndRenamed",
     {{"a/x.txt", "hello"}},
     {{"b/c/y.txt", "hello"}},
     {{"a/x.txt", "b/c/y.txt"}}},
    {"SameNameWinsOverANearerPath",
     {{"a/x.txt", "twin"}},
     {{"a/y.txt", "twin"}, {"far/away/x.txt", "twin"}},
     {{"a/x.txt", "far/away/x.txt"}}},
    {"ThenTheNearestPath",
     {{"p/q/x.txt", "twin"}},
     {{"z/z/z/y.txt", "twin"}, {"p/y.txt", "twin"}},
     {{"p/q/x.txt", "p/y.txt"}}},
    {"RestStayOneSided",
     {{"x.txt", "twin"}, {"y.txt", "twin"}},
     {{"sub/x.txt", "twin"}},
     {{"x.txt", "sub/x.txt"}}},
    {"EmptyFilesNeverMatch", {{"e.txt", ""}}, {{"f.txt", ""}}, {}},
    {"EqualSizeOtherContentNotMatched", {{"x.txt", "abc"}}, {{"y.txt", "abd"}}, {}},
    {"ManyOfOneSizeMatchByContent",
     {{"1.txt", "aaa"}, {"2.txt", "bbb"}, {"3.txt", "ccc"}},
     {{"n/3.txt", "ccc"}, {"n/1.txt", "aaa"}, {"n/9.txt", "bbb"}, {"n/0.txt", "ddd"}},
     {{"1.txt", "n/1.txt"}, {"2.txt", "n/9.txt"}, {"3.txt", "n/3.txt"}}},
    // Above the size whose key is the content itself: told by a digest, then confirmed.
    {"LargerFilesOfOneSizeByTheirDigest",
     {{"a.bin", std::string(5000, 'a')}, {"b.bin", std::string(5000, 'b')}},
     {{"n/y.bin", std::string(5000, 'b')},
      {"n/x.bin", std::string(5000, 'a')},
      {"n/z.bin", std::string(4999, 'a') + "z"}},
     {{"a.bin", "n/x.bin"}, {"b.bin", "n/y.bin"}}},
    // A snapshot has no bytes: its hashes tell the content, and the live file is hashed.
    {"AgainstAHashedSnapshot",
     {{"a/x.txt", "hello"}, {"1.txt", "aaa"}, {"2.txt", "bbb"}},
     {{"b/x.txt", "hello"}, {"n/2.txt", "bbb"}, {"n/1.txt", "aaa"}, {"n/3.txt", "ccc"}},
     {{"a/x.txt", "b/x.txt"}, {"1.txt", "n/1.txt"}, {"2.txt", "n/2.txt"}},
     MoveFill::Right::HashedSnapshot},
    {"HashedSnapshotOtherContentNotMatched",
     {{"x.txt", "abc"}},
     {{"y.txt", "abd"}},
     {},
     MoveFill::Right::HashedSnapshot},
    {"AgainstASnapshotWithoutHashes",
     {{"a/x.txt", "hello"}},
     {{"b/x.txt", "hello"}},
     {},
     MoveFill::Right::SnapshotWithoutHashes},
};

class MoveCases : public ::testing::TestWithParam<MoveCase> {};

// Both trees are complete before Fill scans them. An empty map in a case means that the files must
// remain unmatched, which Found reports by finding no CmpMoved flag.
TEST_P(MoveCases, OneSidedFilesOfOneContentAreOneMove) {
    const MoveCase& c = GetParam();
    MoveFill fill;
    for (const auto& [path, content] : c.left) {
        fill.tree.File("L/" + path, content);
    }
    for (const auto& [path, content] : c.right) {
        fill.tree.File("R/" + path, content);
    }
    fill.Fill(c.against);
    EXPECT_EQ(fill.Found(), c.moves);
}

INSTANTIATE_TEST_SUITE_P(Moves, MoveCases, ::testing::ValuesIn(kMoveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MoveDetection, OffOrAgainstASnapshotSideNoMoveIsFound) {
    for (const bool snapshot : {false, true}) {
        MoveFill fill;
        fill.tree.File("L/a.txt", "hello");
        fill.tree.File("R/b.txt", "hello");
        // Detection is off in the first round. In the second it is on, but the right side is named
        // a snapshot while its entries, taken from a live scan, have no hashes.
        fill.h.app.DetectMoves = snapshot ? 1 : 0;
        // Snapshot entries without hashes: no content to compare.
        fill.h.app.RightSnapshotFile = snapshot ? "right.kst" : "";
        fill.Fill();
        EXPECT_TRUE(fill.Found().empty()) << (snapshot ? "snapshot" : "off");
        // a.txt and b.txt have the same content but different names, so without a move each has
        // its own row.
        EXPECT_EQ(fill.h.LeftRows().size(), 2u) << "both stay one-sided rows";
    }
}

// The file names are dropped, then the leading folders both paths share, and what remains on both
// sides is counted. For a/b/x and a/c/y the shared a goes, and b and c make 2. "ab" and "a" share
// a letter but no folder, so they count 1 each.
TEST(MoveDetection, PathDistanceCountsFoldersBetween) {
    EXPECT_EQ(engine::PathDistance("x", "y"), 0u);
    EXPECT_EQ(engine::PathDistance("a/x", "a/y"), 0u);
    EXPECT_EQ(engine::PathDistance("a/x", "y"), 1u);
    EXPECT_EQ(engine::PathDistance("a/b/x", "a/c/y"), 2u);
    EXPECT_EQ(engine::PathDistance("ab/x", "a/y"), 2u) << "whole folder names only";
}

// ---- the user's check: a copy with moves, brought back in step by renames ----

constexpr int kFiles = 1500;
// Files 0 to 999 go to the new folder, 1000 to 1099 are renamed in place, and the last 400 stay as
// they are.
constexpr int kMovedIntoNewFolder = 1000;
constexpr int kRenamed = 100;

// Gives file i the same name in each tree, spread over 30 folders: 0 is d00/f0000.dat and 1000 is
// d10/f1000.dat. The tests use it to name the expected end of a move.
std::string NameOf(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%04d.dat", i % 30, i);
    return name;
}

// Every file below `root` by its relative path, with its inode.
std::map<std::string, ino_t> Inodes(const std::string& root) {
    std::map<std::string, ino_t> inodes;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        if (item.is_regular_file() && ::lstat(item.path().c_str(), &st) == 0) {
            // A rename keeps the inode, while a copy beside the original gets a new one, so
            // comparing these maps tells which of the two happened. The root must be passed with
            // its final slash, or the keys would begin with one and not match the relative paths
            // of the lists.
            inodes[item.path().string().substr(root.size())] = st.st_ino;
        }
    }
    return inodes;
}

class MovedCopy : public ::testing::Test {
protected:
    // Both trees must exist before the fill, which scans them once; the tests work on the rows of
    // this scan.
    void SetUp() override {
        WriteTree("L", false);
        WriteTree("R", true);
        fill.Fill();
    }

    // The tree below `top`: each file its own content, all of one size, so that every candidate
    // is told by content, and all of one time, as a copy keeps it; with `moved`, 1,000 files
    // moved into a new folder and 100 renamed in place, as mv leaves them. Written, not copied
    // by another program: a forked child would confuse the thread checker's view of the scan.
    void WriteTree(const std::string& top, bool moved) {
        const timespec time{1700000000, 0};
        for (int i = 0; i < kFiles; ++i) {
            char content[32];
            // Six digits and fixed text make 15 bytes for each file, so size never singles one
            // out, while the number makes each content unique to its i.
            std::snprintf(content, sizeof content, "content %06d\n", i);
            std::string relative = NameOf(i);
            // For example, file 0 becomes new/m0.dat and file 1000 becomes d10/f1000.dat.renamed.
            // Files from 1000 on still occupy all 30 old folders, so "new" is the one folder that
            // exists only in the moved tree.
            if (moved && i < kMovedIntoNewFolder) {
                relative = "new/m" + std::to_string(i) + ".dat";
            } else if (moved && i < kMovedIntoNewFolder + kRenamed) {
                relative += ".renamed";
            }
            fill.tree.File(top + "/" + relative, content);
            fill.tree.SetTimes(top + "/" + relative, time, time);
        }
    }

    // The copy of every moved left row and the delete of every moved right row, then of the
    // right-only folder the moves emptied: what bringing the right in step with the left does.
    std::vector<workers::PlannedAction> Plan() {
        std::vector<workers::PlannedAction> plan;
        // Kept apart from the file actions and added at the end: "new" can be deleted only after
        // the moved files have left it.
        std::vector<workers::PlannedAction> folders;
        const std::vector<engine::Row> lefts = fill.h.LeftRows();
        const std::vector<engine::Row> rights = fill.h.RightRows();
        for (std::size_t i = 0; i < lefts.size(); ++i) {
            // The blank row opposite a moved entry keeps the row's flags: it is no action.
            if (!lefts[i].entry.isBlank() && (lefts[i].entry.flags & CmpMoved) != 0) {
                // Each action carries the entry opposite as well, here the blank one. The two
                // halves of a move thus stand in the plan as separate actions, 1100 copies and
                // 1100 deletes, and PerformPlan has to bring them together.
                plan.push_back({Side::Left, lefts[i].entry, rights[i].entry, op::CopyMarked});
            }
            if (!rights[i].entry.isBlank() && (rights[i].entry.flags & CmpMoved) != 0) {
                plan.push_back({Side::Right, rights[i].entry, lefts[i].entry, op::DeleteMarked});
            } else if (rights[i].entry.isDirectory() && lefts[i].entry.isBlank()) {
                folders.push_back({Side::Right, rights[i].entry, lefts[i].entry, op::DeleteMarked});
            }
        }
        plan.insert(plan.end(), folders.begin(), folders.end());
        return plan;
    }

    MoveFill fill;
};

TEST_F(MovedCopy, EveryMoveIsFoundAndRenamedBackKeepingItsInode) {
    const Moves moves = fill.Found();
    ASSERT_EQ(moves.size(), static_cast<std::size_t>(kMovedIntoNewFolder + kRenamed));
    EXPECT_EQ(moves.at(NameOf(0)), "new/m0.dat");
    EXPECT_EQ(moves.at(NameOf(kMovedIntoNewFolder)), NameOf(kMovedIntoNewFolder) + ".renamed");
    // No one-sided file row but the moves.
    const std::vector<engine::Row> lefts = fill.h.LeftRows();
    const std::vector<engine::Row> rights = fill.h.RightRows();
    for (std::size_t i = 0; i < lefts.size(); ++i) {
        for (const FileEntry* entry : {&lefts[i].entry, &rights[i].entry}) {
            // A one-sided file without CmpMoved would need a real copy or delete, and the counts
            // of command lines further down would no longer hold.
            if (!entry->isBlank() && !entry->isDirectory() && (entry->flags & CmpUnique) != 0) {
                EXPECT_NE(entry->flags & CmpMoved, 0u) << entry->path();
            }
        }
    }

    // The state to replay the command file on, before anything is acted on.
    const std::string replay = fill.tree.Path("replay");
    // An untouched second copy of the moved state. The direct run changes R, so the replay needs a
    // fresh start.
    WriteTree("replay", true);
    const std::map<std::string, ino_t> before = Inodes(fill.h.app.RightDir);
    const std::map<std::string, ino_t> replayBefore = Inodes(replay + "/");
    const std::vector<workers::PlannedAction> plan = Plan();

    // Generated into a command file: nothing on disk changes.
    enginetest::TwoSides generating(fill.tree.Path("L"), fill.tree.Path("R"));
    generating.app.GenerateCmdFile = 1;
    generating.app.DeleteToTrash = 0;
    generating.app.CmdFileName = fill.tree.Path("moves.cmd");
    {
        // Holds no answers, so nothing may be asked while the command file is started, written and
        // stopped.
        testsupport::ScriptedResponder noQuestions;
        ASSERT_TRUE(
            workers::StartCmdFile(generating.app, workers::CmdFileStarter::CommandLine, {}));
        auto context = generating.Context();
        for (const workers::ActionOutcome outcome : workers::PerformPlan(*context, plan)) {
            // The delete half of a pair also has to answer Done, although the move is a single
            // rename.
            EXPECT_EQ(outcome, workers::ActionOutcome::Done);
        }
        EXPECT_TRUE(workers::StopCmdFile(generating.app));
    }
    // Equal maps mean the same paths with the same inodes, so generating neither moved nor rewrote
    // a file.
    EXPECT_EQ(Inodes(fill.h.app.RightDir), before);
    const std::vector<std::string> lines = fill.tree.ReadLines("moves.cmd");
    // One rename for each pair of copy and delete, 1100 in all; the next check makes sure that
    // neither half was also written as a line of its own.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("rename "); }),
              kMovedIntoNewFolder + kRenamed);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("copy ") || line.starts_with("del ");
                            }),
              0);

    // Acted on directly.
    enginetest::TwoSides acting(fill.tree.Path("L"), fill.tree.Path("R"));
    // The same setting as in the generating run, so that both runs carry out the plan in the same
    // way.
    acting.app.DeleteToTrash = 0;
    {
        auto context = acting.Context();
        for (const workers::ActionOutcome outcome : workers::PerformPlan(*context, plan)) {
            EXPECT_EQ(outcome, workers::ActionOutcome::Done);
        }
    }
    const auto expected = enginetest::TreeState(fill.tree.Path("L"));
    // Bringing the right in step has to leave no difference, which includes the removal of the
    // emptied folder.
    EXPECT_EQ(enginetest::TreeState(fill.tree.Path("R")), expected);
    const std::map<std::string, ino_t> after = Inodes(fill.h.app.RightDir);
    for (const auto& [left, right] : moves) {
        // The file now at d00/f0000.dat must have the inode that new/m0.dat had before. Equal
        // trees alone would not show this, as a copy and a delete end in the same state.
        EXPECT_EQ(after.at(left), before.at(right)) << left << ": renamed, not copied";
    }

    // Replayed on the copy: the same end, the same files.
    std::filesystem::rename(fill.tree.Path("R"), fill.tree.Path("done"));
    // The script was generated for R, so the untouched tree has to take that name. The finished
    // tree is moved out of the way first, since a folder cannot be renamed onto one that is not
    // empty.
    std::filesystem::rename(replay, fill.tree.Path("R"));
    QProcess shell;
    shell.setWorkingDirectory(QString::fromStdString(fill.tree.Root()));
    shell.start("sh", {QString::fromStdString(fill.tree.Path("moves.cmd"))});
    ASSERT_TRUE(shell.waitForFinished(120000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(enginetest::TreeState(fill.tree.Path("R")), expected);
    const std::map<std::string, ino_t> replayed = Inodes(fill.tree.Path("R") + "/");
    // Compared with the inodes of the replay tree, as these are different files from those the
    // direct run renamed.
    for (const auto& [left, right] : moves) {
        EXPECT_EQ(replayed.at(left), replayBefore.at(right)) << left << ": renamed on replay";
    }
}

TEST_F(MovedCopy, ActingOnOneRowOfAMoveAloneDoesWhatItDidBefore) {
    std::vector<workers::PlannedAction> plan = Plan();
    // Only the copies: each is copied anew, and the moved right files stay where they are.
    std::erase_if(plan, [](const workers::PlannedAction& a) { return a.side == Side::Right; });
    // Gives for each action the index of the one it forms a move with; the plan's size means that
    // it has none. With the deletes taken out, no copy may find a partner.
    for (const std::size_t pair : workers::PairMoveActions(plan)) {
        EXPECT_EQ(pair, plan.size());
    }
    const std::map<std::string, ino_t> before = Inodes(fill.h.app.RightDir);
    enginetest::TwoSides acting(fill.tree.Path("L"), fill.tree.Path("R"));
    auto context = acting.Context();
    // The front action is the copy of file 0. Without its delete in the plan it must be carried
    // out as a plain copy, which leaves the right side with both d00/f0000.dat and new/m0.dat.
    workers::PerformPlan(*context, {plan.front()});
    const std::map<std::string, ino_t> after = Inodes(fill.h.app.RightDir);
    EXPECT_EQ(after.count(NameOf(0)), 1u) << "copied";
    // The inode, not just the name, has to be the old one: a rename followed by a copy would leave
    // the same names.
    EXPECT_EQ(after.at("new/m0.dat"), before.at("new/m0.dat")) << "the moved file is not touched";
}

// A target that appeared since the refresh is never replaced: a file or a folder there stops
// the rename, directly (at the error prompt) and on replay, and both files stay as they were.
TEST(MoveRename, TargetTakenSinceTheRefreshIsNeverReplaced) {
    for (const bool replay : {false, true}) {
        MoveFill fill;
        // Two moves, one for each kind of obstacle. "moved" and "other" are both 5 bytes long, so
        // the pairs are told apart by content.
        fill.tree.File("L/a/x.txt", "moved");
        fill.tree.File("R/b/x.txt", "moved");
        fill.tree.File("L/c/y.txt", "other");
        fill.tree.File("R/d/y.txt", "other");
        fill.Fill();
        ASSERT_EQ(fill.Found().size(), 2u);
        // Written after the fill, so the rows still take both targets for free. a/x.txt is blocked
        // by a file and c/y.txt by a folder.
        fill.tree.File("R/a/x.txt", "taken");
        fill.tree.Dir("R/c/y.txt");
        std::vector<workers::PlannedAction> plan;
        const std::vector<engine::Row> lefts = fill.h.LeftRows();
        const std::vector<engine::Row> rights = fill.h.RightRows();
        for (std::size_t i = 0; i < lefts.size(); ++i) {
            // Folders are left out: a and c exist on the left only, b and d on the right only, and
            // their rows would add actions to the four counted below.
            if (!lefts[i].entry.isBlank() && !lefts[i].entry.isDirectory()) {
                plan.push_back({Side::Left, lefts[i].entry, rights[i].entry, op::CopyMarked});
            }
            if (!rights[i].entry.isBlank() && !rights[i].entry.isDirectory()) {
                plan.push_back({Side::Right, rights[i].entry, lefts[i].entry, op::DeleteMarked});
            }
        }
        enginetest::TwoSides sides(fill.tree.Path("L"), fill.tree.Path("R"));
        sides.app.GenerateCmdFile = replay ? 1 : 0;
        sides.app.CmdFileName = fill.tree.Path("moves.cmd");
        {
            // One answer for each of the two renames that fail in the direct run.
            testsupport::ScriptedResponder ignore({platform::id::Ignore, platform::id::Ignore});
            if (replay) {
                ASSERT_TRUE(
                    workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
            }
            auto context = sides.Context();
            const std::vector<workers::ActionOutcome> outcomes =
                workers::PerformPlan(*context, plan);
            // Directly, both halves of a blocked pair fail together, which makes 4. While
            // generating, Done means that the line was written; the obstacle shows when the script
            // runs.
            EXPECT_EQ(
                std::count(outcomes.begin(), outcomes.end(),
                           replay ? workers::ActionOutcome::Done : workers::ActionOutcome::Failed),
                4);
            if (replay) {
                EXPECT_TRUE(workers::StopCmdFile(sides.app));
            }
        }
        if (replay) {
            QProcess shell;
            shell.setWorkingDirectory(QString::fromStdString(fill.tree.Root()));
            shell.start("sh", {QString::fromStdString(fill.tree.Path("moves.cmd"))});
            ASSERT_TRUE(shell.waitForFinished(60000));
            // The script has to report the blocked renames through its exit code.
            EXPECT_NE(shell.exitCode(), 0);
        }
        EXPECT_EQ(fill.tree.Read("R/a/x.txt"), "taken") << (replay ? "replayed" : "direct");
        EXPECT_EQ(fill.tree.Read("R/b/x.txt"), "moved");
        EXPECT_TRUE(std::filesystem::is_directory(fill.tree.Path("R/c/y.txt")));
        // A plain mv onto an existing folder would put the file inside it. Finding y.txt still in
        // d shows that this did not happen.
        EXPECT_EQ(fill.tree.Read("R/d/y.txt"), "other");
    }
}

} // namespace
