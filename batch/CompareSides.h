#pragma once
// The two sides of a batch compare: what an operand names (a directory, a snapshot file, or
// a snapshot on standard input), filling the side's set from it with the engine's scanner or
// the snapshot reader, and the adjustments that make a side comparable with the other.
//
// Error contract: ResolveSide and FillSide answer false with a one-line reason; nothing
// throws but memory allocation. Threads: the two sides may be filled at the same time, each
// on its own thread; ResolveSide and AdaptSides on the run's thread.

#include "engine/EntrySet.h"
#include "engine/KesDiskOps.h"
#include "engine/ScanContext.h"

#include <atomic>
#include <string>

namespace compare {

enum class SideKind { Directory, SnapshotFile, SnapshotStdin, Manifest };

struct SideSource {
    SideSource() = default;
    SideSource(const SideSource&) = delete;
    SideSource& operator=(const SideSource&) = delete;
    ~SideSource();

    SideKind kind = SideKind::Directory;
    std::string operand;   // as given
    std::string directory; // a directory side: absolute, ending with "/"
    int fd = -1;           // a snapshot file, open from ResolveSide on
    // A manifest: its file, and the root its paths are below (its folder, or the ROOT of
    // MANIFEST=ROOT), absolute and ending with "/".
    std::string manifestFile;
    std::string manifestRoot;
};

// What a side became once filled.
struct FilledSide {
    std::size_t rootLength = 0;
    std::string root;          // the directory scanned, or the snapshot's directory line
    bool fromTreecast = false; // the snapshot's header line is Treecast's
    bool manifest = false;     // a sha256sum manifest, from its file or standard input
};

// What FillSide needs besides the side.
struct FillContext {
    const CKesDiskOps& diskOps;
    const engine::ScanOptions& scanOptions;
    engine::OperationContext& operation;
};

// Tells what `operand` names, in a fresh `source`: "-" standard input (a snapshot, or a manifest
// with its paths below the working folder, told by its first line when the side is filled), a
// folder, a sha256sum manifest (also as MANIFEST=ROOT, taken so only when MANIFEST is a
// manifest), a snapshot. False, with the reason, when it names nothing readable: a directory
// that cannot be listed, a file that cannot be opened.
bool ResolveSide(const std::string& operand, SideSource& source, std::string& error);

// Scans the directory or reads the snapshot (in one pass, so a pipe serves) into `set`,
// already emptied in the run's order. False, with the reason, when a snapshot is refused.
bool FillSide(const SideSource& source, const FillContext& context, engine::EntrySet& set,
              engine::SideCounters& counters, FilledSide& filled, std::string& error);

// The header line that marks a Treecast snapshot.
constexpr const char* kTreecastHeader = "* Snapshot created by TREECAST";

// Treecast records less than a scan: files only, no hidden or system entries (and nothing
// inside a hidden folder, which it never enters), times in two-second steps. Against a
// Treecast side the other side is cut down and rounded to what Treecast would have written,
// so that two equal trees compare equal.
void AdaptForTreecast(engine::EntrySet& set, std::size_t rootLength);

// A snapshot side is not filtered by the scanner's masks as it is read; the same masks are
// applied afterwards, so both sides are compared under the same selection.
void ApplyMasks(engine::EntrySet& set, std::size_t rootLength, const engine::ScanOptions& options);

} // namespace compare
