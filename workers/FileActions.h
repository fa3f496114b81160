#pragma once
// The file actions: copy, move or delete the entry of one list row onto the other side (or on
// its own side for a delete), with the retries, the creation of missing folders and the
// handling of protected targets; or, while the command file is being generated, the line
// that does it later. Also which rows an operation takes, and in which order.
//
// Error contract: nothing throws. Each action answers an ActionOutcome; failures the user can
// act on go to the error prompt (Abort/Retry/Ignore, one prompt at a time under the file
// error mutex), and Abort or Cancel leads to the cancel confirmation, which may stop the
// whole operation through the cancel event. A copy or move never destroys an existing target
// before the new content is complete. Access denied while attributes are respected is passed
// over without a box: logged on standard error, counted, and told once by
// FinishFileActions. So is a row that the action would delete, move away or write to below
// a linked folder on its side: what it changes would lie wherever the link leads. A row
// whose path would leave its side (an empty relative path, a "." or ".." name, a NUL byte)
// is refused at the error prompt and nothing is touched.
//
// With DeleteToTrash on, a delete sends the file, and the folder pass the empty folder, to
// the desktop's trash (platform/Trash.h); the source of a move made of copy and delete is
// still deleted for good. An item that the trash cannot take leads to one question per
// operation, whether to delete such items for good (default Cancel, which stops the
// operation); without anyone to answer (no screen, QuietMode) nothing is deleted for good: the
// item stays, is logged on standard error, counted and told once by FinishFileActions.
//
// Threads: one FileActionContext serves one operation; the item tasks of both sides (up to
// five per side) call the actions on it at the same time. MakeFileActionContext and
// FinishFileActions run on the thread that starts and ends the operation.

#include "engine/FileEntry.h"
#include "engine/ListControl.h"
#include "engine/ScanContext.h"
#include "platform/LineFile.h"
#include "platform/Sync.h"
#include "resources/OperationCodes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct AppState;
enum class Side : int;

namespace state {
struct OperationHooks;
} // namespace state

namespace workers {

constexpr const char* kDirNotEmptyFormat = "Unable to delete %s - directory not empty!";
constexpr const char* kCannotCreatePathFormat = "Unable to create the path for %s!";
constexpr const char* kPassedOverFormat =
    "%ld files were passed over: access was denied (read-only or protected). Their names are "
    "in the error output file.";
constexpr const char* kBelowLinkFormat =
    "%ld entries were passed over: they lie below a linked folder, so acting on them would "
    "change what the link leads to, outside the tree. Their names are in the error output file.";
constexpr const char* kNoTrashFormat =
    "%s cannot be moved to the trash (%s).\n\nDelete it permanently?\nYes: every item of this "
    "operation that the trash cannot take is deleted permanently.\nNo: such items are left where "
    "they are.\nCancel: the operation stops.";
constexpr const char* kLeftInPlaceFormat =
    "%ld items were not deleted: the trash could not take them, and they were not deleted "
    "permanently. Their names are in the error output file.";
constexpr const char* kNotAbsoluteFormat =
    "Files cannot be copied, moved or deleted on the %s side: its directory '%s' is not an "
    "absolute path, so its files would be looked for in the current directory.";
// Access-denied attempts that clear the attributes again before the prompt is shown.
constexpr int kAccessDeniedAttempts = 3;

// What one operation's actions read and share. Built by MakeFileActionContext when the
// operation starts; the per-operation counters and flags start at zero.
struct FileActionContext {
    engine::OperationContext& operation; // cancel event, progress, main window, confirmEsc
    platform::Mutex& fileErrorMutex;     // one failure handled, one prompt open, at a time
    // The side directories ("/" at the end), with a snapshot side's root in place of its
    // display text, and the root lengths that the entries' paths begin with.
    std::string leftDir;
    std::string rightDir;
    int leftRootLength = 0;
    int rightRootLength = 0;
    bool generateCmdFile = false;
    bool ignoreAttributes = false; // IgnoreAttributesNow
    std::uint32_t scanAttributeMask = 0x21;
    bool moveIsCopyDelete = true;
    bool deleteToTrash = false; // DeleteToTrash
    bool quiet = false;         // QuietMode: an item the trash cannot take is never deleted
    // Plan > Run: a copy keeps the file it replaces in the trash (KeepReplacedInTrash with
    // DeleteToTrash), and a folder left because the masks kept items in it is no warning.
    bool keepReplaced = false;
    bool planRun = false;

