/*
 * Performs copy, move and delete actions on real files in a temporary tree and checks the outcome,
 * the files left on both sides and the questions asked. The fixture ties a left and a right folder
 * to one application state, while a scripted responder answers in place of the user and armed
 * faults or callbacks disturb a chosen system call. Run performs one action and then finishes the
 * operation, because the box that counts passed-over files comes only at that end. Tests that need
 * several actions in one operation, or a partner entry, take a context and call the workers
 * directly. Two tests stand apart from the fixture and check which rows a pass takes and how
 * attribute bits are cleared.
 */
#include "FileActionTestSupport.h"
#include "WorkersTestSupport.h"
#include "engine/CompareFlags.h"
#include "platform/Beep.h"
#include "platform/FaultPlan.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "support/BeepRecorder.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/FileActions.h"
#include "workers/KesViewOps.h"
#include "workers/ListBuilder.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workers::ActionOutcome;
namespace id = platform::id;

// gtest builds a new fixture object for each test, so every test starts with a newly built tree
// and newly built sides.
class FileActionsTest : public ::testing::Test {
protected:
    FileActionsTest() : sides(tree.Dir("left"), tree.Dir("right")) {}

    // Takes a context, performs the action and finishes the operation before returning, so the
    // closing box has already been asked when the test looks at its responder. An answer to that
    // box must therefore be queued before the call.
    ActionOutcome Run(int code, Side side, const std::string& relative, bool directory = false) {
        auto context = sides.Context();
        const ActionOutcome outcome = workers::PerformEntryAction(
            *context, code, side, sides.Entry(side, relative, directory));
        workers::FinishFileActions(*context);
        return outcome;
    }

    // No copy leaves a temporary file behind.
    void ExpectNoTemporaryFile(const std::string& folder) {
        // The marker is looked for at any position in the name, so a temporary file that puts the
        // target's name in front of it is caught too.
        for (const std::string& name : tree.List(folder)) {
            EXPECT_EQ(name.find(".kestrin-"), std::string::npos) << name;
        }
    }

    // Must stay declared before sides: members are built in declaration order, and the constructor
    // calls tree.Dir while it builds sides.
    TempTree tree;
    enginetest::TwoSides sides;
    platform::FaultGuard faults;
};

TEST_F(FileActionsTest, CopyMakesMissingFoldersThenTheFileAndMarkedDirectories) {
    ScriptedResponder noQuestions;
    tree.File("left/sub/deeper/a.txt", "alpha");
    tree.Dir("left/made/inner");

    // Nothing exists below right yet, so Done here needs both sub and sub/deeper to be made before
    // the file.
    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "sub/deeper/a.txt"), ActionOutcome::Done);
    EXPECT_EQ(tree.Read("right/sub/deeper/a.txt"), "alpha");
    // The last argument makes this a directory entry. The folder is empty, so the copy can show
    // only as the folder itself, with made created on the way.
    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "made/inner", true), ActionOutcome::Done);
    EXPECT_TRUE(tree.Exists("right/made/inner"));
    // From right to left as well.
    tree.File("right/back.txt", "beta");
    EXPECT_EQ(Run(op::CopyItem, Side::Right, "back.txt"), ActionOutcome::Done);
    EXPECT_EQ(tree.Read("left/back.txt"), "beta");
}

// A target whose read-only bit protects it, with attributes respected or ignored.
struct ProtectedCase {
    const char* name;
    int code;
    bool ignoreAttributes;
    ActionOutcome outcome;
    const char* targetAfter; // nullptr: the target is gone
    // Tells whether left/t.txt is still there afterwards. A delete acts on the right side, so both
    // delete cases expect true.
    bool sourceRemains;
};

class ProtectedTargetTest : public FileActionsTest,
                            public ::testing::WithParamInterface<ProtectedCase> {};

