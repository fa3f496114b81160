// The script of `kestrin --compare --plan=mirror`, run with sh on a copy of the target, leaves
// the tree and the trash that Plan > Run leaves in the window's workers.

#include "platform/MessageBox.h"
#include "support/DataHome.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/FileActions.h"
#include "workers/PlanRun.h"
#include "workers/RefreshWorker.h"
#include "workers/WorkersTestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <sys/stat.h>

namespace {

using kestrin::test::DataHome;
using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workertest::PumpUntil;

constexpr timespec kOld{1600000000, 0};
constexpr timespec kNew{1700000000, 0};
constexpr const char* kMask = "*.tmp";

struct Ran {
    int code = -1;
    std::string out;
};

class PlanReplayTest : public ::testing::Test {
protected:
    // The tree under `base`: one-sided files on both sides (five of the right's in a
    // right-only folder), pairs newer on either side, pairs of equal times whose bytes differ,
    // identical pairs, and files on the right that the exclude mask leaves out.
    void MakeFixture(const std::string& base) {
        for (int i = 0; i < 10; ++i) {
            const std::string n = std::to_string(i);
            File(base + "/left/only/l" + n, "left only", kOld);
            File(base + (i < 5 ? "/right/gone/r" : "/right/extra") + n, "right only", kOld);
            File(base + "/left/newl/f" + n, "new left", kNew);
            File(base + "/right/newl/f" + n, "old right", kOld);
            File(base + "/left/newr/f" + n, "old left", kOld);
            File(base + "/right/newr/f" + n, "new right", kNew);
            File(base + "/left/bytes/f" + n, "aaaa", kOld);
            File(base + "/right/bytes/f" + n, "bbbb", kOld);
            File(base + "/left/same/f" + n, "same", kOld);
            File(base + "/right/same/f" + n, "same", kOld);
        }
        for (const char* folder : {"same", "newl", "newr"}) {
            File(base + "/right/" + folder + "/keep.tmp", "excluded", kOld);
        }
        // Three moves: into another folder, renamed in place, out of a folder only the right
        // holds now.
        File(base + "/left/only/moved", "moved into only", kOld);
        File(base + "/right/same/moved", "moved into only", kOld);
        File(base + "/left/same/name", "renamed in same", kOld);
        File(base + "/right/same/other", "renamed in same", kOld);
        File(base + "/left/deep", "moved out of old", kOld);
        File(base + "/right/old/deep", "moved out of old", kOld);
    }

    void File(const std::string& relative, const std::string& content, timespec time) {
        tree.File(relative, content);
        tree.SetTimes(relative, time, time);
    }

    Ran Run(const QString& program, const QStringList& arguments, const std::string& dataHome) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", QString::fromStdString(tree.Path(dataHome)));
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        environment.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        Ran ran;
        if (!process.waitForFinished(120000)) {
            return ran;
        }
        ran.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ran.out = process.readAll().toStdString();
        return ran;
    }

    Ran Kestrin(const QStringList& arguments, const std::string& dataHome) {
        return Run(KESTRIN_PROGRAM, QStringList{"--compare"} + arguments, dataHome);
    }

    // Plan > Run of a Mirror (Left to Right unless `plan` says otherwise) by the workers, on
    // the tree under `base`.
    void MirrorInTheWorkers(const std::string& base, int plan = op::PlanMirrorToRight) {
        DataHome home(tree.Path(base + "/data"));
        workertest::Harness h;
        h.app.LeftDir = tree.Path(base + "/left") + "/";
        h.app.RightDir = tree.Path(base + "/right") + "/";
        h.app.IncludeSubdirs = 1;
        h.app.CheckByteByByte = 1;
        h.app.ExcludeMasks = kMask;
        h.app.FileErrorMutex = std::make_unique<platform::Mutex>();
        h.app.DeleteToTrash = 1;
        h.app.KeepReplacedInTrash = 1;
        h.app.DetectMoves = 1;
        h.app.DisableAutoRefresh = 1;
        h.app.ProgressDialog = &h.sink;
        workers::AddFileActionHooks(h.app.Hooks.operation);
        h.app.Hooks.operation.operationEnded = [](AppState& app, int) {
            workers::EndFileOperation(app);
        };
        workers::StartRefreshWorker(h.app, workers::MakeScanRequest(h.app, Side::Both));
        ASSERT_TRUE(PumpUntil([&] { return h.frame.listsFilled == 1; }));
        ScriptedResponder responder({platform::id::Ok});
        for (const int code : {plan, op::RunPlan}) {
            const int ends = h.frame.busyEnds;
            h.app.ViewOps->Start(h.app, code, {});
            ASSERT_TRUE(PumpUntil([&] { return h.frame.busyEnds == ends + 1; }));
            ASSERT_TRUE(PumpUntil([] { return workers::WaitForWorkers(10); }));
        }
        EXPECT_EQ(responder.questions().size(), 1u);
    }

