/*
 * Exercises the snapshot commands against an AppState whose main window is a recorder and whose
 * file dialogs are answered by a script. A test sets the state up as a session would have left it,
 * calls the commands, then checks the fields they changed and the messages the recorder got.
 * Reloads read real files from a temporary folder, the load command leaves the chosen file in the
 * state and asks for a refresh, and the save commands hand the side to a callback that stands
 * where a worker would start. The dialog responder is shared by the whole process, so it has to be
 * cleared before the next one is installed.
 */
#include "engine/FileEntry.h"
#include "platform/FileDialog.h"
#include "snapshot/SnapshotCommands.h"
#include "state/AppState.h"
#include "state/UserMessages.h"
#include "support/TempTree.h"

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <any>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using kestrin::test::TempTree;

// The main window: keeps every message it is sent or posted.
class FrameRecorder {
public:
    // The handler captures this, so the recorder has to stay at its address while it is
    // registered; the QObject member rules out copies that would break this.
    FrameRecorder()
        : handle_(platform::RegisterWindow(&owner_, [this](const platform::Message& message) {
              received_.push_back(message);
              return std::intptr_t{1};
          })) {}
    // Runs before the members are destroyed, so the handler cannot reach received_ after its end.
    ~FrameRecorder() { platform::UnregisterWindow(handle_); }

    platform::WindowHandle handle() const { return handle_; }
    // Posted messages arrive only when the event loop runs, so the queue is drained first. Nothing
    // clears received_: a later call gives the earlier ids again.
    std::vector<unsigned> Ids() {
        QCoreApplication::processEvents();
        std::vector<unsigned> ids;
        for (const platform::Message& message : received_) {
            ids.push_back(message.id);
        }
        return ids;
    }
    // Gives the live vector, not a copy; a message that arrives later may invalidate references to
    // its elements.
    const std::vector<platform::Message>& Messages() {
        QCoreApplication::processEvents();
        return received_;
    }

private:
    // Declared before handle_, whose initialiser passes this object's address to RegisterWindow.
    QObject owner_;
    platform::WindowHandle handle_;
    std::vector<platform::Message> received_;
};

// Answers file dialogs from the test and keeps the requests.
class DialogScript {
public:
    // The same answer is given to each request, so a command that asks twice shows up as two
    // entries in requests.
    explicit DialogScript(platform::FileDialogAnswer answer) : answer_(std::move(answer)) {
        platform::SetFileDialogResponder([this](const platform::FileDialogRequest& request) {
            requests.push_back(request);
            return answer_;
        });
    }
    // An empty function takes the responder out; left in, it would point at a destroyed script.
    ~DialogScript() { platform::SetFileDialogResponder({}); }

    std::vector<platform::FileDialogRequest> requests;

private:
    platform::FileDialogAnswer answer_;
};

// Both sides start on plain directories with empty entry sets. frame is declared before state, so
// it outlives it and MainWnd names a registered window for the state's whole life.
struct App {
    App() {
        state.MainWnd = frame.handle();
        state.LeftEntries = std::make_unique<engine::EntrySet>();
        state.RightEntries = std::make_unique<engine::EntrySet>();
        // Tests point TargetListWnd at one of these two to name the side a command is for, so the
        // values must differ. The fixture registers no window for them.
        state.LeftListWnd = {101};
        state.RightListWnd = {102};
        state.ExeName = "KESTRIN";
        state.VersionText = "Version 1.0.2.6";
        state.LeftDir = "/data/left/";
        state.RightDir = "/data/right/";
    }
    FrameRecorder frame;
    AppState state;
};

// The line after the blank one is the root; then come a file and a folder. The 6 after each path
// is where its name starts, the length of "/data/", and the number after that is the size.
const char* kGoodSnapshot = "* x\r\n\r\n\"/data/\"\r\n"
                            "\"/data/a.txt\",6,5,2000/01/02,03:04:05,32,0,S\r\n"
                            "\"/data/sub\",6,0,2000/01/02,03:04:05,16,0,N\r\n";

