/*
 * Checks what a delete does when it is meant for the trash: with single items, with folders taken
 * whole, with items the trash cannot take, in a full operation of the window, and in the replay of
 * a command file. Most tests pass entries to the file actions through a context that stands for
 * one operation, so two items run on one context share an answer and a closing count, which
 * FinishFileActions completes. The trash lies inside the test's own tree. The replay fixture
 * builds on the first one: it writes a script between StartCmdFile and StopCmdFile, then runs it
 * with the environment pointing at that same trash.
 */
#include "FileActionTestSupport.h"
#include "WorkersTestSupport.h"
#include "platform/FaultPlan.h"
#include "platform/MessageBox.h"
#include "support/DataHome.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/CmdFile.h"
#include "workers/FileActions.h"
#include "workers/ListBuilder.h"
#include "workers/RefreshWorker.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrin::test::DataHome;
using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workers::ActionOutcome;
namespace id = platform::id;
namespace mb = platform::mb;

class TrashActionsTest : public ::testing::Test {
protected:
    // The tree is declared before the other two members and so exists when their folders are made
    // from it.
    TrashActionsTest() : sides(tree.Dir("left"), tree.Dir("right")), home(tree.Path("data")) {
        sides.app.DeleteToTrash = 1;
    }

    // Leaves the context open, so a caller can put several items through one operation and must
    // finish it afterwards.
    ActionOutcome Run(workers::FileActionContext& context, int code, Side side,
                      const std::string& relative, bool directory = false) {
        return workers::PerformEntryAction(context, code, side,
                                           sides.Entry(side, relative, directory));
    }
    // One item as a whole operation: finishing the context here means that what is told at the end
    // of an operation is told before this returns.
    ActionOutcome Run(int code, Side side, const std::string& relative, bool directory = false) {
        auto context = sides.Context();
        const ActionOutcome outcome = Run(*context, code, side, relative, directory);
        workers::FinishFileActions(*context);
        return outcome;
    }

    // In the trash with the .trashinfo a file manager restores it by.
    bool InTrash(const std::string& name) const {
        return tree.Exists("data/Trash/files/" + name) &&
               tree.Read("data/Trash/info/" + name + ".trashinfo").starts_with("[Trash Info]\n");
    }

    TempTree tree;
    enginetest::TwoSides sides;
    DataHome home;
};

TEST_F(TrashActionsTest, DeletesGoToTheTrashAndRefuseWhatTheyRefusedBefore) {
    tree.File("right/a.txt", "a");
    tree.Dir("right/empty");
    tree.File("right/full/f", "f");
    tree.File("right/ro.txt", "ro");
    // On POSIX, deleting or renaming a file depends on the rights of its folder, not on its own
    // mode. The refusal expected below therefore has to come from the action's own check.
    tree.SetMode("right/ro.txt", 0444);
    // The first answer is for the folder that is not empty, the second for the notice about the
    // file passed over. The deletes of a.txt and empty ask nothing, or the count of two further
    // down would not hold.
    ScriptedResponder responder({id::Ignore, id::Ok});

    EXPECT_EQ(Run(op::DeleteMarked, Side::Right, "a.txt"), ActionOutcome::Done);
    EXPECT_EQ(Run(op::DeleteItem, Side::Right, "empty", true), ActionOutcome::Done);
    EXPECT_TRUE(InTrash("a.txt"));
    EXPECT_TRUE(InTrash("empty"));
    EXPECT_FALSE(tree.Exists("right/a.txt"));
    EXPECT_FALSE(tree.Exists("right/empty"));

    // The folder that is not empty stays, with its warning; the protected file is passed over.
    testing::internal::CaptureStderr();
    // The outcome is Done although the folder stays, so only the warning and the file on the disk
    // show that nothing was deleted.
    EXPECT_EQ(Run(op::DeleteMarked, Side::Right, "full", true), ActionOutcome::Done);
    EXPECT_EQ(Run(op::DeleteMarked, Side::Right, "ro.txt"), ActionOutcome::PassedOver);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(tree.Read("right/full/f"), "f");
    EXPECT_EQ(tree.Read("right/ro.txt"), "ro");
    ASSERT_EQ(responder.questions().size(), 2u);
    EXPECT_EQ(responder.questions()[0].text,
              "Unable to delete " + tree.Path("right/full") + " - directory not empty!");
    EXPECT_NE(responder.questions()[1].text.find("passed over"), std::string::npos);

    // With attributes ignored the protected file goes too.
    sides.app.IgnoreAttributesNow = 1;
    EXPECT_EQ(Run(op::DeleteMarked, Side::Right, "ro.txt"), ActionOutcome::Done);
    EXPECT_TRUE(InTrash("ro.txt"));
}

