/*
 * Checks the shell script that records file operations in place of carrying them out: its exact
 * text, its effect when run, and how its file is opened, appended to and closed. The replay tests
 * copy one tree, write a script for one copy, act directly on the other, run the script and
 * compare both as TreeState maps. The AppState inside TwoSides links the calls: StartCmdFile opens
 * the file and writes a header, PerformEntryAction then adds lines through a context made from
 * that state, and StopCmdFile ends the recording. A ScriptedResponder answers message boxes, so
 * the tests run unattended.
 */
#include "FileActionTestSupport.h"
#include "platform/FaultPlan.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "support/ScriptedResponder.h"
#include "support/TempTree.h"
#include "workers/CmdFile.h"
#include "workers/FileActions.h"

#include <QProcess>
#include <QStringList>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using kestrin::test::TempTree;
using testsupport::ScriptedResponder;
using workers::CmdAction;
using workers::CmdVerb;
namespace id = platform::id;

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// a caller that expects content fails at its comparison and not at the open. A symbolic link is
// read through to its target.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the script with sh in `folder`; answers the exit status and keeps what it wrote on
// standard error.
int RunScript(const std::string& script, const std::string& folder, const QStringList& arguments,
              std::string& output, int timeoutSeconds = 0) {
    QProcess shell;
    shell.setWorkingDirectory(QString::fromLocal8Bit(folder.c_str()));
    // The list starts with sh itself because timeout needs the whole command to run. Without a
    // time limit sh is the program that QProcess starts, so mid(1) drops that first word and
    // leaves the script and its arguments.
    const QStringList command =
        QStringList{"sh", QString::fromLocal8Bit(script.c_str())} + arguments;
    if (timeoutSeconds > 0) {
        shell.start("timeout", QStringList{QString::number(timeoutSeconds)} + command);
    } else {
        shell.start("sh", command.mid(1));
    }
    // Answers -1 both when the program could not be started and when it still runs after 60
    // seconds; `output` then keeps what the caller had in it. A limit passed to timeout has to
    // stay well below 60 seconds, or this wait gives up first and the status of timeout is lost.
    if (!shell.waitForFinished(60000)) {
        return -1;
    }
    output = shell.readAllStandardError().toStdString();
    return shell.exitCode();
}

// Copies with -a, so that modes, file times and links survive and both copies give the same
// TreeState. `to` must not exist yet: cp would put the tree inside an existing folder instead of
// naming the copy after it. A failed ASSERT returns from this helper alone, and the calling test
// goes on with the failure recorded.
void CopyTree(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    ASSERT_EQ(QProcess::execute("cp", {"-a", QString::fromLocal8Bit(from.c_str()),
                                       QString::fromLocal8Bit(to.c_str())}),
              0);
}

