#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "platform/MessageBox.h"
#include "support/DataHome.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/CmdFile.h"
#include "workers/FileActions.h"
#include "workers/PlanRun.h"
#include "workers/RefreshWorker.h"

#include <QProcess>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using kestrin::test::DataHome;
using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workertest::PumpUntil;
namespace id = platform::id;

constexpr timespec kTime{1600000000, 0};

// Three files that moved on the right (into another folder, renamed in place, out of a folder
// that only the right holds now), beside a left-only and a right-only file and an equal pair.
class PlanMovesTest : public ::testing::Test {
protected:
    PlanMovesTest() : home(tree.Path("data")) {
        File("left/a/x.txt", "moved to b");
        File("right/b/x.txt", "moved to b");
        File("left/name.txt", "renamed");
        File("right/other.txt", "renamed");
        File("left/deep.txt", "moved out of old");
        File("right/old/deep.txt", "moved out of old");
        File("left/only.txt", "left only");
        File("right/gone.txt", "right only!");
        File("left/same.txt", "same");
        File("right/same.txt", "same");
        h.app.LeftDir = tree.Path("left") + "/";
        h.app.RightDir = tree.Path("right") + "/";
        h.app.IncludeSubdirs = 1;
        h.app.DetectMoves = 1;
        h.app.FileErrorMutex = std::make_unique<platform::Mutex>();
        h.app.DeleteToTrash = 1;
        h.app.KeepReplacedInTrash = 1;
        h.app.DisableAutoRefresh = 1;
        h.app.ProgressDialog = &h.sink;
        workers::AddFileActionHooks(h.app.Hooks.operation);
        h.app.Hooks.operation.operationEnded = [](AppState& app, int) {
            workers::EndFileOperation(app);
        };
    }

    void File(const std::string& relative, const std::string& content) {
        tree.File(relative, content);
        tree.SetTimes(relative, kTime, kTime);
    }

    void Refresh() {
        const int filled = h.frame.listsFilled;
        workers::StartRefreshWorker(h.app, workers::MakeScanRequest(h.app, Side::Both));
        ASSERT_TRUE(PumpUntil([&] { return h.frame.listsFilled == filled + 1; }));
    }

    void Operate(int code) {
        const int ends = h.frame.busyEnds;
        h.app.ViewOps->Start(h.app, code, {});
        ASSERT_TRUE(PumpUntil([&] { return h.frame.busyEnds == ends + 1; }));
        ASSERT_TRUE(PumpUntil([] { return workers::WaitForWorkers(10); }));
    }

    ino_t Inode(const std::string& relative) const {
        struct stat st {};
        return ::lstat(tree.Path(relative).c_str(), &st) == 0 ? st.st_ino : 0;
    }

    // Sets the marks of one list: exactly the rows whose relative path is among `paths`.
    void MarkOnly(engine::ListControl& list, int rootLength,
                  const std::vector<std::string>& paths) {
        std::vector<engine::StateChange> changes;
        const std::vector<engine::Row> rows = list.Rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string relative =
                rows[i].entry.isBlank()
                    ? std::string()
                    : rows[i].entry.relativePath(static_cast<std::size_t>(rootLength));
            const bool on = std::find(paths.begin(), paths.end(), relative) != paths.end();
            changes.push_back(
                {i, on ? engine::rowstate::Selected : 0u, engine::rowstate::Selected});
        }
        list.SetRowStates(std::move(changes));
    }

    std::vector<std::string> TrashNames() const {
        return tree.Exists("data/Trash/files") ? tree.List("data/Trash/files")
                                               : std::vector<std::string>{};
    }

    TempTree tree;
    DataHome home;
    workertest::Harness h;
};

