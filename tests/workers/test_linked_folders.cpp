// A side never reaches outside its own directory: not through a linked folder that the scan
// entered (the rows below it are passed over, the link itself can go), and not through a row
// whose path holds "..", "." or a NUL byte (refused). Direct actions and the command file.

#include "FileActionTestSupport.h"
#include "engine/EntrySet.h"
#include "engine/KesDiskOps.h"
#include "platform/MessageBox.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/CmdFile.h"
#include "workers/FileActions.h"

#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using engine::FileEntry;
using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workers::ActionOutcome;
namespace id = platform::id;
using Paths = std::vector<std::string>;

// Must match the text written to stderr for a passed-over row word for word, since the tests count
// its hits to learn how many rows were reported.
constexpr const char* kBelowLinkLine = "Below a linked folder, passed over: ";

// Resumes one character past the last hit, so overlapping hits count too: "aa" is found twice in
// "aaa".
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Binary mode keeps the bytes as they are, so two reads can be compared for equality. A file that
// can't be opened reads as "", which is why a test that looks for absent names also has to check
// that an expected one is there.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The trees: L holds lnk -> ../ext (outside both roots) and up -> .. (above both roots);
// ext holds precious and sub/deep; R holds a real folder lnk.
class LinkedFolderTest : public ::testing::Test {
protected:
    LinkedFolderTest() : sides(tree.Dir("L"), tree.Dir("R")) {
        tree.File("ext/precious", "keep me");
        tree.File("ext/sub/deep", "keep me too");
        tree.File("L/own.txt", "own");
        // A link's target is relative to the folder that holds the link: "../ext" from L is the
        // ext beside it, and ".." is the root that holds L itself. A scan that follows up
        // therefore meets L a second time, as up/L.
        tree.Symlink("L/lnk", "../ext");
        tree.Symlink("L/up", "..");
        tree.File("R/other.txt", "other");
        tree.File("R/lnk/new.txt", "new");
        sides.app.IncludeSubdirs = 1;
    }

    // The left side as the refresh scans it, every entry in the set's order.
    std::vector<FileEntry> ScanLeft(bool followLinkedFolders = true) {
        engine::ScanOptions options{.includeSubdirs = true};
        options.followLinkedFolders = followLinkedFolders;
        engine::EntrySet entries;
        engine::SideCounters counters;
        engine::SideScan scan{options, sides.operation.context, entries, counters};
        EXPECT_EQ(CKesDiskOps().ScanDirectory(scan, sides.app.LeftDir, 0x31, true, 0),
                  engine::ScanResult::Continue);
        // Copies the entries out, as the set ends with this call.
        return {entries.begin(), entries.end()};
    }

    // Sorted by bytes, so the result can be compared with a literal list whatever order the set
    // keeps.
    Paths Relative(const std::vector<FileEntry>& entries) const {
        Paths paths;
        for (const FileEntry& entry : entries) {
            paths.emplace_back(entry.relativePath(sides.app.LeftDir.size()));
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Every left row deleted in the order of the delete passes: files, then directories from
    // the last row up. Answers the outcomes by relative path.
    std::map<std::string, ActionOutcome> DeleteAll(const std::vector<FileEntry>& entries) {
        // One context serves the whole run, so the rows passed over add up to one total and one
        // question. The caller's responder needs a single answer for it.
        auto context = sides.Context();
        std::map<std::string, ActionOutcome> outcomes;
        const auto run = [&](const FileEntry& entry) {
            outcomes[std::string(entry.relativePath(sides.app.LeftDir.size()))] =
                workers::PerformEntryAction(*context, op::DeleteMarked, Side::Left, entry);
        };
        for (const FileEntry& entry : entries) {
            if (!entry.isDirectory()) {
                run(entry);
            }
        }
        // A folder can be removed only once it is empty, which is why this pass follows the files
        // and takes inner folders before those that hold them.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->isDirectory()) {
                run(*it);
            }
        }
        workers::FinishFileActions(*context);
        return outcomes;
    }

    static long BelowLinkCount(const std::vector<FileEntry>& entries) {
        return std::count_if(entries.begin(), entries.end(),
                             [](const FileEntry& entry) { return entry.isBelowLink(); });
    }

    // Declared before sides because members are built in this order and the initializer of sides
    // calls tree.Dir. The folders also outlive sides that way.
    TempTree tree;
    enginetest::TwoSides sides;
};

