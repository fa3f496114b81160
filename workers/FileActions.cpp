#include "workers/FileActions.h"

#include "engine/CaseFold.h"
#include "engine/KesMiscOps.h"
#include "engine/ProgressSink.h"
#include "engine/RelativePath.h"
#include "platform/Beep.h"
#include "platform/DirectoryReader.h"
#include "platform/ErrorReport.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "platform/TextFormat.h"
#include "platform/Trash.h"
#include "state/AppState.h"
#include "workers/AppContext.h"
#include "workers/CmdFile.h"
#include "workers/KesViewOps.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace workers {

using namespace engine;
using namespace state;
namespace {

using platform::ErrorCode;
namespace mb = platform::mb;
namespace id = platform::id;

using platform::Format;

// The rename that gives a file written onto a partner spelled otherwise the source's name. A
// kind of this file's own: no command or list row carries it.
constexpr int kRenameKind = -1;

bool IsCopyKind(int kind) {
    return op::FileActionOf(kind) == op::FileAction::Copy;
}
bool IsMoveKind(int kind) {
    return op::FileActionOf(kind) == op::FileAction::Move;
}
// A folder removal counts as a delete: it takes the trash route in AttemptPart, has its target on
// the row's own side, and has a missing path reported as a missing file.
bool IsDeleteKind(int kind) {
    return op::FileActionOf(kind) == op::FileAction::Delete || kind == op::RemoveDirectory;
}

bool Cancelled(FileActionContext& context) {
    return context.operation.cancelEvent.IsSignaled();
}

// Questions are asked with the progress dialog out of the way, one at a time.
class QuestionScope {
public:
    // The lock is taken before Hide, and the destructor body calls Show before lock_ is released,
    // so two tasks cannot interleave hiding and showing. PerformFileAction prompts while it
    // already holds fileErrorMutex, so that mutex must let its owning thread lock it again.
    explicit QuestionScope(FileActionContext& context)
        : context_(context), lock_(context.fileErrorMutex) {
        if (context_.operation.progress != nullptr) {
            context_.operation.progress->Hide();
        }
    }
    ~QuestionScope() {
        if (context_.operation.progress != nullptr) {
            context_.operation.progress->Show();
        }
    }
    QuestionScope(const QuestionScope&) = delete;
    QuestionScope& operator=(const QuestionScope&) = delete;

private:
    FileActionContext& context_;
    platform::MutexLock lock_;
};

int Prompt(FileActionContext& context, ErrorCode code, const std::string& subject,
           unsigned buttons) {
    QuestionScope scope(context);
    return SystemErrorPrompt(code, &subject, buttons);
}

int Box(FileActionContext& context, const std::string& text, unsigned style) {
    QuestionScope scope(context);
    return platform::MessageBox(text, CKesMiscOps::kCaption, style | mb::Topmost,
                                context.operation.mainWindow);
}

const std::string& DirOf(const FileActionContext& context, Side side) {
    return side == Side::Left ? context.leftDir : context.rightDir;
}

int RootLengthOf(const FileActionContext& context, Side side) {
    return side == Side::Left ? context.leftRootLength : context.rightRootLength;
}

Side OtherSide(Side side) {
    return side == Side::Left ? Side::Right : Side::Left;
}

// A side whose directory is not absolute would have its paths resolved against the current
// folder: refused, with one box per operation.
bool IsActionable(FileActionContext& context, Side side) {
    // The directory is empty when SideDirectory found no slash in its text; that is refused as
    // well.
    const std::string& dir = DirOf(context, side);
    if (!dir.empty() && dir.front() == '/') {
        return true;
    }
    // The exchange lets one task show the box; others, even at the same moment, read true and
    // refuse silently.
    if (!context.refusalShown.exchange(true)) {
        Box(context, Format(kNotAbsoluteFormat, side == Side::Left ? "left" : "right", dir.c_str()),
            mb::Ok | mb::IconExclamation);
    }
    return false;
}

// The folder that holds `path`: the text before its last "/" ("/" itself for a top-level
// name), empty when the path has no "/".
std::string FolderOfPath(const std::string& path) {
    // "/a/b" gives "/a", "/a" gives "/", and "/a/b/" gives "/a/b".
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {};
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// True when `folder` lies strictly below the side directory (which ends with "/").
bool IsBelowSide(std::string_view folder, std::string_view sideDir) {
    if (sideDir.empty()) {
        return true;
    }
    // Without its trailing slashes the base can be compared up to a name boundary. For the side
    // "/data/left/", "/data/left/sub" passes, "/data/left" is too short, and "/data/leftover"
    // fails because the character after the base is "o".
    std::string_view base = sideDir;
    while (!base.empty() && base.back() == '/') {
        base.remove_suffix(1);
    }
    return folder.size() > base.size() && folder.starts_with(base) && folder[base.size()] == '/';
}

bool IsExistingFolder(const std::string& path) {
    const std::uint32_t attributes = platform::GetFileAttributes(path);
    return attributes != platform::attr::Invalid && (attributes & platform::attr::Directory) != 0;
}

// SideMissing means that a folder at or above the side directory is absent. GivenUp means that the
// user has already seen a message about it, so Attempt reports only SideMissing as a failure.
enum class PathResult { Exists, SideMissing, GivenUp };

// Makes the folder that holds `path`, going upwards only when a parent is missing. For "/s/a/b/f"
// on the side "/s/" it tries "/s/a/b"; on PathNotFound it calls itself for that folder, which
// tries "/s/a", and so on up to "/s", which is not created but must exist. Each level then tries
// its own folder again.
PathResult MakePathFor(FileActionContext& context, const std::string& path,
                       std::string_view sideDir) {
    const std::string folder = FolderOfPath(path);
    if (folder.empty()) {
        Box(context, Format(kCannotCreatePathFormat, path.c_str()), mb::Ok | mb::IconStop);
        return PathResult::GivenUp;
    }
    if (!IsBelowSide(folder, sideDir)) {
        // An unmounted volume leaves its empty mount point: never fill that.
        if (IsExistingFolder(folder)) {
            return PathResult::Exists;
        }
        // Set after the attribute query, which may have changed the last error, so that
        // FailureCode reads PathNotFound when Attempt fails on a missing side.
        platform::SetLastError(platform::error::PathNotFound);
        return PathResult::SideMissing;
    }
    if (platform::CreateDirectory(folder)) {
        return PathResult::Exists;
    }
    for (;;) {
        // This error belongs to the CreateDirectory call just before, so no other call may come in
        // between.
        const ErrorCode code = platform::LastError();
        if (code == platform::error::PathNotFound) {
            const PathResult parent = MakePathFor(context, folder, sideDir);
            if (parent != PathResult::Exists) {
                return parent;
            }
        } else if (code == platform::error::AlreadyExists) {
            // Another task made it first.
            return PathResult::Exists;
        } else if (Prompt(context, code, path, mb::RetryCancel | mb::DefaultButton2) != id::Retry &&
                   CKesMiscOps::ConfirmCancel(context.operation)) {
            // Reached when the answer was not Retry and ConfirmCancel returned true; a cancel that
            // is not confirmed leads to another attempt.
            return PathResult::GivenUp;
        }
        if (platform::CreateDirectory(folder)) {
            return PathResult::Exists;
        }
    }
}

// The protected-target step. The bits are cleared, but the target is not deleted: the copy
// and the move replace it whole, so that the old target stays until the new one is complete.
// Answers whether a move may replace the target.
bool ClearProtection(FileActionContext& context, const std::string& target) {
    if (!context.ignoreAttributes) {
        return false;
    }
    const std::uint32_t attributes = platform::PeekFileAttributes(target);
    if (attributes == platform::attr::Invalid || (attributes & context.scanAttributeMask) == 0) {
        return false;
    }
    // If clearing fails the attempt still runs, and its own error is the one the user sees.
    return ClearAttributeBits(target, context.scanAttributeMask);
}

// The side directory of an action's target: the other side for copy, move and make
// directory, the row's own side for the deletes.
const std::string& TargetSideDir(const FileActionContext& context, int kind, bool leftSide) {
    // `leftSide` tells where the row is, not the target: copying a left row gives rightDir,
    // deleting it gives leftDir.
    const bool targetOnLeft = IsDeleteKind(kind) ? leftSide : !leftSide;
    return targetOnLeft ? context.leftDir : context.rightDir;
}

void WarnDirectoryNotEmpty(FileActionContext& context, const std::string& target) {
    // A plan leaves a folder that holds what the masks left out: that is its rule, not a fault.
    if (context.planRun) {
        return;
    }
    Box(context, Format(kDirNotEmptyFormat, target.c_str()),
        mb::AbortRetryIgnore | mb::IconExclamation);
}

// One attempt of the kind on disk; true when it succeeded or counts as done.
bool Attempt(FileActionContext& context, const std::string& source, const std::string& target,
             int kind, bool leftSide, bool flushToDisk, bool replaceTarget,
             std::function<bool()> beforeReplace = {}) {
    if (IsCopyKind(kind)) {
        // The copy reaches its folder from the side's directory without following a link, as
        // the row's checks found it, whatever another program changes meanwhile.
        return platform::CopyFile(source, target, false,
                                  {.flushToDisk = flushToDisk,
                                   .within = TargetSideDir(context, kind, leftSide),
                                   .beforeReplace = std::move(beforeReplace)});
    }
    if (IsMoveKind(kind)) {
        return platform::MoveFile(source, target,
                                  {.flushToDisk = true, .replaceExisting = replaceTarget});
    }
    switch (kind) {
    case op::DeleteMarked:
    case op::DeleteItem:
        return platform::DeleteFile(target);
    case kRenameKind:
        return platform::RenameFile(source, target);
    case op::MakeDirectory: {
        const PathResult made =
            MakePathFor(context, target + "/", TargetSideDir(context, kind, leftSide));
        // Its own failures were handled inside; only a missing side goes on to the prompt.
        return made != PathResult::SideMissing;
    }
    case op::RemoveDirectory:
        if (platform::RemoveDirectory(target)) {
            return true;
        }
        if (platform::LastError() != platform::error::DirNotEmpty) {
            return false;
        }
        WarnDirectoryNotEmpty(context, target);
        return true;
    default:
        platform::SetLastError(platform::error::InvalidParameter);
        return false;
    }
}

// Left means that the item was kept on purpose because it could not go to the trash;
// PerformFileAction turns it into PassedOver without a prompt.
enum class Attempted { Done, Failed, Left };

// Whether a failed trash may delete for good: asked once per operation, and never when no one
// could answer, since the setting promises that nothing is lost for good unasked.
bool MayDeletePermanently(FileActionContext& context, const std::string& target) {
    if (context.quiet || platform::IsUnattended()) {
        return false;
    }
    // Zero means that no answer is stored yet. This look without the lock spares later tasks the
    // wait; the look under the lock decides, since another task may have answered while this one
    // waited.
    if (context.permanentAnswer.load() == 0) {
        // Fetched before the lock and the box, whose calls could replace the last error.
        const std::string reason = platform::SystemMessageText(platform::LastError());
        int answer = 0;
        {
            QuestionScope scope(context);
            if (context.permanentAnswer.load() == 0 && !Cancelled(context)) {
                answer = platform::MessageBox(
                    Format(kNoTrashFormat, target.c_str(), reason.c_str()), CKesMiscOps::kCaption,
                    mb::YesNoCancel | mb::IconExclamation | mb::DefaultButton3 | mb::Topmost,
                    context.operation.mainWindow);
                // No and Cancel are stored too, so later items are left in place without another
                // question, even if the cancel is then not confirmed.
                context.permanentAnswer = answer;
            }
        }
        // `answer` stays zero in tasks that found a stored answer, so just the task that showed
        // the box asks to confirm the cancel.
        if (answer == id::Cancel) {
            CKesMiscOps::ConfirmCancel(context.operation);
        }
    }
    return context.permanentAnswer.load() == id::Yes;
}

void LeaveInPlace(FileActionContext& context, const std::string& target) {
    std::fprintf(stderr, "Not moved to the trash, left: %s\n", target.c_str());
    std::fflush(stderr);
    ++context.leftInPlace;
}

// A delete or a folder removal through the trash. The refusals are the permanent ones': a
// protected file, a folder that is not empty (with its warning).
Attempted Discard(FileActionContext& context, const std::string& target, int kind) {
    const bool folder = kind == op::RemoveDirectory;
    const platform::TrashResult trashed =
        folder ? platform::TrashEmptyFolder(target) : platform::TrashFile(target);
    if (trashed == platform::TrashResult::Trashed) {
        return Attempted::Done;
    }
    if (trashed == platform::TrashResult::Failed) {
        if (folder && platform::LastError() == platform::error::DirNotEmpty) {
            WarnDirectoryNotEmpty(context, target);
            return Attempted::Done;
        }
        return Attempted::Failed;
    }
    // Neither trashed nor failed: the trash could not take the item, so deleting it for good needs
    // the stored Yes.
    if (!MayDeletePermanently(context, target)) {
        LeaveInPlace(context, target);
        return Attempted::Left;
    }
    // Calls Attempt directly, since AttemptPart would send the item back to the trash. The source
    // is empty because a delete acts on the target.
    return Attempt(context, {}, target, kind, false, false, false) ? Attempted::Done
                                                                   : Attempted::Failed;
}

// A plan's copy onto an existing file: once the new content is complete, the old file is
// linked into the trash, then the new one renamed over it, so that the target's name never
// shows a partial file nor goes missing. Where no trash can take it, the question of the
// deletes decides whether the old file is replaced for good.
Attempted CopyKeepingReplaced(FileActionContext& context, const std::string& source,
                              const std::string& target, int kind, bool leftSide) {
    bool left = false;
    const auto keep = [&context, &target, &left] {
        const platform::TrashResult kept = platform::TrashKeepCopy(target);
        if (kept == platform::TrashResult::Trashed) {
            return true;
        }
        if (kept == platform::TrashResult::Failed || MayDeletePermanently(context, target)) {
            return kept != platform::TrashResult::Failed;
        }
        left = true;
        return false;
    };
    if (Attempt(context, source, target, kind, leftSide, false, false, keep)) {
        return Attempted::Done;
    }
    if (left) {
        LeaveInPlace(context, target);
        return Attempted::Left;
    }
    return Attempted::Failed;
}

Attempted AttemptPart(FileActionContext& context, const std::string& source,
                      const std::string& target, int kind, bool leftSide, ActionPart part,
                      bool replaceTarget) {
    if (context.deleteToTrash && IsDeleteKind(kind) && part != ActionPart::MoveDelete) {
        return Discard(context, target, kind);
    }
    if (context.keepReplaced && IsCopyKind(kind) && part == ActionPart::Whole) {
        return CopyKeepingReplaced(context, source, target, kind, leftSide);
    }
    return Attempt(context, source, target, kind, leftSide, part == ActionPart::MoveCopy,
                   replaceTarget)
               ? Attempted::Done
               : Attempted::Failed;
}

// The code of a failed attempt. A missing source is a missing file, never a missing path,
// so that the target's folders are not made for it.
ErrorCode FailureCode(const std::string& source, int kind) {
    // Read first, because the attribute query below may change the last error. PerformFileAction
    // makes folders for PathNotFound alone, so an answer of FileNotFound goes to the prompt
    // instead.
    const ErrorCode code = platform::LastError();
    if (code != platform::error::PathNotFound) {
        return code;
    }
    if (IsDeleteKind(kind) ||
        (!source.empty() && platform::GetFileAttributes(source) == platform::attr::Invalid)) {
        return platform::error::FileNotFound;
    }
    return code;
}

std::string SubjectOf(const std::string& source, const std::string& target) {
    return source.empty() ? target : source + " or " + target;
}

// No box appears for the single item: it is written to stderr and counted, and FinishFileActions
// tells the total once.
void PassOver(FileActionContext& context, const std::string& subject) {
    std::fprintf(stderr, "Access denied, passed over: %s\n", subject.c_str());
    std::fflush(stderr);
    ++context.passedOver;
}

CmdVerb VerbOf(int kind) {
    if (IsCopyKind(kind)) {
        return CmdVerb::Copy;
    }
    if (IsMoveKind(kind)) {
        return CmdVerb::Move;
    }
    switch (kind) {
    case op::MakeDirectory:
        return CmdVerb::MakeDirectory;
    case op::RemoveDirectory:
        return CmdVerb::RemoveDirectory;
    // A kind that matches nothing above is written as a delete, so a new kind needs its own case
    // here.
    default:
        return CmdVerb::Delete;
    }
}

// True for an item that is there and that the direct copy refuses to open: a FIFO, socket,
// device or folder (a dangling link counts as missing, as for the copy).
bool IsThereButNoRegularFile(const std::string& path) {
    const std::uint32_t attributes = platform::PeekFileAttributes(path);
    return attributes != platform::attr::Invalid && attributes != platform::attr::SymbolicLink &&
           (attributes & platform::attr::Archive) == 0;
}

ActionOutcome WriteActionLine(FileActionContext& context, CmdVerb verb, const std::string& source,
                              const std::string& target, bool leftSide,
                              const std::string& spelledTarget = {}) {
    // A replayed cp would block on a FIFO; the copy of such a source is passed over as the
    // direct copy's access-denied failure is.
    if ((verb == CmdVerb::Copy || verb == CmdVerb::CopyThenDelete) &&
        IsThereButNoRegularFile(source)) {
        PassOver(context, SubjectOf(source, target));
        return ActionOutcome::PassedOver;
    }
    const CmdAction line{verb,
                         source,
                         target,
                         leftSide,
                         context.ignoreAttributes,
                         context.deleteToTrash,
                         spelledTarget,
                         context.keepReplaced && verb == CmdVerb::Copy};
    return WriteCmdFileAction(context, line) ? ActionOutcome::Done : ActionOutcome::Refused;
}

struct RowPaths {
    std::string source;
    std::string target;
    // The name the target takes once written (the source's spelling); empty when the same.
    std::string spelledTarget;
};

// The target's relative path: the partner's where pairing matched it to the entry ignoring
// case, else the entry's own.
std::string TargetRelativePath(const FileActionContext& context, Side side, const FileEntry& entry,
                               const FileEntry& partner) {
    std::string relative = entry.relativePath(RootLengthOf(context, side));
    if (partner.isBlank()) {
        return relative;
    }
    std::string partnerRelative = partner.relativePath(RootLengthOf(context, OtherSide(side)));
    if (partnerRelative == relative || !IsInsideRelativePath(partnerRelative) ||
        CompareNoCase(partnerRelative, relative) != 0) {
        return relative;
    }
    return partnerRelative;
}

// Source on the row's side, target at the same relative path on the other side (spelled as
// the partner there is).
RowPaths PathsOf(const FileActionContext& context, Side side, const FileEntry& entry,
                 const FileEntry& partner = FileEntry()) {
    const std::string relative = entry.relativePath(RootLengthOf(context, side));
    const std::string& otherDir = DirOf(context, OtherSide(side));
    const std::string targetRelative = TargetRelativePath(context, side, entry, partner);
    RowPaths paths{DirOf(context, side) + relative, otherDir + targetRelative, {}};
    const std::string_view name = entry.name();
    const std::size_t slash = targetRelative.rfind('/');
    const std::string_view targetName = slash == std::string::npos
                                            ? std::string_view(targetRelative)
                                            : std::string_view(targetRelative).substr(slash + 1);
    if (!entry.isDirectory() && targetName != name) {
        paths.spelledTarget = otherDir +
                              targetRelative.substr(0, slash == std::string::npos ? 0 : slash + 1) +
                              std::string(name);
    }
    return paths;
}

// A copy or move of a file onto its target, then the rename to the source's spelling where the
// target is spelled otherwise; in the command file one line that does both.
ActionOutcome PerformOntoTarget(FileActionContext& context, const RowPaths& paths, int kind,
                                bool leftSide, ActionPart part = ActionPart::Whole) {
    if (context.generateCmdFile) {
        return WriteActionLine(context, VerbOf(kind), paths.source, paths.target, leftSide,
                               paths.spelledTarget);
    }
    const ActionOutcome written =
        PerformFileAction(context, paths.source, paths.target, kind, leftSide, part);
    if (written != ActionOutcome::Done || paths.spelledTarget.empty()) {
        return written;
    }
    return PerformFileAction(context, paths.target, paths.spelledTarget, kRenameKind, leftSide);
}

// ---- paths that leave the side ----

// Which sides an action changes: a copy writes the other side, a delete its own side, a
// move both (its source goes away).
struct Changes {
    bool ownSide;
    bool otherSide;
};

// True when a folder between `sideDir` and the item at `relative` is a link. The item itself
// may be one: deleting a link removes the link, and a copy replaces it.
bool LinkOnTheWay(const std::string& sideDir, std::string_view relative) {
    for (auto slash = relative.find('/'); slash != std::string_view::npos;
         slash = relative.find('/', slash + 1)) {
        const std::uint32_t attributes =
            platform::PeekFileAttributes(sideDir + std::string(relative.substr(0, slash)));
        if (attributes == platform::attr::Invalid) {
            return false; // nothing below a missing folder exists yet
        }
        if ((attributes & platform::attr::SymbolicLink) != 0) {
            return true;
        }
    }
    return false;
}

// The path as the prompt shows it: a NUL byte would end the text there.
std::string Printable(std::string path) {
    for (auto nul = path.find('\0'); nul != std::string::npos; nul = path.find('\0', nul)) {
        // The replacement is a backslash and the digit zero, which contains no NUL, so the search
        // can go on from the same position.
        path.replace(nul, 1, "\\0");
    }
    return path;
}

ActionOutcome RefuseOutsidePath(FileActionContext& context, const std::string& sideDir,
                                std::string_view relative) {
    const std::string subject =
        Printable(sideDir + std::string(relative)) + " does not lie inside " + Printable(sideDir);
    // The row's path never changes, so Retry only asks again.
    int answer = id::Retry;
    // If the operation is already cancelled, no question appears and the row is refused. Ignore
    // refuses just this row; Abort and Cancel also ask to confirm ending the operation.
    while (answer == id::Retry && !Cancelled(context)) {
        answer = Prompt(context, platform::error::InvalidParameter, subject,
                        mb::AbortRetryIgnore | mb::DefaultButton3);
    }
    if (answer == id::Cancel || answer == id::Abort) {
        CKesMiscOps::ConfirmCancel(context.operation);
    }
    return ActionOutcome::Refused;
}

void PassOverBelowLink(FileActionContext& context, const std::string& path) {
    std::fprintf(stderr, "Below a linked folder, passed over: %s\n", path.c_str());
    std::fflush(stderr);
    ++context.passedOverBelowLink;
}

// Refuses a row whose path would leave its side, and passes over one that the action would
// change below a linked folder; nothing when the action may go on.
std::optional<ActionOutcome> GuardRow(FileActionContext& context, Side side, const FileEntry& entry,
                                      Changes changes, const FileEntry& partner = FileEntry()) {
    const std::string& ownDir = DirOf(context, side);
    const std::string& otherDir = DirOf(context, OtherSide(side));
    const std::string relative = entry.relativePath(RootLengthOf(context, side));
    const std::string targetRelative = TargetRelativePath(context, side, entry, partner);
    if (!IsInsideRelativePath(relative) || ownDir.find('\0') != std::string::npos ||
        otherDir.find('\0') != std::string::npos) {
        return RefuseOutsidePath(context, ownDir, relative);
    }
    // The entry's own mark counts as well: a snapshot side may not be on this disk.
    if (changes.ownSide && (entry.isBelowLink() || LinkOnTheWay(ownDir, relative))) {
        PassOverBelowLink(context, ownDir + std::string(relative));
        return ActionOutcome::PassedOver;
    }
    if (changes.otherSide && LinkOnTheWay(otherDir, targetRelative)) {
        PassOverBelowLink(context, otherDir + targetRelative);
        return ActionOutcome::PassedOver;
    }
    return std::nullopt;
}

// ---- folders that go to the trash whole ----

// The marked rows of a delete by their path below the side directory.
struct MarkedRow {
    std::size_t index;
    bool directory;
};
using MarkedRows = std::unordered_map<std::string, MarkedRow>;

MarkedRows MarkedRowsOf(const std::vector<Row>& rows, int rootLength) {
    MarkedRows marked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (IsRowTaken(rows[i], RowPass::All)) {
            marked.emplace(rows[i].entry.relativePath(static_cast<std::size_t>(rootLength)),
                           MarkedRow{i, rows[i].entry.isDirectory()});
        }
    }
    return marked;
}

// True when a folder above `relative` is itself a marked row.
bool HasMarkedFolderAbove(const MarkedRows& marked, std::string_view relative) {
    for (auto slash = relative.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = relative.rfind('/', slash - 1)) {
        const auto found = marked.find(std::string(relative.substr(0, slash)));
        if (found != marked.end() && found->second.directory) {
            return true;
        }
    }
    return false;
}

// Lists the folder at `relative` and everything below it on the disk, links and mount points
// not entered. True when the folder is wholly marked; otherwise the wholly marked folders
// below it are added to `whole`, the topmost of each branch.
bool SurveyFolder(bool ignoreAttributes, const std::string& sideDir, const std::string& relative,
                  const MarkedRows& marked, std::vector<std::string>& whole) {
    const auto self = marked.find(relative);
    bool wholly = self != marked.end() && self->second.directory;
    std::vector<std::string> wholeBelow;
    platform::DirectoryReader reader(0);
    if (!reader.Open(sideDir + relative)) {
        return false;
    }
    platform::FindData item;
    while (reader.Next(item)) {
        if (item.name == "." || item.name == "..") {
            continue;
        }
        const std::string path = relative + "/" + item.name;
        const bool folder = (item.attributes & platform::attr::Directory) != 0;
        const bool link = (item.attributes & platform::attr::SymbolicLink) != 0;
        const auto row = marked.find(path);
        if (row == marked.end() || row->second.directory != folder || item.isMountPoint ||
            (!ignoreAttributes && !folder && (item.attributes & platform::attr::ReadOnly) != 0)) {
            wholly = false;
        }
        if (folder && !link && !item.isMountPoint) {
            if (SurveyFolder(ignoreAttributes, sideDir, path, marked, wholeBelow)) {
                wholeBelow.push_back(path);
            } else {
                wholly = false;
            }
        }
    }
    // A listing that broke off has not seen everything.
    if (platform::LastError() != platform::error::NoMoreFiles) {
        wholly = false;
    }
    if (!wholly) {
        whole.insert(whole.end(), wholeBelow.begin(), wholeBelow.end());
    }
    return wholly;
}

// The topmost marked folders that are candidates: not a link, not below one, inside the side.
std::vector<std::string> TopMarkedFolders(const std::vector<Row>& rows, const MarkedRows& marked,
                                          const std::string& sideDir, int rootLength) {
    std::vector<std::string> folders;
    for (const Row& row : rows) {
        if (!IsRowTaken(row, RowPass::All) || !row.entry.isDirectory() || row.entry.isLinked()) {
            continue;
        }
        const std::string relative = row.entry.relativePath(static_cast<std::size_t>(rootLength));
        if (IsInsideRelativePath(relative) && !HasMarkedFolderAbove(marked, relative) &&
            !LinkOnTheWay(sideDir, relative + "/")) {
            folders.push_back(relative);
        }
    }
    return folders;
}

// The topmost wholly marked folders at `top` or below it.
std::vector<std::string> WhollyMarkedBelow(bool ignoreAttributes, const std::string& sideDir,
                                           const std::string& top, const MarkedRows& marked) {
    std::vector<std::string> whole;
    if (SurveyFolder(ignoreAttributes, sideDir, top, marked, whole)) {
        whole.push_back(top);
    }
    return whole;
}

// The indexes of the marked rows at `folder` or below it.
void AddRowsOfFolder(const MarkedRows& marked, const std::string& folder,
                     std::vector<std::size_t>& done) {
    const std::string below = folder + "/";
    for (const auto& [relative, row] : marked) {
        if (relative == folder || relative.starts_with(below)) {
            done.push_back(row.index);
        }
    }
}

// The contexts of the operation whose item tasks run now.
struct RunningOperation {
    // Declared before `actions`, which is built from it, so that it is destroyed last.
    OperationContext operation;
    std::unique_ptr<FileActionContext> actions;
};

// There is one slot for the whole process. A different app or operation number replaces the kept
// contexts, while tasks that still hold the old shared pointer keep theirs alive.
struct RunningOperations {
    std::mutex mutex;
    AppState* app = nullptr;
    int number = 0;
    std::shared_ptr<RunningOperation> running;
};

RunningOperations& Running() {
    static RunningOperations running;
    return running;
}

std::shared_ptr<RunningOperation> RunningOperationOf(AppState& app) {
    RunningOperations& all = Running();
    std::lock_guard lock(all.mutex);
    // The first item task of an operation builds the contexts and later ones share them. The lock
    // stays held while building, because two sets would split the counts and the stored answer
    // about permanent deletion.
    if (all.running == nullptr || all.app != &app || all.number != app.OperationsCounter) {
        auto running = std::make_shared<RunningOperation>(
            RunningOperation{MakeOperationContext(app), nullptr});
        // Built once `operation` sits at its final address, so that a context made from it does
        // not refer to a temporary.
        running->actions = MakeFileActionContext(app, running->operation);
        all.app = &app;
        all.number = app.OperationsCounter;
        all.running = std::move(running);
    }
    return all.running;
}

// Must agree with PassesFor: without subfolders there is a single pass for all rows, whatever
// filePass says.
RowPass PassOf(const PassInfo& pass) {
    if (!pass.includeSubdirs) {
        return RowPass::All;
    }
    return pass.filePass ? RowPass::Files : RowPass::Directories;
}

} // namespace