TEST_F(TrashActionsTest, OffDeletesForGoodAndAMoveNeverFillsTheTrash) {
    // No answers are queued, since neither the move nor the deletes for good should ask.
    ScriptedResponder noQuestions;
    tree.File("left/m.txt", "moved");
    EXPECT_EQ(Run(op::MoveMarked, Side::Left, "m.txt"), ActionOutcome::Done);
    EXPECT_EQ(tree.Read("right/m.txt"), "moved");
    EXPECT_FALSE(tree.Exists("left/m.txt"));

    sides.app.DeleteToTrash = 0;
    tree.File("right/gone.txt", "x");
    tree.Dir("right/gone");
    EXPECT_EQ(Run(op::DeleteMarked, Side::Right, "gone.txt"), ActionOutcome::Done);
    EXPECT_EQ(Run(op::DeleteMarked, Side::Right, "gone", true), ActionOutcome::Done);
    EXPECT_FALSE(tree.Exists("right/gone.txt"));
    EXPECT_FALSE(tree.Exists("right/gone"));
    // Holds for the move as well, which ran while the trash was still switched on.
    EXPECT_TRUE(tree.List("data/Trash/files").empty());
}

// Two items of one operation that the trash cannot take (its info folder is a file).
TEST_F(TrashActionsTest, ItemsTheTrashCannotTakeAreDeletedForGoodOnlyAfterOneYes) {
    // The answers are used up in order over both items and the notice at the end, so the number of
    // questions shows which of them were asked at all.
    struct Case {
        const char* name;
        std::vector<int> answers; // none: no one to answer
        int quiet;
        ActionOutcome outcome;
        std::size_t questions;
    };
    // Yes for the first item covers the second too, so one question is enough. No also covers
    // both, and the second question is the closing notice. Cancel brings one more question,
    // answered with Yes, before that notice. In quiet mode the notice is all that is left, and
    // with no responder there are no questions to count.
    const Case cases[] = {
        {"Yes", {id::Yes}, 0, ActionOutcome::Done, 1},
        {"No", {id::No, id::Ok}, 0, ActionOutcome::PassedOver, 2},
        {"CancelStopsTheOperation", {id::Cancel, id::Yes, id::Ok}, 0, ActionOutcome::PassedOver, 3},
        {"QuietModeNeverAsks", {id::Ok}, 1, ActionOutcome::PassedOver, 1},
        {"NoOneToAsk", {}, 0, ActionOutcome::PassedOver, 0},
    };
    // A plain file where the info folder should be means that no record can be written. It stays
    // for all the cases, so the trash fails the same way in each.
    tree.File("data/Trash/info", "not a folder");
    for (const Case& c : cases) {
        tree.File("right/one", "1");
        tree.Dir("right/two");
        // The case with Cancel can leave this event set, and the cases after it share the same
        // operation.
        sides.operation.cancelEvent.Reset();
        sides.app.QuietMode = c.quiet;
        std::optional<ScriptedResponder> responder;
        // The responder exists only when the case has answers; leaving it out is how a case says
        // that nobody is there to ask.
        if (!c.answers.empty()) {
            responder.emplace();
            for (int answer : c.answers) {
                responder->Queue({answer});
            }
        }
        testing::internal::CaptureStderr();
        // One context for both items, so that the second meets the answer given for the first.
        auto context = sides.Context();
        const ActionOutcome first = Run(*context, op::DeleteMarked, Side::Right, "one");
        const ActionOutcome second = Run(*context, op::DeleteMarked, Side::Right, "two", true);
        // Finishing inside the capture puts the closing lines into err along with the earlier
        // ones.
        workers::FinishFileActions(*context);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(first, c.outcome) << c.name;
        EXPECT_EQ(second, c.outcome) << c.name;
        const bool deleted = c.outcome == ActionOutcome::Done;
        EXPECT_EQ(tree.Exists("right/one"), !deleted) << c.name;
        EXPECT_EQ(tree.Exists("right/two"), !deleted) << c.name;
        if (responder) {
            const auto questions = responder->questions();
            ASSERT_EQ(questions.size(), c.questions) << c.name;
            if (c.quiet == 0) {
                // The style is checked under the masks for buttons and default. The third of Yes,
                // No and Cancel is Cancel, so pressing Enter without reading deletes nothing.
                EXPECT_EQ(questions[0].style & (mb::ButtonMask | mb::DefaultButtonMask),
                          mb::YesNoCancel | mb::DefaultButton3);
                EXPECT_TRUE(questions[0].text.starts_with(tree.Path("right/one") +
                                                          " cannot be moved to the trash"))
                    << questions[0].text;
            }
        } else {
            EXPECT_EQ(err.find("cannot be moved to the trash"), std::string::npos)
                << "asked with no one to answer: " << err;
        }
        if (!deleted) {
            // The line about the second item goes to standard error in all the cases that delete
            // nothing, whether or not a responder is there.
            EXPECT_NE(err.find("Not moved to the trash, left: " + tree.Path("right/two")),
                      std::string::npos)
                << c.name << err;
            // The closing count is in the last question if someone can answer, and otherwise on
            // standard error. It counts both items, including the one that had no question of its
            // own.
            const std::string told = responder ? responder->questions().back().text : err;
            EXPECT_NE(told.find("2 items were not deleted"), std::string::npos) << c.name;
        }
    }
}