TEST_F(LinkedFolderTest, ScanMarksWhatLiesBelowALinkAndEntersLinksOnlyWhenAsked) {
    const std::vector<FileEntry> followed = ScanLeft();
    const Paths paths = Relative(followed);
    // up/R/other.txt shows that the scan goes on below the first level of a link, and up/L that a
    // folder already scanned is listed again under its linked path.
    for (const char* expected : {"lnk/precious", "lnk/sub/deep", "up/R/other.txt", "up/L"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
    }
    for (const FileEntry& entry : followed) {
        const std::string relative(entry.relativePath(sides.app.LeftDir.size()));
        // The slash matters: "lnk" is linked but not below a link, "lnk/sub/deep" is both, and
        // "own.txt" is neither.
        const bool below = relative.starts_with("lnk/") || relative.starts_with("up/");
        EXPECT_EQ(entry.isBelowLink(), below) << relative;
        EXPECT_EQ(entry.isLinked(), below || relative == "lnk" || relative == "up") << relative;
    }

    const std::vector<FileEntry> unfollowed = ScanLeft(false);
    // A link that is not followed is still a row of its own, so it can be acted on; only what it
    // leads to is absent.
    EXPECT_EQ(Relative(unfollowed), (Paths{"lnk", "own.txt", "up"}));
    for (const FileEntry& entry : unfollowed) {
        EXPECT_FALSE(entry.isBelowLink());
    }
}

TEST_F(LinkedFolderTest, DeletingEveryRowRemovesTheLinksButNothingTheyLeadTo) {
    const std::vector<FileEntry> entries = ScanLeft();
    const long belowLink = BelowLinkCount(entries);
    // Keeps the counts below from agreeing trivially at 0 == 0. The link lnk alone gives three
    // rows (precious, sub, sub/deep), and up/L and up/R/other.txt bring the number to at least
    // five.
    ASSERT_GT(belowLink, 4);
    const auto outside = enginetest::TreeState(tree.Path("ext"));
    const auto right = enginetest::TreeState(tree.Path("R"));

    ScriptedResponder responder({id::Ok});
    testing::internal::CaptureStderr();
    const auto outcomes = DeleteAll(entries);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(enginetest::TreeState(tree.Path("ext")), outside);
    EXPECT_EQ(enginetest::TreeState(tree.Path("R")), right);
    EXPECT_EQ(tree.List("L"), Paths{}) << "own.txt and both links are gone";
    EXPECT_TRUE(tree.Exists("ext/sub/deep"));
    // Each passed-over row is reported by itself on stderr, while the user is asked just once,
    // with the total.
    EXPECT_EQ(Occurrences(errors, kBelowLinkLine), static_cast<std::size_t>(belowLink)) << errors;
    responder.ExpectOneQuestion(std::to_string(belowLink) + " entries were passed over");
    for (const auto& [relative, outcome] : outcomes) {
        const bool below = relative.starts_with("lnk/") || relative.starts_with("up/");
        EXPECT_EQ(outcome, below ? ActionOutcome::PassedOver : ActionOutcome::Done) << relative;
        // A passed-over row must not show as done, or the list would claim that a file is gone
        // which still lies behind the link.
        EXPECT_EQ(workers::RowShowsDone(outcome), !below) << relative;
    }
}

TEST_F(LinkedFolderTest, NothingIsWrittenOrMovedAwayThroughALink) {
    // The same path is used in two entries. This one carries no mark from the scan, so only a look
    // at the disk can tell that it lies below a link; the next one has kBelowLinkAttribute set.
    const FileEntry precious = sides.Entry(Side::Left, "lnk/precious");
    const FileEntry linkedPrecious(precious.path(), precious.nameOffset(), 0,
                                   platform::attr::Archive | engine::kBelowLinkAttribute, 0);
    const auto outside = enginetest::TreeState(tree.Path("ext"));

    ScriptedResponder responder({id::Ok});
    testing::internal::CaptureStderr();
    auto context = sides.Context();
    // Onto the left side, whose lnk is a link: passed over.
    EXPECT_EQ(workers::PerformEntryAction(*context, op::CopyMarked, Side::Right,
                                          sides.Entry(Side::Right, "lnk/new.txt")),
              ActionOutcome::PassedOver);
    // Away from below the link, by the scan's mark or by what the disk shows: passed over.
    EXPECT_EQ(workers::PerformEntryAction(*context, op::MoveMarked, Side::Left, linkedPrecious),
              ActionOutcome::PassedOver);
    // Cleared so that a move not made as a copy and a delete is covered too. It gets the unmarked
    // entry, so the check cannot lean on the scan's mark.
    context->moveIsCopyDelete = false;
    EXPECT_EQ(workers::PerformEntryAction(*context, op::MoveItem, Side::Left, precious),
              ActionOutcome::PassedOver);
    // Read through the link and written into the right side's own folder: done.
    EXPECT_EQ(workers::PerformEntryAction(*context, op::CopyItem, Side::Left, linkedPrecious),
              ActionOutcome::Done);
    workers::FinishFileActions(*context);
    testing::internal::GetCapturedStderr();

    // Equal states show two things: precious was not moved away, and new.txt, whose target
    // L/lnk/new.txt is really ext/new.txt, was not written.
    EXPECT_EQ(enginetest::TreeState(tree.Path("ext")), outside);
    EXPECT_EQ(tree.Read("R/lnk/precious"), "keep me");
    EXPECT_TRUE(tree.Exists("R/lnk/new.txt"));
    // Of the four actions, the copy that was done is not part of the total.
    responder.ExpectOneQuestion("3 entries were passed over");
}

TEST_F(LinkedFolderTest, CommandFileHasNoLineBelowALinkAndItsReplayLeavesTheTargetsAlone) {
    // Scanned before the command file is started: the script lies in the root that up leads to, so
    // a later scan could list it as a row.
    const std::vector<FileEntry> entries = ScanLeft();
    const long belowLink = BelowLinkCount(entries);
    const std::string script = tree.Path("actions.cmd");
    sides.app.GenerateCmdFile = 1;
    sides.app.CmdFileName = script;
    // One answer for the run of DeleteAll and one for the copy, which has a context of its own.
    // Its count starts at zero there, hence "1 entries" in the second question.
    ScriptedResponder responder({id::Ok, id::Ok});
    ASSERT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
    const auto trees = [this] {
        return std::vector{enginetest::TreeState(tree.Path("L")),
                           enginetest::TreeState(tree.Path("R")),
                           enginetest::TreeState(tree.Path("ext"))};
    };
    const auto before = trees();
    testing::internal::CaptureStderr();
    DeleteAll(entries);
    {
        auto context = sides.Context();
        workers::PerformEntryAction(*context, op::CopyMarked, Side::Right,
                                    sides.Entry(Side::Right, "lnk/new.txt"));
        workers::FinishFileActions(*context);
    }
    const std::string errors = testing::internal::GetCapturedStderr();
    // Stopped before the script is read or replayed, so that both see the finished file.
    ASSERT_TRUE(workers::StopCmdFile(sides.app));
    EXPECT_EQ(trees(), before);
    // The copy of new.txt adds its one line to those of the deletes.
    EXPECT_EQ(Occurrences(errors, kBelowLinkLine), static_cast<std::size_t>(belowLink + 1));
    const auto questions = responder.questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(questions[0].text.find(std::to_string(belowLink) + " entries were passed over"),
              std::string::npos);
    EXPECT_NE(questions[1].text.find("1 entries were passed over"), std::string::npos);

    const std::string lines = ReadAll(script);
    // "up/" is searched with its slash because the bare name belongs in the script: the link
    // itself is removed by a line that names it.
    for (const char* name : {"precious", "deep", "sub", "other.txt", "new.txt", "up/"}) {
        EXPECT_EQ(lines.find(name), std::string::npos) << name << " in\n" << lines;
    }
    // Without this check an empty or unreadable script would pass the loop above.
    EXPECT_NE(lines.find("own.txt"), std::string::npos) << lines;

    const auto outside = enginetest::TreeState(tree.Path("ext"));
    const auto right = enginetest::TreeState(tree.Path("R"));
    QProcess shell;
    shell.setWorkingDirectory(QString::fromLocal8Bit(tree.Root().c_str()));
    shell.start("sh", QStringList{QString::fromLocal8Bit(script.c_str())});
    // False when the minute runs out and also when the shell could not be started.
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(enginetest::TreeState(tree.Path("ext")), outside)
        << shell.readAllStandardError().toStdString();
    EXPECT_EQ(enginetest::TreeState(tree.Path("R")), right);
    EXPECT_FALSE(tree.Exists("L/own.txt"));
    // The replay removes the links themselves, as the direct delete does.
    EXPECT_FALSE(tree.Exists("L/lnk"));
    EXPECT_FALSE(tree.Exists("L/up"));
}

// Rows whose relative path would leave the side, as a crafted snapshot made them.
class CraftedRowTest : public ::testing::Test {
protected:
    // victim.txt lies beside L and R, so "../victim.txt" seen from L names a file that exists, and
    // a row let through would show as a change to it.
    CraftedRowTest() : sides(tree.Dir("L"), tree.Dir("R")) {
        tree.File("victim.txt", "victim");
        tree.File("L/own.txt", "own");
        tree.File("L/sub/inner.txt", "inner");
        tree.File("R/other.txt", "other");
    }

    TempTree tree;
    enginetest::TwoSides sides;
};

TEST_F(CraftedRowTest, PathLeavingTheSideIsRefusedAtThePromptAndNothingIsTouched) {
    // "./own.txt" and "sub//inner.txt" would stay inside the side, yet they are refused as well: a
    // "." or an empty part is enough. The last path needs its explicit length, 7 for "own.txt", 1
    // for the NUL and 17 for the rest, 25 in all; built without it, the string would end at the
    // NUL and be the ordinary row own.txt.
    const std::string relatives[] = {
        "../victim.txt",
        "..",
        ".",
        "",
        "sub/../../victim.txt",
        "./own.txt",
        "sub//inner.txt",
        "sub/",
        std::string("own.txt\0/../../victim.txt", 25),
    };
    const int codes[] = {op::DeleteMarked, op::DeleteItem, op::CopyMarked, op::MoveMarked,
                         op::MoveItem};
    const auto before = enginetest::TreeState(tree.Root());
    // The plain pass comes first because the settings made for the command file are not taken
    // back.
    for (const bool generating : {false, true}) {
        const std::string script = tree.Path("crafted.cmd");
        if (generating) {
            sides.app.GenerateCmdFile = 1;
            sides.app.CmdFileName = script;
            ScriptedResponder noQuestions;
            ASSERT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
        }
        // What starting the command file wrote by itself. The script must still equal it after the
        // stop, so a refused row leaves no trace there.
        const std::string header = generating ? ReadAll(script) : std::string();
        for (const std::string& relative : relatives) {
            for (const int code : codes) {
                for (const bool directory : {false, true}) {
                    if (directory && (code == op::MoveMarked || code == op::MoveItem)) {
                        continue; // a directory row is never moved
                    }
                    // Nine paths with eight pairs of code and row kind make 72 refusals a pass.
                    // Each gets a new context and a responder with one answer, so none can rest on
                    // an earlier reply.
                    ScriptedResponder responder({id::Ignore});
                    auto context = sides.Context();
                    EXPECT_EQ(
                        workers::PerformEntryAction(*context, code, Side::Left,
                                                    sides.Entry(Side::Left, relative, directory)),
                        ActionOutcome::Refused)
                        << relative << " " << code;
                    responder.ExpectOneQuestion("does not lie inside");
                }
            }
        }
        if (generating) {
            ASSERT_TRUE(workers::StopCmdFile(sides.app));
            EXPECT_EQ(ReadAll(script), header) << "no line was written";
            // Removed before the state is taken, as the script lies in the root that is compared
            // and would count as a change.
            std::remove(script.c_str());
        }
        EXPECT_EQ(enginetest::TreeState(tree.Root()), before);
    }
}

TEST_F(CraftedRowTest, AbortAtTheRefusalCancelsTheOperation) {
    // Confirmation is turned off both in the app and in the operation, so Abort takes effect
    // without a second question, for which the responder holds no answer.
    sides.app.ConfirmEsc = 0;
    ScriptedResponder responder({id::Abort});
    auto context = sides.Context();
    context->operation.confirmEsc = 0;
    EXPECT_EQ(workers::PerformEntryAction(*context, op::DeleteMarked, Side::Left,
                                          sides.Entry(Side::Left, "../victim.txt")),
              ActionOutcome::Refused);
    // The outcome is Refused just as after Ignore; the event is what tells the two answers apart.
    EXPECT_TRUE(context->operation.cancelEvent.IsSignaled());
    EXPECT_EQ(tree.Read("victim.txt"), "victim");
}

} // namespace