// Default options take in no subfolders, so a.txt is the only entry and sub is left out. The root
// length stays 6, that of "/data/", although RightDir now shows the longer display form.
TEST(SnapshotReload, LoadedSideShowsTheDisplayFormAndLeavesItsTree) {
    TempTree folder;
    const std::string file = folder.File("week1.kst", kGoodSnapshot);
    App app;
    app.state.RightDir = file;
    app.state.RightSnapshotFile = file;
    app.state.RightDirBeforeSnapshot = "/home/u/";
    ASSERT_TRUE(snapshot::ReloadSideFromSnapshot(app.state, Side::Right, file, {}));
    EXPECT_EQ(app.state.RightDir, "/data/-week1.kst");
    EXPECT_EQ(app.state.RightRootLength, 6);
    EXPECT_EQ(app.state.RightSnapshotFile, file);
    EXPECT_EQ(app.state.RightEntries->size(), 1u);
    EXPECT_EQ(app.state.RightSideCounters.files.load(), 1);
    const auto& messages = app.frame.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, UWM_TREE_DESELECT);
    // The message names the side by number, 1 for the right.
    EXPECT_EQ(messages[0].wParam, 1u);
}

// File > Load Snapshot takes a sha256sum manifest: its files below its own folder, with their
// hashes and the folders that hold them, and the side known as a manifest for the comparison.
TEST(SnapshotReload, LoadsAManifestBelowItsFolder) {
    TempTree folder;
    // Has the length of a SHA-256 in hex. The listed files do not exist in the folder, so the load
    // has to manage without reading them.
    const std::string hash(64, 'a');
    // The lines cover both separators of the format, two spaces and space with asterisk, and a
    // leading "./" that must not stay in the path.
    const std::string file =
        folder.File("SHA256SUMS", hash + "  ./a.txt\n" + hash + " *sub/deep/b.txt\n");
    App app;
    app.state.IncludeSubdirs = 1;
    app.state.LeftSnapshotFile = file;
    snapshot::LoadOptions options;
    options.includeSubdirs = true;
    ASSERT_TRUE(snapshot::ReloadSideFromSnapshot(app.state, Side::Left, file, options));
    EXPECT_TRUE(app.state.LeftSnapshotIsManifest);
    // Root() has no slash at its end, while the side's root counts one.
    EXPECT_EQ(app.state.LeftRootLength, static_cast<int>(folder.Root().size() + 1));
    EXPECT_EQ(app.state.LeftSideCounters.files.load(), 2);
    std::vector<std::string> entries;
    // Each entry becomes its path below the root and a mark: "/" for a folder, " #" for a file
    // with a hash, " ?" for one without. No manifest line names sub or sub/deep; they come from
    // the path of b.txt.
    for (const engine::FileEntry& entry : *app.state.LeftEntries) {
        entries.push_back(entry.relativePath(app.state.LeftRootLength) + (entry.isDirectory() ? "/"
                                                                          : entry.hash() != nullptr
                                                                              ? " #"
                                                                              : " ?"));
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries,
              (std::vector<std::string>{"a.txt #", "sub/", "sub/deep/", "sub/deep/b.txt #"}));
    // A snapshot loaded into the side afterwards is a snapshot again.
    const std::string snapshotFile = folder.File("week1.kst", kGoodSnapshot);
    ASSERT_TRUE(snapshot::ReloadSideFromSnapshot(app.state, Side::Left, snapshotFile, {}));
    EXPECT_FALSE(app.state.LeftSnapshotIsManifest);
}

// The parameter is the value of QuietMode.
class FailedReload : public testing::TestWithParam<bool> {};