// A trash that refuses the rename (read-only, EACCES) is one that cannot take the item: its
// question, never the item's own failure (passed over, or retried and asked with Retry).
TEST_F(TrashActionsTest, TrashThatRefusesTheRenameAsksToDeleteForGood) {
    // Run with attributes respected and ignored, since an EACCES taken for the item's own failure
    // would lead to different handling in the two modes.
    for (const int ignoreAttributes : {0, 1}) {
        SCOPED_TRACE(ignoreAttributes);
        sides.app.IgnoreAttributesNow = ignoreAttributes;
        tree.File("right/a.txt", "a");
        ScriptedResponder responder({id::Yes});
        // Guard and fault belong to one pass of the loop, so the second pass arms its own.
        platform::FaultGuard faults;
        platform::ArmFault(platform::FaultOp::Rename, 1, EACCES);

        EXPECT_EQ(Run(op::DeleteMarked, Side::Right, "a.txt"), ActionOutcome::Done);
        EXPECT_FALSE(tree.Exists("right/a.txt"));
        // The reason in brackets is the system's text for the EACCES armed above, which shows that
        // the error of the rename reached the question.
        responder.ExpectOneQuestion(tree.Path("right/a.txt") +
                                    " cannot be moved to the trash (Permission denied)");
    }
}

