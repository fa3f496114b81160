#include "batch/ComparePlan.h"

#include "workers/CmdFile.h"

namespace compare {

using engine::PlannedMark;
using workers::CmdAction;
using workers::CmdVerb;

void PlanScript::Take(const engine::FileEntry& left, const engine::FileEntry& right) {
    const PlannedMark mark = engine::PlanRow(plan_, left, right);
    if (mark == PlannedMark::Left && engine::PlansMoveAsRename(plan_, left, true)) {
        renames_.push_back({*left.partner, left});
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
        line({CmdVerb::Rename, options.rightDir + rename.from.relativePath(options.rightRootLength),
              options.rightDir + rename.to.relativePath(options.leftRootLength), false,
              options.ignoreAttributes});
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
                action.keepReplaced = keep && !folders;
                line(action);
            }
        }
    }
    for (const bool left : {true, false}) {
        if (engine::PlanVerbOf(plan_, left) != engine::PlanVerb::Delete) {
            continue;
        }
        for (const Planned& row : rows_) {
            if (row.left == left && !row.entry.isDirectory()) {
                line({CmdVerb::Delete,
                      {},
                      paths(row).first,
                      left,
                      options.ignoreAttributes,
                      options.toTrash});
            }
        }
        for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
            if (row->left == left && row->entry.isDirectory()) {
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