// Mirror renames the right file of each move to its left file's path instead of deleting it
// and copying the same bytes again: the moved files keep their inodes, nothing of them goes to
// the trash, and the folder the last of them left is removed.
TEST_F(PlanMovesTest, MirrorRenamesEachMoveOnTheTarget) {
    Refresh();
    const ino_t moved[3] = {Inode("right/b/x.txt"), Inode("right/other.txt"),
                            Inode("right/old/deep.txt")};
    Operate(op::PlanMirrorToRight);
    ScriptedResponder responder({id::Ok});
    Operate(op::RunPlan);
    ASSERT_EQ(responder.questions().size(), 1u);
    EXPECT_EQ(responder.questions()[0].text,
              "Copy 1 file (9 bytes) Left to Right, make 1 folder on the Right; rename 3 on the "
              "Right; delete 1 file and 2 folders on the Right (to the trash).");
    EXPECT_EQ(Inode("right/a/x.txt"), moved[0]);
    EXPECT_EQ(Inode("right/name.txt"), moved[1]);
    EXPECT_EQ(Inode("right/deep.txt"), moved[2]);
    EXPECT_EQ(tree.Read("right/only.txt"), "left only");
    EXPECT_FALSE(tree.Exists("right/other.txt"));
    EXPECT_FALSE(tree.Exists("right/b"));
    EXPECT_FALSE(tree.Exists("right/old"));
    EXPECT_FALSE(tree.Exists("right/gone.txt"));
    for (const std::string& name : TrashNames()) {
        EXPECT_TRUE(name == "gone.txt" || name == "b" || name == "old") << name;
    }
}

// Toward the Left the same: each left file of a move is renamed to its right file's path on
// the Left, keeping its inode, and the folder that the first of them left is removed.
TEST_F(PlanMovesTest, MirrorToTheLeftRenamesEachMoveOnTheLeft) {
    Refresh();
    const ino_t moved[3] = {Inode("left/a/x.txt"), Inode("left/name.txt"), Inode("left/deep.txt")};
    Operate(op::PlanMirrorToLeft);
    ScriptedResponder responder({id::Ok});
    Operate(op::RunPlan);
    ASSERT_EQ(responder.questions().size(), 1u);
    EXPECT_EQ(responder.questions()[0].text,
              "Copy 1 file (11 bytes) Right to Left, make 2 folders on the Left; rename 3 on the "
              "Left; delete 1 file and 1 folder on the Left (to the trash).");
    EXPECT_EQ(Inode("left/b/x.txt"), moved[0]);
    EXPECT_EQ(Inode("left/other.txt"), moved[1]);
    EXPECT_EQ(Inode("left/old/deep.txt"), moved[2]);
    EXPECT_EQ(tree.Read("left/gone.txt"), "right only!");
    EXPECT_FALSE(tree.Exists("left/name.txt"));
    EXPECT_FALSE(tree.Exists("left/a"));
    EXPECT_FALSE(tree.Exists("left/only.txt"));
    EXPECT_EQ(tree.Read("right/b/x.txt"), "moved to b") << "the source is left as it was";
    std::vector<std::string> trash = TrashNames();
    std::sort(trash.begin(), trash.end());
    EXPECT_EQ(trash, (std::vector<std::string>{"a", "only.txt"}));
    ASSERT_FALSE(h.frame.statusTexts.empty());
    EXPECT_TRUE(h.frame.statusTexts.back().starts_with(
        "Done: 2 files and 3 folders (20 bytes), renamed 3 in "))
        << h.frame.statusTexts.back();
}

// A run whose marks are one move alone renames it on the target, removes the folder it left
// there empty, and the status bar says so.
TEST_F(PlanMovesTest, ARunOfRenamesAloneIsSummed) {
    Refresh();
    const ino_t renamed = Inode("left/a/x.txt");
    Operate(op::PlanMirrorToLeft);
    MarkOnly(h.left, h.app.LeftRootLength, {"a/x.txt"});
    MarkOnly(h.right, h.app.RightRootLength, {"b/x.txt"});
    ScriptedResponder responder({id::Ok});
    Operate(op::RunPlan);
    ASSERT_EQ(responder.questions().size(), 1u);
    EXPECT_EQ(responder.questions()[0].text, "Rename 1 on the Left.");
    EXPECT_EQ(Inode("left/b/x.txt"), renamed);
    EXPECT_FALSE(tree.Exists("left/a")) << "emptied, and the Right lacks it";
    EXPECT_TRUE(tree.Exists("right/b/x.txt"));
    ASSERT_FALSE(h.frame.statusTexts.empty());
    EXPECT_TRUE(h.frame.statusTexts.back().starts_with("Done: renamed 1 in "))
        << h.frame.statusTexts.back();
}