// A short session (a new folder and a file copied to the right, a file deleted on the left)
// with the left side /data on the root file system and the right side /media/usb/data on a
// volume mounted at /media/usb.
TEST(CmdFileText, HeaderAndLinesOfAShortSession) {
    const std::string left;
    const std::string right = "/media/usb";
    // The sides are passed as two mount points followed by two roots below them. The right
    // directory /media/usb/data is thus split into /media/usb and /data, which become RightDrive
    // and RightRoot in the header.
    std::string text = workers::CmdFileHeader("kestrin", "Version 1.0.2.6 (release)",
                                              {left, right, "/data", "/data"});
    text += workers::CmdActionLine({CmdVerb::MakeDirectory, "/data", "/media/usb/data/SUB", true},
                                   left, right);
    // The flag for ignoring attributes is left at its default here, so the line gets a guard: ro()
    // succeeds for an existing file without the owner's write bit, and the || then skips the copy.
    // It looks at the mode through find because a test for writability would succeed for root on a
    // read-only file too.
    text += workers::CmdActionLine(
        {CmdVerb::Copy, "/data/README.TXT", "/media/usb/data/README.TXT", true}, left, right);
    text += workers::CmdActionLine({CmdVerb::Delete, "", "/data/OLD.BAK", true}, left, right);

    // The whole text is compared, since a header whose functions differ is not accepted for
    // appending. $1 and $2 replace the mount points while the roots stay: with $2 set to /mnt/x,
    // README.TXT is written to /mnt/x/data/README.TXT. copy() fills a temporary file in the
    // target's folder and renames it over the target after cp has succeeded, so a failed cp leaves
    // the old target in place. mkpath() makes folders below a side's root only while that root
    // exists, so a side that is not there is not created.
    EXPECT_EQ(text, R"sh(#!/bin/sh
# Created by kestrin Version 1.0.2.6 (release)  to perform deferred actions
LeftDrive=''
RightDrive='/media/usb'
if [ -n "$1" ]; then LeftDrive=$1; fi
if [ -n "$2" ]; then RightDrive=$2; fi
printf '%s\n' "LeftDrive=$LeftDrive RightDrive=$RightDrive"
LeftRoot='/data'
RightRoot='/data'
ro()      { [ -e "$1" ] && [ -z "$(find "$1" -maxdepth 0 -perm -u=w)" ]; }
exists()  { [ -e "$1" ] || [ -L "$1" ]; }
mkpath()  { d=${1%/*}; [ -d "${d:-/}" ] && return; for r in "$LeftDrive$LeftRoot" "$RightDrive$RightRoot"; do case "$d/" in "$r"/*) if [ -d "${r:-/}" ]; then mkdir -p -- "$d"; return; fi;; esac; done; printf '%s: No such file or directory\n' "$d" >&2; return 1; }
nodir()   { if [ -d "$1" ]; then printf '%s: Is a directory\n' "$1" >&2; return 1; fi; }
copy()    { t=; nodir "$2" || return; if exists "$1" && [ ! -f "$1" ]; then printf '%s: Not a regular file\n' "$1" >&2; return 1; fi; { ! exists "$1" || mkpath "$2"; } && t=$(mktemp "${2%/*}/.kestrin-XXXXXX") && cp -p -- "$1" "$t" && mv -f -- "$t" "$2" || { rm -f -- ${t:+"$t"}; false; }; }
move()    { nodir "$2" || return; if exists "$2"; then printf '%s: File exists\n' "$2" >&2; return 1; fi; { ! exists "$1" || mkpath "$2"; } && mv -- "$1" "$2"; }
replace() { nodir "$2" || return; if [ -f "$2" ]; then mv -f -- "$1" "$2"; else move "$1" "$2"; fi; }
rename()  { nodir "$2" || return; if [ -L "$2" ] || ! exists "$2" || ! [ "$1" -ef "$2" ]; then move "$1" "$2"; return; fi; t=$(mktemp "${2%/*}/.kestrin-XXXXXX") || return; if ! mv -f -- "$1" "$t"; then rm -f -- "$t"; return 1; fi; move "$t" "$2" || { mv -n -- "$t" "$1"; false; }; }
del()     { rm -f -- "$1"; }
md()      { mkpath "$1/"; }
rd()      { if [ -L "$1" ]; then rm -f -- "$1"; else rmdir -- "$1"; fi; }
trash()   { exists "$1" || return 0; if command -v gio >/dev/null 2>&1; then gio trash -- "$1"; elif command -v kioclient >/dev/null 2>&1; then kioclient move -- "$1" trash:/; else printf '%s: No gio or kioclient to move it to the trash\n' "$1" >&2; return 1; fi; }
trashdir() { if [ -L "$1" ]; then trash "$1"; return; fi; [ -d "$1" ] || { rmdir -- "$1"; return; }; l=$(ls -A -- "$1") || return; if [ -z "$l" ]; then trash "$1"; else rmdir -- "$1"; fi; }
urlenc()  { LC_ALL=C od -An -v -tx1 | tr -s ' \n' '\n\n' | while read -r h; do case $h in '') ;; 2[def]|3[0-9]|4[1-9a-f]|5[0-9a]|5f|6[1-9a-f]|7[0-9a]|7e) printf "\\$(printf %o "0x$h")";; *) printf '%%%s' "$h" | tr a-f A-F;; esac; done; }
trashof() { h=${XDG_DATA_HOME:-}; case $h in /*) ;; *) h=$HOME/.local/share;; esac; d=$h/Trash; while [ ! -e "$d" ]; do d=${d%/*}; d=${d:-/}; done; if [ "$(stat -L -c %d -- "$d")" = "$(stat -c %d -- "$1")" ]; then printf '%s\n' "$h/Trash"; return; fi; m=$(df --output=target -- "$1" | tail -n 1) || return; m=${m%/}; if [ -d "$m/.Trash" ] && [ -k "$m/.Trash" ] && [ ! -L "$m/.Trash" ]; then printf '%s\n' "$m/.Trash/$(id -u)"; else printf '%s\n' "$m/.Trash-$(id -u)"; fi; }
keep()    { if [ ! -f "$1" ] || [ -L "$1" ]; then return 0; fi; k=$(trashof "$1") && mkdir -p -m 0700 -- "$k/files" "$k/info" && p=$(cd -P -- "${1%/*}/" && pwd -P && printf x) || return; p=${p%?x}; p=${p%/}/${1##*/}; h=${XDG_DATA_HOME:-}; case $h in /*) ;; *) h=$HOME/.local/share;; esac; if [ "$k" != "$h/Trash" ]; then case $k in */.Trash-*) p=${p#"${k%/.Trash-*}"/};; *) p=${p#"${k%/.Trash/*}"/};; esac; fi; b=${1##*/}; n=$b; i=1; while ! (set -C; printf '[Trash Info]\nPath=%s\nDeletionDate=%s\n' "$(printf '%s' "$p" | urlenc)" "$(date +%Y-%m-%dT%H:%M:%S)" > "$k/info/$n.trashinfo") 2>/dev/null; do i=$((i + 1)); [ $i -le 1000 ] || return 1; case $b in ?*.*) n=${b%.*}.$i.${b##*.};; *) n=$b.$i;; esac; done; ln -- "$1" "$k/files/$n" 2>/dev/null || cp -p -- "$1" "$k/files/$n" || { rm -f -- "$k/info/$n.trashinfo"; false; }; }
copykeep() { t=; nodir "$2" || return; if exists "$1" && [ ! -f "$1" ]; then printf '%s: Not a regular file\n' "$1" >&2; return 1; fi; { ! exists "$1" || mkpath "$2"; } && t=$(mktemp "${2%/*}/.kestrin-XXXXXX") && cp -p -- "$1" "$t" && keep "$2" && mv -f -- "$t" "$2" || { rm -f -- ${t:+"$t"}; false; }; }
set -x
md "$RightDrive"'/data/SUB'
ro "$RightDrive"'/data/README.TXT' || copy "$LeftDrive"'/data/README.TXT' "$RightDrive"'/data/README.TXT'
ro "$LeftDrive"'/data/OLD.BAK' || del "$LeftDrive"'/data/OLD.BAK'
)sh");
}

TEST(CmdFileText, LinesOfEachActionAndSide) {
    const std::string l = "/mnt/l";
    const std::string r = "/mnt/r";
    struct Case {
        CmdAction action;
        const char* line;
    };
    // By position, an action is its verb, source path, target path and flags. In these cases the
    // first flag is true for an item of the left side, the second drops the ro guard and turns
    // move into replace, and the third sends a plain delete to the trash. The last string is the
    // spelling the target is renamed to after the write. A mount point is replaced only as a whole
    // folder: /mnt/l/a becomes "$LeftDrive"'/a', while /mnt/lx/a merely shares its first letters
    // and is written out.
    const Case cases[] = {
        {{CmdVerb::Copy, "/mnt/r/X/A.TXT", "/mnt/l/X/A.TXT", false, true},
         "copy \"$RightDrive\"'/X/A.TXT' \"$LeftDrive\"'/X/A.TXT'\n"},
        // A move replaces a target only where the direct move does, and then says so.
        {{CmdVerb::Move, "/mnt/l/a", "/mnt/r/a", true, false},
         "ro \"$RightDrive\"'/a' || move \"$LeftDrive\"'/a' \"$RightDrive\"'/a'\n"},
        {{CmdVerb::Move, "/mnt/l/a", "/mnt/r/a", true, true},
         "replace \"$LeftDrive\"'/a' \"$RightDrive\"'/a'\n"},
        {{CmdVerb::RemoveDirectory, "", "/mnt/r/d", false, false}, "rd \"$RightDrive\"'/d'\n"},
        // Both paths of a rename lie on one side; it changes no content, so nothing guards it.
        {{CmdVerb::Rename, "/mnt/r/new/m", "/mnt/r/a/m", false, false},
         "rename \"$RightDrive\"'/new/m' \"$RightDrive\"'/a/m'\n"},
        {{CmdVerb::MakeDirectory, "/mnt/r/d", "/mnt/l/d", false, false}, "md \"$LeftDrive\"'/d'\n"},
        {{CmdVerb::CopyThenDelete, "/mnt/l/a", "/mnt/r/a", true, true},
         "copy \"$LeftDrive\"'/a' \"$RightDrive\"'/a' && del \"$LeftDrive\"'/a'\n"},
        {{CmdVerb::CopyThenDelete, "/mnt/l/a", "/mnt/r/a", true, false},
         "ro \"$RightDrive\"'/a' || { copy \"$LeftDrive\"'/a' \"$RightDrive\"'/a' && "
         "{ ro \"$LeftDrive\"'/a' || del \"$LeftDrive\"'/a'; }; }\n"},
        // Paths that do not lie below the header's mount point are written whole.
        {{CmdVerb::Copy, "/mnt/lx/a", "/other/a", true, true}, "copy '/mnt/lx/a' '/other/a'\n"},
        {{CmdVerb::Delete, "", "/mnt/l", true, true}, "del \"$LeftDrive\"\n"},
        {{CmdVerb::Delete, "", "/mnt/l/it's", true, true}, "del \"$LeftDrive\"'/it'\\''s'\n"},
        // To the trash, except the source of a move, whose content stands on the other side.
        {{CmdVerb::Delete, "", "/mnt/r/a", false, false, true},
         "ro \"$RightDrive\"'/a' || trash \"$RightDrive\"'/a'\n"},
        {{CmdVerb::Delete, "", "/mnt/r/a", false, true, true}, "trash \"$RightDrive\"'/a'\n"},
        {{CmdVerb::RemoveDirectory, "", "/mnt/l/d", true, false, true},
         "trashdir \"$LeftDrive\"'/d'\n"},
        {{CmdVerb::CopyThenDelete, "/mnt/l/a", "/mnt/r/a", true, true, true},
         "copy \"$LeftDrive\"'/a' \"$RightDrive\"'/a' && del \"$LeftDrive\"'/a'\n"},
        // Onto a partner spelled otherwise: the rename follows the write, and only it.
        {{CmdVerb::Copy, "/mnt/l/P.JPG", "/mnt/r/p.jpg", true, false, false, "/mnt/r/P.JPG"},
         "ro \"$RightDrive\"'/p.jpg' || { copy \"$LeftDrive\"'/P.JPG' \"$RightDrive\"'/p.jpg' && "
         "rename \"$RightDrive\"'/p.jpg' \"$RightDrive\"'/P.JPG'; }\n"},
        {{CmdVerb::Move, "/mnt/r/P.JPG", "/mnt/l/p.jpg", false, true, false, "/mnt/l/P.JPG"},
         "replace \"$RightDrive\"'/P.JPG' \"$LeftDrive\"'/p.jpg' && "
         "rename \"$LeftDrive\"'/p.jpg' \"$LeftDrive\"'/P.JPG'\n"},
        {{CmdVerb::CopyThenDelete, "/mnt/l/P", "/mnt/r/p", true, true, false, "/mnt/r/P"},
         "copy \"$LeftDrive\"'/P' \"$RightDrive\"'/p' && rename \"$RightDrive\"'/p' "
         "\"$RightDrive\"'/P' && del \"$LeftDrive\"'/P'\n"},
        {{CmdVerb::CopyThenDelete, "/mnt/l/P", "/mnt/r/p", true, false, false, "/mnt/r/P"},
         "ro \"$RightDrive\"'/p' || { copy \"$LeftDrive\"'/P' \"$RightDrive\"'/p' && rename "
         "\"$RightDrive\"'/p' \"$RightDrive\"'/P' && { ro \"$LeftDrive\"'/P' || del "
         "\"$LeftDrive\"'/P'; "
         "}; }\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workers::CmdActionLine(c.action, l, r), c.line);
    }
}

TEST(CmdFileText, HeaderDrivesAreReadBack) {
    // The quote has to be escaped in the header, and the newline makes the quoted value run over
    // two lines of it. Both must come back unchanged from the reader.
    const std::string odd = "/media/it's\nhere";
    // A marker that no header contains: a successful read has to overwrite it, and the refused
    // reads further down have to leave it alone. It is set again before the first refusal because
    // the success has changed it.
    std::string left = "unchanged";
    std::string right;
    const std::string header =
        workers::CmdFileHeader("kestrin", "Version 1", {"", odd, "/data", "/"});
    EXPECT_TRUE(workers::ReadCmdFileHeaderDrives(header + "md x\n", left, right));
    EXPECT_EQ(left, "");
    EXPECT_EQ(right, odd);
    left = "unchanged";
    EXPECT_FALSE(workers::ReadCmdFileHeaderDrives("REM a batch file\r\n", left, right));
    // A header whose functions differ (an older version's) is not taken: the appended lines
    // would call functions it lacks.
    const auto roots = header.find("LeftRoot=");
    // Cuts out exactly the stretch from LeftRoot= up to ro(), which is the two root assignments.
    // The functions stay whole, so the missing roots alone must be enough for a refusal.
    EXPECT_FALSE(workers::ReadCmdFileHeaderDrives(
        header.substr(0, roots) + header.substr(header.find("ro()")), left, right));
    std::string older = header;
    // The 7 characters replaced are the word "replace" without its parentheses, so the header then
    // defines swap() and a later line that calls replace would find no such function.
    older.replace(older.find("replace()"), 7, "swap");
    EXPECT_FALSE(workers::ReadCmdFileHeaderDrives(older, left, right));
    EXPECT_FALSE(workers::ReadCmdFileHeaderDrives("", left, right));
    EXPECT_EQ(left, "unchanged");
}

// Generating, replaying and acting directly on copies of one tree whose names hold blanks,
// quotes, $, backquotes, ;, a leading - and a newline.
class CmdFileReplayTest : public ::testing::TestWithParam<bool> {
protected:
    // A folder name that the shell would act on if it were written without quoting: $HOME would be
    // expanded, the backquotes would run touch, and the semicolon would end the command. The file
    // x that touch would leave in the script's working folder is what the replay test looks for.
    static constexpr const char* kOdd = "sub $HOME `touch x`;y";

    // Lays out both sides so that each action of RunActions meets its own situation: a target that
    // is missing, one that is writable and one that is read-only, and a folder that is empty and
    // one that is not.
    void BuildTree(const std::string& base) {
        namespace fs = std::filesystem;
        const auto file = [&](const std::string& relative, const std::string& content,
                              unsigned mode = 0644) {
            const std::string path = base + "/" + relative;
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << content;
            // The mode is set after the temporary stream has been destroyed and the content is on
            // disk, so that a file of mode 0444 can still be filled. Setting it explicitly also
            // keeps the umask out of the comparison.
            chmod(path.c_str(), mode);
        };
        file("left/a b.txt", "blank");
        file("left/it's \"q\".txt", "quotes new");
        file("right/it's \"q\".txt", "quotes old");
        fs::create_directories(base + "/left/" + kOdd);
        file(std::string("left/") + kOdd + "/-lead", "lead");
        file("left/new\nline", "newline");
        file("left/ro.txt", "ro new");
        file("right/ro.txt", "ro old", 0444);
        file("left/mv;me", "moved");
        file("left/mv-ro", "mv new");
        file("right/mv-ro", "mv old", 0444);
        file("left/plain move", "plain");
        file("right/del me.txt", "gone");
        file("right/keep-ro.txt", "kept", 0444);
        fs::create_directories(base + "/right/empty dir");
        file("right/full dir/f", "full");
    }

    // The actions, as the item tasks would run them.
    void RunActions(enginetest::TwoSides& sides) {
        auto context = sides.Context();
        const auto run = [&](int code, Side side, const std::string& relative, bool dir = false) {
            workers::PerformEntryAction(*context, code, side, sides.Entry(side, relative, dir));
        };
        run(op::CopyMarked, Side::Left, "a b.txt");
        run(op::CopyMarked, Side::Left, "it's \"q\".txt");
        // The folder is handled before the file inside it, as two separate actions; copying the
        // folder's entry is not relied on to bring its content along.
        run(op::CopyMarked, Side::Left, kOdd, true);
        run(op::CopyMarked, Side::Left, std::string(kOdd) + "/-lead");
        run(op::CopyItem, Side::Left, "new\nline");
        run(op::CopyMarked, Side::Left, "ro.txt");
        run(op::MoveMarked, Side::Left, "mv;me");
        run(op::MoveMarked, Side::Left, "mv-ro");
        // Changed on the context itself, so the application's setting stays as it is and just the
        // moves after this line are affected. The next action is therefore a plain move and not a
        // copy followed by a delete.
        context->moveIsCopyDelete = false;
        run(op::MoveItem, Side::Left, "plain move");
        run(op::DeleteMarked, Side::Right, "del me.txt");
        run(op::DeleteMarked, Side::Right, "keep-ro.txt");
        run(op::DeleteMarked, Side::Right, "empty dir", true);
        // The folder still holds f, so its removal fails both ways: the direct run asks a
        // question, and the script's command ends with an error. This has to stay the last action,
        // because a script without set -e ends with the status of its last command, and the test
        // expects a 1 there.
        run(op::DeleteItem, Side::Right, "full dir", true);
    }

    TempTree tree;
};

TEST_P(CmdFileReplayTest, ScriptDoesWhatTheDirectActionsDo) {
    const bool ignoreAttributes = GetParam();
    const std::string orig = tree.Path("orig");
    const std::string direct = tree.Path("direct");
    BuildTree(orig);
    CopyTree(orig, direct);
    // A third copy is kept for the replay with other roots, since by then the script has already
    // changed `orig` and the direct actions have changed `direct`.
    CopyTree(orig, tree.Path("pristine"));

    // Generate: nothing on disk changes.
    const std::string script = tree.Path("actions.cmd");
    enginetest::TwoSides generating(orig + "/left", orig + "/right");
    generating.app.IgnoreAttributesNow = ignoreAttributes;
    generating.app.GenerateCmdFile = 1;
    generating.app.CmdFileName = script;
    {
        ScriptedResponder noQuestions;
        ASSERT_TRUE(
            workers::StartCmdFile(generating.app, workers::CmdFileStarter::CommandLine, {}));
        // Taken after the recording has started; the script lies beside `orig` and not in it, so a
        // difference afterwards can come only from an action that touched the disk instead of
        // writing a line.
        const auto before = enginetest::TreeState(orig);
        RunActions(generating);
        EXPECT_EQ(enginetest::TreeState(orig), before);
        EXPECT_TRUE(workers::StopCmdFile(generating.app));
    }
    EXPECT_NE(std::filesystem::status(script).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);

    // Act directly on a copy.
    enginetest::TwoSides acting(direct + "/left", direct + "/right");
    acting.app.IgnoreAttributesNow = ignoreAttributes;
    {
        ScriptedResponder responder({id::Ignore}); // the directory that is not empty
        testing::internal::CaptureStderr();
        RunActions(acting);
        testing::internal::GetCapturedStderr();
    }
    // The map holds modes, contents and last-write times of files, so the replay has to match in
    // these as well. A script that copied without keeping the source's time would fail the
    // comparison even with the right bytes.
    const auto expected = enginetest::TreeState(direct);

    std::string output;
    ASSERT_EQ(RunScript(script, tree.Root(), {}, output), 1) << output; // the last rd fails
    EXPECT_EQ(enginetest::TreeState(orig), expected) << output;
    // The script runs with the tree's root as its working folder, so this is where the touch
    // inside the odd folder name would have left its file.
    EXPECT_FALSE(std::filesystem::exists(tree.Path("x"))) << "a name ran as a command";

    // Replay with two other roots: the sides' paths below their mount points move there.
    const std::string leftDrive = workers::DriveOfDirectory(orig + "/left/");
    const std::string rightDrive = workers::DriveOfDirectory(orig + "/right/");
    const std::string leftRoot = tree.Path("z1");
    const std::string rightRoot = tree.Path("z2");
    // Cuts the mount point off and puts the new root in its place, as the script does with its
    // arguments. If the tree lay at /media/usb/t, the drive would be /media/usb and the left copy
    // would go to z1/t/orig/left. The copy has to stand at exactly that path, because the script's
    // lines name it there.
    const std::string leftCopy = leftRoot + (orig + "/left").substr(leftDrive.size());
    const std::string rightCopy = rightRoot + (orig + "/right").substr(rightDrive.size());
    CopyTree(tree.Path("pristine/left"), leftCopy);
    CopyTree(tree.Path("pristine/right"), rightCopy);
    // Recorded after the first replay, so that the check at the end shows whether the second one,
    // given other mount points, still touched the first tree.
    const auto origAfter = enginetest::TreeState(orig);
    ASSERT_EQ(RunScript(script, tree.Root(),
                        {QString::fromLocal8Bit(leftRoot.c_str()),
                         QString::fromLocal8Bit(rightRoot.c_str())},
                        output),
              1)
        << output;
    EXPECT_EQ(enginetest::TreeState(leftCopy), enginetest::TreeState(direct + "/left"));
    EXPECT_EQ(enginetest::TreeState(rightCopy), enginetest::TreeState(direct + "/right"));
    EXPECT_EQ(enginetest::TreeState(orig), origAfter);
}

// With attributes respected, the read-only ro.txt, mv-ro and keep-ro.txt on the right are passed
// over; with attributes ignored they are replaced or deleted. The generator must answer a name of
// letters, digits or underscores, which GoogleTest requires for a parameter's suffix.
INSTANTIATE_TEST_SUITE_P(Attributes, CmdFileReplayTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "Ignored" : "Respected");
                         });

