#pragma once
// A sync plan without a window (`kestrin --compare --plan=...`): the rows the plan marks, kept
// while the pairs come, and the command file that carries them out in the window's order of
// passes: on each side whose marks are copied, the folders made, then the files copied; then
// on a Mirror's target the files deleted and the folders removed from the last row up. The
// lines are the window's (workers/CmdFile.h), with the trash and the kept replaced files as
// the settings say; with the trash, a folder of the target that is wholly marked, listed on the
// disk when the text is made, goes as one item as in the window. Nothing here changes a file;
// nothing fails. One thread.

#include "engine/FileEntry.h"
#include "engine/SyncPlan.h"

#include <cstddef>
#include <string>
#include <vector>

namespace compare {

struct PlanScriptOptions {
    std::string exeName;
    std::string versionText;
    std::string leftDir;  // with its final "/"
    std::string rightDir; // the same
    std::size_t leftRootLength = 0;
    std::size_t rightRootLength = 0;
    bool toTrash = true;          // DeleteToTrash
    bool keepReplaced = true;     // KeepReplacedInTrash (with toTrash)
    bool ignoreAttributes = true; // IgnoreFileAttributes
};

class PlanScript {
public:
    explicit PlanScript(engine::SyncPlan plan) : plan_(plan) {}

    // One row of the list building, in list order. A move that the plan copies and deletes
    // (engine::PlansMoveAsRename) is taken at its left row as one rename on the plan's target,
    // while its partner is alive; its right row is then no line of its own.
    void Take(const engine::FileEntry& left, const engine::FileEntry& right);

    // The number of action lines the script holds.
    std::size_t Lines() const { return rows_.size() + renames_.size(); }

    // The header and the lines.
    std::string Text(const PlanScriptOptions& options) const;

private:
    struct Planned {
        engine::FileEntry entry; // the marked side's
        bool left = true;
    };
    std::vector<std::string> WholeFolders(bool left, const PlanScriptOptions& options) const;

    struct Rename {
        engine::FileEntry from; // the target's file
        engine::FileEntry to;   // the source's file, whose path it takes on the target
        bool onLeft = false;    // the target is the Left
    };
    engine::SyncPlan plan_;
    std::vector<Planned> rows_;
    std::vector<Rename> renames_;
};

} // namespace compare
