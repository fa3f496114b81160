/*
 * Turns one operand of the command line into a filled entry set, in two steps. ResolveSide decides
 * whether it names standard input, a manifest, a folder or a snapshot file, and FillSide then
 * scans or loads that source into the caller's set and counters. SideSource carries the decision
 * between the two, with the open descriptor of a snapshot file, so FillSide needs a source that
 * ResolveSide accepted. FilledSide hands back the root, its length and the kind of listing, and
 * the root length is what AdaptForTreecast and ApplyMasks need to cut relative paths from a set
 * filled earlier. The loading steps report failure as false with a message in `error`,
 * "interrupted" standing for a cancelled run.
 */
#include "batch/CompareSides.h"

#include "engine/FileEntry.h"
#include "engine/Masks.h"
#include "platform/LastError.h"
#include "snapshot/ManifestFormat.h"
#include "snapshot/ManifestLoad.h"
#include "snapshot/SnapshotLoad.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace compare {
namespace {

// Treecast's times are DOS times: whole seconds in two-second steps.
constexpr platform::FileTime kTreecastStep = 20000000;

std::string Reason(int err) {
    return std::strerror(err);
}

// Gives the folder as an absolute path with exactly one slash at its end, so a root's length is
// also where relative paths begin. "/data/x/../y//" becomes "/data/y/", and "/" stays as it is.
// The ".." is folded in the text alone: symbolic links are not followed and the folder need not
// exist.
std::string AbsoluteDirectory(const std::string& operand) {
    std::error_code ignored;
    std::string path = std::filesystem::absolute(operand, ignored).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    if (path != "/") {
        path += '/';
    }
    return path;
}

// A byte source over a file descriptor that also keeps the first line, which tells whose
// snapshot it is, as it goes by: the file is read once, from start to end.
struct HeaderKeepingSource {
    int fd = -1;
    std::string_view unread; // read from `fd` before, handed out first
    std::string firstLine;
    bool firstLineDone = false;
    int error = 0;

    std::ptrdiff_t operator()(char* buffer, std::size_t capacity) {
        // Bytes read ahead of the load come first and may take several calls when `capacity` is
        // small. Both paths pass through KeepFirstLine, so the opening is seen whole wherever it
        // came from.
        if (!unread.empty()) {
            const std::size_t count = std::min(capacity, unread.size());
            std::memcpy(buffer, unread.data(), count);
            unread.remove_prefix(count);
            KeepFirstLine(buffer, count);
            return static_cast<std::ptrdiff_t>(count);
        }
        for (;;) {
            const ssize_t got = ::read(fd, buffer, capacity);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // The errno is kept here because the loader only sees -1; LoadSnapshotSide later uses
            // it to tell a read failure from a malformed snapshot.
            if (got < 0) {
                error = errno;
                return -1;
            }
            KeepFirstLine(buffer, static_cast<std::size_t>(got));
            return got;
        }
    }

    // The file's opening lines, up to the directory line, with their line ends.
    void KeepFirstLine(const char* bytes, std::size_t count) {
        // Lines may be split between reads, so the bytes gather in `opening` and a line is judged
        // only when its line end arrives. Once the directory line is found the loop ends at once
        // and the rest of the file passes by unrecorded.
        for (std::size_t i = 0; i < count && !firstLineDone; ++i) {
            opening += bytes[i];
            if (bytes[i] != '\n') {
                continue;
            }
            // The line end before this one; a file that opens with a bare line end has none.
            const std::size_t start =
                opening.size() < 2 ? std::string::npos : opening.rfind('\n', opening.size() - 2);
            const std::string_view line =
                std::string_view(opening).substr(start == std::string::npos ? 0 : start + 1);
            // No earlier line end means this is the very first line. It is kept without its '\n',
            // though a '\r' before it stays; if it is blank, `firstLine` remains empty, since
            // later lines fail the second test.
            if (firstLine.empty() && start == std::string::npos) {
                firstLine = std::string(line.substr(0, line.size() - 1));
            }
            const bool comment =
                line.starts_with('*') || line.starts_with(' ') || line == "\n" || line == "\r\n";
            // The first line that is neither blank nor begins with '*' or a space is the directory
            // line. Past the limit the current line is taken whatever it is; a comment taken this
            // way does not start with a quote, so IsDirectoryLine refuses it.
            if (!comment || opening.size() > kOpeningLimit) {
                directoryLine = std::string(line);
                firstLineDone = true;
            }
        }
    }