// One action or a few on a small tree, done directly on one copy and replayed from the script
// on another: both copies must end byte for byte alike (prompts answered with Ignore).
struct ReplayCase {
    const char* name;
    // Files as "path=content", folders as "path/", links as "path->target", FIFOs as "path|"
    // (in place of what is there), "path!" for removing a file, below the base that holds
    // both sides.
    std::vector<std::string> items;
    struct Act {
        // An operation code as PerformEntryAction takes it; `side` is the side of the item acted
        // on, so a copy or move goes to the opposite one.
        int code;
        Side side;
        std::string relative;
        bool directory = false;
        std::string partner = {}; // relative on the other side; empty: none
    };
    std::vector<Act> acts;
    bool ignoreAttributes = false;
    // Makes a move a copy followed by a delete of the source. The source must then survive when
    // the copy is refused, which several cases check.
    bool moveIsCopyDelete = false;
    // A name that no item creates stands for a side whose directory is missing.
    const char* rightDir = "right"; // below the base
    // Items changed in both copies once the script is written, before either run.
    std::vector<std::string> changedAfterwards = {};
    // What the direct actions (and so the replay) leave: "path=content", or "path!" for
    // nothing there.
    std::vector<std::string> expected = {};
    // The script is appended to one that an earlier run wrote for other sides.
    bool appendedToOtherSides = false;
};

