// A snapshot's root is a folder: an entry that only begins with the root's text (a sibling
// "Lx" of the root "L") refuses the whole file, a root written without its final "/" holds
// the entries below it under their plain relative paths, and deleting every row of a loaded
// side never touches anything outside that side's folder.

#include "engine/FileEntry.h"
#include "snapshot/SnapshotCommands.h"
#include "snapshot/SnapshotLoad.h"
#include "state/AppState.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/FileActionTestSupport.h"
#include "workers/FileActions.h"
#include "workers/KesViewOps.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using kestrin::test::TempTree;
using testsupport::ScriptedResponder;

// The tree around the side L: a sibling that shares L's name as a prefix, a folder of the
// same relative name beside L, and a file at the top.
struct Around {
    Around() {
        tree.File("L/a.txt", "alpha");
        tree.File("Lx/victim.txt", "sibling");
        tree.File("x/victim.txt", "beside");
        tree.File("keep.txt", "top");
        tree.Dir("other");
    }
    std::string L() const { return tree.Path("L"); }

    // Everything below the tree's root but outside L.
    std::map<std::string, std::string> Outside() const {
        std::map<std::string, std::string> state = enginetest::TreeState(tree.Root());
        std::erase_if(state, [](const auto& item) {
            return item.first == "/L" || item.first.starts_with("/L/");
        });
        return state;
    }

    TempTree tree;
};

std::string Entry(const std::string& path, std::size_t nameOffset) {
    return "\"" + path + "\"," + std::to_string(nameOffset) + ",5,2000/01/02,03:04:05,32,0,N\r\n";
}

std::string SnapshotOf(const std::string& root, const std::vector<std::string>& entries) {
    std::string text = "* x\r\n\r\n\"" + root + "\"\r\n";
    for (const std::string& path : entries) {
        text += Entry(path, path.rfind('/') + 1);
    }
    return text;
}

struct RootCase {
    const char* name;
    bool finalSlash;                  // the directory line ends with "/"
    std::vector<std::string> entries; // below the tree's root
    bool loads;
    std::vector<std::string> relativePaths; // of the loaded rows
};

const RootCase kRootCases[] = {
    {"SiblingSharingTheRootsName", false, {"L/a.txt", "Lx/victim.txt"}, false, {}},
    {"SiblingBehindAFinalSlash", true, {"L/a.txt", "Lx/victim.txt"}, false, {}},
    {"RootWithoutFinalSlash", false, {"L/a.txt"}, true, {"a.txt"}},
    {"RootWithFinalSlash", true, {"L/a.txt"}, true, {"a.txt"}},
};

class SnapshotRoots : public testing::TestWithParam<RootCase> {};

// Loaded into the right side as a refresh loads it, then every row deleted for good.
TEST_P(SnapshotRoots, LoadAndDeleteOfEveryRowStayInsideTheSide) {
    const RootCase& c = GetParam();
    Around around;
    std::vector<std::string> entries;
    for (const std::string& relative : c.entries) {
        entries.push_back(around.tree.Path(relative));
    }
    const std::string file =
        around.tree.File("snap.kst", SnapshotOf(around.L() + (c.finalSlash ? "/" : ""), entries));
    const auto outsideBefore = around.Outside();

    enginetest::TwoSides sides(around.tree.Path("other"), around.L());
    sides.app.QuietMode = 1;
    sides.app.DeleteToTrash = 0;
    sides.app.IgnoreAttributesNow = 1;
    sides.app.RightEntries = std::make_unique<engine::EntrySet>();
    sides.app.RightDirBeforeSnapshot = sides.app.RightDir;
    sides.app.RightSnapshotFile = file;
    sides.app.RightDir = file;
    EXPECT_EQ(snapshot::ReloadSideFromSnapshot(sides.app, Side::Right, file, {true}), c.loads);

    std::vector<std::string> relativePaths;
    std::vector<engine::FileEntry> rows(sides.app.RightEntries->begin(),
                                        sides.app.RightEntries->end());
    for (const engine::FileEntry& row : rows) {
        relativePaths.push_back(
            row.relativePath(static_cast<std::size_t>(sides.app.RightRootLength)));
    }
    EXPECT_EQ(relativePaths, c.relativePaths);
    if (c.loads) {
        EXPECT_EQ(sides.app.RightDir, around.L() + "/-snap.kst");
    } else {
        EXPECT_EQ(sides.app.RightDir, around.L() + "/");
    }

    ScriptedResponder noQuestions;
    auto context = sides.Context();
    for (const engine::FileEntry& row : rows) {
        EXPECT_EQ(workers::PerformEntryAction(*context, op::DeleteMarked, Side::Right, row),
                  workers::ActionOutcome::Done)
            << row.path();
    }
    workers::FinishFileActions(*context);
    EXPECT_EQ(around.Outside(), outsideBefore);
    EXPECT_EQ(around.tree.Exists("L/a.txt"), !c.loads);
}

INSTANTIATE_TEST_SUITE_P(Snapshot, SnapshotRoots, testing::ValuesIn(kRootCases),
                         [](const testing::TestParamInfo<RootCase>& info) {
                             return std::string(info.param.name);
                         });

// A side state with the root's text as a prefix of its display text (as a root without its
// final "/" once gave): the side folder is the root itself, never its parent, so the sibling's
// row reaches neither the sibling nor a folder beside the root.
TEST(SnapshotRoots, SideFolderIsTheRootNeverItsParent) {
    Around around;
    const auto outsideBefore = around.Outside();
    enginetest::TwoSides sides(around.tree.Path("other"), around.L());
    sides.app.DeleteToTrash = 0;
    sides.app.RightDir = around.L() + "-snap.kst";
    sides.app.RightRootLength = static_cast<int>(around.L().size());
    const std::string sibling = around.tree.Path("Lx/victim.txt");
    const engine::FileEntry row(sibling, engine::FileEntry::NameOffsetOf(sibling), 7,
                                platform::attr::Archive, 0);

    EXPECT_EQ(workers::SideDirectory(sides.app.RightDir, sides.app.RightRootLength),
              around.L() + "/");
    ScriptedResponder responder({platform::id::Ignore});
    auto context = sides.Context();
    workers::PerformEntryAction(*context, op::DeleteMarked, Side::Right, row);
    workers::FinishFileActions(*context);
    EXPECT_EQ(around.Outside(), outsideBefore);
    EXPECT_EQ(around.tree.Read("L/a.txt"), "alpha");
}

TEST(SnapshotRoots, SideFolderWithoutARootLengthIsNoParent) {
    EXPECT_EQ(workers::SideDirectory("/w/L/", 0), "/w/L/");
    EXPECT_EQ(workers::SideDirectory("/w/L-snap.kst", 0), "");
    EXPECT_EQ(workers::SideDirectory("/w/L/-snap.kst", 5), "/w/L/");
}

} // namespace
