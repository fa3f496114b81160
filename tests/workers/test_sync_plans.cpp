#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "engine/SyncPlan.h"
#include "platform/FaultPlan.h"
#include "platform/MessageBox.h"
#include "platform/Trash.h"
#include "support/DataHome.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/CmdFile.h"
#include "workers/FileActions.h"
#include "workers/PlanRun.h"
#include "workers/RefreshWorker.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using kestrin::test::DataHome;
using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workertest::PumpUntil;
namespace id = platform::id;

// Whole seconds, 100 million apart, so a file system that stores times coarsely can neither level
// nor reverse them.
constexpr timespec kOld{1600000000, 0};
constexpr timespec kNew{1700000000, 0};

// The tree, moves aside: one-sided files on both sides (five of the right's in a
// right-only folder), pairs newer on either side, pairs of equal times whose bytes differ, files
// on the right that the exclude mask leaves out (one of them in a right-only folder), and
// identical pairs.
class SyncPlanTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the tree exists before its data folder
    // is handed to the home. The trash then lies in data/Trash inside the tree, where InTrash
    // looks.
    SyncPlanTest() : home(tree.Path("data")) {
        for (int i = 0; i < 10; ++i) {
            const std::string n = std::to_string(i);
            File("left/only/l" + n, "left only", kOld);
            // Numbers 0 to 4 go into a folder that only the right has, 5 to 9 lie loose in the
            // right's root. So r3 can leave with its folder, while extra7 has to go by itself.
            File(i < 5 ? "right/gone/r" + n : "right/extra" + n, "right only", kOld);
            File("left/newl/f" + n, "new left", kNew);
            File("right/newl/f" + n, "old right", kOld);
            File("left/newr/f" + n, "old left", kOld);
            File("right/newr/f" + n, "new right", kNew);
            // Both contents are four bytes long and get the same time, so only the comparison by
            // bytes switched on below tells these pairs apart.
            File("left/bytes/f" + n, "aaaa", kOld);
            File("right/bytes/f" + n, "bbbb", kOld);
            File("left/same/f" + n, "same", kOld);
            File("right/same/f" + n, "same", kOld);
        }
        File("right/same/keep.tmp", "excluded", kOld);
        File("right/newl/keep.tmp", "excluded", kOld);
        File("right/held/keep.tmp", "excluded", kOld);
        // This folder has one listed file beside one that the mask hides. A mirror can mark the
        // folder and its file, but it cannot empty the folder.
        File("right/held/r", "right only", kOld);
        h.app.LeftDir = tree.Path("left") + "/";
        h.app.RightDir = tree.Path("right") + "/";
        h.app.IncludeSubdirs = 1;
        h.app.CheckByteByByte = 1;
        h.app.ExcludeMasks = "*.tmp";
        h.app.FileErrorMutex = std::make_unique<platform::Mutex>();
        h.app.DeleteToTrash = 1;
        h.app.KeepReplacedInTrash = 1;
        h.app.DisableAutoRefresh = 1;
        h.app.ProgressDialog = &h.sink;
        workers::AddFileActionHooks(h.app.Hooks.operation);
        // Assigned after AddFileActionHooks, so this handler is the one in force when an operation
        // ends.
        h.app.Hooks.operation.operationEnded = [](AppState& app, int) {
            workers::EndFileOperation(app);
        };
    }

    void File(const std::string& relative, const std::string& content, timespec time) {
        tree.File(relative, content);
        // The times are set after the content, since writing the file stamps it with the present
        // time.
        tree.SetTimes(relative, time, time);
    }

    void Refresh() {
        // The count is read before the worker starts, so a fill that comes quickly is still seen
        // as one more. Counting from the present value also lets a test refresh again in each
        // round.
        const int filled = h.frame.listsFilled;
        workers::StartRefreshWorker(h.app, workers::MakeScanRequest(h.app, Side::Both));
        ASSERT_TRUE(PumpUntil([&] { return h.frame.listsFilled == filled + 1; }));
    }

    void Operate(int code) {
        const int ends = h.frame.busyEnds;
        h.app.ViewOps->Start(h.app, code, {});
        ASSERT_TRUE(PumpUntil([&] { return h.frame.busyEnds == ends + 1; }));
        // The end of the busy state comes first; the worker threads are then waited for in short
        // spells, with events still pumped between them. Only after that do the tests read the
        // disk.
        ASSERT_TRUE(PumpUntil([] { return workers::WaitForWorkers(10); }));
    }

    // The marked rows of a list by their path below the side.
    std::vector<std::string> MarkedPaths(engine::ListControl& list, int rootLength) {
        // The paths keep the order of the list, so a test can compare the whole result and not
        // just its size.
        std::vector<std::string> paths;
        for (const engine::Row& row : list.Rows()) {
            if ((row.state & engine::rowstate::Selected) != 0) {
                paths.push_back(row.entry.relativePath(static_cast<std::size_t>(rootLength)));
            }
        }
        return paths;
    }
    // The slash in a prefix matters: "only" counts the folder's own row and its ten files, 11 in
    // all, while "newl/" counts the files and leaves the folder row out.
    long Count(const std::vector<std::string>& paths, const std::string& prefix) {
        return std::count_if(paths.begin(), paths.end(),
                             [&](const std::string& p) { return p.starts_with(prefix); });
    }

    bool InTrash(const std::string& name) const {
        return tree.Exists("data/Trash/files/" + name) &&
               tree.Read("data/Trash/info/" + name + ".trashinfo").starts_with("[Trash Info]\n");
    }

    // The tree is declared first and so destroyed last: the harness and the data home go while the
    // files they may refer to still exist.
    TempTree tree;
    DataHome home;
    workertest::Harness h;
};