// The kind of an item is decided by the first test that fits, in this order: a final !, a final |,
// an arrow, a final slash, and otherwise content after the first =. Content in a case must
// therefore not end in one of these marks or contain an arrow, while a further = in it is kept:
// "a=b=c" writes "b=c" to a.
void BuildItems(TempTree& tree, const std::string& base, const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        const std::string path = base + "/" + item;
        if (item.ends_with('!')) {
            std::filesystem::remove(path.substr(0, path.size() - 1));
        } else if (item.ends_with('|')) {
            std::filesystem::remove(path.substr(0, path.size() - 1));
            // TempTree takes paths relative to its own root, and `base` is absolute. With the root
            // /tmp/t and the base /tmp/t/direct, the cut of root size plus one leaves "direct", to
            // which the item's path is added.
            tree.Fifo(base.substr(tree.Root().size() + 1) + "/" + item.substr(0, item.size() - 1));
        } else if (const auto arrow = item.find("->"); arrow != std::string::npos) {
            // The target after the arrow is stored as written and resolves from the link's own
            // folder: right/lnk->../ext leads to the ext folder beside left and right in the same
            // copy, so each copy has its own.
            tree.Symlink(base.substr(tree.Root().size() + 1) + "/" + item.substr(0, arrow),
                         item.substr(arrow + 2));
        } else if (item.ends_with('/')) {
            std::filesystem::create_directories(path);
        } else {
            const auto equals = item.find('=');
            tree.File(base.substr(tree.Root().size() + 1) + "/" + item.substr(0, equals),
                      item.substr(equals + 1));
        }
    }
}

// Used for both the recorded and the direct run, so the two cannot drift apart in order or
// settings. The settings go into the application before the context is made from it.
void RunReplayActs(enginetest::TwoSides& sides, const ReplayCase& c) {
    sides.app.IgnoreAttributesNow = c.ignoreAttributes;
    sides.app.MoveIsCopyDelete = c.moveIsCopyDelete;
    auto context = sides.Context();
    for (const ReplayCase::Act& act : c.acts) {
        const Side other = act.side == Side::Left ? Side::Right : Side::Left;
        // A default entry says that the row has no partner. Otherwise the partner is an entry on
        // the opposite side whose spelling may differ from the item's, as with Photo.JPG and
        // photo.jpg.
        const engine::FileEntry partner = act.partner.empty()
                                              ? engine::FileEntry()
                                              : sides.Entry(other, act.partner, act.directory);
        workers::PerformEntryAction(*context, act.code, act.side,
                                    sides.Entry(act.side, act.relative, act.directory), partner);
    }
}

// An earlier run's script for the sides old/left and old/right: one copy there.
void WriteEarlierRun(TempTree& tree, const std::string& script) {
    // Leaves a closed script with a header for old/left and old/right and one copy line. The copy
    // is reported as Done although just its line has been written; old/right/o.txt comes into
    // being when the combined script is run, which shows that the earlier lines still work with
    // their own header.
    tree.File("old/left/o.txt", "earlier");
    tree.Dir("old/right");
    enginetest::TwoSides earlier(tree.Path("old/left"), tree.Path("old/right"));
    earlier.app.GenerateCmdFile = 1;
    earlier.app.CmdFileName = script;
    ScriptedResponder noQuestions;
    ASSERT_TRUE(workers::StartCmdFile(earlier.app, workers::CmdFileStarter::CommandLine, {}));
    auto context = earlier.Context();
    ASSERT_EQ(workers::PerformEntryAction(*context, op::CopyMarked, Side::Left,
                                          earlier.Entry(Side::Left, "o.txt")),
              workers::ActionOutcome::Done);
    ASSERT_TRUE(workers::StopCmdFile(earlier.app));
}

void ExpectItems(const std::string& base, const std::vector<std::string>& expected) {
    for (const std::string& item : expected) {
        if (item.ends_with('!')) {
            // Looks at the item itself without following a link, so a link left behind counts as
            // present even if its target is gone.
            EXPECT_FALSE(std::filesystem::exists(
                std::filesystem::symlink_status(base + "/" + item.substr(0, item.size() - 1))))
                << item;
        } else {
            const auto equals = item.find('=');
            EXPECT_EQ(ReadFile(base + "/" + item.substr(0, equals)), item.substr(equals + 1))
                << item;
        }
    }
}

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// messages. Without it the parameter would be shown as the raw bytes of the struct.
void PrintTo(const ReplayCase& c, std::ostream* out) {
    *out << c.name;
}

class CmdFileReplayCaseTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(CmdFileReplayCaseTest, ReplayEndsAsTheDirectActionsEnd) {
    const ReplayCase& c = GetParam();
    TempTree tree;
    const std::string replayed = tree.Path("replayed");
    const std::string direct = tree.Path("direct");
    std::filesystem::create_directories(replayed);
    BuildItems(tree, replayed, c.items);
    CopyTree(replayed, direct);
    // Both copies have to start alike, or the comparison at the end would say nothing about the
    // actions. A FIFO passes through the copy too, since cp -a makes a new one instead of reading
    // it.
    ASSERT_EQ(enginetest::TreeState(replayed), enginetest::TreeState(direct));