// One body serves both settings. With attributes respected the action names the protected path on
// stderr and the finished operation shows one box with the count; with attributes ignored the same
// action succeeds without a word.
TEST_P(ProtectedTargetTest, IsReplacedOrPassedOver) {
    const ProtectedCase& c = GetParam();
    ScriptedResponder responder;
    tree.File("left/t.txt", "new");
    tree.File("right/t.txt", "old");
    // On a POSIX system a rename or unlink depends on the permissions of the folder and not on the
    // mode of the file, so 0444 alone would not stop a replacement or a delete. Passing the file
    // over has to come from the program's own look at the bit.
    tree.SetMode("right/t.txt", 0444);
    sides.app.IgnoreAttributesNow = c.ignoreAttributes;
    // Tests that leave this setting alone get a move made of a copy followed by a delete; zero
    // picks the other kind of move.
    sides.app.MoveIsCopyDelete = 0;
    // A delete has to be aimed at the side that holds the protected file, while a copy or move
    // starts from the left and meets that file as its target.
    const bool isDelete = c.code == op::DeleteMarked;
    if (!c.ignoreAttributes) {
        responder.Queue({id::Ok}); // the box that counts the passed-over files
    }

    // The capture has to enclose the whole of Run, because passed-over files are reported on
    // stderr while the action is at work.
    testing::internal::CaptureStderr();
    const ActionOutcome outcome = Run(c.code, isDelete ? Side::Right : Side::Left, "t.txt");
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(outcome, c.outcome);
    if (c.targetAfter == nullptr) {
        EXPECT_FALSE(tree.Exists("right/t.txt"));
    } else {
        EXPECT_EQ(tree.Read("right/t.txt"), c.targetAfter);
    }
    EXPECT_EQ(tree.Exists("left/t.txt"), c.sourceRemains);
    // In the table an ignoring case ends as Done and a respecting one as PassedOver, so this line
    // also requires that a passed-over row does not show as done.
    EXPECT_EQ(workers::RowShowsDone(outcome), c.ignoreAttributes);
    if (c.ignoreAttributes) {
        EXPECT_TRUE(responder.questions().empty());
        EXPECT_TRUE(errors.empty()) << errors;
    } else {
        EXPECT_NE(errors.find(tree.Path("right/t.txt")), std::string::npos) << errors;
        responder.ExpectOneQuestion("1 files were passed over");
    }
    ExpectNoTemporaryFile("right");
}