TEST_F(SyncPlanTest, MirrorMarksEveryDifferenceAndRunsInOneConfirmation) {
    Refresh();
    Operate(op::PlanMirrorToRight);
    const auto left = MarkedPaths(h.left, h.app.LeftRootLength);
    const auto right = MarkedPaths(h.right, h.app.RightRootLength);
    EXPECT_EQ(Count(left, "only"), 11); // the folder and its ten files
    EXPECT_EQ(Count(left, "newl/"), 10);
    EXPECT_EQ(Count(left, "newr/"), 10); // a mirror replaces a newer target too
    EXPECT_EQ(Count(left, "bytes/"), 10);
    EXPECT_EQ(Count(left, "same"), 0);
    // 11 rows of only/ and ten each of newl/, newr/ and bytes/ make 41. The folders of the last
    // three exist on both sides and are not marked.
    EXPECT_EQ(left.size(), 41u);
    // Five loose files, gone/ with its five files, and held/ with its one listed file make 13
    // rows. The masked keep.tmp files have no marked row.
    EXPECT_EQ(right, (std::vector<std::string>{"extra5", "extra6", "extra7", "extra8", "extra9",
                                               "gone", "gone/r0", "gone/r1", "gone/r2", "gone/r3",
                                               "gone/r4", "held", "held/r"}));
    ASSERT_TRUE(PumpUntil([&] { return !h.frame.statusTexts.empty(); }));
    EXPECT_EQ(h.frame.statusTexts.back(),
              "Mirror Left to Right: 41 rows marked on the Left, 13 on the Right");

    ScriptedResponder responder({id::Ok});
    Operate(op::RunPlan);
    ASSERT_EQ(responder.questions().size(), 1u);
    // The bytes are those of the sources: ten files of 9 bytes, twenty of 8 and ten of 4 make 290.
    // The deletes are five extra files, five in gone/ and held/r, so 11. Both folders are counted,
    // although held/ will stay for its masked file.
    EXPECT_EQ(responder.questions()[0].text,
              "Copy 40 files (290 bytes) Left to Right, 10 of them replacing a newer file, make 1 "
              "folder on the Right; delete 11 files and 2 folders on the Right (to the trash).\n"
              "The files they replace are kept in the trash.");

    // The right is the left now, but for what the masks left out.
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(tree.Read("right/only/l" + n), "left only");
        EXPECT_EQ(tree.Read("right/newl/f" + n), "new left");
        EXPECT_EQ(tree.Read("right/newr/f" + n), "old left");
        EXPECT_EQ(tree.Read("right/bytes/f" + n), "aaaa");
        EXPECT_FALSE(tree.Exists("right/extra" + n));
    }
    EXPECT_FALSE(tree.Exists("right/gone"));
    EXPECT_EQ(tree.Read("right/same/keep.tmp"), "excluded");
    EXPECT_EQ(tree.Read("right/newl/keep.tmp"), "excluded");
    EXPECT_EQ(tree.List("right/held"), (std::vector<std::string>{"keep.tmp"}));
    // What was replaced or deleted is in the trash, the folder as one item.
    EXPECT_TRUE(InTrash("gone"));
    EXPECT_TRUE(InTrash("extra7"));
    EXPECT_TRUE(InTrash("r"));
    // Three folders each lose files named f0 to f9, so the trash has to hold names that would
    // collide under different ones. Taking three characters of each gives 90 only if all 30
    // replaced files are there; the shortest content has four.
    std::string replaced;
    for (const std::string& name : tree.List("data/Trash/files")) {
        if (name.starts_with("f")) {
            EXPECT_TRUE(InTrash(name)) << name;
            replaced += tree.Read("data/Trash/files/" + name).substr(0, 3);
        }
    }
    EXPECT_EQ(replaced.size(), 30u * 3);
    EXPECT_EQ(responder.questions().size(), 1u); // no warning for the folder the masks kept
}