void AddFileActionHooks(OperationHooks& hooks) {
    hooks.takesRow = [](const Row& row, const PassInfo& pass) {
        return IsRowTaken(row, PassOf(pass));
    };
    hooks.performAction = [](ItemTask& task) {
        const std::shared_ptr<RunningOperation> running = RunningOperationOf(*task.app);
        const ActionOutcome outcome = PerformEntryAction(*running->actions, task.code, task.side,
                                                         task.row.entry, task.partner);
        task.failed = outcome != ActionOutcome::Done;
        return RowShowsDone(outcome);
    };
    hooks.beforeDeletePasses = [](AppState& app, Side side, const std::vector<Row>& rows) {
        const std::shared_ptr<RunningOperation> running = RunningOperationOf(app);
        return TrashWholeFolders(*running->actions, side, rows);
    };
    hooks.removeEmptiedFolders = [](AppState& app, Side side,
                                    const std::vector<std::string>& folders) {
        const std::shared_ptr<RunningOperation> running = RunningOperationOf(app);
        RemoveEmptiedFolders(*running->actions, side, folders);
    };
    hooks.renameMoves = [](AppState& app, const std::vector<std::pair<FileEntry, FileEntry>>& moves,
                           Side renamedOn) {
        const std::shared_ptr<RunningOperation> running = RunningOperationOf(app);
        using Renamed = OperationHooks::Renamed;
        std::vector<Renamed> ended;
        for (const auto& [left, right] : moves) {
            if (Cancelled(*running->actions)) {
                break;
            }
            const ActionOutcome outcome =
                RenameMovedEntryAction(*running->actions, left, right, renamedOn);
            ended.push_back(outcome == ActionOutcome::Done     ? Renamed::Done
                            : outcome == ActionOutcome::Failed ? Renamed::Failed
                                                               : Renamed::Left);
        }
        ended.resize(moves.size(), Renamed::Left);
        return ended;
    };
}