    const std::string script = tree.Path("actions.cmd");
    // The earlier script has to exist before StartCmdFile is called for this case's sides, so that
    // the call finds a file to append to.
    if (c.appendedToOtherSides) {
        WriteEarlierRun(tree, script);
    }
    enginetest::TwoSides generating(replayed + "/left", replayed + "/" + c.rightDir);
    generating.app.GenerateCmdFile = 1;
    generating.app.CmdFileName = script;
    {
        ScriptedResponder noQuestions;
        ASSERT_TRUE(
            workers::StartCmdFile(generating.app, workers::CmdFileStarter::CommandLine, {}));
        testing::internal::CaptureStderr(); // the rows passed over
        RunReplayActs(generating, c);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(workers::StopCmdFile(generating.app));
    }
    // Applied to both copies after the script is closed. The lines were thus decided on the old
    // state and run on the new one: left/q is a plain file when its copy line is written and a
    // FIFO when the line runs.
    BuildItems(tree, replayed, c.changedAfterwards);
    BuildItems(tree, direct, c.changedAfterwards);
    const auto outside = enginetest::TreeState(tree.Path("ext"));

    enginetest::TwoSides acting(direct + "/left", direct + "/" + c.rightDir);
    {
        // Any number of questions is answered with Ignore, because how many a case raises depends
        // on its actions; the direct run then goes on to the next act, as the script goes on to
        // its next line.
        ScriptedResponder responder([](const platform::MessageBoxRequest&) { return id::Ignore; });
        testing::internal::CaptureStderr();
        RunReplayActs(acting, c);
        testing::internal::GetCapturedStderr();
    }
    // Pins the outcome itself. The comparison of the two copies would also pass if the direct run
    // and the script went wrong in the same way.
    ExpectItems(direct, c.expected);

    // A replay that blocks (cp reading a FIFO) is ended by timeout, with status 124.
    std::string output;
    const int status = RunScript(script, tree.Root(), {}, output, /*timeoutSeconds=*/10);
    // A script that refuses its last line ends with an error by design, so no particular status is
    // expected. Just the -1 of a run that did not finish and the status of timeout count as
    // failures here.
    ASSERT_GE(status, 0);
    EXPECT_NE(status, 124) << output;
    EXPECT_EQ(enginetest::TreeState(replayed), enginetest::TreeState(direct))
        << ReadFile(script) << output;
    EXPECT_EQ(enginetest::TreeState(tree.Path("ext")), outside);
    if (c.appendedToOtherSides) {
        EXPECT_EQ(ReadFile(tree.Path("old/right/o.txt")), "earlier") << output;
    }
}

// Fields are given by position and the trailing ones left out keep their defaults, so a new field
// belongs at the end of ReplayCase. CopyIntoMissingFolders shows the way of a line:
// right/a/b/c.txt does not exist, so ro() fails and copy() runs, mkpath() finds right in place and
// makes right/a/b, and the temporary file is renamed to c.txt. In MoveOntoWritableTargetIsRefused
// the target exists, so move() prints a message and returns 1, leaving both files. The last case
// names a right folder that no item creates, which makes mkpath() fail.
const ReplayCase kReplayCases[] = {
    {"CopyIntoMissingFolders",
     {"left/a/b/c.txt=new", "right/"},
     {{op::CopyMarked, Side::Left, "a/b/c.txt"}}},
    {"CopyOntoWritableTargetReplacesIt",
     {"left/same.txt=new", "right/same.txt=old"},
     {{op::CopyMarked, Side::Left, "same.txt"}}},
    {"MoveOntoWritableTargetIsRefused",
     {"left/plain.txt=new", "right/plain.txt=old"},
     {{op::MoveItem, Side::Left, "plain.txt"}}},
    {"MoveOntoTargetWithAttributesIgnoredReplacesIt",
     {"left/plain.txt=new", "right/plain.txt=old", "left/dir/x=x", "right/dir/"},
     {{op::MoveItem, Side::Left, "plain.txt"}, {op::MoveMarked, Side::Left, "dir/x"}},
     /*ignoreAttributes=*/true},
    {"MoveOntoFolderIsRefusedEvenWithAttributesIgnored",
     {"left/d=file", "right/d/"},
     {{op::MoveMarked, Side::Left, "d"}},
     /*ignoreAttributes=*/true},
    {"MoveIntoMissingFolders",
     {"left/d/e/m.txt=moved", "right/"},
     {{op::MoveMarked, Side::Left, "d/e/m.txt"}, {op::MoveMarked, Side::Left, "d/gone"}}},
    {"MoveAsCopyAndDeleteIntoMissingFolders",
     {"right/d/e/m.txt=moved", "left/"},
     {{op::MoveItem, Side::Right, "d/e/m.txt"}},
     /*ignoreAttributes=*/false,
     /*moveIsCopyDelete=*/true},
    {"DeleteOfFilesFoldersAndALinkedFolder",
     {"right/gone.txt=x", "right/empty/", "ext/precious=keep", "right/lnk->../ext", "left/"},
     {{op::DeleteMarked, Side::Right, "gone.txt"},
      {op::DeleteMarked, Side::Right, "empty", true},
      {op::DeleteMarked, Side::Right, "lnk", true}}},
    // A target that is a folder, or a link to one outside the tree, is never written into:
    // with the copy refused, the source of a copy and delete stays.
    {"CopyOntoFolderIsRefused",
     {"left/t=new", "right/t/inner=old"},
     {{op::CopyMarked, Side::Left, "t"}},
     false,
     false,
     "right",
     {},
     {"right/t/inner=old", "left/t=new"}},
    {"CopyAndDeleteOntoFolderKeepsTheSource",
     {"left/t=new", "right/t/inner=old"},
     {{op::MoveMarked, Side::Left, "t"}},
     /*ignoreAttributes=*/true,
     /*moveIsCopyDelete=*/true,
     "right",
     {},
     {"left/t=new"}},
    {"CopyAndDeleteOntoFolderLinkKeepsTheSourceAndTheFolder",
     {"left/t=new", "left/u=new u", "ext/inner=old", "right/t->../ext", "right/u->../ext"},
     {{op::MoveMarked, Side::Left, "t"}, {op::CopyMarked, Side::Left, "u"}},
     /*ignoreAttributes=*/true,
     /*moveIsCopyDelete=*/true,
     "right",
     {},
     {"left/t=new", "left/u=new u"}},
    {"CopyAndDeleteOntoWhatBecameAFolderKeepsTheSource",
     {"left/t=new", "right/t=old", "left/u=new u"},
     {{op::MoveMarked, Side::Left, "t"}, {op::MoveMarked, Side::Left, "u"}},
     false,
     /*moveIsCopyDelete=*/true,
     "right",
     {"right/t!", "right/t/", "ext/", "right/u->../ext"},
     {"left/t=new", "left/u=new u"}},
    {"MoveAndReplaceOntoFolderLinkAreRefused",
     {"left/t=new", "left/u=new u", "ext/inner=old", "right/t->../ext", "right/u->../ext"},
     {{op::MoveMarked, Side::Left, "t"}, {op::MoveItem, Side::Left, "u"}},
     /*ignoreAttributes=*/true},
    {"MoveOntoFolderLinkIsRefused",
     {"left/t=new", "ext/inner=old", "right/t->../ext"},
     {{op::MoveMarked, Side::Left, "t"}}},
    // A FIFO is never read: no copy line is written for one, and a file that became one
    // before the replay is refused by the copy.
    {"FifoSourceIsNeverCopied",
     {"left/p|", "left/q=was a file", "left/r=was a file", "right/"},
     {{op::CopyMarked, Side::Left, "p"},
      {op::CopyMarked, Side::Left, "q"},
      {op::MoveMarked, Side::Left, "r"}},
     false,
     /*moveIsCopyDelete=*/true,
     "right",
     {"left/q|", "left/r|"},
     {"right/p!", "right/q!", "right/r!"}},
    {"AppendedToAFileForOtherSides",
     {"left/a/b/c.txt=new", "right/"},
     {{op::CopyMarked, Side::Left, "a/b/c.txt"}},
     false,
     false,
     "right",
     {},
     {"right/a/b/c.txt=new"},
     /*appendedToOtherSides=*/true},
    // Onto a partner that pairing matched ignoring case: one file, named as the source.
    {"CopyOntoPartnerSpelledOtherwise",
     {"left/Photo.JPG=new", "right/photo.jpg=old"},
     {{op::CopyMarked, Side::Left, "Photo.JPG", false, "photo.jpg"}},
     false,
     false,
     "right",
     {},
     {"right/Photo.JPG=new", "right/photo.jpg!", "left/Photo.JPG=new"}},
    {"CopyAndDeleteOntoPartnerSpelledOtherwise",
     {"left/Photo.JPG=new", "right/photo.jpg=old"},
     {{op::MoveMarked, Side::Left, "Photo.JPG", false, "photo.jpg"}},
     false,
     /*moveIsCopyDelete=*/true,
     "right",
     {},
     {"right/Photo.JPG=new", "right/photo.jpg!", "left/Photo.JPG!"}},
    {"MoveReplacingPartnerSpelledOtherwise",
     {"right/Photo.JPG=new", "left/photo.jpg=old"},
     {{op::MoveItem, Side::Right, "Photo.JPG", false, "photo.jpg"}},
     /*ignoreAttributes=*/true,
     false,
     "right",
     {},
     {"left/Photo.JPG=new", "left/photo.jpg!", "right/Photo.JPG!"}},
    {"MoveOntoPartnerSpelledOtherwiseIsRefusedAsOntoAnyTarget",
     {"left/Photo.JPG=new", "right/photo.jpg=old"},
     {{op::MoveItem, Side::Left, "Photo.JPG", false, "photo.jpg"}},
     false,
     false,
     "right",
     {},
     {"right/photo.jpg=old", "right/Photo.JPG!", "left/Photo.JPG=new"}},
    {"FolderPartnerSpelledOtherwiseTakesTheFiles",
     {"left/Docs/a.txt=new a", "left/Docs/Photo.JPG=new p", "right/docs/a.txt=old a",
      "right/docs/photo.jpg=old p"},
     {{op::CopyMarked, Side::Left, "Docs", true, "docs"},
      {op::CopyMarked, Side::Left, "Docs/a.txt", false, "docs/a.txt"},
      {op::CopyMarked, Side::Left, "Docs/Photo.JPG", false, "docs/photo.jpg"}},
     false,
     false,
     "right",
     {},
     {"right/docs/a.txt=new a", "right/docs/Photo.JPG=new p", "right/docs/photo.jpg!",
      "right/Docs!"}},
    // The same for the two Unicode spellings of one name (NFC from Linux, NFD from a Mac).
    {"CopyOntoPartnerSpelledInNfd",
     {"left/caf\u00e9.txt=new", "right/cafe\u0301.txt=old"},
     {{op::CopyMarked, Side::Left, "caf\u00e9.txt", false, "cafe\u0301.txt"}},
     false,
     false,
     "right",
     {},
     {"right/caf\u00e9.txt=new", "right/cafe\u0301.txt!", "left/caf\u00e9.txt=new"}},
    {"MoveReplacingPartnerSpelledInNfc",
     {"right/cafe\u0301.txt=new", "left/caf\u00e9.txt=old"},
     {{op::MoveItem, Side::Right, "cafe\u0301.txt", false, "caf\u00e9.txt"}},
     /*ignoreAttributes=*/true,
     false,
     "right",
     {},
     {"left/cafe\u0301.txt=new", "left/caf\u00e9.txt!", "right/cafe\u0301.txt!"}},
    // The rename never replaces another file: here one that the pairing did not match.
    {"RenameToTheSourcesSpellingNeverReplacesAnotherFile",
     {"left/A.txt=new", "right/a.txt=old", "right/A.txt=twin"},
     {{op::CopyMarked, Side::Left, "A.txt", false, "a.txt"}},
     false,
     false,
     "right",
     {},
     {"right/a.txt=new", "right/A.txt=twin"}},
    {"MissingSideDirectoryIsNeverMade",
     {"left/a/f=x", "left/g=y"},
     {{op::CopyMarked, Side::Left, "a/f"}, {op::MoveMarked, Side::Left, "g"}},
     /*ignoreAttributes=*/false,
     /*moveIsCopyDelete=*/false,
     "unmounted"},
};