TEST_F(SyncPlanTest, UpdateLeavesTheNewerTargetAloneAndNewerWinsGoesBothWays) {
    Refresh();
    Operate(op::PlanUpdateToRight);
    auto left = MarkedPaths(h.left, h.app.LeftRootLength);
    // The folder only/ with its ten files makes 11 rows, and newl/ adds ten.
    EXPECT_EQ(left.size(), 21u); // only/ with its files, newl/*
    EXPECT_EQ(Count(left, "newl/"), 10);
    // An update deletes nothing, so the files that only the right has stay unmarked. The ten pairs
    // that the status text reports as left alone are those of newr/; the pairs of equal times are
    // not counted there.
    EXPECT_TRUE(MarkedPaths(h.right, h.app.RightRootLength).empty());
    ASSERT_TRUE(PumpUntil([&] { return !h.frame.statusTexts.empty(); }));
    EXPECT_EQ(h.frame.statusTexts.back(), "Update Left to Right: 21 rows marked on the Left, 0 on "
                                          "the Right; 10 pairs newer on the target left alone");

    Operate(op::PlanNewerWins);
    left = MarkedPaths(h.left, h.app.LeftRootLength);
    const auto right = MarkedPaths(h.right, h.app.RightRootLength);
    EXPECT_EQ(left.size(), 21u);
    EXPECT_EQ(Count(right, "newr/"), 10);
    EXPECT_EQ(Count(right, "gone"), 6);
    // Ten newer files, gone/ with its five, five loose files, and held/ with its one file make 23
    // rows. Under this plan a mark on a right-only row means a copy to the left, where a mirror to
    // the right would delete it.
    EXPECT_EQ(right.size(), 10u + 6 + 5 + 2);

    // With the trash off, replaced files are not kept either, although KeepReplacedInTrash is
    // still 1. That is why the question has no line about the trash and why no trash folder exists
    // at the end.
    h.app.DeleteToTrash = 0;
    ScriptedResponder responder({id::Ok});
    Operate(op::RunPlan);
    // To the right go ten files of 9 bytes and ten of 8, so 170. To the left go ten of 9 and
    // eleven of 10, so 200; the two new folders there are gone/ and held/.
    EXPECT_EQ(responder.questions().at(0).text,
              "Copy 20 files (170 bytes) Left to Right, make 1 folder on the Right; copy 21 files "
              "(200 bytes) Right to Left, make 2 folders on the Left.");
    EXPECT_EQ(tree.Read("right/newl/f3"), "new left");
    EXPECT_EQ(tree.Read("left/newr/f3"), "new right");
    EXPECT_EQ(tree.Read("left/gone/r3"), "right only");
    EXPECT_EQ(tree.Read("right/only/l3"), "left only");
    EXPECT_EQ(tree.Read("right/bytes/f3"), "bbbb"); // equal times: left alone
    EXPECT_EQ(tree.Read("left/bytes/f3"), "aaaa");
    EXPECT_FALSE(tree.Exists("data/Trash/files"));
}