// The lambda makes the case's name the last part of the test's name, for example
// Actions/ProtectedTargetTest.IsReplacedOrPassedOver/CopyIgnoring. gtest needs these names to be
// unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Actions, ProtectedTargetTest,
    ::testing::Values(
        ProtectedCase{"CopyIgnoring", op::CopyMarked, true, ActionOutcome::Done, "new", true},
        ProtectedCase{"CopyRespecting", op::CopyMarked, false, ActionOutcome::PassedOver, "old",
                      true},
        ProtectedCase{"MoveIgnoring", op::MoveMarked, true, ActionOutcome::Done, "new", false},
        ProtectedCase{"MoveRespecting", op::MoveMarked, false, ActionOutcome::PassedOver, "old",
                      true},
        ProtectedCase{"DeleteIgnoring", op::DeleteMarked, true, ActionOutcome::Done, nullptr, true},
        ProtectedCase{"DeleteRespecting", op::DeleteMarked, false, ActionOutcome::PassedOver, "old",
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither file is read-only here; the mere presence of the target is enough for the question.
// Ignore then gives up this one move as Failed and leaves both files as they were. With attributes
// ignored, the MoveIgnoring case above replaces its target without asking.
TEST_F(FileActionsTest, MoveOntoAnExistingTargetAsksWhileAttributesAreRespected) {
    ScriptedResponder responder({id::Ignore});
    tree.File("left/m.txt", "new");
    tree.File("right/m.txt", "old");
    sides.app.MoveIsCopyDelete = 0;

    EXPECT_EQ(Run(op::MoveMarked, Side::Left, "m.txt"), ActionOutcome::Failed);
    responder.ExpectOneQuestion("File exists");
    EXPECT_EQ(tree.Read("right/m.txt"), "old");
    EXPECT_EQ(tree.Read("left/m.txt"), "new");
}

TEST_F(FileActionsTest, MoveOfADirectoryRowOnlyBeeps) {
    ScriptedResponder noQuestions;
    testsupport::BeepRecorder beeps;
    tree.File("left/d/f.txt", "x");

    EXPECT_EQ(Run(op::MoveMarked, Side::Left, "d", true), ActionOutcome::Failed);
    // Comparing the whole list also fails on a second beep or on one of another kind. The beep is
    // the only sign to the user, since no answer is scripted for a box.
    EXPECT_EQ(beeps.kinds(), std::vector<platform::BeepKind>{platform::BeepKind::Exclamation});
    EXPECT_TRUE(tree.Exists("left/d/f.txt"));
    EXPECT_TRUE(tree.List("right").empty());
}

TEST_F(FileActionsTest, MoveAsCopyAndDeleteKeepsTheSourceWhenTheCopyFails) {
    ScriptedResponder responder({id::Ignore});
    tree.File("left/s.txt", "new");
    tree.File("right/s.txt", "old");
    sides.app.IgnoreAttributesNow = 1;
    // The copy gets as far as renaming its finished temporary file over the old target, and that
    // first rename fails. Because the old content is untouched until this step, both files must
    // survive, and the delete half of the move must not run.
    platform::ArmFault(platform::FaultOp::Rename, 1, EIO);

    EXPECT_EQ(Run(op::MoveMarked, Side::Left, "s.txt"), ActionOutcome::Failed);
    responder.ExpectOneQuestion(" or " + tree.Path("right/s.txt"));
    EXPECT_EQ(tree.Read("left/s.txt"), "new");
    EXPECT_EQ(tree.Read("right/s.txt"), "old");
    ExpectNoTemporaryFile("right");
}

TEST_F(FileActionsTest, AbortAtThePromptCancelsTheOperation) {
    // The copy of a move made of copy and delete fails at its flush; Abort and a confirmed
    // cancel end the move with its source in place.
    ScriptedResponder responder({id::Abort, id::Yes});
    tree.File("left/s.txt", "new");
    platform::ArmFault(platform::FaultOp::Fsync, 1, EIO);

    EXPECT_EQ(Run(op::MoveMarked, Side::Left, "s.txt"), ActionOutcome::Failed);
    // A confirmed cancel leaves two marks, the signalled event and the request count of 1. The
    // action itself reports plain Failed, just as it does after Ignore, so a caller cannot tell a
    // cancel from the outcome alone.
    EXPECT_TRUE(sides.operation.cancelEvent.IsSignaled());
    EXPECT_EQ(sides.operation.cancelRequested, 1);
    EXPECT_EQ(tree.Read("left/s.txt"), "new");
    responder.ExpectAllAnswersUsed();
}

TEST_F(FileActionsTest, RetryAfterAOneTimeFailureSucceeds) {
    ScriptedResponder responder({id::Retry});
    tree.File("left/w.txt", "content");
    // Only the first write fails. The attempt made after Retry gets through, so the file arrives
    // whole after a single question.
    platform::ArmFault(platform::FaultOp::Write, 1, ENOSPC);

    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "w.txt"), ActionOutcome::Done);
    responder.ExpectOneQuestion("No space left");
    EXPECT_EQ(tree.Read("right/w.txt"), "content");
}

TEST_F(FileActionsTest, AccessDeniedIsRetriedThreeTimesThenAsked) {
    // A FIFO source is refused with access denied however often its bits are cleared.
    ScriptedResponder responder({id::Ignore});
    tree.Fifo("left/pipe");
    sides.app.IgnoreAttributesNow = 1;

    // One answer is scripted and one question expected, so any retries before the prompt have to
    // pass without a box. The target must not appear either, not even as an empty file.
    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "pipe"), ActionOutcome::Failed);
    responder.ExpectOneQuestion("Permission denied");
    EXPECT_FALSE(tree.Exists("right/pipe"));
}

TEST_F(FileActionsTest, MissingSourceIsAskedAboutWithoutMakingTheTargetsFolders) {
    ScriptedResponder responder({id::Ignore});

    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "gone/a.txt"), ActionOutcome::Failed);
    responder.ExpectOneQuestion("No such file");
    // The source has to be looked at before the target's folders are made; otherwise each failed
    // copy would leave empty folders behind on the other side.
    EXPECT_FALSE(tree.Exists("right/gone"));
}