// The case's name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CmdFileReplayCaseTest, ::testing::ValuesIn(kReplayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Root lists every folder, so the replay runs as an unprivileged user, for whom the folder
// cannot be listed; a folder listed empty on that account would go to the trash whole.
TEST(CmdFileTrash, ReplayedTrashdirFailsOnAFolderItCannotList) {
    if (getuid() != 0 ||
        QProcess::execute("sh", {"-c", "command -v setpriv gio >/dev/null"}) != 0) {
        GTEST_SKIP() << "needs root, setpriv and gio";
    }
    TempTree tree;
    tree.File("right/locked/inner", "keep");
    tree.Dir("left");
    const std::string home = tree.Dir("home");
    // The home folder goes to the account that the replay runs as, so that a trash could be
    // created there and a missing one is not what stops the script.
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    for (const char* folder : {"", "right"}) {
        tree.SetMode(folder, 0777);
    }
    // Write and search permission without read: the folder can be entered, but ls fails on it.
    // trashdir() returns at that failure; if it went on with the empty listing, it would take the
    // folder for an empty one and send it to the trash with `inner` inside. The mode is set last
    // because the file has to be created first.
    tree.SetMode("right/locked", 0333);

    const std::string script = tree.Path("acts.cmd");
    enginetest::TwoSides sides(tree.Path("left"), tree.Path("right"));
    sides.app.GenerateCmdFile = 1;
    sides.app.DeleteToTrash = 1;
    sides.app.CmdFileName = script;
    {
        ScriptedResponder noQuestions;
        ASSERT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
        auto context = sides.Context();
        ASSERT_EQ(workers::PerformEntryAction(*context, op::DeleteMarked, Side::Right,
                                              sides.Entry(Side::Right, "locked", true)),
                  workers::ActionOutcome::Done);
        ASSERT_TRUE(workers::StopCmdFile(sides.app));
    }
    // The script was created by root, and sh has to read it as the other account.
    chmod(script.c_str(), 0755);

    QProcess shell;
    shell.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "env",
                            QString::fromLocal8Bit(("HOME=" + home).c_str()),
                            QString::fromLocal8Bit(("XDG_DATA_HOME=" + home).c_str()), "sh",
                            QString::fromLocal8Bit(script.c_str())});
    ASSERT_TRUE(shell.waitForFinished(60000));
    const std::string output = shell.readAllStandardError().toStdString();
    EXPECT_NE(shell.exitCode(), 0) << output;
    tree.SetMode("right/locked", 0755);
    EXPECT_EQ(tree.Read("right/locked/inner"), "keep") << output;
}

class CmdFileStartTest : public ::testing::Test {
protected:
    // The lines these tests read are the permanent deletes'.
    CmdFileStartTest() : sides(tree.Dir("left"), tree.Dir("right")) { sides.app.DeleteToTrash = 0; }

    // A dialog that answers from a list and counts how often it was shown.
    workers::CmdFileDialog Dialog(std::vector<workers::CmdFileDialogAnswer> answers) {
        // The position in `answers` lives in the returned function, so each call of Dialog starts
        // from its first answer, while `shown` and `lastRequest` belong to the fixture and carry
        // over between dialogs. Once the answers are used up the dialog answers false, as if
        // cancelled; the request is still recorded then, but `shown` is not increased.
        return
            [this, answers, next = std::size_t{0}](const workers::CmdFileDialogRequest& request,
                                                   workers::CmdFileDialogAnswer& answer) mutable {
                lastRequest = request;
                if (next >= answers.size()) {
                    return false;
                }
                answer = answers[next++];
                ++shown;
                return true;
            };
    }

    // Declared before `sides` because the constructor makes the two directories through it, and
    // members are initialized in the order of their declaration.
    TempTree tree;
    enginetest::TwoSides sides;
    std::size_t shown = 0;
    workers::CmdFileDialogRequest lastRequest;
};