// A folder whose every entry on the disk is a marked row goes to the trash as one item; any
// entry that is not (unmarked, left out by the masks, protected) keeps it, and its wholly
// marked subfolders go instead.
TEST_F(TrashActionsTest, WhollyMarkedFoldersGoToTheTrashAsOneItem) {
    struct Case {
        const char* name;
        std::vector<std::string> unmarked; // rows shown but not marked
        std::string extra;                 // an entry on the disk that is no row
        bool readOnly = false;             // photos/a.jpg read-only
        std::vector<std::string> trashed;  // what the trash holds afterwards
        const char* inside;                // in the trash with the folder
    };
    const std::vector<std::string> all = {
        "photos",           "photos/a.jpg",    "photos/b.jpg",         "photos/sub",
        "photos/sub/c.jpg", "photos/sub/deep", "photos/sub/deep/d.jpg"};
    // With b.jpg unmarked, photos/ has to stay but sub/ goes, and d.jpg is found as
    // sub/deep/d.jpg. With .thumbs in sub/, both outer folders stay and only deep/ goes. With
    // a.jpg protected, photos/ stays and sub/ goes.
    const Case cases[] = {
        {"Whole", {}, "", false, {"photos"}, "photos/sub/deep/d.jpg"},
        {"OneFileUnmarked", {"photos/b.jpg"}, "", false, {"sub"}, "sub/deep/d.jpg"},
        {"EntryTheMasksLeftOut", {}, "photos/sub/.thumbs", false, {"deep"}, "deep/d.jpg"},
        {"ProtectedFile", {}, "", true, {"sub"}, "sub/c.jpg"},
    };
    ScriptedResponder noQuestions;
    for (const Case& c : cases) {
        // Trash and folder are cleared before each case, so the listing afterwards holds this
        // case's items only, under names that nothing earlier could have taken.
        std::filesystem::remove_all(tree.Path("data"));
        std::filesystem::remove_all(tree.Path("right/photos"));
        std::vector<engine::Row> rows;
        for (const std::string& relative : all) {
            const bool folder = !relative.ends_with(".jpg");
            // Parents come before their contents in the list, so a folder is made before the files
            // in it. The casts give both branches the same type.
            folder ? (void)tree.Dir("right/" + relative)
                   : (void)tree.File("right/" + relative, "x");
            const bool marked =
                std::find(c.unmarked.begin(), c.unmarked.end(), relative) == c.unmarked.end();
            rows.push_back({sides.Entry(Side::Right, relative, folder),
                            marked ? engine::rowstate::Selected : 0u});
        }
        // The blank row moves the others down by one: row i belongs to all[i - 1]. It also checks
        // that a row without an entry is stepped over and not taken for a folder.
        rows.insert(rows.begin(), engine::Row{}); // a blank row opposite a left-only entry
        if (!c.extra.empty()) {
            // The file is made on the disk but gets no row, so it can only be noticed by reading
            // the folder itself.
            tree.File("right/" + c.extra, "x");
        }
        if (c.readOnly) {
            tree.SetMode("right/photos/a.jpg", 0444);
        }
        auto context = sides.Context();
        const std::vector<std::size_t> done =
            workers::TrashWholeFolders(*context, Side::Right, rows);

        EXPECT_EQ(tree.List("data/Trash/files"), c.trashed) << c.name;
        EXPECT_EQ(tree.Read(std::string("data/Trash/files/") + c.inside), "x") << c.name;
        for (const std::string& item : c.trashed) {
            EXPECT_TRUE(InTrash(item)) << c.name;
        }
        // The rows that went are the trashed folders' marked rows, and only those.
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::string relative = all[i - 1];
            const bool gone = !tree.Exists("right/" + relative);
            const bool reported = std::find(done.begin(), done.end(), i) != done.end();
            // In the case of the unmarked file, a.jpg is marked but still on the disk, so its row
            // must not be reported. A caller that took it for done would leave the file behind.
            EXPECT_EQ(reported, gone && (rows[i].state & engine::rowstate::Selected) != 0)
                << c.name << " " << relative;
        }
    }
    EXPECT_TRUE(noQuestions.questions().empty());
}

// The rows would qualify, as the folder's only file is marked. So it is each setting by itself
// that makes the result empty.
TEST_F(TrashActionsTest, FoldersAreNeverTrashedWholeForTheCommandFileOrForGood) {
    tree.File("right/whole/a", "a");
    const std::vector<engine::Row> rows = {
        {sides.Entry(Side::Right, "whole", true), engine::rowstate::Selected},
        {sides.Entry(Side::Right, "whole/a"), engine::rowstate::Selected}};
    sides.app.DeleteToTrash = 0;
    EXPECT_TRUE(workers::TrashWholeFolders(*sides.Context(), Side::Right, rows).empty());
    sides.app.DeleteToTrash = 1;
    // The trash is on again here, so the empty result comes from the command file alone.
    sides.app.GenerateCmdFile = 1;
    EXPECT_TRUE(workers::TrashWholeFolders(*sides.Context(), Side::Right, rows).empty());
    EXPECT_EQ(tree.Read("right/whole/a"), "a");
}