// A declined confirmation touches nothing and clears the marks; marks changed by hand run as
// they are, and a folder whose files the deletes took goes too when the source lacks it.
TEST_F(SyncPlanTest, TheRunIsAsMarkedAndADeclinedOneTouchesNothing) {
    Refresh();
    Operate(op::PlanMirrorToRight);
    {
        // The inner scope ends this responder before the second run sets up its own.
        ScriptedResponder responder({id::Cancel});
        Operate(op::RunPlan);
        EXPECT_EQ(responder.questions().size(), 1u);
    }
    EXPECT_TRUE(MarkedPaths(h.left, h.app.LeftRootLength).empty());
    EXPECT_TRUE(MarkedPaths(h.right, h.app.RightRootLength).empty());
    EXPECT_EQ(tree.Read("right/newl/f1"), "old right");

    // The declined run took the marks away, so the plan has to mark the rows again before they can
    // be edited by hand.
    Operate(op::PlanMirrorToRight);
    // Only the files of gone/ stay marked.
    std::vector<engine::StateChange> changes;
    const std::vector<engine::Row> leftRows = h.left.Rows();
    for (std::size_t i = 0; i < leftRows.size(); ++i) {
        // A 0 in the second place with Selected in the third clears the mark of row i.
        changes.push_back({i, 0, engine::rowstate::Selected});
    }
    h.left.SetRowStates(changes);
    const std::vector<engine::Row> rightRows = h.right.Rows();
    changes.clear();
    for (std::size_t i = 0; i < rightRows.size(); ++i) {
        const std::string relative =
            rightRows[i].entry.relativePath(static_cast<std::size_t>(h.app.RightRootLength));
        // The slash leaves the row of gone/ itself unmarked. The question therefore names five
        // files and no folder, and the folder goes only because the deletes emptied it.
        if (!relative.starts_with("gone/")) {
            changes.push_back({i, 0, engine::rowstate::Selected});
        }
    }
    h.right.SetRowStates(changes);
    h.app.DeleteToTrash = 0;
    ScriptedResponder responder({id::Ok});
    Operate(op::RunPlan);
    EXPECT_EQ(responder.questions().at(0).text, "Delete 5 files on the Right.");
    EXPECT_FALSE(tree.Exists("right/gone"));
    EXPECT_TRUE(tree.Exists("right/extra5"));
    EXPECT_EQ(tree.Read("right/newl/f1"), "old right");
}

// The script's keep records a replaced file's path in its .trashinfo as the window's trash
// does, percent-encoded byte by byte, for names that the shell and od could mangle.
TEST(SyncPlanScript, KeepRecordsThePathAsTheWindowsTrashDoes) {
    TempTree tree;
    // The folder name has a space, a percent sign, a letter of two bytes and a newline at its end,
    // so the part of the path before the file name is put to the test as well.
    const std::string folder = "in dir% \xC3\xA9\n";
    // A hex escape takes in all hex digits that follow it. The letter v is none, so the escape
    // before it ends where it should; a new name with a to f or a digit there would need a split
    // literal.
    const std::vector<std::string> names = {"a b",       "50%",   "na\xC3\xAFve",
                                            "new\nline", "end\n", "quote'd",
                                            "tab\there", "[x]*?", "-dash"};
    const std::string dir = tree.Dir(folder) + "/";
    // One folder serves as both sides, since the script only needs the header's functions for its
    // keep lines.
    std::string script = workers::CmdFileHeader("kestrin", "1", workers::CmdFileSidesOf(dir, dir));
    for (const std::string& name : names) {
        tree.File(folder + "/" + name, "old");
        script += "keep " + workers::QuoteForShell(dir + name) + "\n";
    }
    {
        // This data home lasts for the block only. The script gets its own through the
        // environment, so the two trashes stay apart and can be compared name by name.
        DataHome home(tree.Path("window"));
        for (const std::string& name : names) {
            ASSERT_EQ(platform::TrashKeepCopy(dir + name), platform::TrashResult::Trashed) << name;
        }
    }
    tree.File("keep.sh", script);
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(tree.Path("script")));
    shell.setProcessEnvironment(environment);
    shell.start("sh", {QString::fromStdString(tree.Path("keep.sh"))});
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    // Cuts out the Path line from its leading newline up to the next one, so a newline left raw in
    // a path would shorten the result. Without such a line the whole record comes back, which
    // shows up in the failure message.
    const auto recorded = [&](const std::string& trash, const std::string& name) {
        const std::string info = tree.Read(trash + "/Trash/info/" + name + ".trashinfo");
        const auto at = info.find("\nPath=");
        return at == std::string::npos ? info : info.substr(at, info.find('\n', at + 1) - at);
    };
    for (const std::string& name : names) {
        EXPECT_EQ(recorded("script", name), recorded("window", name)) << name;
        EXPECT_EQ(tree.Read("script/Trash/files/" + name), "old") << name;
        // Keeping is a copy, so the file must still be in its place after both trashes took it.
        EXPECT_EQ(tree.Read(folder + "/" + name), "old") << name;
    }
    // A fixed value, since two equal records could both be wrong: space becomes %20, percent %25,
    // the two-byte letter %C3%A9 and newline %0A. The root is put in as it stands, so it must hold
    // nothing that needs encoding.
    EXPECT_EQ(recorded("window", "50%"),
              "\nPath=" + tree.Root() + "/in%20dir%25%20%C3%A9%0A/50%25");
}