// A failed load leaves nothing of itself in the side and puts the side back on the
// directory it showed before its first snapshot; the notice is left out in QuietMode.
TEST_P(FailedReload, ReturnsTheSideToItsSavedDirectory) {
    const bool quiet = GetParam();
    TempTree folder;
    // The last row is dated 30 February, so good rows come before the bad one; the empty set and
    // zero counters below show that none of them stays.
    const std::string file = folder.File("bad.kst", std::string(kGoodSnapshot) +
                                                        "\"/data/b\",6,1,2000/02/30,0:0:0,32\r\n");
    App app;
    app.state.QuietMode = quiet;
    // LeftDir already holds the file's path, so the directory to return to is found only in
    // LeftDirBeforeSnapshot.
    app.state.LeftDir = file;
    app.state.LeftSnapshotFile = file;
    app.state.LeftDirBeforeSnapshot = "/home/u/";
    EXPECT_FALSE(snapshot::ReloadSideFromSnapshot(app.state, Side::Left, file, {}));
    EXPECT_EQ(app.state.LeftDir, "/home/u/");
    // The root length has to follow the directory back: "/home/u/" has 8 characters.
    EXPECT_EQ(app.state.LeftRootLength, 8);
    EXPECT_TRUE(app.state.LeftSnapshotFile.empty());
    EXPECT_TRUE(app.state.LeftEntries->empty());
    EXPECT_EQ(app.state.LeftSideCounters.files.load(), 0);
    EXPECT_EQ(app.state.LeftSideCounters.bytes.load(), 0u);
    const auto& messages = app.frame.Messages();
    if (quiet) {
        EXPECT_TRUE(messages.empty());
        return;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, UWM_DISPLAY_EVENT);
    // any_cast throws unless the payload is exactly a std::string, which would fail the test.
    EXPECT_EQ(std::any_cast<std::string>(messages[0].payload), snapshot::LoadFailureText(file));
}

INSTANTIATE_TEST_SUITE_P(Snapshot, FailedReload, testing::Bool());

// The first load saves "/home/u/". The second starts from a side that shows a snapshot and must
// not save "/data/-week1.kst" over it, since that text names no directory to return to. Each call
// asks for one refresh.
TEST(SnapshotLoadCommand, KeepsTheFirstDirectoryAcrossTwoLoads) {
    App app;
    app.state.RightDir = "/home/u/";
    app.state.TargetListWnd = app.state.RightListWnd;
    {
        // Accepts with a path and side 1, the right. The block ends the script's life before the
        // next one starts; otherwise the first destructor would remove the second script's
        // responder.
        DialogScript dialog({true, "/snaps/week1.kst", 1, false});
        snapshot::LoadSnapshotCommand(app.state);
        ASSERT_EQ(dialog.requests.size(), 1u);
        const platform::FileDialogRequest& request = dialog.requests[0];
        EXPECT_EQ(request.kind, platform::FileDialogKind::Open);
        EXPECT_EQ(request.title, "Load Snapshot");
        EXPECT_EQ(request.okText, "Load");
        EXPECT_EQ(request.filter, "NT Snapshot Files (*.kst)|*.kst|All Files (*.*)|*.*||");
        EXPECT_EQ(request.initialName, "*.kst");
        EXPECT_EQ(request.defaultSuffix, "kst");
        EXPECT_TRUE(request.sideChoice);
        EXPECT_EQ(request.presetSide, 1);
    }
    app.state.RightDir = "/data/-week1.kst"; // the display form after the reload
    {
        DialogScript dialog({true, "/snaps/week2.kst", 1, false});
        snapshot::LoadSnapshotCommand(app.state);
    }
    EXPECT_EQ(app.state.RightSnapshotFile, "/snaps/week2.kst");
    EXPECT_EQ(app.state.RightDirBeforeSnapshot, "/home/u/");
    EXPECT_TRUE(app.state.LeftSnapshotFile.empty());
    EXPECT_EQ(app.frame.Ids(), (std::vector<unsigned>{UWM_REFRESH, UWM_REFRESH}));
}

// A default answer is a cancel. The target and the context item are dropped with it, so they
// cannot carry over into a later command.
TEST(SnapshotLoadCommand, CancelEndsTheCommand) {
    App app;
    app.state.TargetListWnd = app.state.LeftListWnd;
    app.state.ContextItem = std::make_unique<ContextItemRecord>();
    DialogScript dialog({});
    snapshot::LoadSnapshotCommand(app.state);
    EXPECT_EQ(dialog.requests.at(0).presetSide, 0);
    EXPECT_FALSE(app.state.TargetListWnd);
    EXPECT_EQ(app.state.ContextItem, nullptr);
    EXPECT_TRUE(app.state.LeftSnapshotFile.empty());
    EXPECT_TRUE(app.frame.Ids().empty());
}