TEST_F(FileActionsTest, MissingSideDirectoryIsNeverCreated) {
    // The volume of the right side is not mounted: its directory is gone.
    ScriptedResponder responder({id::Ignore, id::Ignore});
    tree.File("left/sub/a.txt", "x");
    tree.Dir("left/dir");
    // rmdir removes only an empty folder, so nothing may be put below right before this line.
    rmdir(tree.Path("right").c_str());

    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "sub/a.txt"), ActionOutcome::Failed);
    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "dir", true), ActionOutcome::Failed);
    EXPECT_EQ(responder.questions().size(), 2u);
    // Missing folders are made only below a side's directory, never the directory itself. If it
    // were made, files meant for an absent volume would land on whatever disk holds the mount
    // point.
    EXPECT_FALSE(tree.Exists("right"));
}

TEST_F(FileActionsTest, DeleteOfANonEmptyDirectoryWarnsAndLeavesIt) {
    ScriptedResponder responder({id::Abort});
    tree.File("right/full/f.txt", "x");
    tree.Dir("right/empty");

    // The box is a notice and not a choice: Abort is scripted, yet the operation is not cancelled
    // and the outcome is Done although the folder stays. Done for a directory delete is therefore
    // no proof that the directory is gone.
    EXPECT_EQ(Run(op::DeleteMarked, Side::Right, "full", true), ActionOutcome::Done);
    responder.ExpectOneQuestion("Unable to delete " + tree.Path("right/full") +
                                " - directory not empty!");
    EXPECT_TRUE(tree.Exists("right/full/f.txt"));
    EXPECT_FALSE(sides.operation.cancelEvent.IsSignaled());
    EXPECT_EQ(Run(op::DeleteItem, Side::Right, "empty", true), ActionOutcome::Done);
    EXPECT_FALSE(tree.Exists("right/empty"));
}

TEST_F(FileActionsTest, PathCreationFailureIsAskedWithRetryOrCancel) {
    tree.File("left/a/b.txt", "x");
    {
        // Each block has a responder of its own that ends with the block, so an answer left over
        // from the retry part cannot serve the cancel part.
        ScriptedResponder responder({id::Retry});
        platform::ArmFault(platform::FaultOp::Mkdir, 1, EIO);
        auto context = sides.Context();
        // CreatePathFor takes the path of the file to come and the side's directory, and makes the
        // folder in front of the file's name, here right/a. True after a retry means that the copy
        // may go on.
        EXPECT_TRUE(
            workers::CreatePathFor(*context, tree.Path("right/a/b.txt"), sides.app.RightDir));
        responder.ExpectOneQuestion("Input/output error");
        EXPECT_TRUE(tree.Exists("right/a"));
    }
    {
        // Cancel has to be confirmed, hence the Yes. Only then is the cancel event signalled, and
        // the false result tells the caller that the folder is not there.
        ScriptedResponder responder({id::Cancel, id::Yes});
        // The fault of the first block was used up by its one failing mkdir, so it is armed anew.
        platform::ArmFault(platform::FaultOp::Mkdir, 1, EIO);
        auto context = sides.Context();
        EXPECT_FALSE(
            workers::CreatePathFor(*context, tree.Path("right/c/d.txt"), sides.app.RightDir));
        EXPECT_TRUE(sides.operation.cancelEvent.IsSignaled());
        EXPECT_FALSE(tree.Exists("right/c"));
    }
}

TEST_F(FileActionsTest, OverlongPathGoesToThePrompt) {
    // Its subject is too long for the system's text to fit; the prompt is asked all the same,
    // and no folder is made for it.
    ScriptedResponder responder({id::Ignore});
    // The usual Linux file systems allow 255 bytes in one name, so a name of 300 cannot exist on
    // either side.
    const std::string name(300, 'n');

    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "sub/" + name), ActionOutcome::Failed);
    // The expected text stops in front of the long name, so the check does not depend on how much
    // of that name the box shows.
    responder.ExpectOneQuestion(" or " + tree.Path("right/sub/"));
    EXPECT_FALSE(tree.Exists("right/sub"));
}