// A plan's copies stopped in their middle, by a failed write inside a large file answered with
// Abort or by the cancel event while a copy is about to land: each target is its old file or
// the new one, never a part, no temporary file is left, the trash keeps exactly the files that
// were replaced, and the deletes that were to follow never start.
TEST_F(SyncPlanTest, ACancelAmongTheCopiesLeavesEveryFileOldOrNew) {
    // Each is 3,145,728 bytes of one letter, so a target with parts of both, or one cut short,
    // equals neither string.
    const std::string oldBig(3 << 20, 'o');
    const std::string newBig(3 << 20, 'n');
    File("left/big/f", newBig, kNew);
    File("right/big/f", oldBig, kOld);
    File("left/bytes/big", newBig, kOld);
    File("right/bytes/big", oldBig, kOld);
    // Paths below a side with the right's old content first and the left's content second: the two
    // large files and thirty small ones, 32 in all. Files that only the left has are not in it, as
    // they replace nothing.
    const std::map<std::string, std::pair<std::string, std::string>> replaced = [&] {
        std::map<std::string, std::pair<std::string, std::string>> all = {
            {"big/f", {oldBig, newBig}}, {"bytes/big", {oldBig, newBig}}};
        for (int i = 0; i < 10; ++i) {
            const std::string n = std::to_string(i);
            all["newl/f" + n] = {"old right", "new left"};
            all["newr/f" + n] = {"new right", "old left"};
            all["bytes/f" + n] = {"bbbb", "aaaa"};
        }
        return all;
    }();
    const std::function<void()> stops[] = {
        [] { platform::ArmFault(platform::FaultOp::Write, 2, EIO); },
        [this] {
            platform::ArmBeforeLinkIn([this](const std::string&) { h.app.CancelEvent->Set(); });
        },
    };
    int round = 0;
    for (const auto& stop : stops) {
        SCOPED_TRACE(round++);
        // The round before changed the right side, so the lists are read again before the plan
        // marks them.
        Refresh();
        Operate(op::PlanMirrorToRight);
        platform::FaultGuard guard;
        // The stop is armed after the refresh and the marking, so it meets the copies of the run
        // and not the work before them.
        stop();
        ScriptedResponder responder({id::Ok, id::Abort, id::Yes}); // the failure aborts
        Operate(op::RunPlan);
        // The rounds share one app, and an event still set would carry the cancel into the next
        // one.
        h.app.CancelEvent->Reset();
        long replacedNow = 0;
        for (const auto& [path, contents] : replaced) {
            const std::string now = tree.Read("right/" + path);
            // The comparison sits inside EXPECT_TRUE, so a failure names the path and does not
            // print megabytes of content.
            EXPECT_TRUE(now == contents.first || now == contents.second) << path;
            replacedNow += now == contents.second ? 1 : 0;
        }
        // At least one target still has its old content, which shows that the stop came before the
        // copies were through.
        EXPECT_LT(replacedNow, static_cast<long>(replaced.size()));
        EXPECT_TRUE(tree.Exists("right/extra5")); // no delete after a cancel
        for (const auto& item : std::filesystem::recursive_directory_iterator(tree.Path("right"))) {
            EXPECT_FALSE(item.path().filename().string().starts_with(".kestrin-")) << item.path();
        }
        long kept = 0;
        // If the stop came before anything was replaced there may be no trash folder, and the
        // count stays 0.
        if (tree.Exists("data/Trash/files")) {
            for (const std::string& name : tree.List("data/Trash/files")) {
                EXPECT_TRUE(InTrash(name)) << name;
                ++kept;
            }
        }
        EXPECT_EQ(kept, replacedNow); // the rounds before replaced nothing
        // Puts the old contents back with their old times; files under newr/ need the newer time
        // or the next plan would see other pairs. Files copied from only/ may remain, which the
        // checks do not count.
        for (const auto& [path, contents] : replaced) {
            File("right/" + path, contents.first, path.starts_with("newr") ? kNew : kOld);
        }
        for (int i = 0; i < 10; ++i) {
            File(i < 5 ? "right/gone/r" + std::to_string(i) : "right/extra" + std::to_string(i),
                 "right only", kOld);
        }
        File("right/held/r", "right only", kOld);
        // The trash is emptied so that the next round's count starts from nothing.
        std::filesystem::remove_all(tree.Path("data/Trash"));
    }
}

