/*
 * Collects the marked rows of a comparison and writes them out as the lines of a command file.
 * Take is called for one pair at a time and files its result either as a row or as a rename; Text
 * then goes over both collections, a pass for each kind of action, and builds paths and lines
 * through small local helpers. The rows keep list order, which the passes over folders rely on.
 * Text changes no member, so it belongs after the last Take.
 */
#include "batch/ComparePlan.h"

#include "workers/CmdFile.h"
#include "workers/FileActions.h"

#include <algorithm>

namespace compare {

using engine::PlannedMark;
using workers::CmdAction;
using workers::CmdVerb;

namespace {

// True when `relative` is one of `folders` or lies below one.
bool IsInAny(const std::vector<std::string>& folders, const std::string& relative) {
    // A match needs a slash right after the folder's name: with "old" among the folders, old and
    // old/x.txt are inside, older.txt is not. Equality is tested first, so the index that follows
    // lies within a longer string.
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return relative == folder ||
               (relative.starts_with(folder) && relative[folder.size()] == '/');
    });
}

} // namespace

// The window puts a folder in the trash as one item when, listed on the disk, all of it is
// marked; the script does too, so that its trash is the window's. Listed now, as the window
// lists it when its deletes begin (after the renames).
std::vector<std::string> PlanScript::WholeFolders(bool left,
                                                  const PlanScriptOptions& options) const {
    std::vector<engine::Row> rows;
    for (const Planned& row : rows_) {
        if (row.left == left) {
            rows.push_back({row.entry, engine::rowstate::Selected});
        }
    }
    // A moved file has left its folder by then: the renames run first, and the window lists
    // the folders after them.
    for (const Rename& rename : renames_) {
        if (rename.onLeft == left) {
            rows.push_back({rename.from, engine::rowstate::Selected});
        }
    }
    return workers::WhollyMarkedFolders(
        left ? options.leftDir : options.rightDir,
        static_cast<int>(left ? options.leftRootLength : options.rightRootLength), rows,
        options.ignoreAttributes);
}

// Entries are copied, the partner's included, so Text does not need the caller's pair any longer.
// A pair without a mark is stored nowhere.
void PlanScript::Take(const engine::FileEntry& left, const engine::FileEntry& right) {
    const PlannedMark mark = engine::PlanRow(plan_, left, right);
    if (mark == PlannedMark::Left && engine::PlansMoveAsRename(plan_, left, true)) {
        // `from` is the file on the side to be changed, `to` the one whose place it takes. With
        // the Right as target, a left new.txt whose partner is old.txt becomes a rename of old.txt
        // to new.txt on the Right.
        if (engine::PlanRenamesOnLeft(plan_)) {
            renames_.push_back({left, *left.partner, true});
        } else {
            renames_.push_back({*left.partner, left, false});
        }
        return;
    }
    if (mark == PlannedMark::Right && engine::PlansMoveAsRename(plan_, right, false)) {
        return;
    }
    if (mark == PlannedMark::Left) {
        rows_.push_back({left, true});
    } else if (mark == PlannedMark::Right) {
        rows_.push_back({right, false});
    }
}

std::string PlanScript::Text(const PlanScriptOptions& options) const {
    const workers::CmdFileSides sides = workers::CmdFileSidesOf(options.leftDir, options.rightDir);
    std::string text = workers::CmdFileHeader(options.exeName, options.versionText, sides);
    const auto line = [&](const CmdAction& action) {
        text += workers::CmdActionLine(action, sides.leftDrive, sides.rightDrive);
    };
    const auto paths = [&](const Planned& row) {
        // The path is cut with the root length of the side the entry came from, and both
        // directories end in a slash: x/f.txt marked on the left gives /a/x/f.txt and /b/x/f.txt
        // for the sides /a/ and /b/.
        const std::string relative =
            row.entry.relativePath(row.left ? options.leftRootLength : options.rightRootLength);
        const std::string& own = row.left ? options.leftDir : options.rightDir;
        const std::string& other = row.left ? options.rightDir : options.leftDir;
        return std::pair(own + relative, other + relative);
    };
    const bool keep = options.toTrash && options.keepReplaced;
    // First, as in the window: a move's rename takes its file out of a folder that the
    // deletes may then take whole.
    for (const Rename& rename : renames_) {
        const std::string& dir = rename.onLeft ? options.leftDir : options.rightDir;
        const std::size_t ownRoot =
            rename.onLeft ? options.leftRootLength : options.rightRootLength;
        // `to` is an entry of the other side, so its path needs that side's root length, though
        // the result is joined to the target's directory.
        const std::size_t otherRoot =
            rename.onLeft ? options.rightRootLength : options.leftRootLength;
        line({CmdVerb::Rename, dir + rename.from.relativePath(ownRoot),
              dir + rename.to.relativePath(otherRoot), rename.onLeft, options.ignoreAttributes});
    }
    for (const bool left : {true, false}) {
        if (engine::PlanVerbOf(plan_, left) != engine::PlanVerb::Copy) {
            continue;
        }
        for (const bool folders : {true, false}) {
            for (const Planned& row : rows_) {
                if (row.left != left || row.entry.isDirectory() != folders) {
                    continue;
                }
                const auto [source, target] = paths(row);
                CmdAction action{folders ? CmdVerb::MakeDirectory : CmdVerb::Copy,
                                 source,
                                 target,
                                 left,
                                 options.ignoreAttributes,
                                 options.toTrash};
                // Making a folder replaces no file, so the wish to keep what is replaced goes with
                // files alone.
                action.keepReplaced = keep && !folders;
                line(action);
            }
        }
    }
    for (const bool left : {true, false}) {
        if (engine::PlanVerbOf(plan_, left) != engine::PlanVerb::Delete) {
            continue;
        }
        // Without the trash the list is empty, inWhole is false for each row, and the rows get
        // lines of their own.
        const std::vector<std::string> whole =
            options.toTrash ? WholeFolders(left, options) : std::vector<std::string>();
        for (const std::string& folder : whole) {
            line({CmdVerb::Delete,
                  {},
                  (left ? options.leftDir : options.rightDir) + folder,
                  left,
                  /*ignoreAttributes=*/true,
                  true});
        }
        // Rows within a folder that goes as one item are left out, because their paths are gone
        // once that line has run.
        const auto inWhole = [&](const Planned& row) {
            return !whole.empty() &&
                   IsInAny(whole, row.entry.relativePath(left ? options.leftRootLength
                                                              : options.rightRootLength));
        };
        for (const Planned& row : rows_) {
            if (row.left == left && !row.entry.isDirectory() && !inWhole(row)) {
                line({CmdVerb::Delete,
                      {},
                      paths(row).first,
                      left,
                      options.ignoreAttributes,
                      options.toTrash});
            }
        }
        // Backwards, so that a folder listed after its parent goes before it: d, d/e is removed as
        // d/e, then d. The loop above has dealt with the files in them first.
        for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
            if (row->left == left && row->entry.isDirectory() && !inWhole(*row)) {
                line({CmdVerb::RemoveDirectory,
                      {},
                      paths(*row).first,
                      left,
                      options.ignoreAttributes,
                      options.toTrash});
            }
        }
    }
    return text;
}

} // namespace compare