TEST_F(FileActionsTest, SideWithoutAnAbsoluteDirectoryIsRefusedWithOneBox) {
    ScriptedResponder responder({id::Ok});
    tree.File("right/a.txt", "x");
    sides.app.LeftDir = "C:\\DATA\\-snap.kst";
    sides.app.LeftRootLength = 0;
    // All calls below share this one context, which Run would not allow. The two refusals belong
    // to one operation and must bring up one box between them; the second is reported only by its
    // outcome.
    auto context = sides.Context();
    const engine::FileEntry entry = sides.Entry(Side::Right, "a.txt");

    // The source on the right is sound, but copy and move both need the left side as their target,
    // so its unusable directory refuses them before the file is touched.
    EXPECT_EQ(workers::CopyEntryAction(*context, op::CopyMarked, Side::Right, entry),
              ActionOutcome::Refused);
    EXPECT_EQ(workers::MoveEntryAction(*context, op::MoveMarked, Side::Right, entry),
              ActionOutcome::Refused);
    responder.ExpectOneQuestion("not an absolute path");
    EXPECT_EQ(tree.Read("right/a.txt"), "x");
    // The right side alone is fine for a delete there.
    EXPECT_EQ(workers::DeleteEntryAction(*context, op::DeleteMarked, Side::Right, entry),
              ActionOutcome::Done);
}

TEST_F(FileActionsTest, SnapshotSideActsBelowItsRoot) {
    ScriptedResponder noQuestions;
    tree.File("right/x/a.txt", "x");
    // A snapshot side: the display text is the root, a hyphen and the snapshot's file.
    const std::string root = sides.app.LeftDir;
    sides.app.LeftDir = root + "-" + tree.Path("snap.kst");
    // Marks where the root ends in the display text: only the first root.size() characters name
    // the folder. A path may hold hyphens of its own, so the hyphen alone could not mark that
    // place.
    sides.app.LeftRootLength = static_cast<int>(root.size());

    EXPECT_EQ(Run(op::CopyMarked, Side::Right, "x/a.txt"), ActionOutcome::Done);
    EXPECT_EQ(tree.Read("left/x/a.txt"), "x");
}

TEST_F(FileActionsTest, BlankEntryIsNeverActedOn) {
    ScriptedResponder noQuestions;
    auto context = sides.Context();
    // A blank entry has no path, and an empty path joined to the side's directory would name the
    // directory itself. A delete must therefore refuse it, and does so without a box.
    EXPECT_EQ(workers::PerformEntryAction(*context, op::DeleteMarked, Side::Left, {}),
              ActionOutcome::Refused);
}

// Drives the actions the way a worker does, through the hooks: takesRow decides on the row,
// performAction does the work and EndFileOperation closes the operation for all rows together.
TEST_F(FileActionsTest, WorkerHooksShareOneContextPerOperation) {
    ScriptedResponder responder({id::Ok});
    sides.app.CancelEvent = std::make_unique<platform::Event>(true, false);
    sides.app.OperationsCounter = 41;
    state::OperationHooks hooks;
    workers::AddFileActionHooks(hooks);
    // Makes the pair of files as well as the task. The target is read-only and attributes are
    // respected, so each copy is passed over and adds one to the count.
    const auto task = [&](const char* name) {
        tree.File(std::string("left/") + name, "new");
        tree.File(std::string("right/") + name, "old");
        tree.SetMode(std::string("right/") + name, 0444);
        state::ItemTask item;
        item.app = &sides.app;
        item.code = op::CopyMarked;
        item.side = Side::Left;
        item.row = {sides.Entry(Side::Left, name), engine::rowstate::Selected};
        return item;
    };

    testing::internal::CaptureStderr();
    for (const char* name : {"a", "b"}) {
        state::ItemTask item = task(name);
        EXPECT_TRUE(hooks.takesRow(item.row, {op::CopyMarked, true, true}));
        EXPECT_FALSE(hooks.performAction(item)) << "a passed-over row never shows as done";
    }
    testing::internal::GetCapturedStderr();
    // Nothing may be asked between the rows. Both are counted in one shared context, so the end
    // brings a single box for 2 files; a context for each row would bring two boxes for 1 file
    // each.
    EXPECT_TRUE(responder.questions().empty());
    workers::EndFileOperation(sides.app);
    responder.ExpectOneQuestion("2 files were passed over");
    EXPECT_EQ(tree.Read("right/a"), "old");
}