    // Every item below `relative` by its path there: a file's content, "/" for a folder.
    std::map<std::string, std::string> Contents(const std::string& relative) const {
        std::map<std::string, std::string> contents;
        const std::filesystem::path root = tree.Path(relative);
        for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
            const std::string path = item.path().lexically_relative(root).string();
            contents[path] = item.is_directory() ? "/" : tree.Read(relative + "/" + path);
        }
        return contents;
    }

    // The trash's items by the path their .trashinfo names below `base`, each with its
    // content ("/" for a folder). The names in the trash are left out: the window's item
    // tasks run side by side, so which of two files of one name gets ".2" varies.
    std::map<std::string, std::string> TrashOf(const std::string& base) const {
        std::map<std::string, std::string> items;
        const std::string prefix = "Path=" + tree.Path(base) + "/";
        for (const std::string& name : tree.List(base + "/data/Trash/files")) {
            const std::string info = tree.Read(base + "/data/Trash/info/" + name + ".trashinfo");
            const auto at = info.find(prefix);
            const std::string path =
                at == std::string::npos
                    ? "no Path in " + info
                    : info.substr(at + prefix.size(), info.find('\n', at) - at - prefix.size());
            const std::string item = base + "/data/Trash/files/" + name;
            items[path] = std::filesystem::is_directory(tree.Path(item)) ? "/" : tree.Read(item);
        }
        return items;
    }

    ino_t Inode(const std::string& relative) const {
        struct stat st {};
        return ::lstat(tree.Path(relative).c_str(), &st) == 0 ? st.st_ino : 0;
    }

    TempTree tree;
};

TEST_F(PlanReplayTest, TheMirrorScriptLeavesWhatPlanRunLeaves) {
    if (QProcess::execute("sh", {"-c", "command -v gio diff >/dev/null"}) != 0) {
        GTEST_SKIP() << "the script's trash needs gio, the check diff";
    }
    MakeFixture("window");
    MakeFixture("script");
    std::map<std::string, std::map<std::string, ino_t>> before;
    for (const std::string base : {"window", "script"}) {
        for (const auto& [left, right] : std::map<std::string, std::string>{
                 {"only/moved", "same/moved"}, {"same/name", "same/other"}, {"deep", "old/deep"}}) {
            before[base][left] = Inode(base + "/right/" + right);
        }
    }
    MirrorInTheWorkers("window");

    const std::string left = tree.Path("script/left");
    const std::string right = tree.Path("script/right");
    const QString mask = QString("--exclude=") + kMask;
    const QStringList sides{QString::fromStdString(left), QString::fromStdString(right)};
    const QString script = QString::fromStdString(tree.Path("plan.sh"));
    const Ran planned = Kestrin(
        QStringList{"--plan=mirror", "-r", "--bytes", "--moves", mask, "-o", script} + sides,
        "script/data");
    ASSERT_EQ(planned.code, 1) << planned.out;
    const Ran replayed = Run("sh", {script}, "script/data");
    ASSERT_EQ(replayed.code, 0) << replayed.out;

    for (const std::string base : {"window", "script"}) {
        SCOPED_TRACE(base);
        const Ran compared =
            Kestrin({"-r", "--bytes", mask, QString::fromStdString(tree.Path(base + "/left")),
                     QString::fromStdString(tree.Path(base + "/right"))},
                    base + "/data");
        EXPECT_EQ(compared.code, 0) << compared.out;
        const Ran diffed = Run("diff",
                               {"-r", mask, QString::fromStdString(tree.Path(base + "/left")),
                                QString::fromStdString(tree.Path(base + "/right"))},
                               base + "/data");
        EXPECT_EQ(diffed.code, 0);
        EXPECT_EQ(diffed.out, "");
        EXPECT_EQ(tree.Read(base + "/right/newr/keep.tmp"), "excluded");
        EXPECT_FALSE(tree.Exists(base + "/right/gone"));
        EXPECT_FALSE(tree.Exists(base + "/right/old")) << "emptied by a move";
        for (const auto& [path, inode] : before[base]) {
            EXPECT_EQ(Inode(base + "/right/" + path), inode) << path << ": renamed, not copied";
        }
    }
    EXPECT_EQ(Contents("script/right"), Contents("window/right"));

    // Every replaced and deleted file is in the trash with its .trashinfo and its content;
    // the right-only folder went as one item.
    const auto trash = TrashOf("script");
    EXPECT_EQ(trash, TrashOf("window"));
    // The right-only folder the last move emptied is marked too and goes as one item; no moved
    // file is in the trash.
    EXPECT_EQ(trash.size(), 30u + 5 + 1 + 1);
    EXPECT_EQ(trash.count("right/gone"), 1u);
    EXPECT_EQ(trash.count("right/old"), 1u);
    for (const auto& [path, content] : trash) {
        EXPECT_FALSE(path.ends_with("/r0")) << "what went inside its folder is no item of its own";
    }
}