    // A file that ends without a line end ends its last line too.
    void Finish() {
        if (firstLineDone) {
            return;
        }
        // What follows the last line end is the unfinished line. For a file of comments that ends
        // in a line end the tail is empty, and the empty directory line is then refused.
        const std::size_t start = opening.rfind('\n');
        const std::string tail = opening.substr(start == std::string::npos ? 0 : start + 1);
        if (firstLine.empty() && start == std::string::npos) {
            firstLine = tail;
        }
        directoryLine = tail;
    }

    static constexpr std::size_t kOpeningLimit = 65536;
    std::string opening;
    std::string directoryLine;
};

// Appends what `fd` gives to `bytes`: up to its end, or (`wholeInput` false) only until a line
// end is among them or they are too many for a first line. 0, or the errno of a failed read.
int ReadInput(int fd, std::string& bytes, bool wholeInput) {
    constexpr std::size_t kFirstLineLimit = 65536;
    std::string buffer(65536, '\0');
    for (;;) {
        // Tested before each read, so the partial mode stops after the chunk that brings the line
        // end. `bytes` may then hold more than one line, and the caller must pass the surplus on,
        // since it cannot be read again from a pipe.
        if (!wholeInput &&
            (bytes.find('\n') != std::string::npos || bytes.size() >= kFirstLineLimit)) {
            return 0;
        }
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got < 0 ? errno : 0;
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

std::string_view FirstLineOf(std::string_view bytes) {
    return bytes.substr(0, bytes.find('\n'));
}

// Follows symbolic links. Callers ask this before snapshot::IsManifestFile, so a named pipe is
// never probed as a manifest and its data stays for the one open in ResolveSide.
bool IsRegularPath(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The reader takes any first line for the directory line, as it always has; a side named on
// the command line is taken for a snapshot only when that line is a quoted path.
bool IsDirectoryLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // Three characters is the least that has something between the quotes: `""` is refused, while
    // `"/a"` followed by "\r\n" passes once its line end is cut.
    return line.size() >= 3 && line.front() == '"' && line.back() == '"';
}

// `opening` holds what was already read from `fd` and is only viewed, so its owner must keep it
// alive until this returns. The descriptor is not closed here.
bool LoadSnapshotSide(int fd, std::string_view opening, const std::string& name,
                      const FillContext& context, engine::EntrySet& set,
                      engine::SideCounters& counters, FilledSide& filled, std::string& error) {
    HeaderKeepingSource source;
    source.fd = fd;
    source.unread = opening;
    snapshot::LoadOptions options;
    options.includeSubdirs = context.scanOptions.includeSubdirs;
    options.context = &context.operation;
    options.showProgressInterval = context.scanOptions.showProgressInterval;
    snapshot::LoadResult result;
    // The lambda refers to `source` instead of handing it over, because its error and opening
    // lines are read from this very object after the load.
    const bool loaded = snapshot::LoadSnapshotFrom(
        [&source](char* buffer, std::size_t capacity) { return source(buffer, capacity); }, set,
        counters, options, result);
    // Must come before the directory line is tested: a snapshot of a single line without a line
    // end has no directory line until then. As the test follows the load, the set may already hold
    // entries when this returns false.
    source.Finish();
    if (!loaded || !IsDirectoryLine(source.directoryLine)) {
        error = source.error != 0 ? "cannot read '" + name + "': " + Reason(source.error)
                                  : "'" + name + "' is not a snapshot file the reader accepts";
        return false;
    }
    if (result.cancelled) {
        error = "interrupted";
        return false;
    }
    filled.root = result.root;
    filled.rootLength = result.root.size();
    filled.fromTreecast = source.firstLine.starts_with(kTreecastHeader);
    return true;
}

// The relative folders of `path` from `rootLength` on, each passed to `folder` with its name.
template <typename Test> bool AnyFolder(std::string_view relative, Test test) {
    std::size_t start = 0;
    for (std::size_t slash = relative.find('/'); slash != std::string_view::npos;
         slash = relative.find('/', start)) {
        if (test(relative.substr(start, slash - start))) {
            return true;
        }
        start = slash + 1;
    }
    return false;
}

template <typename Keep, typename Change>
void Rebuild(engine::EntrySet& set, Keep keep, Change change) {
    std::vector<engine::FileEntry> kept;
    kept.reserve(set.size());
    for (const engine::FileEntry& entry : set) {
        if (keep(entry)) {
            kept.push_back(entry);
            change(kept.back());
        }
    }
    set.Clear(set.order());
    for (engine::FileEntry& entry : kept) {
        set.Insert(std::move(entry));
    }
}

// MANIFEST=ROOT, or a manifest by itself, its paths below its folder.
bool ResolveManifest(const std::string& operand, SideSource& source) {
    // A file name may itself contain '=', so every split is tried from the left: "a=b=c" is tried
    // as file "a" with root "b=c", then as "a=b" with root "c". The first split whose left part is
    // a regular manifest file wins; an empty part on either side rules a split out.
    for (std::size_t equals = operand.find('='); equals != std::string::npos;
         equals = operand.find('=', equals + 1)) {
        const std::string file = operand.substr(0, equals);
        const std::string root = operand.substr(equals + 1);
        if (!file.empty() && !root.empty() && IsRegularPath(file) &&
            snapshot::IsManifestFile(file)) {
            source.kind = SideKind::Manifest;
            source.manifestFile = file;
            source.manifestRoot = AbsoluteDirectory(root);
            return true;
        }
    }
    // No split fitted, so the operand is tried as one file name, '=' signs included. False is not
    // an error: ResolveSide goes on with the other kinds.
    if (!IsRegularPath(operand) || !snapshot::IsManifestFile(operand)) {
        return false;
    }
    source.kind = SideKind::Manifest;
    source.manifestFile = operand;
    source.manifestRoot = snapshot::ManifestFolder(operand);
    return true;
}

// The options point to the operation inside `context`, which must therefore outlive the load.
snapshot::LoadOptions ManifestOptions(const FillContext& context) {
    snapshot::LoadOptions options;
    options.includeSubdirs = context.scanOptions.includeSubdirs;
    options.context = &context.operation;
    return options;
}

// Used only after a failed load. A line number of 0 means that no single line was at fault, which
// leaves the path length as the reason.
std::string ManifestRefusal(const std::string& name, const snapshot::LoadResult& result) {
    return result.status == snapshot::ReadStatus::ReadFailed
               ? "cannot read '" + name + "': " + platform::SystemMessageText(result.error)
           : result.manifestLine != 0
               ? "'" + name + "' is refused: line " + std::to_string(result.manifestLine) +
                     " is not a sha256sum line"
               : "'" + name + "' is refused: a path is too long";
}

bool FinishManifestSide(const snapshot::LoadResult& result, FilledSide& filled,
                        std::string& error) {
    // A cancelled load still returns true, so this has to be asked separately before the root is
    // taken over.
    if (result.cancelled) {
        error = "interrupted";
        return false;
    }
    filled.root = result.root;
    filled.rootLength = result.root.size();
    return true;
}

bool LoadManifestSide(const SideSource& source, const FillContext& context, engine::EntrySet& set,
                      engine::SideCounters& counters, FilledSide& filled, std::string& error) {
    filled.manifest = true;
    snapshot::LoadResult result;
    if (!snapshot::LoadManifest(source.manifestFile, source.manifestRoot, set, counters,
                                ManifestOptions(context), result)) {
        error = ManifestRefusal(source.manifestFile, result);
        return false;
    }
    return FinishManifestSide(result, filled, error);
}

// The manifest is read whole before its lines are: its reader takes the bytes at once.
bool LoadStdinManifestSide(std::string bytes, const FillContext& context, engine::EntrySet& set,
                           engine::SideCounters& counters, FilledSide& filled, std::string& error) {
    if (const int failure = ReadInput(STDIN_FILENO, bytes, true); failure != 0) {
        error = "cannot read 'standard input': " + Reason(failure);
        return false;
    }
    snapshot::LoadResult result;
    if (!snapshot::LoadManifestFrom(bytes, AbsoluteDirectory("."), set, counters,
                                    ManifestOptions(context), result)) {
        error = ManifestRefusal("standard input", result);
        return false;
    }
    return FinishManifestSide(result, filled, error);
}

// Standard input holds a snapshot or a manifest, its paths below the working folder: its first
// line tells which.
bool LoadStdinSide(const FillContext& context, engine::EntrySet& set,
                   engine::SideCounters& counters, FilledSide& filled, std::string& error) {
    std::string opening;
    // Reads no further than needed to see the first line, so a snapshot can still be streamed. The
    // bytes taken go along to either loader.
    if (const int failure = ReadInput(STDIN_FILENO, opening, false); failure != 0) {
        error = "cannot read 'standard input': " + Reason(failure);
        return false;
    }
    if (!snapshot::LooksLikeManifest(FirstLineOf(opening))) {
        return LoadSnapshotSide(STDIN_FILENO, opening, "standard input", context, set, counters,
                                filled, error);
    }
    filled.manifest = true;
    return LoadStdinManifestSide(std::move(opening), context, set, counters, filled, error);
}

} // namespace

// A negative `fd` means nothing is held. Standard input is never stored in it and so is not closed
// here.
SideSource::~SideSource() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool ResolveSide(const std::string& operand, SideSource& source, std::string& error) {
    source.operand = operand;
    if (operand == "-") {
        source.kind = SideKind::SnapshotStdin;
        return true;
    }
    // Comes before the stat below, because "MANIFEST=ROOT" as a whole usually names no file, and
    // because a manifest by itself would otherwise be taken for a snapshot file.
    if (ResolveManifest(operand, source)) {
        return true;
    }
    struct stat status {};
    if (::stat(operand.c_str(), &status) != 0) {
        error = "'" + operand + "': " + Reason(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        // Opened only to find out now whether the folder can be listed, so that a refusal is
        // reported with its reason before any scan starts.
        DIR* dir = ::opendir(operand.c_str());
        if (dir == nullptr) {
            error = "cannot list '" + operand + "': " + Reason(errno);
            return false;
        }
        ::closedir(dir);
        source.kind = SideKind::Directory;
        source.directory = AbsoluteDirectory(operand);
        return true;
    }
    // Opened once and kept: a named pipe cannot be opened a second time for the same data.
    source.fd = ::open(operand.c_str(), O_RDONLY | O_CLOEXEC);
    if (source.fd < 0) {
        error = "cannot read '" + operand + "': " + Reason(errno);
        return false;
    }
    source.kind = SideKind::SnapshotFile;
    return true;
}

// Fills `set` from a resolved source. A snapshot file is read through the descriptor kept in
// `source`, which is at its end afterwards, so a source of that kind can be filled only once.
bool FillSide(const SideSource& source, const FillContext& context, engine::EntrySet& set,
              engine::SideCounters& counters, FilledSide& filled, std::string& error) {
    switch (source.kind) {
    case SideKind::Directory: {
        engine::SideScan scan{context.scanOptions, context.operation, set, counters};
        const std::uint32_t mask =
            0x21u | (context.scanOptions.includeSubdirs ? platform::attr::Directory : 0u);
        const engine::ScanResult result = context.diskOps.ScanDirectory(
            scan, source.directory, mask, context.scanOptions.includeSubdirs, 0);
        if (result == engine::ScanResult::Stop) {
            error = "interrupted";
            return false;
        }
        filled.root = source.directory;
        filled.rootLength = source.directory.size();
        return true;
    }
    case SideKind::SnapshotStdin:
        return LoadStdinSide(context, set, counters, filled, error);
    case SideKind::SnapshotFile:
        return LoadSnapshotSide(source.fd, {}, source.operand, context, set, counters, filled,
                                error);
    case SideKind::Manifest:
        return LoadManifestSide(source, context, set, counters, filled, error);
    }
    return false;
}

// Reduces a set to what a Treecast listing can record, so that the two can be compared. Files need
// the Archive bit and none of Directory, Hidden or System, and files below a folder whose name
// starts with a dot are dropped.
void AdaptForTreecast(engine::EntrySet& set, std::size_t rootLength) {
    using namespace platform::attr;
    const auto recordable = [rootLength](const engine::FileEntry& entry) {
        const bool regular = (entry.attributes & Archive) != 0 &&
                             (entry.attributes & (Directory | Hidden | System)) == 0;
        return regular && !AnyFolder(entry.relativePath(rootLength),
                                     [](std::string_view name) { return name.starts_with('.'); });
    };
    // Rounds down to the two-second step: a time of 50000000 leaves a remainder of 10000000 and
    // becomes 40000000.
    Rebuild(set, recordable,
            [](engine::FileEntry& entry) { entry.time -= entry.time % kTreecastStep; });
}

void ApplyMasks(engine::EntrySet& set, std::size_t rootLength, const engine::ScanOptions& options) {
    if (options.includeMasks == "*.*" && options.excludeMasks.empty()) {
        return; // "*.*" takes every name
    }
    // A folder is matched with a slash added, "build" as "build/", which lets an exclude mask tell
    // it from a file of that name.
    const auto folderExcluded = [&options](std::string_view name) {
        return engine::MatchMasks(std::string(name) + '/', options.excludeMasks);
    };
    const auto taken = [&](const engine::FileEntry& entry) {
        // An excluded folder at any depth takes everything below it along, even files that the
        // include masks name.
        if (AnyFolder(entry.relativePath(rootLength), folderExcluded)) {
            return false;
        }
        // Include masks are not applied to folders; only an exclude mask removes one.
        if (entry.isDirectory()) {
            return !folderExcluded(entry.name());
        }
        return engine::MatchMasks(entry.name(), options.includeMasks) &&
               !engine::MatchMasks(entry.name(), options.excludeMasks);
    };
    Rebuild(set, taken, [](engine::FileEntry&) {});
}

} // namespace compare
