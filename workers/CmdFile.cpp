#include "workers/CmdFile.h"

#include "engine/KesMiscOps.h"
#include "engine/ProgressSink.h"
#include "platform/ErrorReport.h"
#include "platform/FileDialog.h"
#include "platform/LastError.h"
#include "platform/LineFile.h"
#include "platform/MessageBox.h"
#include "platform/TextFormat.h"
#include "platform/Volume.h"
#include "state/AppState.h"
#include "workers/FileActions.h"

#include <filesystem>
#include <fstream>

namespace workers {

using namespace engine;
namespace {

using platform::ErrorCode;

constexpr const char* kReplaceQuestionFormat = "%s already exists.\nDo you want to replace it?";

// Between the drive lines and the root lines: the arguments replace the drives.
constexpr std::string_view kArgumentLines =
    "if [ -n \"$1\" ]; then LeftDrive=$1; fi\n"
    "if [ -n \"$2\" ]; then RightDrive=$2; fi\n"
    "printf '%s\\n' \"LeftDrive=$LeftDrive RightDrive=$RightDrive\"\n";

// The functions keep what the direct actions keep. ro: a read-only target, tested by find so
// that root sees it too. mkpath: the folder that is to hold its path, made below the root of
// the side it lies in and never the root itself (an unmounted volume leaves an empty mount
// point that must not be filled). nodir: a target that is a folder, or a link to one, is
// refused by every function that writes one: mv would put the file inside it, and a line's
// "&& del" would then delete the source. copy: the target replaced whole through a temporary
// file in its folder; a source that exists but is not a regular file (a FIFO would block cp)
// is refused, as the direct copy refuses it. move: never onto an existing target (mv -n exits
// 0 when it moves nothing, so the refusal is tested here). replace: a move that replaces an
// existing file, as the direct move does once it has cleared the target's attributes.
// rename: a target given its source's spelling, never over another file; where both names are
// the same file (a file system that ignores case) through a temporary name, since mv of a
// file onto itself does nothing. rd: a link to a folder is removed itself. trash: the
// desktop's trash by gio or else kioclient, and a failed line, nothing deleted, where there
// is neither; a missing item is nothing to do, as for del. trashdir: as rd, the item trashed
// only when it is a link or a folder listed empty; a folder that cannot be listed fails, and
// rmdir fails for the rest as rd fails. Folders are made only for a source that exists, as
// the direct actions make them only for a missing target folder. printf, not echo, which
// some shells make interpret backslashes.
constexpr std::string_view kFunctions =
    "ro()      { [ -e \"$1\" ] && [ -z \"$(find \"$1\" -maxdepth 0 -perm -u=w)\" ]; }\n"
    "exists()  { [ -e \"$1\" ] || [ -L \"$1\" ]; }\n"
    "mkpath()  { d=${1%/*}; [ -d \"${d:-/}\" ] && return; "
    "for r in \"$LeftDrive$LeftRoot\" \"$RightDrive$RightRoot\"; do "
    "case \"$d/\" in \"$r\"/*) if [ -d \"${r:-/}\" ]; then mkdir -p -- \"$d\"; return; fi;; esac; "
    "done; printf '%s: No such file or directory\\n' \"$d\" >&2; return 1; }\n"
    "nodir()   { if [ -d \"$1\" ]; then printf '%s: Is a directory\\n' \"$1\" >&2; return 1; fi; "
    "}\n"
    "copy()    { t=; nodir \"$2\" || return; "
    "if exists \"$1\" && [ ! -f \"$1\" ]; then "
    "printf '%s: Not a regular file\\n' \"$1\" >&2; return 1; fi; "
    "{ ! exists \"$1\" || mkpath \"$2\"; } && "
    "t=$(mktemp \"${2%/*}/.kestrin-XXXXXX\") && cp -p -- \"$1\" \"$t\" && "
    "mv -f -- \"$t\" \"$2\" || { rm -f -- ${t:+\"$t\"}; false; }; }\n"
    "move()    { nodir \"$2\" || return; "
    "if exists \"$2\"; then printf '%s: File exists\\n' \"$2\" >&2; return 1; fi; "
    "{ ! exists \"$1\" || mkpath \"$2\"; } && mv -- \"$1\" \"$2\"; }\n"
    "replace() { nodir \"$2\" || return; "
    "if [ -f \"$2\" ]; then mv -f -- \"$1\" \"$2\"; else move \"$1\" \"$2\"; fi; }\n"
    "rename()  { nodir \"$2\" || return; "
    "if [ -L \"$2\" ] || ! exists \"$2\" || ! [ \"$1\" -ef \"$2\" ]; then move \"$1\" \"$2\"; "
    "return; fi; "
    "t=$(mktemp \"${2%/*}/.kestrin-XXXXXX\") || return; "
    "if ! mv -f -- \"$1\" \"$t\"; then rm -f -- \"$t\"; return 1; fi; "
    "move \"$t\" \"$2\" || { mv -n -- \"$t\" \"$1\"; false; }; }\n"
    "del()     { rm -f -- \"$1\"; }\n"
    "md()      { mkpath \"$1/\"; }\n"
    "rd()      { if [ -L \"$1\" ]; then rm -f -- \"$1\"; else rmdir -- \"$1\"; fi; }\n"
    "trash()   { exists \"$1\" || return 0; "
    "if command -v gio >/dev/null 2>&1; then gio trash -- \"$1\"; "
    "elif command -v kioclient >/dev/null 2>&1; then kioclient move -- \"$1\" trash:/; "
    "else printf '%s: No gio or kioclient to move it to the trash\\n' \"$1\" >&2; return 1; fi; }\n"
    "trashdir() { if [ -L \"$1\" ]; then trash \"$1\"; return; fi; "
    "[ -d \"$1\" ] || { rmdir -- \"$1\"; return; }; l=$(ls -A -- \"$1\") || return; "
    "if [ -z \"$l\" ]; then trash \"$1\"; else rmdir -- \"$1\"; fi; }\n"
    // The trash of a file as the window chooses it: the home trash on its device, else the
    // volume's; keep links the file there (a copy where it cannot link) with its .trashinfo,
    // the path percent-encoded (its folder read with an x after it, as $(...) drops the line
    // ends a folder's name may end in), and copykeep is copy with keep just before the rename.
    R"sh(urlenc()  { LC_ALL=C od -An -v -tx1 | tr -s ' \n' '\n\n' | while read -r h; do case $h in '') ;; 2[def]|3[0-9]|4[1-9a-f]|5[0-9a]|5f|6[1-9a-f]|7[0-9a]|7e) printf "\\$(printf %o "0x$h")";; *) printf '%%%s' "$h" | tr a-f A-F;; esac; done; }
trashof() { h=${XDG_DATA_HOME:-}; case $h in /*) ;; *) h=$HOME/.local/share;; esac; d=$h/Trash; while [ ! -e "$d" ]; do d=${d%/*}; d=${d:-/}; done; if [ "$(stat -L -c %d -- "$d")" = "$(stat -c %d -- "$1")" ]; then printf '%s\n' "$h/Trash"; return; fi; m=$(df --output=target -- "$1" | tail -n 1) || return; m=${m%/}; if [ -d "$m/.Trash" ] && [ -k "$m/.Trash" ] && [ ! -L "$m/.Trash" ]; then printf '%s\n' "$m/.Trash/$(id -u)"; else printf '%s\n' "$m/.Trash-$(id -u)"; fi; }
keep()    { if [ ! -f "$1" ] || [ -L "$1" ]; then return 0; fi; k=$(trashof "$1") && mkdir -p -m 0700 -- "$k/files" "$k/info" && p=$(cd -P -- "${1%/*}/" && pwd -P && printf x) || return; p=${p%?x}; p=${p%/}/${1##*/}; h=${XDG_DATA_HOME:-}; case $h in /*) ;; *) h=$HOME/.local/share;; esac; if [ "$k" != "$h/Trash" ]; then case $k in */.Trash-*) p=${p#"${k%/.Trash-*}"/};; *) p=${p#"${k%/.Trash/*}"/};; esac; fi; b=${1##*/}; n=$b; i=1; while ! (set -C; printf '[Trash Info]\nPath=%s\nDeletionDate=%s\n' "$(printf '%s' "$p" | urlenc)" "$(date +%Y-%m-%dT%H:%M:%S)" > "$k/info/$n.trashinfo") 2>/dev/null; do i=$((i + 1)); [ $i -le 1000 ] || return 1; case $b in ?*.*) n=${b%.*}.$i.${b##*.};; *) n=$b.$i;; esac; done; ln -- "$1" "$k/files/$n" 2>/dev/null || cp -p -- "$1" "$k/files/$n" || { rm -f -- "$k/info/$n.trashinfo"; false; }; }
copykeep() { t=; nodir "$2" || return; if exists "$1" && [ ! -f "$1" ]; then printf '%s: Not a regular file\n' "$1" >&2; return 1; fi; { ! exists "$1" || mkpath "$2"; } && t=$(mktemp "${2%/*}/.kestrin-XXXXXX") && cp -p -- "$1" "$t" && keep "$2" && mv -f -- "$t" "$2" || { rm -f -- ${t:+"$t"}; false; }; }
)sh"
    "set -x\n";

constexpr std::string_view kShebang = "#!/bin/sh\n";
constexpr std::string_view kCreatedBy = "# Created by ";

void ShowSystemError(ErrorCode code, const std::string& subject) {
    SystemErrorPrompt(code, &subject, platform::mb::Ok | platform::mb::IconStop);
}

// Reads one shell word made of '...' parts and \' escapes, up to the end of its line.
bool ReadQuotedWord(std::string_view text, std::size_t& pos, std::string& word) {
    word.clear();
    for (;;) {
        if (pos >= text.size()) {
            return false;
        }
        const char c = text[pos];
        if (c == '\n') {
            ++pos;
            return true;
        }
        if (c == '\'') {
            const auto close = text.find('\'', pos + 1);
            if (close == std::string_view::npos) {
                return false;
            }
            word.append(text.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else if (c == '\\' && pos + 1 < text.size()) {
            word.push_back(text[pos + 1]);
            pos += 2;
        } else {
            return false;
        }
    }
}

bool ReadText(std::string_view text, std::size_t& pos, std::string_view expected) {
    if (text.substr(pos, expected.size()) != expected) {
        return false;
    }
    pos += expected.size();
    return true;
}

bool ReadAssignment(std::string_view text, std::size_t& pos, std::string_view name,
                    std::string& value) {
    if (text.substr(pos, name.size()) != name || text.substr(pos + name.size(), 1) != "=") {
        return false;
    }
    pos += name.size() + 1;
    return ReadQuotedWord(text, pos, value);
}

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// What an existing command file holds that an append depends on.
struct ExistingFile {
    bool hasHeader = false; // its last header is this version's
    CmdFileSides sides;     // that header's sides
    bool endsWithLineEnd = true;
};

// Looks for the file's last header: the lines appended run under the last one. A device (such
// as a full disk's stand-in) or a FIFO is not read, it might never end.
ExistingFile ReadExistingFile(const std::string& path) {
    constexpr std::size_t kHeaderLimit = 64 * 1024;
    ExistingFile existing;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        return existing;
    }
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::streamoff offset = 0;
    std::streamoff lastHeader = -1;
    while (std::getline(in, line)) {
        if (line == kShebang.substr(0, kShebang.size() - 1)) {
            lastHeader = offset;
        }
        offset += static_cast<std::streamoff>(line.size()) + (in.eof() ? 0 : 1);
        existing.endsWithLineEnd = !in.eof();
    }
    if (lastHeader < 0) {
        return existing;
    }
    in.clear();
    in.seekg(lastHeader);
    std::string header(kHeaderLimit, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    header.resize(static_cast<std::size_t>(in.gcount()));
    existing.hasHeader = ReadCmdFileHeader(header, existing.sides);
    return existing;
}

using platform::Format;

// Stops the running operation at once: the write failure has been told already.
void CancelOperation(FileActionContext& context) {
    OperationContext quiet = context.operation;
    quiet.confirmEsc = 0;
    CKesMiscOps::ConfirmCancel(quiet);
}

void ReportWriteFailure(FileActionContext& context, ErrorCode code) {
    if (!context.cmdFailureShown.exchange(true)) {
        platform::MutexLock lock(context.fileErrorMutex);
        if (context.operation.progress != nullptr) {
            context.operation.progress->Hide();
        }
        ShowSystemError(code, context.cmdFileName);
        if (context.operation.progress != nullptr) {
            context.operation.progress->Show();
        }
    }
    CancelOperation(context);
}

struct Chosen {
    std::string path;
    bool append = false;
};

bool ChooseWithDialog(const AppState& app, const CmdFileDialog& dialog, Chosen& chosen) {
    CmdFileDialogRequest request;
    request.owner = app.MainWnd;
    if (!app.CmdFileName.empty()) {
        request.initialName = app.CmdFileName;
    }
    for (;;) {
        CmdFileDialogAnswer answer;
        if (!dialog || !dialog(request, answer)) {
            return false;
        }
        if (answer.append || !FileExists(answer.path) ||
            platform::MessageBox(Format(kReplaceQuestionFormat, answer.path.c_str()), request.title,
                                 platform::mb::YesNo | platform::mb::IconExclamation |
                                     platform::mb::DefaultButton2,
                                 app.MainWnd) == platform::id::Yes) {
            chosen = {answer.path, answer.append};
            return true;
        }
        request.initialName = answer.path;
    }
}

CmdFileSides SidesOfRun(const AppState& app) {
    return CmdFileSidesOf(SideDirectory(app.LeftDir, app.LeftRootLength),
                          SideDirectory(app.RightDir, app.RightRootLength));
}

bool WriteHeader(AppState& app, const std::string& path, bool separate) {
    const CmdFileSides sides = SidesOfRun(app);
    const std::string header = CmdFileHeader(app.ExeName, app.VersionText, sides);
    if (!app.CmdFileStream.Append((separate ? "\n" : "") + header)) {
        ShowSystemError(platform::LastError(), path);
        return false;
    }
    app.CmdFileLeftDrive = sides.leftDrive;
    app.CmdFileRightDrive = sides.rightDrive;
    app.CmdFileOpenHeader = header;
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, ignored);
    return true;
}

bool OpenCmdFile(AppState& app, const std::string& path, bool append) {
    app.CmdFileStream.Close();
    app.CmdFileOpenHeader.clear();
    const bool keep = append && FileExists(path);
    const ExistingFile existing = keep ? ReadExistingFile(path) : ExistingFile();
    // A header for other sides would have mkpath refuse every folder of this run's lines.
    const bool reuseHeader = existing.hasHeader && existing.sides == SidesOfRun(app);
    if (!app.CmdFileStream.Open(path, /*truncate=*/!keep)) {
        ShowSystemError(platform::LastError(), path);
        return false;
    }
    bool prepared = true;
    if (reuseHeader) {
        app.CmdFileLeftDrive = existing.sides.leftDrive;
        app.CmdFileRightDrive = existing.sides.rightDrive;
        if (!existing.endsWithLineEnd && !app.CmdFileStream.Append("\n")) {
            ShowSystemError(platform::LastError(), path);
            prepared = false;
        }
    } else {
        prepared = WriteHeader(app, path, !existing.endsWithLineEnd);
    }
    if (!prepared) {
        app.CmdFileStream.Close();
        app.CmdFileOpenHeader.clear();
        return false;
    }
    app.CmdFileName = path;
    app.CmdFileError = 0;
    return true;
}

// The sides that the lines act on replace a header that this run wrote and that no line
// follows yet: option G, given before the directories, wrote it for sides not yet known.
// False when the file could not be rewritten (the last error tells why).
bool FitHeaderToSides(FileActionContext& context) {
    AppState* app = context.cmdApp;
    platform::LineFile& file = *context.cmdStream;
    // A failed file refuses the line anyway, with the error it failed with.
    if (app == nullptr || app->CmdFileOpenHeader.empty() || file.HasFailed()) {
        return true;
    }
    const CmdFileSides sides = CmdFileSidesOf(context.leftDir, context.rightDir);
    const std::string header = CmdFileHeader(app->ExeName, app->VersionText, sides);
    if (header != app->CmdFileOpenHeader) {
        const std::uint64_t start = file.Size() - app->CmdFileOpenHeader.size();
        if (!file.CutTo(start)) {
            return false;
        }
        if (!file.Append(header)) {
            // Cut back to where the header began: nothing of it is left to fit.
            app->CmdFileOpenHeader.clear();
            return false;
        }
        app->CmdFileLeftDrive = context.cmdLeftDrive = sides.leftDrive;
        app->CmdFileRightDrive = context.cmdRightDrive = sides.rightDrive;
    }
    app->CmdFileOpenHeader.clear();
    return true;
}

} // namespace

std::string QuoteForShell(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string DriveOfDirectory(const std::string& directory) {
    if (directory.empty() || directory.front() != '/') {
        return {};
    }
    platform::MountInfo mount;
    if (!platform::MountOf(directory, mount) || mount.mountPoint == "/") {
        return {};
    }
    return mount.mountPoint;
}

std::string CmdPathWord(std::string_view path, std::string_view drive, std::string_view variable) {
    const std::string prefix = "\"$" + std::string(variable) + "\"";
    if (drive.empty()) {
        return path.starts_with('/') ? prefix + QuoteForShell(path) : QuoteForShell(path);
    }
    if (path == drive) {
        return prefix;
    }
    if (path.starts_with(drive) && path[drive.size()] == '/') {
        return prefix + QuoteForShell(path.substr(drive.size()));
    }
    return QuoteForShell(path);
}

CmdFileSides CmdFileSidesOf(const std::string& leftDir, const std::string& rightDir) {
    const auto rootOf = [](std::string_view dir, std::string_view drive) {
        while (dir.size() > 1 && dir.back() == '/') {
            dir.remove_suffix(1);
        }
        if (dir == "/") {
            return std::string();
        }
        if (!drive.empty() && dir.starts_with(drive) &&
            (dir.size() == drive.size() || dir[drive.size()] == '/')) {
            dir.remove_prefix(drive.size());
        }
        return std::string(dir);
    };
    CmdFileSides sides;
    sides.leftDrive = DriveOfDirectory(leftDir);
    sides.rightDrive = DriveOfDirectory(rightDir);
    sides.leftRoot = rootOf(leftDir, sides.leftDrive);
    sides.rightRoot = rootOf(rightDir, sides.rightDrive);
    return sides;
}

std::string CmdFileHeader(std::string_view exeName, std::string_view versionText,
                          const CmdFileSides& sides) {
    std::string header(kShebang);
    header += std::string(kCreatedBy) + std::string(exeName) + " " + std::string(versionText) +
              "  to perform deferred actions\n";
    header += "LeftDrive=" + QuoteForShell(sides.leftDrive) + "\n";
    header += "RightDrive=" + QuoteForShell(sides.rightDrive) + "\n";
    header += kArgumentLines;
    header += "LeftRoot=" + QuoteForShell(sides.leftRoot) + "\n";
    header += "RightRoot=" + QuoteForShell(sides.rightRoot) + "\n";
    header += kFunctions;
    return header;
}

bool ReadCmdFileHeader(std::string_view text, CmdFileSides& sides) {
    if (!text.starts_with(kShebang) ||
        text.substr(kShebang.size(), kCreatedBy.size()) != kCreatedBy) {
        return false;
    }
    std::size_t pos = text.find('\n', kShebang.size());
    if (pos == std::string_view::npos) {
        return false;
    }
    ++pos;
    CmdFileSides read;
    if (!ReadAssignment(text, pos, "LeftDrive", read.leftDrive) ||
        !ReadAssignment(text, pos, "RightDrive", read.rightDrive) ||
        !ReadText(text, pos, kArgumentLines) ||
        !ReadAssignment(text, pos, "LeftRoot", read.leftRoot) ||
        !ReadAssignment(text, pos, "RightRoot", read.rightRoot) ||
        !ReadText(text, pos, kFunctions)) {
        return false;
    }
    sides = std::move(read);
    return true;
}

bool ReadCmdFileHeaderDrives(std::string_view text, std::string& leftDrive,
                             std::string& rightDrive) {
    CmdFileSides sides;
    if (!ReadCmdFileHeader(text, sides)) {
        return false;
    }
    leftDrive = std::move(sides.leftDrive);
    rightDrive = std::move(sides.rightDrive);
    return true;
}

std::string CmdActionLine(const CmdAction& action, std::string_view leftDrive,
                          std::string_view rightDrive) {
    const bool onePath = action.verb == CmdVerb::Delete || action.verb == CmdVerb::RemoveDirectory;
    const bool sourceLeft = action.leftSide;
    const bool oneSide = onePath || action.verb == CmdVerb::Rename;
    const bool targetLeft = oneSide ? action.leftSide : !action.leftSide;
    const auto word = [&](const std::string& path, bool left) {
        return CmdPathWord(path, left ? leftDrive : rightDrive, left ? "LeftDrive" : "RightDrive");
    };
    const std::string target = word(action.target, targetLeft);
    const std::string source = onePath ? std::string() : word(action.source, sourceLeft);
    const std::string guard = action.ignoreAttributes ? "" : "ro " + target + " || ";
    // The rename runs only after the write succeeded, and whatever follows it only after both.
    const std::string renamed =
        action.spelledTarget.empty()
            ? std::string()
            : " && rename " + target + " " + word(action.spelledTarget, targetLeft);
    // Braces around what the guard skips: "a || b && c" would run c after a passed-over b.
    const auto guarded = [&](const std::string& body) {
        if (action.ignoreAttributes) {
            return body;
        }
        return renamed.empty() ? guard + body : guard + "{ " + body + "; }";
    };
    std::string line;
    switch (action.verb) {
    case CmdVerb::Copy:
        line = guarded((action.keepReplaced ? "copykeep " : "copy ") + source + " " + target +
                       renamed);
        break;
    case CmdVerb::Move:
        line = action.ignoreAttributes ? "replace " + source + " " + target + renamed
                                       : guarded("move " + source + " " + target + renamed);
        break;
    case CmdVerb::Delete:
        line = guard + (action.toTrash ? "trash " : "del ") + target;
        break;
    case CmdVerb::MakeDirectory:
        line = "md " + target;
        break;
    case CmdVerb::RemoveDirectory:
        line = (action.toTrash ? "trashdir " : "rd ") + target;
        break;
    case CmdVerb::Rename:
        // A name changes, no content: as the direct rename, whatever the attributes.
        line = "rename " + source + " " + target;
        break;
    case CmdVerb::CopyThenDelete:
        if (action.ignoreAttributes) {
            line = "copy " + source + " " + target + renamed + " && del " + source;
        } else {
            line = guard + "{ copy " + source + " " + target + renamed + " && { ro " + source +
                   " || del " + source + "; }; }";
        }
        break;
    }
    return line + "\n";
}

bool WriteCmdFileAction(FileActionContext& context, const CmdAction& action) {
    ErrorCode code = platform::error::InvalidHandle;
    {
        std::lock_guard lock(context.cmdMutex);
        platform::LineFile* file = context.cmdStream;
        if (file != nullptr && file->IsOpen()) {
            if (FitHeaderToSides(context) &&
                file->Append(CmdActionLine(action, context.cmdLeftDrive, context.cmdRightDrive))) {
                return true;
            }
            if (context.cmdError != nullptr && *context.cmdError == 0) {
                *context.cmdError = platform::LastError();
            }
            code = platform::LastError();
        }
        if (context.cmdError != nullptr && *context.cmdError != 0) {
            code = *context.cmdError;
        }
    }
    ReportWriteFailure(context, code);
    return false;
}

CmdFileDialog PlatformCmdFileDialog() {
    return [](const CmdFileDialogRequest& request, CmdFileDialogAnswer& answer) {
        platform::FileDialogRequest shown;
        shown.kind = platform::FileDialogKind::Open;
        shown.title = request.title;
        for (const auto& [label, pattern] : request.filters) {
            shown.filter += label + "|" + pattern + "|";
        }
        shown.filter += "|";
        shown.initialName = request.initialName;
        shown.defaultSuffix = request.defaultExtension;
        shown.appendCheck = true;
        shown.owner = request.owner;
        const platform::FileDialogAnswer chosen = platform::ShowFileDialog(shown);
        if (!chosen.accepted) {
            return false;
        }
        answer.path = chosen.path;
        answer.append = chosen.append;
        return true;
    };
}

bool StartCmdFile(AppState& app, CmdFileStarter starter) {
    return StartCmdFile(app, starter, PlatformCmdFileDialog());
}

bool StartCmdFile(AppState& app, CmdFileStarter starter, const CmdFileDialog& dialog) {
    Chosen chosen;
    if (starter == CmdFileStarter::CommandLine &&
        (app.QuietMode != 0 || !app.CmdFileName.empty())) {
        chosen = {app.CmdFileName.empty() ? std::string(kDefaultCmdFileName) : app.CmdFileName,
                  true};
    } else if (!ChooseWithDialog(app, dialog, chosen)) {
        app.GenerateCmdFile = 0;
        return false;
    }
    const bool opened = OpenCmdFile(app, chosen.path, chosen.append);
    app.GenerateCmdFile = opened ? 1 : 0;
    return opened;
}

bool StopCmdFile(AppState& app) {
    bool closed = true;
    // Only the close itself is judged here; an earlier failed write was told already.
    if (!app.CmdFileStream.Close()) {
        ShowSystemError(platform::LastError(), app.CmdFileName);
        closed = false;
    }
    app.CmdFileOpenHeader.clear();
    app.CmdFileName.clear();
    app.CmdFileLeftDrive.clear();
    app.CmdFileRightDrive.clear();
    app.CmdFileError = 0;
    app.GenerateCmdFile = 0;
    return closed;
}

} // namespace workers