    // The command file, while it is generated (null otherwise), and the application that
    // holds it (its header may still be fitted to the sides, see engine/CmdFile.h).
    platform::LineFile* cmdStream = nullptr;
    AppState* cmdApp = nullptr;
    std::string cmdFileName;
    std::string cmdLeftDrive;
    std::string cmdRightDrive;
    platform::ErrorCode* cmdError = nullptr; // the file's first failed write, across operations

    // Per operation.
    std::mutex cmdMutex;
    std::atomic<bool> cmdFailureShown{false};
    std::atomic<bool> refusalShown{false};
    std::atomic<long> passedOver{0};
    std::atomic<long> passedOverBelowLink{0};
    // The answer to "delete permanently?" (0 until it is asked), and the items left since.
    std::atomic<int> permanentAnswer{0};
    std::atomic<long> leftInPlace{0};
};

// The context of an operation from the application's data (IgnoreAttributesNow as the
// operation's start set it). `operation` must outlive the context.
std::unique_ptr<FileActionContext> MakeFileActionContext(AppState& app,
                                                         engine::OperationContext& operation);

// The side directory of a side's directory text: its first `rootLength` bytes (a scanned
// side's whole text, a snapshot side's root), with a final "/" added when they lack one; without
// a root length, the text itself when it ends with "/", else none (empty).
std::string SideDirectory(std::string_view dirText, int rootLength);

// How an action ended.
enum class ActionOutcome {
    Done,       // succeeded, or counts as done (a written line, a made directory, a directory
                // left after the not-empty warning)
    Failed,     // given up: Ignore or a cancel at a prompt, a directory row that is not moved
    PassedOver, // access denied while attributes are respected, an entry below a linked
                // folder, or an item the trash could not take and that was not deleted for
                // good: not done, logged, counted
    Refused,    // not tried: a blank entry, a side without an absolute directory, a path
                // that leaves its side, a failed command-file write
};

// Whether the row of an action that ended so gets ROWSTATE_DONE: every action that was tried,
// except one that was passed over.
constexpr bool RowShowsDone(ActionOutcome outcome) {
    return outcome == ActionOutcome::Done || outcome == ActionOutcome::Failed;
}

// The three entry actions. `side` is the list the row belongs to, `entry` the row's copy,
// `partner` the entry opposite it (the other list's row of the same index; blank when none).
// A copy or move goes onto the partner, which pairing matched ignoring case, so that it is
// replaced rather than joined by a second file spelled otherwise; a file written there then
// takes the source's name (a folder keeps the partner's: renaming it would move every row
// below it from under the operation's other tasks).
ActionOutcome CopyEntryAction(FileActionContext& context, int code, Side side,
                              const engine::FileEntry& entry,
                              const engine::FileEntry& partner = engine::FileEntry());
ActionOutcome DeleteEntryAction(FileActionContext& context, int code, Side side,
                                const engine::FileEntry& entry);
ActionOutcome MoveEntryAction(FileActionContext& context, int code, Side side,
                              const engine::FileEntry& entry,
                              const engine::FileEntry& partner = engine::FileEntry());
// Brings a move in step without copying: the file of the move on `renamedOn` (`right`, the
// entry of a right row, or `left`) is renamed on its own side to the relative path of the
// other file, its missing folders made as a copy makes them; in the
// command file one "rename" line. Never replaces another item: a file, folder or link at the
// target is the error prompt's (AlreadyExists). Refused for a blank entry or a directory.
ActionOutcome RenameMovedEntryAction(FileActionContext& context, const engine::FileEntry& left,
                                     const engine::FileEntry& right, Side renamedOn);
// The action of a file action code (op::FileActionOf); any other code is Refused.
ActionOutcome PerformEntryAction(FileActionContext& context, int code, Side side,
                                 const engine::FileEntry& entry,
                                 const engine::FileEntry& partner = engine::FileEntry());

// Which part of a move made of copy and delete an action is: its copy is flushed to the
// device before the source goes, and its delete is for good, since the content now stands on
// the other side.
enum class ActionPart { Whole, MoveCopy, MoveDelete };

// One action with its retries. `kind` is a file action code, or op::MakeDirectory or
// op::RemoveDirectory for a directory row. `source` is empty for the deletes and for making a
// directory; `leftSide` tells on which side the row is (it chooses the command file's drive
// variables).
ActionOutcome PerformFileAction(FileActionContext& context, const std::string& source,
                                const std::string& target, int kind, bool leftSide,
                                ActionPart part = ActionPart::Whole);

// True when the folder that is to hold `path` (the text up to its last "/") exists
// afterwards, creating every missing folder below `sideDir`. The side's own directory and
// what lies above it are never created: when missing, false with PathNotFound and no box.
bool CreatePathFor(FileActionContext& context, const std::string& path, std::string_view sideDir);

// True when at least one bit of `mask` was set on `path` and has been cleared.
bool ClearAttributeBits(const std::string& path, std::uint32_t mask);

// Before the passes of a delete of the marked rows on `side`: each topmost wholly marked folder
// goes to the trash as one item, so that a file manager restores it whole. Answers the indexes
// of the rows that went with the folders (the folders' own rows and the marked rows below
// them), in list order. Only with DeleteToTrash on and the disk changed directly; otherwise,
// and for a folder that the trash cannot take, nothing (the passes then act row by row).
// A folder is wholly marked when, listed on the disk now, every item below it is a marked row
// of the same kind: an item the masks or the view left out is no row, so it keeps the folder
// from going whole. Also kept back: a folder that is a link or lies below one, one that holds
// a mount point, and, while attributes are respected, one that holds a read-only file.
std::vector<std::size_t> TrashWholeFolders(FileActionContext& context, Side side,
                                           const std::vector<engine::Row>& rows);

// The folders that TrashWholeFolders would put in the trash as one item each, by their path
// below `sideDir` (the side's directory with its final "/"), in list order; `rows` are the
// delete's rows, the marked ones taken. For a script that is to do what the window does.
std::vector<std::string> WhollyMarkedFolders(const std::string& sideDir, int rootLength,
                                             const std::vector<engine::Row>& rows,
                                             bool ignoreAttributes);

// After a plan's deletes on `side`: each of `folders` (relative paths below the side, deepest
// first) that is an empty folder now, not a link nor below one, and that the other side lacks,
// is removed as the folder pass removes one (to the trash with DeleteToTrash), so that a
// mirrored tree holds no folder that its source lacks.
void RemoveEmptiedFolders(FileActionContext& context, Side side,
                          const std::vector<std::string>& folders);

// Tells, once each, how many files were passed over for access, how many entries for a
// linked folder on the way, and how many items the trash could not take were left. Call when
// both sides have ended.
void FinishFileActions(FileActionContext& context);

// The operation workers' hooks (state/WorkerHooks.h) for the file codes: takesRow by
// IsRowTaken, and performAction by PerformEntryAction on the context of the task's
// operation, made from the application's data when the operation's first task runs (one
// operation runs at a time; OperationsCounter tells them apart), and beforeDeletePasses by
// TrashWholeFolders on the same context. A task's row shows as done by RowShowsDone, and
// counts as failed when it was not done. Also removeEmptiedFolders by RemoveEmptiedFolders on
// the same context.
void AddFileActionHooks(state::OperationHooks& hooks);

// Ends the file operation that the hooks' tasks ran (FinishFileActions on its context).
// Called by the dispatcher when both sides have ended; does nothing when no task ran.
void EndFileOperation(AppState& app);

// The passes of a marked-rows operation: with IncludeSubdirs, directories then files for copy
// and move, files then directories from the last row up for delete; without it, one pass.
enum class RowPass { All, Directories, Files };
struct PassPlan {
    RowPass pass = RowPass::All;
    bool backwards = false;
};
std::vector<PassPlan> PassesFor(int code, bool includeSubdirs);

// Whether a pass takes a row: marked, not blank, and of the pass's kind.
bool IsRowTaken(const engine::Row& row, RowPass pass);

// The indexes of the rows a pass takes, in the order it takes them.
std::vector<std::size_t> TakenRows(const std::vector<engine::Row>& rows, const PassPlan& plan);

} // namespace workers