// Toward the Left the same: the left's files are replaced, its own deleted, its moved files
// renamed, and the script leaves the tree and the trash that the window leaves.
TEST_F(PlanReplayTest, TheMirrorScriptToTheLeftLeavesWhatPlanRunLeaves) {
    if (QProcess::execute("sh", {"-c", "command -v gio diff >/dev/null"}) != 0) {
        GTEST_SKIP() << "the script's trash needs gio, the check diff";
    }
    MakeFixture("window");
    MakeFixture("script");
    std::map<std::string, std::map<std::string, ino_t>> before;
    for (const std::string base : {"window", "script"}) {
        for (const auto& [left, right] : std::map<std::string, std::string>{
                 {"only/moved", "same/moved"}, {"same/name", "same/other"}, {"deep", "old/deep"}}) {
            before[base][right] = Inode(base + "/left/" + left);
        }
    }
    MirrorInTheWorkers("window", op::PlanMirrorToLeft);

    const QString mask = QString("--exclude=") + kMask;
    const QStringList sides{QString::fromStdString(tree.Path("script/left")),
                            QString::fromStdString(tree.Path("script/right"))};
    const QString script = QString::fromStdString(tree.Path("plan.sh"));
    const Ran planned = Kestrin(
        QStringList{"--plan=mirror", "--to=left", "-r", "--bytes", "--moves", mask, "-o", script} +
            sides,
        "script/data");
    ASSERT_EQ(planned.code, 1) << planned.out;
    const Ran replayed = Run("sh", {script}, "script/data");
    ASSERT_EQ(replayed.code, 0) << replayed.out;

    for (const std::string base : {"window", "script"}) {
        SCOPED_TRACE(base);
        const Ran compared =
            Kestrin({"-r", "--bytes", mask, QString::fromStdString(tree.Path(base + "/left")),
                     QString::fromStdString(tree.Path(base + "/right"))},
                    base + "/data");
        EXPECT_EQ(compared.code, 0) << compared.out;
        const Ran diffed = Run("diff",
                               {"-r", mask, QString::fromStdString(tree.Path(base + "/left")),
                                QString::fromStdString(tree.Path(base + "/right"))},
                               base + "/data");
        EXPECT_EQ(diffed.out, "");
        EXPECT_EQ(tree.Read(base + "/left/newl/f0"), "old right");
        EXPECT_FALSE(tree.Exists(base + "/left/only"));
        for (const auto& [path, inode] : before[base]) {
            EXPECT_EQ(Inode(base + "/left/" + path), inode) << path << ": renamed, not copied";
        }
    }
    EXPECT_EQ(Contents("script/left"), Contents("window/left"));

    // The 30 replaced files, and the left-only folder as one item: the move out of it leaves
    // only marked files in it.
    const auto trash = TrashOf("script");
    EXPECT_EQ(trash, TrashOf("window"));
    EXPECT_EQ(trash.size(), 30u + 1);
    EXPECT_EQ(trash.count("left/only"), 1u);
}

} // namespace
