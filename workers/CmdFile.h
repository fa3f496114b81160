#pragma once
// The deferred-action command file: a POSIX sh script that replays the file actions later,
// on this machine or another. Its header defines the two drive variables (the mount points
// that hold the two sides' directories, overridable by the script's two arguments), each
// side's directory below its drive, and small functions with the meaning of the batch verbs
// that keep what the direct actions keep: a move never replaces a target unless the line
// says "replace", and missing folders are made below a side's directory only. Each action is
// then one line that calls them, every path quoted for the shell.
//
// Error contract: StartCmdFile answers whether the file is open afterwards (the system error
// box has been shown when it could not be opened); StopCmdFile answers whether the close
// succeeded (the box shown when it did not). WriteCmdFileAction answers whether the line
// reached the file; the first failed write of an operation shows the system error box and
// cancels the operation, and every later write of the file fails too (the file stays
// failed), so that no action is ever lost silently. A failed write is cut off again, so the
// file always ends after its last whole line. The text functions cannot fail.
//
// Threads: StartCmdFile and StopCmdFile run on the user-interface thread while no operation
// runs; WriteCmdFileAction is called by the item tasks of both sides at once (one action's
// lines are written whole under the operation's lock). The text functions: any thread.

#include "platform/Types.h"
#include "platform/Window.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct AppState;

namespace workers {

struct FileActionContext;

constexpr const char* kDefaultCmdFileName = "ORVActns.cmd";

// What one action line does.
// Rename: both paths lie on one side (leftSide tells which); the header's "rename", which
// never replaces a file and refuses a folder or a link as its target.
enum class CmdVerb { Copy, Move, Delete, MakeDirectory, RemoveDirectory, CopyThenDelete, Rename };

// One action for the command file. leftSide: for Copy, Move, MakeDirectory and
// CopyThenDelete the source is on the left and the target on the right; for Delete and
// RemoveDirectory the path (target) is on the left.
struct CmdAction {
    CmdVerb verb = CmdVerb::Copy;
    std::string source; // empty for Delete, MakeDirectory, RemoveDirectory
    std::string target;
    bool leftSide = true;
    // Whether protected targets are to be replaced (IgnoreAttributesNow): when false each
    // copy, move and delete is guarded by the "ro" test of its target; when true a move
    // replaces an existing file, as the direct move does after clearing its attributes.
    bool ignoreAttributes = false;
    // DeleteToTrash: Delete and RemoveDirectory send the item to the desktop's trash (the
    // header's "trash" and "trashdir"); the delete of CopyThenDelete stays for good.
    bool toTrash = false;
    // For Copy, Move and CopyThenDelete onto a partner whose name is spelled otherwise: the
    // name the target is renamed to once written (the source's spelling, header's "rename");
    // empty when the target keeps its name.
    std::string spelledTarget{};
    // For Copy onto an existing file: the old file is kept in the trash before the new one
    // replaces it (the header's "copykeep"), as a plan's copy keeps it.
    bool keepReplaced = false;
};

// What a header says about the two sides: each side's drive value (see DriveOfDirectory)
// and its directory below that drive, without the final "/".
struct CmdFileSides {
    std::string leftDrive;
    std::string rightDrive;
    std::string leftRoot;
    std::string rightRoot;

    bool operator==(const CmdFileSides&) const = default;
};

// The header values for two side directories (each with its final "/").
CmdFileSides CmdFileSidesOf(const std::string& leftDir, const std::string& rightDir);

// `text` as one shell word: in single quotes, each ' written as '\''.
std::string QuoteForShell(std::string_view text);

// The drive value of a side: the mount point that holds `directory`, empty for the root file
// system (and for a directory that is not an absolute path).
std::string DriveOfDirectory(const std::string& directory);

// A path as a shell word: "$Variable" followed by the quoted rest when the path lies at or
// below `drive` (component-wise), otherwise the whole path quoted.
std::string CmdPathWord(std::string_view path, std::string_view drive, std::string_view variable);

// The header (every line LF-ended, the last one "set -x").
std::string CmdFileHeader(std::string_view exeName, std::string_view versionText,
                          const CmdFileSides& sides);

// Reads the sides back from the header at the start of `text`; false when the text does not
// start with a header of this program that defines the functions as this version does (the
// lines appended would call them).
bool ReadCmdFileHeader(std::string_view text, CmdFileSides& sides);
// The same for the two drive values alone.
bool ReadCmdFileHeaderDrives(std::string_view text, std::string& leftDrive,
                             std::string& rightDrive);

// The line of one action (LF-ended), with the paths placed after the header's drive values.
std::string CmdActionLine(const CmdAction& action, std::string_view leftDrive,
                          std::string_view rightDrive);

// Writes one action's line into the operation's command file and flushes it. False when the
// write failed (see the error contract above).
bool WriteCmdFileAction(FileActionContext& context, const CmdAction& action);

// The file chooser that StartCmdFile shows: an open-file dialog with an "Append" check box.
struct CmdFileDialogRequest {
    std::string title = "Generate .CMD file";
    std::string defaultExtension = "cmd";
    std::string initialName = kDefaultCmdFileName;
    // Display text and pattern of each filter entry, in order.
    std::vector<std::pair<std::string, std::string>> filters = {
        {"NT Command Files (*.cmd)", "*.cmd"}, {"All Files (*.*)", "*.*"}};
    std::string appendLabel = "Append";
    platform::WindowHandle owner;
};
struct CmdFileDialogAnswer {
    std::string path; // the chosen file, with its folder
    bool append = false;
};
// Shows the dialog; false when it was cancelled.
using CmdFileDialog = std::function<bool(const CmdFileDialogRequest&, CmdFileDialogAnswer&)>;

// The command-file dialog of the platform's file-dialog service (platform/FileDialog.h): an
// open-file dialog with the request's title, filter, name and default suffix and the "Append"
// check box.
CmdFileDialog PlatformCmdFileDialog();

// Who starts the command file: the menu command always shows the dialog; the command line
// opens its file (or "ORVActns.cmd" in the current folder) without one when it named a file
// or QuietMode is on, and shows the dialog otherwise.
enum class CmdFileStarter { Menu, CommandLine };

// Chooses, opens and prepares the command file: a new, empty or foreign file gets the header
// (and the owner's execute permission); an existing command file appended to keeps its last
// header, whose drive values the new lines use, only when that header defines the functions as
// this version does and names the sides of this run; otherwise a fresh header follows the old
// text. What is there is never rewritten. A header written here names
// the sides known now; until the first action line follows it, that line's sides replace it
// (option G comes before the directories on the command line). Sets CmdFileName (the path as
// opened), the stream, the header's drive values, and clears CmdFileError. A file that exists while
// "Append" is not ticked is replaced only after a Yes to the question. GenerateCmdFile is 1
// afterwards when the file is open, 0 when it is not (the dialog cancelled, the file not opened).
bool StartCmdFile(AppState& app, CmdFileStarter starter, const CmdFileDialog& dialog);
// The same with PlatformCmdFileDialog.
bool StartCmdFile(AppState& app, CmdFileStarter starter);

// Switches the mode off: closes the stream (checked), empties CmdFileName, GenerateCmdFile 0.
bool StopCmdFile(AppState& app);

} // namespace workers