// One row of the save table: inputs first, then what must come out. saveFile is compared only when
// a side is started.
struct SaveCase {
    const char* name;
    std::string cmdLineFile;
    int quiet;
    int saveLeftAndExit;
    std::optional<platform::FileDialogAnswer> dialog; // none: no dialog may be shown
    std::optional<Side> started;                      // none: no save starts
    std::string saveFile;
    bool closes;
};

// The rows set an order: a command line file needs no dialog, QuietMode falls back to
// Snapshot.kst, otherwise the dialog decides. The target is the right list throughout, so the
// first row saves the right side although saveLeftAndExit is 1. That flag matters in the last two
// rows, where the same cancel either ends the command or closes the run.
const SaveCase kSaveCases[] = {
    {"CommandLineFile", "out.kst", 0, 1, std::nullopt, Side::Right, "out.kst", false},
    {"QuietMode", "", 1, 0, std::nullopt, Side::Right, "Snapshot.kst", false},
    {"DialogChoosesFileAndSide", "", 0, 0, platform::FileDialogAnswer{true, "/s/l.kst", 0, false},
     Side::Left, "/s/l.kst", false},
    {"DialogCancelled", "", 0, 0, platform::FileDialogAnswer{}, std::nullopt, "", false},
    {"DialogCancelledInACommandLineSave", "", 0, 1, platform::FileDialogAnswer{}, std::nullopt, "",
     true},
};

class SaveCommand : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveCommand, ChoosesTheFileAndTheSide) {
    const SaveCase& c = GetParam();
    App app;
    app.state.TargetListWnd = app.state.RightListWnd;
    app.state.CmdLineSnapshotFile = c.cmdLineFile;
    app.state.QuietMode = c.quiet;
    app.state.SaveLeftSnapshotAndExit = c.saveLeftAndExit;
    // Starting at 1 makes the release visible: the closing path must bring it to 0, the others
    // must leave it.
    app.state.BusyCount = 1;
    // Built in place by emplace, since its responder holds the object's address.
    std::optional<DialogScript> dialog;
    if (c.dialog) {
        dialog.emplace(*c.dialog);
    } else {
        // Reports an unexpected dialog and answers it with a cancel, so the command still returns.
        platform::SetFileDialogResponder([](const platform::FileDialogRequest&) {
            ADD_FAILURE() << "no dialog expected";
            return platform::FileDialogAnswer{};
        });
    }
    std::vector<Side> started;
    snapshot::SaveSnapshotCommand(app.state, [&started](Side side) { started.push_back(side); });
    // Cleared before the checks, because the failing responder has no owner to remove it and an
    // ASSERT could leave the test early.
    platform::SetFileDialogResponder({});

    if (c.started) {
        EXPECT_EQ(started, std::vector<Side>{*c.started});
        EXPECT_EQ(app.state.SnapshotSaveFile, c.saveFile);
        // A started save keeps the target, even where the dialog chose the other side.
        EXPECT_EQ(app.state.TargetListWnd, app.state.RightListWnd);
    } else {
        EXPECT_TRUE(started.empty());
    }
    if (dialog) {
        ASSERT_EQ(dialog->requests.size(), 1u);
        EXPECT_EQ(dialog->requests[0].kind, platform::FileDialogKind::Save);
        EXPECT_EQ(dialog->requests[0].title, "Save Snapshot");
        EXPECT_EQ(dialog->requests[0].okText, "Save");
        EXPECT_TRUE(dialog->requests[0].overwritePrompt);
        EXPECT_EQ(dialog->requests[0].presetSide, 1);
    }
    EXPECT_EQ(app.state.ExitAfterSnapshot, c.closes ? 1 : 0);
    EXPECT_EQ(app.state.BusyCount, c.closes ? 0 : 1);
    EXPECT_EQ(app.frame.Ids(),
              c.closes ? std::vector<unsigned>{platform::WM_CLOSE} : std::vector<unsigned>{});
    if (!c.started && !c.closes) {
        EXPECT_FALSE(app.state.TargetListWnd);
    }
}

