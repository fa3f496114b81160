/*
 * Checks how an external program is chosen, how its command line and argument list are built, and
 * how it behaves once started. The text tests only compare strings and start nothing. The run
 * tests launch a small shell script that writes down what it was given, wait for the launching
 * thread to end and then read those records back. Meanwhile a window on the test thread collects
 * the busy messages posted for a row, and a scripted responder answers the box that a failed start
 * brings up.
 */
#include "platform/MessageBox.h"
#include "state/AppState.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/Launcher.h"

#include <QCoreApplication>
#include <QObject>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workers::LaunchRequest;
namespace id = platform::id;

// Records into files beside itself: its arguments one a line, what its standard input is,
// every descriptor it holds and its session id.
constexpr const char* kRecorder = R"(#!/bin/sh
dir=${0%/*}
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/args.txt"
readlink /proc/$$/fd/0 > "$dir/stdin.txt"
for f in /proc/$$/fd/*; do readlink "$f"; done > "$dir/fds.txt"
cut -d' ' -f6 /proc/$$/stat > "$dir/sid.txt"
)";

// A window on the test thread that keeps the busy states posted for rows.
class RowStateCatcher {
public:
    RowStateCatcher()
        : handle_(platform::RegisterWindow(&owner_, [this](const platform::Message& message) {
              if (message.id == workers::UWM_LAUNCH_ROW_BUSY) {
                  changes_.emplace_back(message.wParam, message.lParam != 0);
              }
              return std::intptr_t{0};
          })) {}
    // The registered handler holds a pointer to this object, so it has to be unregistered before
    // the object goes.
    ~RowStateCatcher() { platform::UnregisterWindow(handle_); }
    platform::WindowHandle handle() const { return handle_; }
    const std::vector<std::pair<std::size_t, bool>>& Changes() {
        // Posted messages wait until the test thread handles its events, so the list is up to date
        // only after this call. It keeps growing over the life of the object, and callers that
        // want the news of one launch must remember its earlier size.
        QCoreApplication::processEvents();
        return changes_;
    }

private:
    // Must stay declared before handle_, whose initialiser passes the address of this object to
    // RegisterWindow.
    QObject owner_;
    platform::WindowHandle handle_;
    std::vector<std::pair<std::size_t, bool>> changes_;
};

// Hands the request over to the launching thread and waits for that thread. Callers read the
// script's records right afterwards, so the thread may end only when the program has. A failed
// ASSERT leaves just this function and not the calling test.
void RunToEnd(LaunchRequest request) {
    platform::ThreadHandle thread =
        workers::LaunchExternal(std::make_unique<LaunchRequest>(std::move(request)));
    ASSERT_TRUE(thread);
    ASSERT_EQ(thread.Wait(20000), platform::WaitResult::Signaled);
}

TEST(LauncherText, SplitsOptionsByTheShellsQuotingWithoutExpansion) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Blanks part words unless quoted, and quoted pieces join what touches them, so pre'mid
    // dle'post is one word. Inside double quotes a backslash is dropped only before a quote or
    // another backslash, which is why \d keeps its own. An empty pair of quotes still counts as a
    // word, and a quote left open runs to the end of the text.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"/W", {"/W"}},
        {"  -a\t-b  ", {"-a", "-b"}},
        {"--label 'Left side' --x", {"--label", "Left side", "--x"}},
        {R"("a \"b\" \\c \d" e)", {R"(a "b" \c \d)", "e"}},
        {R"(one\ word \'q)", {"one word", "'q"}},
        {"pre'mid dle'post", {"premid dlepost"}},
        {"'' x", {"", "x"}},
        {"$HOME ~ *.txt `id` $(id)", {"$HOME", "~", "*.txt", "`id`", "$(id)"}},
        {"'unclosed quote", {"unclosed quote"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workers::SplitShellWords(c.text), c.words) << c.text;
    }
}

TEST(LauncherText, CommandLineJoinsThePartsWithOneBlankEach) {
    LaunchRequest editor{{}, 0, "/usr/bin/ed", "", "/a/b c.txt", std::nullopt};
    // The blank after the program is there even when the options are empty, which gives two blanks
    // before the file. An absent argument adds nothing, so the plain tool below ends in a single
    // blank.
    EXPECT_EQ(workers::LaunchCommandLine(editor), "/usr/bin/ed  /a/b c.txt");
    LaunchRequest comparator{{}, 3, "/usr/bin/cmp", "/W", "/x/B.TXT", "/a/B.TXT"};
    EXPECT_EQ(workers::LaunchCommandLine(comparator), "/usr/bin/cmp /W /x/B.TXT /a/B.TXT");
    LaunchRequest run{{}, std::nullopt, "tool", "", std::nullopt, std::nullopt};
    EXPECT_EQ(workers::LaunchCommandLine(run), "tool ");
}

TEST(LauncherText, ProgramPathIsSplitOnlyWhenItNamesNoFile) {
    TempTree tree;
    // This path names an existing file, so its blanks belong to the name and it stays one
    // argument. The command further down names no file and is split like options. File arguments
    // are never split or unquoted, so 'c' keeps its quotes.
    const std::string spaced = tree.File("my tools/diff tool", "");
    LaunchRequest existing{{}, 0, spaced, "-x", "f 1", std::nullopt};
    EXPECT_EQ(workers::LaunchArguments(existing), (std::vector<std::string>{spaced, "-x", "f 1"}));
    LaunchRequest command{{}, 0, "meld --newtab", "", "a b", "'c'"};
    EXPECT_EQ(workers::LaunchArguments(command),
              (std::vector<std::string>{"meld", "--newtab", "a b", "'c'"}));
}

TEST(LauncherText, RunProgramWithTheCommandFileGetsItsAbsolutePath) {
    AppState app;
    app.RunProgram = "/usr/bin/editor";
    app.RunProgramOptions = "-r";
    app.RunProgram2Options = "-q";
    app.CmdFileName = "actions.cmd";
    const std::string absolute = std::filesystem::absolute("actions.cmd").string();

    workers::ProgramChoice plain = workers::ChooseProgram(app, workers::ExternalProgram::Run1);
    EXPECT_EQ(plain.program, "/usr/bin/editor");
    EXPECT_FALSE(plain.commandFile);

    app.RunProgramUseGenCmd = 1;
    app.RunProgram2UseGenCmd = 1;
    // With a program set, the command file is handed to it and its options are kept.
    workers::ProgramChoice withFile = workers::ChooseProgram(app, workers::ExternalProgram::Run1);
    EXPECT_EQ(withFile.program, "/usr/bin/editor");
    EXPECT_EQ(withFile.options, "-r");
    EXPECT_EQ(withFile.commandFile, absolute);

    // No second program is set, so the shell runs the command file and the options -q are dropped,
    // as they were not meant for the shell.
    workers::ProgramChoice shell = workers::ChooseProgram(app, workers::ExternalProgram::Run2);
    EXPECT_EQ(shell.program, "/bin/sh");
    EXPECT_EQ(shell.options, "");
    EXPECT_EQ(shell.commandFile, absolute);

    app.CmdFileName.clear();
    // The flag is still set, but without a file name there is no command file to pass.
    EXPECT_FALSE(workers::ChooseProgram(app, workers::ExternalProgram::Run2).commandFile);
}

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        // The path holds blanks and a quote, so a launch that pieced together a shell line without
        // quoting would fail to find the script.
        script_ = tree_.File("tool's dir/re cord.sh", kRecorder);
        tree_.SetMode("tool's dir/re cord.sh", 0755);
    }
    std::vector<std::string> Arguments(const std::string& dir = "tool's dir") const {
        return tree_.ReadLines(dir + "/args.txt");
    }
    std::string Recorded(const char* name) const {
        return tree_.Read(std::string("tool's dir/") + name);
    }

    TempTree tree_;
    std::string script_;
    RowStateCatcher rows_;
};

TEST_F(LauncherRun, ProgramsGetTheirFilesWholeAndTheirRowHatchedWhileTheyRun) {
    const std::string file = "/data/it's a \"file\".txt";
    const std::string partner = "/other side/it's a \"file\".txt";
    struct Case {
        const char* what;
        LaunchRequest request;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"editor", {rows_.handle(), 4, script_, "", file, std::nullopt}, {file}},
        {"comparator with partner",
         {rows_.handle(), 7, script_, "-w --label 'two words'", file, partner},
         {"-w", "--label", "two words", file, partner}},
        {"run program without a row",
         {rows_.handle(), std::nullopt, script_, "", std::nullopt, std::nullopt},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The catcher gathers changes over all cases, so each case compares only the entries added
        // after this point.
        const std::size_t before = rows_.Changes().size();
        RunToEnd(c.request);
        EXPECT_EQ(Arguments(), c.arguments);
        std::vector<std::pair<std::size_t, bool>> expected;
        // A launch with a row must post exactly two changes, busy and then free again. Without a
        // row nothing may be posted.
        if (c.request.row) {
            expected = {{*c.request.row, true}, {*c.request.row, false}};
        }
        const auto& changes = rows_.Changes();
        EXPECT_EQ(std::vector(changes.begin() + static_cast<long>(before), changes.end()),
                  expected);
    }
}

TEST_F(LauncherRun, ChildHasNullInputNoInheritedDescriptorsAndItsOwnSession) {
    const std::string marker = tree_.File("leak-marker", "");
    // Without the close-on-exec flag this descriptor would pass through fork and exec, so its
    // absence in the child shows that the launcher deals with such descriptors.
    const int leaked = ::open(marker.c_str(), O_RDONLY); // deliberately not close-on-exec
    ASSERT_GE(leaked, 0);
    RunToEnd({{}, std::nullopt, script_, "", std::nullopt, std::nullopt});
    ::close(leaked);
    EXPECT_EQ(Recorded("stdin.txt"), "/dev/null\n");
    EXPECT_EQ(Recorded("fds.txt").find("leak-marker"), std::string::npos) << Recorded("fds.txt");
    // Field 6 of the process's stat entry is its session id. A different id means that the program
    // does not share the session, and so the controlling terminal, of the test.
    EXPECT_NE(std::stol(Recorded("sid.txt")), static_cast<long>(::getsid(0)));
}

TEST_F(LauncherRun, CommandFileRunsWithTheShell) {
    // The file gets no execute bit, which is no obstacle because the shell reads it as a script.
    // It writes ran.txt into its own folder, taken from $0, so it needs to be started by a path
    // with a slash.
    const std::string cmdFile = tree_.File("actions.cmd", "printf done > \"${0%/*}/ran.txt\"\n");
    AppState app;
    app.RunProgramUseGenCmd = 1;
    app.CmdFileName = cmdFile;
    const workers::ProgramChoice choice =
        workers::ChooseProgram(app, workers::ExternalProgram::Run1);
    RunToEnd({{}, std::nullopt, choice.program, choice.options, choice.commandFile, std::nullopt});
    EXPECT_EQ(tree_.Read("ran.txt"), "done");
}

TEST_F(LauncherRun, StartFailureAsksRetryOrCancelWithTheCommandLine) {
    // No blank in the path: a path with blanks that names no file is split into words.
    const std::string missing = tree_.Path("bin/notyet.sh");
    LaunchRequest request{rows_.handle(), 2, missing, "-x", "/a b/c", std::nullopt};
    const std::string commandLine = missing + " -x /a b/c";

    // Retry starts the same argument list again: the program exists by then.
    ScriptedResponder responder([&](const platform::MessageBoxRequest&) {
        tree_.File("bin/notyet.sh", kRecorder);
        tree_.SetMode("bin/notyet.sh", 0755);
        return id::Retry;
    });
    RunToEnd(request);
    // There were two starts but only one question, so the second start succeeded without asking
    // again.
    const auto asked = responder.ExpectOneQuestion(commandLine);
    EXPECT_EQ(asked.text, commandLine + " - No such file or directory");
    EXPECT_EQ(asked.style & platform::mb::ButtonMask, platform::mb::RetryCancel);
    EXPECT_EQ(Arguments("bin"), (std::vector<std::string>{"-x", "/a b/c"}));

    // Not executable: Cancel gives up after one question, and the row's hatching goes.
    tree_.File("plain.txt", "");
    ScriptedResponder cancel{id::Cancel};
    // The file exists but may not be executed, so the start fails with another error than a
    // missing file does.
    RunToEnd({rows_.handle(), 5, tree_.Path("plain.txt"), "", std::nullopt, std::nullopt});
    cancel.ExpectOneQuestion("Permission denied");
    cancel.ExpectAllAnswersUsed();
    // The last change for row 5 must be the release, although no program ever ran; otherwise the
    // row would stay hatched.
    EXPECT_EQ(rows_.Changes().back(), (std::pair<std::size_t, bool>{5, false}));
}

} // namespace