// Another program at work in the target's folder while the copy runs: the copy ends in the
// folder whose checks passed, and a protected file written at the target meanwhile is handled
// as a protected target that was there from the start.
TEST_F(FileActionsTest, CopyEndsInTheFolderWhoseChecksPassed) {
    ScriptedResponder noQuestions;
    tree.File("left/sub/t.txt", "new");
    tree.Dir("right/sub");
    tree.Dir("outside");
    // The callback runs when the finished copy is about to get its final name. By then right/sub
    // has been moved away and a link to outside stands in its place. A copy that looked up the
    // folder by its path again would write into outside, so it has to hold on to the folder it
    // checked.
    platform::ArmBeforeLinkIn([&](const std::string&) {
        // A failed ASSERT inside the lambda leaves only the lambda; the copy and the checks after
        // it still run.
        ASSERT_EQ(rename(tree.Path("right/sub").c_str(), tree.Path("right/moved").c_str()), 0);
        tree.Symlink("right/sub", tree.Path("outside"));
    });

    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "sub/t.txt"), ActionOutcome::Done);
    EXPECT_EQ(tree.Read("right/moved/t.txt"), "new");
    EXPECT_TRUE(tree.List("outside").empty());
    ExpectNoTemporaryFile("right/moved");
}

TEST_F(FileActionsTest, ReadOnlyFileWrittenAtTheTargetDuringTheCopyIsAProtectedTarget) {
    for (const bool ignoreAttributes : {false, true}) {
        SCOPED_TRACE(ignoreAttributes);
        ScriptedResponder responder;
        if (!ignoreAttributes) {
            responder.Queue({id::Ok}); // the box that counts the passed-over files
        }
        tree.File("left/t.txt", "new");
        // The first round leaves a file at the target, but the copy must start without one for the
        // protected file to be a surprise. Removing a missing file merely returns false, so the
        // first round passes this line as well.
        std::filesystem::remove(tree.Path("right/t.txt"));
        sides.app.IgnoreAttributesNow = ignoreAttributes;
        // The read-only file appears after the copy has found the target free. A copy that relied
        // on that earlier look would replace the file even with attributes respected.
        platform::ArmBeforeLinkIn([&](const std::string&) {
            tree.File("right/t.txt", "written meanwhile");
            tree.SetMode("right/t.txt", 0444);
        });

        testing::internal::CaptureStderr();
        const ActionOutcome outcome = Run(op::CopyMarked, Side::Left, "t.txt");
        const std::string errors = testing::internal::GetCapturedStderr();

        if (ignoreAttributes) {
            EXPECT_EQ(outcome, ActionOutcome::Done);
            EXPECT_EQ(tree.Read("right/t.txt"), "new");
            EXPECT_TRUE(responder.questions().empty());
        } else {
            EXPECT_EQ(outcome, ActionOutcome::PassedOver);
            EXPECT_EQ(tree.Read("right/t.txt"), "written meanwhile");
            EXPECT_NE(errors.find("Access denied, passed over: "), std::string::npos) << errors;
            responder.ExpectOneQuestion("1 files were passed over");
        }
        ExpectNoTemporaryFile("right");
        tree.SetMode("right/t.txt", 0644);
    }
}

// A copy that the kernel stops half-way (a file-size limit, which binds root too) leaves the
// old target byte for byte and no temporary file.
TEST_F(FileActionsTest, CopyStoppedHalfWayByTheKernelKeepsTheOldTarget) {
    // The source is 4 MiB and the limit set below is 1 MiB, so the copy is stopped after a quarter
    // of its bytes.
    tree.SizedFile("left/big.bin", 4 << 20);
    const std::string old = "the old target\n";
    tree.File("right/big.bin", old);
    auto context = sides.Context();
    const engine::FileEntry entry = sides.Entry(Side::Left, "big.bin");

    // A file-size limit holds for the whole process, and a lowered hard limit cannot be raised
    // again without privilege. The copy therefore runs in a child, and the test process keeps its
    // own limits.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process. When it is ignored, the write beyond the limit
        // fails with EFBIG instead, and the copy can handle that like any other error.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        int questions = 0;
        // Set in the child after the fork, so both the responder and its counter belong to the
        // child alone.
        platform::SetMessageBoxResponder([&](const platform::MessageBoxRequest&) {
            ++questions;
            return id::Ignore;
        });
        const ActionOutcome outcome =
            workers::CopyEntryAction(*context, op::CopyMarked, Side::Left, entry);
        // A gtest check failing in the child would not reach the parent, so the result travels as
        // the exit code: 0 only for Failed after exactly one question. _exit skips exit handlers
        // and does not flush output buffers inherited from the parent, whose text would otherwise
        // appear twice.
        _exit(outcome == ActionOutcome::Failed && questions == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit code to read, so that case fails here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tree.Read("right/big.bin"), old);
    ExpectNoTemporaryFile("right");
}