// The names become parts of test names, so they must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Snapshot, SaveCommand, testing::ValuesIn(kSaveCases),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                             return std::string(info.param.name);
                         });

// The return value tells whether the command line asked for a save: with neither flag set it is
// false and start is not called.
TEST(SnapshotCommandLineSave, SavesTheNamedSideAfterTheFill) {
    App app;
    std::vector<Side> started;
    const auto start = [&started](Side side) { started.push_back(side); };
    EXPECT_FALSE(snapshot::RunCommandLineSave(app.state, start));

    app.state.SaveRightSnapshotAndExit = 1;
    app.state.CmdLineSnapshotFile = "right.kst";
    app.state.RightListWnd = {}; // a run whose lists have no windows still saves the right side
    EXPECT_TRUE(snapshot::RunCommandLineSave(app.state, start));
    EXPECT_EQ(started, std::vector<Side>{Side::Right});
    EXPECT_EQ(app.state.SnapshotSaveFile, "right.kst");

    // The header takes the side's text as shown, display form included.
    app.state.RightDir = "/data/-week1.kst";
    const snapshot::SnapshotHeader header = snapshot::SnapshotHeaderFor(app.state, Side::Right);
    EXPECT_EQ(header.exeName, "KESTRIN");
    EXPECT_EQ(header.versionText, "Version 1.0.2.6");
    EXPECT_EQ(header.directoryText, "/data/-week1.kst");
    EXPECT_FALSE(header.hashes);

    // With SnapshotHashes a scanned side's files are read for their hashes; a snapshot side
    // only writes the hashes it holds.
    app.state.SnapshotHashes = 1;
    // RightSnapshotFile decides what counts as a snapshot side, not the look of RightDir: with the
    // display form but no file named, live files are still hashed.
    EXPECT_TRUE(snapshot::SnapshotHeaderFor(app.state, Side::Right).hashes);
    EXPECT_TRUE(snapshot::SnapshotHeaderFor(app.state, Side::Right).hashLiveFiles);
    app.state.RightSnapshotFile = "/home/u/week1.kst";
    EXPECT_TRUE(snapshot::SnapshotHeaderFor(app.state, Side::Right).hashes);
    EXPECT_FALSE(snapshot::SnapshotHeaderFor(app.state, Side::Right).hashLiveFiles);
}

} // namespace

// A save and exit that cannot save what it was asked for ends the run with exit code 1 and
// saves nothing: the side has no directory, or an earlier step (a snapshot named on the
// command line that did not load) has failed the run already.
TEST(SnapshotCommandLineSave, FailsAndSavesNothingWhenItsSideIsMissingOrTheRunFailed) {
    for (const bool sideWithoutDirectory : {true, false}) {
        App app;
        app.state.SaveLeftSnapshotAndExit = 1;
        app.state.CmdLineSnapshotFile = "left.kst";
        app.state.BusyCount = 1;
        if (sideWithoutDirectory) {
            app.state.LeftDir.clear();
        } else {
            // LeftDir is valid in this pass, so only the earlier exit code can stop the save.
            app.state.ScriptExitCode = 1;
        }
        std::vector<Side> started;
        // True means that the request was dealt with, not that anything was saved; the failure
        // shows in ScriptExitCode.
        EXPECT_TRUE(snapshot::RunCommandLineSave(
            app.state, [&started](Side side) { started.push_back(side); }));
        EXPECT_TRUE(started.empty()) << sideWithoutDirectory;
        EXPECT_EQ(app.state.ScriptExitCode, 1);
        EXPECT_EQ(app.state.ExitAfterSnapshot, 1);
        EXPECT_EQ(app.frame.Ids(), std::vector<unsigned>{platform::WM_CLOSE});
    }
}