namespace {

// True for a folder that lists nothing but "." and "..".
bool IsEmptyFolder(const std::string& path) {
    platform::DirectoryReader reader(0);
    if (!reader.Open(path)) {
        return false;
    }
    platform::FindData item;
    while (reader.Next(item)) {
        if (item.name != "." && item.name != "..") {
            return false;
        }
    }
    return platform::LastError() == platform::error::NoMoreFiles;
}

} // namespace

void RemoveEmptiedFolders(FileActionContext& context, Side side,
                          const std::vector<std::string>& folders) {
    const std::string& sideDir = DirOf(context, side);
    const std::string& otherDir = DirOf(context, OtherSide(side));
    if (context.generateCmdFile || sideDir.empty() || sideDir.front() != '/' || otherDir.empty()) {
        return; // the lines cannot know what the deletes will have left
    }
    for (const std::string& folder : folders) {
        if (Cancelled(context)) {
            return;
        }
        const std::string path = sideDir + folder;
        const std::uint32_t attributes = platform::PeekFileAttributes(path);
        if (!IsInsideRelativePath(folder) || attributes == platform::attr::Invalid ||
            (attributes & platform::attr::Directory) == 0 ||
            (attributes & platform::attr::SymbolicLink) != 0 || LinkOnTheWay(sideDir, folder) ||
            IsExistingFolder(otherDir + folder) || !IsEmptyFolder(path)) {
            continue;
        }
        (void)PerformFileAction(context, {}, path, op::RemoveDirectory, side == Side::Left);
    }
}