TEST_F(FileActionsTest, TasksMakingTheSameFoldersAtOnceAllSucceed) {
    ScriptedResponder noQuestions;
    constexpr int kTasks = 10;
    for (int i = 0; i < kTasks; ++i) {
        tree.File("left/one/two/three/f" + std::to_string(i), "x");
    }
    // All threads work through this one context, as the tasks of one operation do, and they race
    // to make one, two and three. A task that finds a folder just made by another must take it as
    // success.
    auto context = sides.Context();
    std::vector<std::thread> tasks;
    std::atomic<int> done{0};
    for (int i = 0; i < kTasks; ++i) {
        // The index is captured by value, because the loop changes it while the threads run.
        tasks.emplace_back([&, i] {
            const engine::FileEntry entry =
                sides.Entry(Side::Left, "one/two/three/f" + std::to_string(i));
            if (workers::CopyEntryAction(*context, op::CopyMarked, Side::Left, entry) ==
                ActionOutcome::Done) {
                ++done;
            }
        });
    }
    // Every thread has to be joined before the count is read and before the context and the
    // counter they refer to go out of scope.
    for (std::thread& task : tasks) {
        task.join();
    }
    EXPECT_EQ(done, kTasks);
    // An exact count of 10 also rules out temporary files left beside the copies.
    EXPECT_EQ(tree.List("right/one/two/three").size(), static_cast<std::size_t>(kTasks));
}

TEST_F(FileActionsTest, FolderMadeByAnotherTaskMeanwhileIsNoFailure) {
    // The race of the test above, made certain: the first mkdir finds a folder on the way
    // missing, and by the time the failure is looked at another task has made that folder.
    ScriptedResponder noQuestions;
    tree.File("left/one/two/f", "x");
    // With right/one in place, the ENOENT of the armed first mkdir no longer matches the disk when
    // its cause is looked for. The existing parent must be accepted and right/one/two tried again,
    // or the copy could not end as Done.
    tree.Dir("right/one");
    platform::ArmFault(platform::FaultOp::Mkdir, 1, ENOENT);

    EXPECT_EQ(Run(op::CopyMarked, Side::Left, "one/two/f"), ActionOutcome::Done);
    EXPECT_EQ(tree.Read("right/one/two/f"), "x");
}