// The whole operation: the folder's rows show as done with it, the loose file goes by its
// item task, the progress box counts both, and the status bar says what was done.
TEST_F(TrashActionsTest, ADeleteOfAWhollyMarkedFolderShowsItsRowsDoneAndSaysWhatItDid) {
    // The harness has its own app, so the trash setting made by the fixture does not reach it.
    // This test relies on the value that app starts with.
    workertest::Harness h;
    workers::AddFileActionHooks(h.app.Hooks.operation);
    h.app.Hooks.operation.operationEnded = [](AppState& app, int) {
        workers::EndFileOperation(app);
    };
    const std::string left = tree.Dir("left") + "/";
    const std::string right = tree.Dir("right") + "/";
    h.app.LeftDir = left;
    h.app.RightDir = right;
    // No refresh runs in this test, so the root lengths are set by hand; they include the closing
    // slash, after which the relative paths begin.
    h.app.LeftRootLength = static_cast<int>(left.size());
    h.app.RightRootLength = static_cast<int>(right.size());
    h.app.FileErrorMutex = std::make_unique<platform::Mutex>();
    h.app.IncludeSubdirs = 1;
    h.app.ConfirmDelete = 0;
    h.app.DisableAutoRefresh = 1;
    h.app.ProgressDialog = &h.sink;
    for (const char* file : {"photos/a.jpg", "photos/sub/b.jpg", "loose.txt", "kept.txt"}) {
        tree.File(std::string("right/") + file, "x");
    }
    // The lists are filled directly and not from a scan. The files on the disk have one byte each,
    // while the totals below count 10 for each file, so they come from these entries.
    workertest::Fill(*h.app.RightEntries, {}, right,
                     {{"photos/"},
                      {"photos/a.jpg"},
                      {"photos/sub/"},
                      {"photos/sub/b.jpg"},
                      {"loose.txt"},
                      {"kept.txt"}});
    workertest::Fill(*h.app.LeftEntries, {}, left, {});
    workers::FillLists(h.app, nullptr);
    std::vector<engine::StateChange> marks;
    const std::vector<engine::Row> before = h.RightRows();
    for (std::size_t i = 0; i < before.size(); ++i) {
        // Both folder rows are marked along with the three files, which makes photos/ wholly
        // marked.
        if (before[i].entry.name() != "kept.txt") {
            marks.push_back({i, engine::rowstate::Selected, engine::rowstate::Selected});
        }
    }
    h.right.SetRowStates(std::move(marks));
    ScriptedResponder noQuestions;

    h.app.ViewOps->Start(h.app, op::DeleteMarked, {});
    // This is the harness's first operation, so the count goes from 0 to 1. The workers are waited
    // for as well before the disk is read.
    ASSERT_TRUE(workertest::PumpUntil([&] { return h.frame.busyEnds == 1; }));
    ASSERT_TRUE(workertest::PumpUntil([] { return workers::WaitForWorkers(10); }));

    EXPECT_EQ(tree.List("data/Trash/files"), (std::vector<std::string>{"loose.txt", "photos"}));
    EXPECT_EQ(tree.Read("data/Trash/files/photos/sub/b.jpg"), "x");
    EXPECT_EQ(tree.Read("right/kept.txt"), "x");
    // The rows inside photos/ have to show as done too, although they went with the folder and not
    // one by one. The marks are gone from all rows, kept.txt included, which never had one.
    for (const engine::Row& row : h.RightRows()) {
        const bool kept = row.entry.name() == "kept.txt";
        EXPECT_EQ((row.state & engine::ROWSTATE_DONE) != 0, !kept) << row.entry.path();
        EXPECT_EQ(row.state & engine::rowstate::Selected, 0u) << row.entry.path();
    }
    const std::vector<std::string> texts = h.sink.texts();
    // The progress counts files only: a.jpg, b.jpg and loose.txt at 10 bytes each. The two folders
    // appear in the status text but not here.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "3 of 3 files, 30 bytes of 30 bytes"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "loose.txt"), texts.end());
    ASSERT_TRUE(workertest::PumpUntil([&] { return !h.frame.statusTexts.empty(); }));
    EXPECT_TRUE(
        h.frame.statusTexts.front().starts_with("Deleted 3 files and 2 folders (30 bytes) in "))
        << h.frame.statusTexts.front();
    EXPECT_EQ(h.frame.statusTexts.front().find("failed"), std::string::npos);
    EXPECT_TRUE(noQuestions.questions().empty());
}

// The command file's lines do on replay what the direct deletes do: into the trash of the
// replaying user, and never for good when no trash command is there.
class TrashReplayTest : public TrashActionsTest {
protected:
    std::string Generate(const std::string& name,
                         const std::function<void(workers::FileActionContext&)>& acts) {
        const std::string script = tree.Path(name);
        // A second pair of sides over the same two folders, so that writing the command file
        // leaves the settings of the fixture's own app alone.
        enginetest::TwoSides generating(tree.Path("left"), tree.Path("right"));
        generating.app.GenerateCmdFile = 1;
        generating.app.CmdFileName = script;
        ScriptedResponder noQuestions;
        // The file is started before the context is made and stopped after the last action, so the
        // script is complete when its path is returned.
        EXPECT_TRUE(
            workers::StartCmdFile(generating.app, workers::CmdFileStarter::CommandLine, {}));
        auto context = generating.Context();
        acts(*context);
        EXPECT_TRUE(workers::StopCmdFile(generating.app));
        return script;
    }