TEST(SyncPlanRule, EachPlanMarksItsSideOfEveryKindOfRow) {
    using engine::PlanKind;
    using engine::PlannedMark;
    const engine::FileEntry blank;
    const auto file = [](std::uint32_t flags) {
        engine::FileEntry entry("/x/f", 3, 1, platform::attr::Archive, 0);
        entry.flags = flags;
        return entry;
    };
    // The flags are given as the left sees the pair. The expected mark names the side whose row is
    // acted on, which is the source for a copy and the target for a delete.
    struct Case {
        PlanKind kind;
        bool toRight;
        std::uint32_t leftFlags; // 0x1: one-sided (the side with the file below)
        bool leftHolds;
        bool rightHolds;
        PlannedMark expected;
    };
    // A bit given as a plain number: a mirror has to act on it as it does on the named
    // differences.
    constexpr std::uint32_t kUnknownDifference = 0x00000400;
    // The same right-only file shows how the plans differ: a mirror to the right marks it for
    // deletion, an update to the right leaves it, and newer-wins marks it as a copy to the left.
    // The last case is a parent link, which stays unmarked even with a difference flag set.
    const Case cases[] = {
        {PlanKind::Mirror, true, engine::CmpUnique, true, false, PlannedMark::Left},
        {PlanKind::Mirror, true, engine::CmpUnique, false, true, PlannedMark::Right},
        {PlanKind::Mirror, false, engine::CmpUnique, false, true, PlannedMark::Right},
        {PlanKind::Mirror, false, engine::CmpUnique, true, false, PlannedMark::Left},
        {PlanKind::Mirror, true, engine::CmpOlder, true, true, PlannedMark::Left},
        {PlanKind::Mirror, true, kUnknownDifference, true, true, PlannedMark::Left},
        {PlanKind::Mirror, false, engine::CmpBytes, true, true, PlannedMark::Right},
        {PlanKind::Mirror, true, 0, true, true, PlannedMark::None},
        {PlanKind::Update, true, engine::CmpUnique, false, true, PlannedMark::None},
        {PlanKind::Update, true, engine::CmpNewer | engine::CmpLarger, true, true,
         PlannedMark::Left},
        {PlanKind::Update, true, engine::CmpOlder, true, true, PlannedMark::None},
        {PlanKind::Update, false, engine::CmpOlder, true, true, PlannedMark::Right},
        {PlanKind::Update, true, engine::CmpBytes, true, true, PlannedMark::None},
        {PlanKind::NewerWins, true, engine::CmpUnique, false, true, PlannedMark::Right},
        {PlanKind::NewerWins, true, engine::CmpOlder, true, true, PlannedMark::Right},
        {PlanKind::NewerWins, true, engine::CmpNewer, true, true, PlannedMark::Left},
        {PlanKind::NewerWins, true, engine::CmpBytes, true, true, PlannedMark::None},
        {PlanKind::Mirror, true, engine::CmpParentLink | engine::CmpAttrs, true, true,
         PlannedMark::None},
    };
    for (const Case& c : cases) {
        const engine::SyncPlan plan{c.kind, c.toRight};
        const engine::FileEntry left = c.leftHolds ? file(c.leftFlags) : blank;
        // The right gets the flags turned round, so that older on the left is newer on the right.
        // A side without a file is a blank entry, and the rule must then go by the flags of the
        // other one.
        const engine::FileEntry right =
            c.rightHolds ? file(engine::MirrorFlags(c.leftFlags)) : blank;
        EXPECT_EQ(engine::PlanRow(plan, left, right), c.expected)
            << static_cast<int>(c.kind) << " " << c.toRight << " " << std::hex << c.leftFlags;
    }
}

} // namespace