// Rows as a list holds them: marked or not, blank or not, files and directories.
TEST(RowTaking, PassesTakeMarkedRowsInTheirOrder) {
    using engine::Row;
    const auto row = [](const char* path, bool directory, bool marked) {
        const std::uint32_t attributes =
            directory ? platform::attr::Directory : platform::attr::Archive;
        return Row{engine::FileEntry(path, engine::FileEntry::NameOffsetOf(path), 0, attributes, 0),
                   marked ? engine::rowstate::Selected : 0u};
    };
    // The indexes run from 0 to 5. Row 2 is marked but blank and row 5 is a file without a mark,
    // so neither may turn up in a pass.
    const std::vector<Row> rows = {row("/r/d", true, true),
                                   row("/r/d/f1", false, true),
                                   Row{{}, engine::rowstate::Selected},
                                   row("/r/d/e", true, true),
                                   row("/r/d/e/f2", false, true),
                                   row("/r/g", false, false)};
    using Indexes = std::vector<std::size_t>;
    struct Case {
        int code;
        bool includeSubdirs;
        // Holds one list of row indexes for each pass, in the order in which the passes run.
        std::vector<Indexes> passes;
    };
    // With subfolders, copy and move take directories first and in list order, so /r/d exists
    // before /r/d/e and both before their files. Delete turns this round: files 1 and 4 go first,
    // then directory 3 before its parent 0, since a folder must be empty to be removed. Without
    // subfolders a single pass takes the marked rows as they stand.
    const Case cases[] = {
        {op::CopyMarked, true, {{0, 3}, {1, 4}}},   {op::MoveMarked, true, {{0, 3}, {1, 4}}},
        {op::DeleteMarked, true, {{1, 4}, {3, 0}}}, {op::DeleteMarked, false, {{0, 1, 3, 4}}},
        {op::CopyMarked, false, {{0, 1, 3, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<Indexes> taken;
        for (const workers::PassPlan& plan : workers::PassesFor(c.code, c.includeSubdirs)) {
            taken.push_back(workers::TakenRows(rows, plan));
        }
        EXPECT_EQ(taken, c.passes) << c.code << " subdirs " << c.includeSubdirs;
    }
}

// The result says whether a bit was really cleared: false for a missing file and for a bit the
// file does not carry, true once the read-only bit has gone.
TEST(ClearAttributeBits, ClearsOnlyWhatTheMaskFinds) {
    TempTree tree;
    const std::string file = tree.File("f.txt", "x");
    tree.SetMode("f.txt", 0444);
    EXPECT_FALSE(workers::ClearAttributeBits(tree.Path("missing"), 0x21));
    EXPECT_FALSE(workers::ClearAttributeBits(file, platform::attr::Hidden));
    EXPECT_TRUE(workers::ClearAttributeBits(file, platform::attr::ReadOnly));
    EXPECT_EQ(platform::GetFileAttributes(file) & platform::attr::ReadOnly, 0u);
}

// The partner a copy goes onto is the one pairing gave the row: here the NFD spelling of the
// source's NFC name, which is replaced and renamed, so that one file is left.
TEST_F(FileActionsTest, CopyOntoThePairedNfdSpellingLeavesOneFileNamedAsTheSource) {
    ScriptedResponder noQuestions;
    // The two names look alike but differ in bytes: in UTF-8 the first takes 9 bytes and the
    // second 10. Linux compares names byte by byte, so both could stand side by side in one
    // folder.
    const std::string nfc = "caf\u00e9.txt";
    const std::string nfd = "cafe\u0301.txt";
    tree.File("left/" + nfc, "new");
    tree.File("right/" + nfd, "old");
    // The harness has an application state of its own that serves only to pair the rows, while the
    // copy runs with the context of sides. The directories and root lengths are carried over so
    // that both mean the same folders.
    workertest::Harness h;
    h.app.LeftDir = sides.app.LeftDir;
    h.app.RightDir = sides.app.RightDir;
    h.app.LeftRootLength = sides.app.LeftRootLength;
    h.app.RightRootLength = sides.app.RightRootLength;
    const engine::SortOrder order{engine::SortMode::FullPath, engine::SortDirection::Ascending};
    h.app.LeftEntries->Clear(order);
    h.app.RightEntries->Clear(order);
    h.app.LeftEntries->Insert(sides.Entry(Side::Left, nfc));
    h.app.RightEntries->Insert(sides.Entry(Side::Right, nfd));
    workers::FillLists(h.app, nullptr);
    const auto left = h.LeftRows();
    const auto right = h.RightRows();
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    // One row on each side with the name flag set shows that the two spellings were paired, which
    // the copy below depends on.
    EXPECT_EQ(left[0].entry.flags, engine::CmpName);

    auto context = sides.Context();
    // Run passes no partner, so the action is called directly here. Going by the source's name
    // alone, the copy would find no target and add a second file beside the NFD one.
    EXPECT_EQ(workers::PerformEntryAction(*context, op::CopyMarked, Side::Left, left[0].entry,
                                          right[0].entry),
              ActionOutcome::Done);
    workers::FinishFileActions(*context);
    EXPECT_EQ(tree.List("right"), std::vector<std::string>{nfc});
    EXPECT_EQ(tree.Read("right/" + nfc), "new");
}

} // namespace