TEST_F(CmdFileStartTest, NewFileGetsTheHeaderAndAppendingKeepsIt) {
    ScriptedResponder noQuestions;
    const std::string path = tree.Path("acts.cmd");
    ASSERT_TRUE(
        workers::StartCmdFile(sides.app, workers::CmdFileStarter::Menu, Dialog({{path, false}})));
    EXPECT_EQ(lastRequest.title, "Generate .CMD file");
    EXPECT_EQ(lastRequest.initialName, "ORVActns.cmd");
    EXPECT_EQ(sides.app.CmdFileName, path);
    ASSERT_TRUE(workers::StopCmdFile(sides.app));
    const std::string header = ReadFile(path);
    EXPECT_TRUE(header.starts_with("#!/bin/sh\n# Created by kestrin Version 1.0.2.6 (release)"));

    // Appended for the same sides: the header stays the only one, the lines follow it.
    const auto appendDelete = [&] {
        EXPECT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::Menu,
                                          Dialog({{path, true}})));
        EXPECT_EQ(sides.app.GenerateCmdFile, 1);
        auto context = sides.Context();
        // There is no right/x on disk: while recording, the line is made from the entry alone and
        // the action still counts as Done.
        EXPECT_EQ(workers::PerformEntryAction(*context, op::DeleteMarked, Side::Right,
                                              sides.Entry(Side::Right, "x")),
                  workers::ActionOutcome::Done);
        EXPECT_TRUE(workers::StopCmdFile(sides.app));
    };
    appendDelete();
    const std::string drive = workers::DriveOfDirectory(tree.Path("right/"));
    // Built from the same mount point and quoting as the script's own words, because where the
    // temporary tree lies, and so its mount point, differs between machines.
    const std::string deleteLine =
        "ro " + workers::CmdPathWord(tree.Path("right/x"), drive, "RightDrive") + " || del " +
        workers::CmdPathWord(tree.Path("right/x"), drive, "RightDrive") + "\n";
    ASSERT_EQ(ReadFile(path), header + deleteLine);

    // Appended for another left side: a header of its own follows, and then its line. So does
    // a header after a later append for the first sides again, since the last header rules.
    const std::string leftDir = sides.app.LeftDir;
    sides.app.LeftDir = "/elsewhere/";
    // The root length has to follow the directory by hand: "/elsewhere/" is 11 characters long
    // with both slashes.
    sides.app.LeftRootLength = 11;
    appendDelete();
    const std::string otherHeader =
        workers::CmdFileHeader("kestrin", sides.app.VersionText,
                               workers::CmdFileSidesOf("/elsewhere/", tree.Path("right/")));
    ASSERT_NE(otherHeader, header);
    // The delete is on the right side, whose directory has not changed, so its line is the same
    // under both headers. The new left side alone is what calls for the second header.
    EXPECT_EQ(ReadFile(path), header + deleteLine + otherHeader + deleteLine);
    sides.app.LeftDir = leftDir;
    sides.app.LeftRootLength = static_cast<int>(leftDir.size());
    appendDelete();
    EXPECT_EQ(ReadFile(path), header + deleteLine + otherHeader + deleteLine + header + deleteLine);
}

TEST_F(CmdFileStartTest, MenuAsksThePlatformDialogWithAppend) {
    ScriptedResponder noQuestions;
    const std::string path = tree.Path("chosen.cmd");
    platform::FileDialogRequest asked;
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& request) {
        asked = request;
        return platform::FileDialogAnswer{true, path, -1, false};
    });
    EXPECT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::Menu));
    // The responder holds references to `asked` and `path`, so it has to be taken out before this
    // test's variables end, or a later dialog would call into them.
    platform::SetFileDialogResponder({});
    EXPECT_TRUE(asked.appendCheck);
    EXPECT_EQ(asked.title, "Generate .CMD file");
    EXPECT_EQ(asked.filter, "NT Command Files (*.cmd)|*.cmd|All Files (*.*)|*.*||");
    EXPECT_EQ(asked.defaultSuffix, "cmd");
    EXPECT_TRUE(workers::StopCmdFile(sides.app));
    EXPECT_TRUE(ReadFile(path).starts_with("#!/bin/sh\n"));
}

TEST_F(CmdFileStartTest, ReplacingAnExistingFileIsAskedFirst) {
    const std::string path = tree.File("old.cmd", "keep me\n");
    // The one answer refuses the replacement. The dialog is then asked again, has no answer left
    // and is cancelled, which is why `shown` stays at 1 and the start fails.
    ScriptedResponder responder({id::No});
    // No: the dialog comes back, and is cancelled.
    EXPECT_FALSE(
        workers::StartCmdFile(sides.app, workers::CmdFileStarter::Menu, Dialog({{path, false}})));
    EXPECT_EQ(shown, 1u);
    EXPECT_EQ(ReadFile(path), "keep me\n");
    responder.ExpectOneQuestion("already exists");
    EXPECT_FALSE(sides.app.CmdFileStream.IsOpen());
    EXPECT_EQ(sides.app.GenerateCmdFile, 0);
}

TEST_F(CmdFileStartTest, CommandLineOpensItsFileWithoutTheDialog) {
    ScriptedResponder noQuestions;
    // A foreign file named on the command line is appended to, after a header of its own.
    const std::string path = tree.File("named.cmd", "echo earlier");
    sides.app.CmdFileName = path;
    ASSERT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, Dialog({})));
    EXPECT_EQ(shown, 0u);
    ASSERT_TRUE(workers::StopCmdFile(sides.app));
    // The earlier content has no newline at its end, so one has to be added before the header;
    // otherwise #!/bin/sh would run on from the echo line.
    EXPECT_TRUE(ReadFile(path).starts_with("echo earlier\n#!/bin/sh\n"));
    // Without a name and without QuietMode the dialog is shown.
    EXPECT_FALSE(
        workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, Dialog({})));
    // A dialog without answers records the request and cancels before counting, so `shown` stays 0
    // although it was asked. The two filters in the recorded request are the sign that it was.
    EXPECT_EQ(shown, 0u);
    EXPECT_EQ(lastRequest.filters.size(), 2u);
}

TEST_F(CmdFileStartTest, FileThatCannotBeOpenedOrWrittenShowsTheSystemError) {
    ScriptedResponder responder({id::Ok, id::Ok});
    sides.app.CmdFileName = tree.Dir("a folder");
    EXPECT_FALSE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
    // This device opens normally and fails every write as a full disk does. The folder above fails
    // at the open, so the two starts cover both points at which the header can fail to be written.
    sides.app.CmdFileName = "/dev/full";
    EXPECT_FALSE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
    ASSERT_EQ(responder.questions().size(), 2u);
    EXPECT_NE(responder.questions()[1].text.find("No space left"), std::string::npos);
    EXPECT_FALSE(sides.app.CmdFileStream.IsOpen());
}

TEST_F(CmdFileStartTest, LinesOfConcurrentTasksNeverInterleave) {
    ScriptedResponder noQuestions;
    sides.app.CmdFileName = tree.Path("acts.cmd");
    ASSERT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
    auto context = sides.Context();
    constexpr int kTasks = 10;
    constexpr int kLines = 200;
    const std::string name(300, 'n'); // long lines, more than one write each
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; ++t) {
        // The task number is captured by value, since the loop changes `t` while the threads run;
        // the context and the open file are shared by all of them.
        tasks.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string relative = std::to_string(t) + name + std::to_string(i);
                workers::PerformEntryAction(*context, op::DeleteMarked, Side::Right,
                                            sides.Entry(Side::Right, relative));
            }
        });
    }
    for (std::thread& task : tasks) {
        task.join();
    }
    ASSERT_TRUE(workers::StopCmdFile(sides.app));
    std::istringstream text(ReadFile(tree.Path("acts.cmd")));
    std::string line;
    int actions = 0;
    while (std::getline(text, line)) {
        // The header's definition starts with "ro()" and has no blank after the name, so just the
        // action lines are counted.
        if (line.starts_with("ro ")) {
            ++actions;
            // "ro W || del W", both words whole.
            const auto del = line.find(" || del ");
            ASSERT_NE(del, std::string::npos) << line;
            // The word before the || starts after the 3 characters of "ro ", and the second one
            // after the 8 characters of " || del ". A line with a piece of another task's line in
            // it would have two different words, and a lost or merged line would show in the count
            // of 10 times 200.
            EXPECT_EQ(line.substr(3, del - 3), line.substr(del + 8)) << line;
        }
    }
    EXPECT_EQ(actions, kTasks * kLines);
}