// Both rows of a move marked by hand run as one rename too; one row of it alone is copied (or
// deleted) as before.
TEST_F(PlanMovesTest, MovesMarkedByHandAreRenamedAndOneRowAloneIsCopied) {
    Refresh();
    const ino_t renamed = Inode("right/other.txt");
    const ino_t left = Inode("right/b/x.txt");
    Operate(op::PlanMirrorToRight);
    MarkOnly(h.left, h.app.LeftRootLength, {"name.txt", "a/x.txt"});
    MarkOnly(h.right, h.app.RightRootLength, {"other.txt"});
    h.app.DeleteToTrash = 0;
    ScriptedResponder responder({id::Ok});
    Operate(op::RunPlan);
    ASSERT_EQ(responder.questions().size(), 1u);
    EXPECT_EQ(responder.questions()[0].text,
              "Copy 1 file (10 bytes) Left to Right; rename 1 on the Right.");
    EXPECT_EQ(Inode("right/name.txt"), renamed);
    EXPECT_FALSE(tree.Exists("right/other.txt"));
    EXPECT_EQ(tree.Read("right/a/x.txt"), "moved to b");
    EXPECT_NE(Inode("right/a/x.txt"), left) << "copied: its right file was not marked";
    EXPECT_EQ(Inode("right/b/x.txt"), left) << "left where it was";
}

// With a command file chosen, Plan > Run writes one rename line for each move, which the
// script carries out as the window would.
TEST_F(PlanMovesTest, TheCommandFileHoldsOneRenameForEachMove) {
    h.app.GenerateCmdFile = 1;
    h.app.DeleteToTrash = 0;
    h.app.CmdFileName = tree.Path("plan.cmd");
    Refresh();
    const ino_t moved = Inode("right/old/deep.txt");
    ASSERT_TRUE(workers::StartCmdFile(h.app, workers::CmdFileStarter::CommandLine, {}));
    Operate(op::PlanMirrorToRight);
    {
        ScriptedResponder responder({id::Ok});
        Operate(op::RunPlan);
    }
    ASSERT_TRUE(workers::StopCmdFile(h.app));
    EXPECT_EQ(Inode("right/old/deep.txt"), moved) << "nothing changed yet";
    const std::vector<std::string> lines = tree.ReadLines("plan.cmd");
    const auto count = [&lines](const char* verb) {
        return std::count_if(lines.begin(), lines.end(),
                             [verb](const std::string& line) { return line.starts_with(verb); });
    };
    EXPECT_EQ(count("rename "), 3);
    EXPECT_EQ(count("copy "), 1);
    EXPECT_EQ(count("del "), 1);

    QProcess shell;
    shell.start("sh", {QString::fromStdString(tree.Path("plan.cmd"))});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(Inode("right/deep.txt"), moved);
    EXPECT_EQ(tree.Read("right/a/x.txt"), "moved to b");
    EXPECT_FALSE(tree.Exists("right/gone.txt"));
}

// Toward the Left the lines rename on the Left, and the script replays them as the window.
TEST_F(PlanMovesTest, TheCommandFileRenamesOnTheLeftForAMirrorToTheLeft) {
    h.app.GenerateCmdFile = 1;
    h.app.DeleteToTrash = 0;
    h.app.CmdFileName = tree.Path("plan.cmd");
    Refresh();
    const ino_t moved[3] = {Inode("left/a/x.txt"), Inode("left/name.txt"), Inode("left/deep.txt")};
    ASSERT_TRUE(workers::StartCmdFile(h.app, workers::CmdFileStarter::CommandLine, {}));
    Operate(op::PlanMirrorToLeft);
    {
        ScriptedResponder responder({id::Ok});
        Operate(op::RunPlan);
    }
    ASSERT_TRUE(workers::StopCmdFile(h.app));
    EXPECT_EQ(Inode("left/deep.txt"), moved[2]) << "nothing changed yet";
    const std::vector<std::string> lines = tree.ReadLines("plan.cmd");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.starts_with("rename \"$LeftDrive\"");
                            }),
              3);

    QProcess shell;
    shell.start("sh", {QString::fromStdString(tree.Path("plan.cmd"))});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(Inode("left/b/x.txt"), moved[0]);
    EXPECT_EQ(Inode("left/other.txt"), moved[1]);
    EXPECT_EQ(Inode("left/old/deep.txt"), moved[2]);
    EXPECT_EQ(tree.Read("left/gone.txt"), "right only!");
    EXPECT_FALSE(tree.Exists("left/only.txt"));
}

} // namespace