std::vector<std::string> WhollyMarkedFolders(const std::string& sideDir, int rootLength,
                                             const std::vector<Row>& rows, bool ignoreAttributes) {
    if (sideDir.empty() || sideDir.front() != '/' || sideDir.find('\0') != std::string::npos) {
        return {};
    }
    const MarkedRows marked = MarkedRowsOf(rows, rootLength);
    std::vector<std::string> folders;
    for (const std::string& top : TopMarkedFolders(rows, marked, sideDir, rootLength)) {
        for (std::string& folder : WhollyMarkedBelow(ignoreAttributes, sideDir, top, marked)) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

std::vector<std::size_t> TrashWholeFolders(FileActionContext& context, Side side,
                                           const std::vector<Row>& rows) {
    const std::string& sideDir = DirOf(context, side);
    if (!context.deleteToTrash || context.generateCmdFile || sideDir.empty() ||
        sideDir.front() != '/' || sideDir.find('\0') != std::string::npos) {
        return {};
    }
    const int rootLength = RootLengthOf(context, side);
    const MarkedRows marked = MarkedRowsOf(rows, rootLength);
    std::vector<std::size_t> done;
    for (const std::string& top : TopMarkedFolders(rows, marked, sideDir, rootLength)) {
        if (Cancelled(context)) {
            break;
        }
        for (const std::string& folder :
             WhollyMarkedBelow(context.ignoreAttributes, sideDir, top, marked)) {
            // A folder the trash cannot take is left to the passes, which ask about it.
            if (platform::TrashFolder(sideDir + folder) == platform::TrashResult::Trashed) {
                AddRowsOfFolder(marked, folder, done);
            }
        }
    }
    std::sort(done.begin(), done.end());
    return done;
}

// Call this after the item tasks have ended, since counts added after the report are not told. It
// does nothing if no contexts are kept for this app.
void EndFileOperation(AppState& app) {
    std::shared_ptr<RunningOperation> ended;
    {
        RunningOperations& all = Running();
        std::lock_guard lock(all.mutex);
        if (all.app == &app) {
            // Taken out under the lock but reported after it, so that open boxes do not block
            // RunningOperationOf. With `app` at null, the next lookup builds new contexts even for
            // the same operation number.
            ended = std::move(all.running);
            all.app = nullptr;
        }
    }
    if (ended != nullptr) {
        FinishFileActions(*ended->actions);
    }
}

std::unique_ptr<FileActionContext> MakeFileActionContext(AppState& app,
                                                         OperationContext& operation) {
    const bool generating = app.GenerateCmdFile != 0 && app.CmdFileStream.IsOpen();
    return std::unique_ptr<FileActionContext>(new FileActionContext{
        .operation = operation,
        .fileErrorMutex = *app.FileErrorMutex,
        .leftDir = SideDirectory(app.LeftDir, app.LeftRootLength),
        .rightDir = SideDirectory(app.RightDir, app.RightRootLength),
        .leftRootLength = app.LeftRootLength,
        .rightRootLength = app.RightRootLength,
        // The mode never falls back to changing the disk: a file that is not open fails
        // every line instead.
        .generateCmdFile = app.GenerateCmdFile != 0,
        .ignoreAttributes = app.IgnoreAttributesNow != 0,
        .scanAttributeMask = app.ScanAttributeMask,
        .moveIsCopyDelete = app.MoveIsCopyDelete != 0,
        .deleteToTrash = app.DeleteToTrash != 0,
        .quiet = app.QuietMode != 0,
        .keepReplaced =
            app.PlanRunning != 0 && app.KeepReplacedInTrash != 0 && app.DeleteToTrash != 0,
        .planRun = app.PlanRunning != 0,
        .cmdStream = generating ? &app.CmdFileStream : nullptr,
        .cmdApp = generating ? &app : nullptr,
        .cmdFileName = app.CmdFileName,
        .cmdLeftDrive = app.CmdFileLeftDrive,
        .cmdRightDrive = app.CmdFileRightDrive,
        .cmdError = &app.CmdFileError,
        .cmdMutex{},
        .cmdFailureShown{false},
        .refusalShown{false},
        .passedOver{0},
        .passedOverBelowLink{0},
        .permanentAnswer{0},
        .leftInPlace{0},
    });
}

std::string SideDirectory(std::string_view dirText, int rootLength) {
    if (rootLength <= 0 || static_cast<std::size_t>(rootLength) > dirText.size()) {
        // No root to go by: only a directory text names a folder. Its parent never stands in,
        // for the rows would then reach the side's siblings.
        return dirText.ends_with('/') ? std::string(dirText) : std::string();
    }
    std::string root(dirText.substr(0, static_cast<std::size_t>(rootLength)));
    if (root.back() != '/') {
        root += '/';
    }
    return root;
}

ActionOutcome CopyEntryAction(FileActionContext& context, int code, Side side,
                              const FileEntry& entry, const FileEntry& partner) {
    if (entry.isBlank() || !IsActionable(context, side) ||
        !IsActionable(context, OtherSide(side))) {
        return ActionOutcome::Refused;
    }
    if (const auto guarded = GuardRow(context, side, entry, {false, true}, partner)) {
        return *guarded;
    }
    const RowPaths paths = PathsOf(context, side, entry, partner);
    if (entry.isDirectory()) {
        return PerformFileAction(context, paths.source, paths.target, op::MakeDirectory,
                                 side == Side::Left);
    }
    return PerformOntoTarget(context, paths, code, side == Side::Left);
}

ActionOutcome DeleteEntryAction(FileActionContext& context, int code, Side side,
                                const FileEntry& entry) {
    if (entry.isBlank() || !IsActionable(context, side)) {
        return ActionOutcome::Refused;
    }
    if (const auto guarded = GuardRow(context, side, entry, {true, false})) {
        return *guarded;
    }
    // The path to delete is passed on as the target with an empty source, so messages name one
    // path.
    const std::string path = PathsOf(context, side, entry).source;
    const int kind = entry.isDirectory() ? op::RemoveDirectory : code;
    return PerformFileAction(context, {}, path, kind, side == Side::Left);
}

ActionOutcome MoveEntryAction(FileActionContext& context, int code, Side side,
                              const FileEntry& entry, const FileEntry& partner) {
    if (entry.isBlank() || !IsActionable(context, side) ||
        !IsActionable(context, OtherSide(side))) {
        return ActionOutcome::Refused;
    }
    if (entry.isDirectory()) {
        platform::MessageBeep(platform::BeepKind::Exclamation);
        return ActionOutcome::Failed;
    }
    if (const auto guarded = GuardRow(context, side, entry, {true, true}, partner)) {
        return *guarded;
    }
    const RowPaths paths = PathsOf(context, side, entry, partner);
    const bool leftSide = side == Side::Left;
    if (!context.moveIsCopyDelete) {
        return PerformOntoTarget(context, paths, code, leftSide);
    }
    if (context.generateCmdFile) {
        // One line, so that a copy that fails on replay never deletes its source.
        return WriteActionLine(context, CmdVerb::CopyThenDelete, paths.source, paths.target,
                               leftSide, paths.spelledTarget);
    }
    const ActionOutcome copied =
        PerformOntoTarget(context, paths, op::CopyMarked, leftSide, ActionPart::MoveCopy);
    if (copied != ActionOutcome::Done) {
        return copied;
    }
    if (Cancelled(context)) {
        return ActionOutcome::Failed;
    }
    return PerformFileAction(context, {}, paths.source, op::DeleteMarked, leftSide,
                             ActionPart::MoveDelete);
}

ActionOutcome RenameMovedEntryAction(FileActionContext& context, const FileEntry& left,
                                     const FileEntry& right, Side renamedOn) {
    if (left.isBlank() || right.isBlank() || left.isDirectory() || right.isDirectory() ||
        !IsActionable(context, Side::Left) || !IsActionable(context, Side::Right)) {
        return ActionOutcome::Refused;
    }
    const bool onLeft = renamedOn == Side::Left;
    const Side keptOn = OtherSide(renamedOn);
    const FileEntry& kept = onLeft ? right : left;
    const FileEntry& renamed = onLeft ? left : right;
    // The kept file's path is written on the renamed file's side, which leaves its own.
    if (const auto guarded = GuardRow(context, keptOn, kept, {false, true})) {
        return *guarded;
    }
    if (const auto guarded = GuardRow(context, renamedOn, renamed, {true, false})) {
        return *guarded;
    }
    const std::string source = PathsOf(context, renamedOn, renamed).source;
    const std::string target = PathsOf(context, keptOn, kept).target;
    if (context.generateCmdFile) {
        const CmdAction line{CmdVerb::Rename, source, target, onLeft, context.ignoreAttributes};
        const bool ok = WriteCmdFileAction(context, line);
        return ok ? ActionOutcome::Done : ActionOutcome::Refused;
    }
    // Seen from the kept file's row: the target's missing folders are made on the other side.
    return PerformFileAction(context, source, target, kRenameKind, keptOn == Side::Left);
}

ActionOutcome PerformEntryAction(FileActionContext& context, int code, Side side,
                                 const FileEntry& entry, const FileEntry& partner) {
    switch (op::FileActionOf(code)) {
    case op::FileAction::Copy:
        return CopyEntryAction(context, code, side, entry, partner);
    case op::FileAction::Delete:
        return DeleteEntryAction(context, code, side, entry);
    case op::FileAction::Move:
        return MoveEntryAction(context, code, side, entry, partner);
    case op::FileAction::None:
        break;
    }
    return ActionOutcome::Refused;
}

ActionOutcome PerformFileAction(FileActionContext& context, const std::string& source,
                                const std::string& target, int kind, bool leftSide,
                                ActionPart part) {
    if (context.generateCmdFile) {
        return WriteActionLine(context, VerbOf(kind), source, target, leftSide);
    }
    int accessDenied = 0;
    bool pathMade = false;
    for (;;) {
        // A rename's target is the file just written where the names are one file.
        const bool replaceTarget = kind != kRenameKind && ClearProtection(context, target);
        const Attempted attempted =
            AttemptPart(context, source, target, kind, leftSide, part, replaceTarget);
        if (attempted == Attempted::Done) {
            return ActionOutcome::Done;
        }
        if (attempted == Attempted::Left) {
            return ActionOutcome::PassedOver;
        }
        const ErrorCode code = FailureCode(source, kind);
        const std::string subject = SubjectOf(source, target);
        int answer = id::Ignore;
        {
            platform::MutexLock lock(context.fileErrorMutex);
            if (!Cancelled(context)) {
                if (code == platform::error::AccessDenied && !context.ignoreAttributes) {
                    PassOver(context, subject);
                    return ActionOutcome::PassedOver;
                }
                if (code == platform::error::AccessDenied &&
                    ++accessDenied < kAccessDeniedAttempts) {
                    answer = id::Retry;
                } else if (code == platform::error::PathNotFound && !pathMade &&
                           MakePathFor(context, target, TargetSideDir(context, kind, leftSide)) ==
                               PathResult::Exists) {
                    pathMade = true;
                    answer = id::Retry;
                } else if (!Cancelled(context)) {
                    answer =
                        Prompt(context, code, subject, mb::AbortRetryIgnore | mb::DefaultButton2);
                }
            }
        }
        if (answer == id::Cancel || answer == id::Abort) {
            CKesMiscOps::ConfirmCancel(context.operation);
            return ActionOutcome::Failed;
        }
        if (answer != id::Retry || Cancelled(context)) {
            return ActionOutcome::Failed;
        }
    }
}

bool CreatePathFor(FileActionContext& context, const std::string& path, std::string_view sideDir) {
    return MakePathFor(context, path, sideDir) == PathResult::Exists;
}

// False covers unreadable attributes, no matching bit and a failed write, so true means that bits
// were removed.
bool ClearAttributeBits(const std::string& path, std::uint32_t mask) {
    const std::uint32_t attributes = platform::GetFileAttributes(path);
    if (attributes == platform::attr::Invalid || (attributes & mask) == 0) {
        return false;
    }
    // Attributes 0x21 with mask 0x01 leave 0x20, which is written back. If no bit remains, Normal
    // is written instead of zero.
    const std::uint32_t remaining = attributes & ~mask;
    return platform::SetFileAttributes(path, remaining == 0 ? platform::attr::Normal : remaining);
}

void FinishFileActions(FileActionContext& context) {
    const auto tell = [&context](std::atomic<long>& count, const char* format) {
        // Reading and zeroing in one step keeps a second call from reporting the same items again.
        const long passedOver = count.exchange(0);
        if (passedOver != 0) {
            Box(context, Format(format, static_cast<long>(static_cast<std::int32_t>(passedOver))),
                mb::Ok | mb::IconInformation);
        }
    };
    tell(context.passedOver, kPassedOverFormat);
    tell(context.passedOverBelowLink, kBelowLinkFormat);
    tell(context.leftInPlace, kLeftInPlaceFormat);
}

// Files-first codes take the folders last and backwards. If the rows list a folder ahead of its
// contents, as in "a", "a/b", "a/b/f", the order becomes "a/b/f", "a/b", "a", so each folder comes
// after what it holds. Other codes take folders first, so that files find their target folder
// made.
std::vector<PassPlan> PassesFor(int code, bool includeSubdirs) {
    if (!includeSubdirs) {
        return {{RowPass::All, false}};
    }
    if (op::FilesFirst(code)) {
        return {{RowPass::Files, false}, {RowPass::Directories, true}};
    }
    return {{RowPass::Directories, false}, {RowPass::Files, false}};
}

bool IsRowTaken(const Row& row, RowPass pass) {
    if ((row.state & rowstate::Selected) == 0 || row.entry.isBlank()) {
        return false;
    }
    switch (pass) {
    case RowPass::Directories:
        return row.entry.isDirectory();
    case RowPass::Files:
        return !row.entry.isDirectory();
    case RowPass::All:
        return true;
    }
    return false;
}

std::vector<std::size_t> TakenRows(const std::vector<Row>& rows, const PassPlan& plan) {
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // With four rows, backwards gives the indexes 3, 2, 1, 0; the result is in the order of
        // handling, not in list order.
        const std::size_t index = plan.backwards ? rows.size() - 1 - i : i;
        if (IsRowTaken(rows[index], plan.pass)) {
            taken.push_back(index);
        }
    }
    return taken;
}

} // namespace workers