TEST_F(CmdFileStartTest, FailedWriteIsToldOnceAndCancelsEachOperation) {
    sides.app.CmdFileName = tree.Path("acts.cmd");
    {
        ScriptedResponder noQuestions;
        ASSERT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
    }
    // The disk fills up under the open file.
    platform::FaultGuard faults;
    // Armed after StartCmdFile has written the header, so that the first write to fail is that of
    // an action's line.
    platform::ArmFault(platform::FaultOp::Write, 1, ENOSPC);
    const engine::FileEntry entry = sides.Entry(Side::Right, "x");

    ScriptedResponder responder({id::Ok, id::Ok});
    // Each pass stands for one operation with two rows and has a context of its own. Both rows are
    // refused, but just the first raises a question: after the first pass there is 1 question,
    // after the second 2. The cancel event belongs to the shared Operation and is reset, so that
    // the second pass does not start cancelled.
    for (int operation = 0; operation < 2; ++operation) {
        auto context = sides.Context();
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(workers::PerformEntryAction(*context, op::DeleteMarked, Side::Right, entry),
                      workers::ActionOutcome::Refused);
        }
        EXPECT_TRUE(sides.operation.cancelEvent.IsSignaled());
        EXPECT_EQ(responder.questions().size(), static_cast<std::size_t>(operation + 1));
        sides.operation.cancelEvent.Reset();
    }
    EXPECT_NE(responder.questions()[1].text.find("No space left"), std::string::npos);
    EXPECT_TRUE(tree.Exists("right")) << "the mode never falls back to the disk";
    // Closing after a failed write may raise a question of its own, so any is answered here; what
    // counts is that the recording mode is off afterwards.
    responder.AnswerWith([](const platform::MessageBoxRequest&) { return id::Ok; });
    workers::StopCmdFile(sides.app);
    EXPECT_EQ(sides.app.GenerateCmdFile, 0);
}

// Limits the size of the files this process writes, so that the kernel writes only the part
// of a write that fits, as it does on a disk that fills up; 0 leaves the limit alone.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : active_(bytes != 0) {
        if (!active_) {
            return;
        }
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Without this the kernel would end the whole test process with SIGXFSZ at a write beyond
        // the limit; with the signal ignored, such a write fails with an error code.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Lowers just the soft limit and keeps the hard one, so that the destructor can raise it
        // again without privileges. The limit holds for the whole process and should be in force
        // for as few statements as possible.
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() {
        if (active_) {
            // The limit is lifted before the signal gets its old handling back, so there is no
            // moment in which a large write could end the process.
            setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, previous_);
        }
    }
    // A copy would restore the limit and the signal a second time, possibly while the first object
    // is still meant to hold them.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    bool active_;
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(CmdFileStartTest, FullDiskLeavesOnlyWholeLines) {
    struct Case {
        const char* name;
        bool partOfTheLineFits; // else the line's first write is refused
    };
    for (const Case c : {Case{"refused", false}, Case{"part fits", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = tree.Path(std::string(c.name) + ".cmd");
        sides.app.CmdFileName = path;
        {
            ScriptedResponder noQuestions;
            ASSERT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));
            auto context = sides.Context();
            ASSERT_EQ(workers::PerformEntryAction(*context, op::DeleteMarked, Side::Right,
                                                  sides.Entry(Side::Right, "first")),
                      workers::ActionOutcome::Done);
        }
        // Read while the recording is still open: the first line has already reached the file by
        // then, and this text is what must remain after the second line fails.
        const std::string whole = ReadFile(path);
        {
            ScriptedResponder responder({id::Ok});
            platform::FaultGuard faults;
            // Leaves room for 10 bytes beyond the present end. If the file had 5000 bytes, a
            // longer line would be cut at 5010, and the rest would need another write.
            const FileSizeLimit limit(c.partOfTheLineFits ? whole.size() + 10 : 0);
            // When part of the line fits, the first write is left to the size limit and the second
            // gets the error of a full disk, in place of the different error the limit itself
            // would give. In the other case the first write fails and nothing of the line arrives.
            platform::ArmFault(platform::FaultOp::Write, c.partOfTheLineFits ? 2 : 1, ENOSPC);
            auto context = sides.Context();
            EXPECT_EQ(workers::PerformEntryAction(*context, op::DeleteMarked, Side::Right,
                                                  sides.Entry(Side::Right, "second")),
                      workers::ActionOutcome::Refused);
            ASSERT_EQ(responder.questions().size(), 1u);
            EXPECT_NE(responder.questions()[0].text.find("No space left"), std::string::npos);
        }
        // The 10 bytes that did fit have to be gone again, since a script ending in half a line
        // could run a command with a shortened path.
        EXPECT_EQ(ReadFile(path), whole);
        sides.operation.cancelEvent.Reset();
        ScriptedResponder noQuestions;
        EXPECT_TRUE(workers::StopCmdFile(sides.app));
    }
}

// A tree on a volume of its own where the machine has one (a tmpfs at /dev/shm), so that the
// drive values are not empty.
std::unique_ptr<TempTree> TreeOnOwnVolume() {
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because the setenv below may invalidate the pointer from getenv; from
    // then on `saved` serves only to tell whether the variable was set at all.
    const std::string previous = saved != nullptr ? saved : "";
    // Where /dev/shm is not a volume of its own the tree goes to the usual place. The test still
    // runs there, but a mix-up of mount point and root is less likely to show.
    if (!workers::DriveOfDirectory("/dev/shm/").empty()) {
        setenv("TMPDIR", "/dev/shm", 1);
    }
    auto tree = std::make_unique<TempTree>();
    // Put back as soon as the tree has been made, so that later tests in this process create
    // theirs in the usual place. A variable that was not set is removed again and not left empty.
    if (saved != nullptr) {
        setenv("TMPDIR", previous.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    return tree;
}

// Option G comes before the directories on the command line: the header is written while no
// side is known yet, and the sides of the first line replace it.
TEST(CmdFileHeaderFit, HeaderWrittenBeforeTheSidesNamesTheSidesOfTheLines) {
    const std::unique_ptr<TempTree> tree = TreeOnOwnVolume();
    enginetest::TwoSides sides(tree->Dir("left"), tree->Dir("right"));
    const std::string leftDir = sides.app.LeftDir;
    const std::string rightDir = sides.app.RightDir;
    tree->File("left/a.txt", "a");
    // Brings the application into the state it has before any directory is known, with directories
    // and lengths cleared together; the true values were saved above and are put back once the
    // header has been written.
    sides.app.LeftDir.clear();
    sides.app.RightDir.clear();
    sides.app.LeftRootLength = sides.app.RightRootLength = 0;
    sides.app.GenerateCmdFile = 1;
    sides.app.CmdFileName = tree->Path("acts.cmd");
    ScriptedResponder noQuestions;
    ASSERT_TRUE(workers::StartCmdFile(sides.app, workers::CmdFileStarter::CommandLine, {}));

    sides.app.LeftDir = leftDir;
    sides.app.RightDir = rightDir;
    sides.app.LeftRootLength = static_cast<int>(leftDir.size());
    sides.app.RightRootLength = static_cast<int>(rightDir.size());
    auto context = sides.Context();
    ASSERT_EQ(workers::PerformEntryAction(*context, op::CopyMarked, Side::Left,
                                          sides.Entry(Side::Left, "a.txt")),
              workers::ActionOutcome::Done);
    ASSERT_TRUE(workers::StopCmdFile(sides.app));

    const std::string text = ReadFile(tree->Path("acts.cmd"));
    const workers::CmdFileSides expected = workers::CmdFileSidesOf(leftDir, rightDir);
    const std::string header = workers::CmdFileHeader("kestrin", sides.app.VersionText, expected);
    ASSERT_TRUE(text.starts_with(header)) << text;
    // The search starts after the first character, past the header's own first line, so a match
    // would mean that the second header was appended instead of replacing the first.
    EXPECT_EQ(text.find("#!/bin/sh", 1), std::string::npos) << text;

    // Replayed with the right volume mounted elsewhere, the copy lands in the right side's
    // directory below that mount point, not below the whole old path.
    const std::string mount = tree->Dir("elsewhere");
    // With the right side at /dev/shm/t/right, the mount point is /dev/shm and the root /t/right,
    // so the copy has to land in elsewhere/t/right. The folder is made beforehand because the
    // script does not create a side's missing root.
    const std::string moved = mount + expected.rightRoot;
    std::filesystem::create_directories(moved);
    std::string output;
    // The header takes an argument only where it is not empty, so the left mount point stays as
    // recorded and just the right one is moved.
    EXPECT_EQ(RunScript(tree->Path("acts.cmd"), tree->Root(),
                        {QString(), QString::fromLocal8Bit(mount.c_str())}, output),
              0)
        << output;
    EXPECT_EQ(ReadFile(moved + "/a.txt"), "a") << text << output;
}

} // namespace