    // Runs the script; the exit status, and what it wrote on standard error in `output`.
    int Replay(const std::string& script, const std::string& path, std::string& output) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The script's trash is the folder InTrash reads, and HOME is moved into the tree as well,
        // so that a replay does not depend on the home of whoever runs the tests.
        environment.insert("XDG_DATA_HOME", QString::fromLocal8Bit(tree.Path("data").c_str()));
        environment.insert("HOME", QString::fromLocal8Bit(tree.Dir("home").c_str()));
        // An empty path keeps the PATH of the test's own environment; any other replaces it
        // altogether.
        if (!path.empty()) {
            environment.insert("PATH", QString::fromLocal8Bit(path.c_str()));
        }
        QProcess shell;
        shell.setProcessEnvironment(environment);
        shell.start("/bin/sh", {QString::fromLocal8Bit(script.c_str())});
        if (!shell.waitForFinished(60000)) {
            // Reached when the shell does not start or runs past a minute. The caller's output is
            // left as it was, and -1 cannot pass for success.
            return -1;
        }
        output = shell.readAllStandardError().toStdString();
        return shell.exitCode();
    }
};

TEST_F(TrashReplayTest, ReplayedDeletesGoToTheTrashAndAMoveStillDeletesItsSource) {
    tree.File("right/gone.txt", "x");
    tree.Dir("right/empty");
    tree.File("right/full/f", "f");
    tree.File("left/m.txt", "moved");
    // The overload used here takes its entries from the fixture's sides but acts through the
    // context it is given. The roots are the same, so the paths in the script are right.
    const std::string script = Generate("acts.cmd", [&](workers::FileActionContext& context) {
        Run(context, op::DeleteMarked, Side::Right, "gone.txt");
        Run(context, op::DeleteMarked, Side::Right, "empty", true);
        Run(context, op::DeleteMarked, Side::Right, "full", true);
        Run(context, op::MoveMarked, Side::Left, "m.txt");
    });
    EXPECT_TRUE(tree.Exists("right/gone.txt")) << "generating changes nothing";

    std::string output;
    // The replay ends with 0 although full/ is not removed, so a folder that is not empty does not
    // count as a failure. It also needs gio or kioclient on the machine, or the lines for the
    // trash would fail.
    EXPECT_EQ(Replay(script, {}, output), 0) << output;
    EXPECT_TRUE(InTrash("gone.txt")) << output;
    EXPECT_TRUE(InTrash("empty")) << output;
    EXPECT_EQ(tree.Read("right/full/f"), "f") << "a folder that is not empty stays";
    EXPECT_EQ(tree.Read("right/m.txt"), "moved");
    EXPECT_FALSE(tree.Exists("left/m.txt"));
    // The move deletes its source for good here too, although the trash was used by the lines
    // before it.
    EXPECT_FALSE(tree.Exists("data/Trash/files/m.txt"));
}

TEST_F(TrashReplayTest, WithoutATrashCommandTheLineFailsAndNothingIsDeleted) {
    tree.File("right/kept.txt", "kept");
    const std::string script = Generate("acts.cmd", [&](workers::FileActionContext& context) {
        Run(context, op::DeleteMarked, Side::Right, "kept.txt");
    });
    // Only what the header's other functions need: no gio, no kioclient.
    const std::string bin = tree.Dir("bin");
    for (const char* tool : {"find", "ls", "rmdir"}) {
        // A link is made even if its target does not exist, so a system that keeps these tools
        // elsewhere shows it only when the script runs.
        std::filesystem::create_symlink(std::string("/usr/bin/") + tool, bin + "/" + tool);
    }
    std::string output;
    // A timeout would also be other than 0, but then the output stays empty and the next check
    // fails, so the two together show that the script itself refused.
    EXPECT_NE(Replay(script, bin, output), 0);
    EXPECT_NE(output.find("No gio or kioclient"), std::string::npos) << output;
    EXPECT_EQ(tree.Read("right/kept.txt"), "kept");
}

} // namespace
