/*
 * Marks the rows of both lists by a plan, and later carries the marks out as a single run.
 * MarkByPlan runs the marking pass and leaves the plan in app.LastPlan, from which RunPlan takes
 * it, so marking has to come first. RunPlan picks out the marked moves, counts the remaining work,
 * asks one question at most, and then goes through renames, copies, deletes and the sweep of
 * emptied folders, with a look at the cancel event between the stages. The text functions touch
 * neither list: they word the status line and the question from the plan and its counts.
 */
#include "workers/PlanRun.h"

#include "engine/CompareFlags.h"
#include "engine/ProgressSink.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "resources/OperationCodes.h"
#include "state/AppState.h"
#include "state/UserMessages.h"
#include "workers/MoveActions.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <vector>

namespace workers {

using namespace engine;

namespace {

constexpr const char* kPlanningText = "Marking the plan...";

// An application without a cancel event counts as not cancelled.
bool Cancelled(const AppState& app) {
    return app.CancelEvent && app.CancelEvent->IsSignaled();
}

std::string Counted(long count, const char* one, const char* many) {
    return platform::FormatNumber(count) + " " + (count == 1 ? one : many);
}

const char* SideName(bool left) {
    return left ? "Left" : "Right";
}

const char* Direction(bool fromLeft) {
    return fromLeft ? "Left to Right" : "Right to Left";
}

void SetFirstLine(AppState& app, const char* text) {
    // The pointer is loaded once, so the null test and the call use the same value.
    if (ProgressSink* progress = app.ProgressDialog.load(); progress != nullptr) {
        progress->SetText(ProgressLine::First, text);
    }
}

void PostStatus(const ActionRequest& request, std::string text) {
    // A closed frame has no status bar.
    (void)platform::PostMessage(request.mainWindow, UWM_STATUS_TEXT, 0, 0, std::move(text));
}

// For 3 files from the left, 1 of them over a newer one, and 2 folders, the text reads: copy 3
// files (their size) Left to Right, 1 of them replacing a newer file, make 2 folders on the Right.
// Folders are named by the side that receives them, hence the negated side. With folders alone the
// text starts at "make".
std::string CopyPart(bool fromLeft, const SideEffect& effect, std::uint64_t bytes) {
    std::string part;
    if (effect.files > 0) {
        part = "copy " + Counted(effect.files, "file", "files") + " (" +
               platform::FormatByteSize(bytes) + ") " + Direction(fromLeft);
        if (effect.replacingNewer > 0) {
            part +=
                ", " + platform::FormatNumber(effect.replacingNewer) +
                (effect.files == 1 ? " replacing a newer file" : " of them replacing a newer file");
        }
    }
    if (effect.folders > 0) {
        if (!part.empty()) {
            part += ", ";
        }
        part += "make " + Counted(effect.folders, "folder", "folders") + " on the " +
                SideName(!fromLeft);
    }
    return part;
}

// The file count is dropped only when there are folders alone: 2 folders give "delete 2 folders on
// the Left", 1 file and 2 folders give "delete 1 file and 2 folders on the Left".
std::string DeletePart(bool onLeft, const SideEffect& effect, bool toTheTrash) {
    std::string part = "delete ";
    if (effect.files > 0 || effect.folders == 0) {
        part += Counted(effect.files, "file", "files");
        if (effect.folders > 0) {
            part += " and ";
        }
    }
    if (effect.folders > 0) {
        part += Counted(effect.folders, "folder", "folders");
    }
    part += std::string(" on the ") + SideName(onLeft);
    return toTheTrash ? part + " (to the trash)" : part;
}

// The moves whose row on the source is marked to be copied and whose row on the target is
// marked to be deleted: each is one rename on the target instead. By row index, left then
// right.
struct MarkedMoves {
    // The same position in both vectors is the same move; RenameMarkedMoves relies on this when it
    // matches the answers for the entries to the rows.
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    std::vector<std::pair<FileEntry, FileEntry>> entries;
};

MarkedMoves MarkedMovesOf(const SyncPlan& plan, const std::vector<Row>& lefts,
                          const std::vector<Row>& rights) {
    MarkedMoves moves;
    // A move takes a copy on one side and a delete on the other, so a plan with one verb for both
    // sides can have none.
    if (PlanVerbOf(plan, true) == PlanVerbOf(plan, false)) {
        return moves;
    }
    const bool copiesLeft = PlanVerbOf(plan, true) == PlanVerb::Copy;
    std::vector<PlannedAction> actions;
    std::vector<std::size_t> indexes;
    const auto add = [&](const std::vector<Row>& rows, Side side, int code) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const FileEntry& entry = rows[i].entry;
            if ((rows[i].state & rowstate::Selected) != 0 && !entry.isBlank() &&
                (entry.flags & CmpMoved) != 0) {
                // The opposite entry can stay empty, since PairMoveActions reads only the entry's
                // own partner pointer. The row index is kept alongside because the pairing answers
                // in indexes of actions, not of rows.
                actions.push_back({side, entry, FileEntry(), code});
                indexes.push_back(i);
            }
        }
    };
    add(lefts, Side::Left, copiesLeft ? op::CopyMarked : op::DeleteMarked);
    add(rights, Side::Right, copiesLeft ? op::DeleteMarked : op::CopyMarked);
    const std::vector<std::size_t> pairs = PairMoveActions(actions);
    // Each pair is named from both its actions, so taking it from the left one alone lists a move
    // once. With left rows 4 and 9 as actions 0 and 1 and right row 2 as action 2, pairs[1] is 2
    // and gives the rows (9, 2), while pairs[0] is 3, the number of actions, and is passed over.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        if (actions[i].side == Side::Left && pairs[i] != actions.size()) {
            moves.rows.emplace_back(indexes[i], indexes[pairs[i]]);
            moves.entries.emplace_back(actions[i].entry, actions[pairs[i]].entry);
        }
    }
    return moves;
}

// Starts from the counts of all marked rows and then takes each move out again, one file and its
// size on either side, so that a moved file is told once, as a rename.
PlanEffects CountEffects(AppState& app, const MarkedMoves& moves) {
    PlanEffects effects;
    CountMarkedRowEffects(app, effects.sides);
    effects.bytes[0] = app.LeftList->Counters().bytes;
    effects.bytes[1] = app.RightList->Counters().bytes;
    // A move's file is neither copied nor deleted: its rename says it.
    for (const auto& [left, right] : moves.entries) {
        --effects.sides[0].files;
        --effects.sides[1].files;
        // No more is taken off than is there, so the total stops at 0: with 100 bytes counted and
        // a size of 150, 100 go.
        effects.bytes[0] -= std::min(effects.bytes[0], left.size);
        effects.bytes[1] -= std::min(effects.bytes[1], right.size);
    }
    effects.renames = static_cast<long>(moves.entries.size());
    return effects;
}

// The renames of the marked moves on the plan's target, before the copies; the rows of each
// tried leave the passes.
void RenameMarkedMoves(AppState& app, const SyncPlan& plan, const MarkedMoves& moves,
                       ActionTally* tally) {
    const auto& rename = app.Hooks.operation.renameMoves;
    if (moves.rows.empty() || !rename) {
        return;
    }
    if (tally != nullptr) {
        tally->Begin();
    }
    using Renamed = state::OperationHooks::Renamed;
    const std::vector<Renamed> ended =
        rename(app, moves.entries, PlanRenamesOnLeft(plan) ? Side::Left : Side::Right);
    std::vector<StateChange> changes[2];
    for (std::size_t i = 0; i < moves.rows.size(); ++i) {
        // An answer shorter than the list of moves leaves the others untried: with 2 answers for 3
        // moves, the third is neither tallied nor set done. A failed rename was tried all the
        // same, so it is tallied as failed and its rows are set done too.
        const bool tried = i < ended.size() && ended[i] != Renamed::Left;
        if (tally != nullptr && tried) {
            tally->AddRenamed(ended[i] == Renamed::Failed);
        }
        const std::uint32_t state = tried ? ROWSTATE_DONE : 0u;
        const std::uint32_t mask = rowstate::Selected | ROWSTATE_DONE;
        changes[0].push_back({moves.rows[i].first, state, mask});
        changes[1].push_back({moves.rows[i].second, state, mask});
    }
    app.LeftList->SetRowStates(std::move(changes[0]));
    app.RightList->SetRowStates(std::move(changes[1]));
    // The new states are flushed here, ahead of the copy and delete passes that RunPlan starts
    // next.
    app.LeftList->Flush();
    app.RightList->Flush();
}

// The counts come without the moves, so a side whose marked rows are all moves has no work by this
// test.
bool HasWork(const SideEffect& effect) {
    return effect.files + effect.folders > 0;
}

// One question for the whole plan, unless every question of the actions it is made of is off.
bool ConfirmPlan(AppState& app, const SyncPlan& plan, const PlanEffects& effects) {
    // One setting that is on is enough for the question, whatever the plan holds: with
    // ConfirmDelete on and ConfirmCopy off, a plan of copies alone still asks.
    if (app.ConfirmCopy == 0 && app.ConfirmDelete == 0) {
        return true;
    }
    // Replaced files are said to be kept only when both settings are on.
    const bool keep = app.KeepReplacedInTrash != 0 && app.DeleteToTrash != 0;
    const std::string question = PlanConfirmationText(plan, effects, app.DeleteToTrash != 0, keep);
    ProgressSink* progress = app.ProgressDialog.load();
    if (progress != nullptr) {
        progress->Hide();
    }
    const int answer = platform::MessageBox(
        question, app.ExeName + CKesViewOps::kConfirmCaptionSuffix,
        platform::mb::OkCancel | platform::mb::IconExclamation | platform::mb::Topmost,
        app.MainWnd);
    // The progress window comes back after either answer, since a refusal still has RunPlan clear
    // up.
    if (progress != nullptr) {
        progress->Show();
    }
    return answer == platform::id::Ok;
}

// The folders that hold the marked rows of a list, every one up to the side's own, deepest
// first: the deletes may leave them empty.
std::vector<std::string> FoldersOfMarkedRows(const std::vector<Row>& rows, int rootLength) {
    std::set<std::string> folders;
    for (const Row& row : rows) {
        if ((row.state & rowstate::Selected) == 0 || row.entry.isBlank()) {
            continue;
        }
        // A negative root length is taken as 0, as the cast would otherwise turn it into a huge
        // offset.
        std::string relative =
            row.entry.relativePath(static_cast<std::size_t>(std::max(rootLength, 0)));
        // Climbs from the row's path to the top: a/b/c.txt adds a/b and then a. The test for a
        // slash above position 0 keeps an empty folder name out and the subtraction in the next
        // step from wrapping.
        for (auto slash = relative.rfind('/'); slash != std::string::npos && slash > 0;
             slash = relative.rfind('/', slash - 1)) {
            // Whatever put this folder in went on to those above it, so the climb can end: after
            // a/b/c.txt, a/b/d.txt stops at a/b.
            if (!folders.insert(relative.substr(0, slash)).second) {
                break; // its own folders are in already
            }
        }
    }
    std::vector<std::string> deepestFirst(folders.begin(), folders.end());
    // A folder can only be empty once the folders in it have gone, so a/b, with one slash, comes
    // before a, with none. Folders of equal depth stay in the set's order by name.
    std::stable_sort(
        deepestFirst.begin(), deepestFirst.end(), [](const std::string& a, const std::string& b) {
            return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
    return deepestFirst;
}

// RunPlan calls this ahead of its copy pass and again ahead of its deletes, so the pending code
// follows the stage in hand.
void SetPending(CKesViewOps& viewOps, int code) {
    platform::MutexLock lock(viewOps.ConfirmMutex);
    viewOps.PendingOperation = code;
}

} // namespace

SyncPlan PlanOfCode(int code) {
    switch (code) {
    case op::PlanMirrorToRight:
        return {PlanKind::Mirror, true};
    case op::PlanMirrorToLeft:
        return {PlanKind::Mirror, false};
    case op::PlanUpdateToRight:
        return {PlanKind::Update, true};
    case op::PlanUpdateToLeft:
        return {PlanKind::Update, false};
    // The plan carries a source side here as well, but PlanName shows no direction for it.
    case op::PlanNewerWins:
        return {PlanKind::NewerWins, true};
    default:
        return {};
    }
}

std::string PlanName(const SyncPlan& plan) {
    switch (plan.kind) {
    case PlanKind::Mirror:
        return std::string("Mirror ") + Direction(plan.sourceLeft);
    case PlanKind::Update:
        return std::string("Update ") + Direction(plan.sourceLeft);
    case PlanKind::NewerWins:
        return "Newer wins";
    case PlanKind::None:
        break;
    }
    return "No plan";
}

// For an update with 3 marks on the left and 1 pair left alone: "Update Left to Right: 3 rows
// marked on the Left, 0 on the Right; 1 pair newer on the target left alone". The last part is
// dropped when no pair was left alone.
std::string PlanMarkedText(const SyncPlan& plan, const PlanCounts& counts) {
    std::string text = PlanName(plan) + ": " + Counted(counts.leftMarks, "row", "rows") +
                       " marked on the Left, " + platform::FormatNumber(counts.rightMarks) +
                       " on the Right";
    if (counts.leftAlone > 0) {
        text += "; " + Counted(counts.leftAlone, "pair", "pairs") +
                (plan.kind == PlanKind::Update ? " newer on the target" : " of equal times") +
                " left alone";
    }
    return text;
}

// Lists copies, then renames, then deletes, although RunPlan does the renames first. The parts are
// joined by semicolons into one sentence; a plan without work gives an empty text.
std::string PlanConfirmationText(const SyncPlan& plan, const PlanEffects& effects, bool toTheTrash,
                                 bool keepReplaced) {
    std::vector<std::string> parts;
    long replaced = 0;
    for (const bool left : {true, false}) {
        const SideEffect& effect = effects.sides[left ? 0 : 1];
        if (HasWork(effect) && PlanVerbOf(plan, left) == PlanVerb::Copy) {
            parts.push_back(CopyPart(left, effect, effects.bytes[left ? 0 : 1]));
            // Summed over both sides, because a plan may copy in both directions, and the closing
            // line speaks of all replaced files together.
            replaced += effect.replacing;
        }
    }
    if (effects.renames > 0) {
        parts.push_back("rename " + platform::FormatNumber(effects.renames) + " on the " +
                        SideName(PlanRenamesOnLeft(plan)));
    }
    for (const bool left : {true, false}) {
        const SideEffect& effect = effects.sides[left ? 0 : 1];
        if (HasWork(effect) && PlanVerbOf(plan, left) == PlanVerb::Delete) {
            parts.push_back(DeletePart(left, effect, toTheTrash));
        }
    }
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) {
            text += "; ";
        }
        text += part;
    }
    // Must come before the capital is set, as an empty string has no first character to change.
    if (text.empty()) {
        return text;
    }
    // The inner cast is needed because toupper is undefined for a negative char value.
    text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
    text += ".";
    if (keepReplaced && replaced > 0) {
        text +=
            "\n" +
            std::string(replaced == 1 ? "The file it replaces is" : "The files they replace are") +
            " kept in the trash.";
    }
    return text;
}

void MarkByPlan(ActionRequest& request) {
    AppState& app = *request.app;
    if (app.LeftList == nullptr || app.RightList == nullptr) {
        return;
    }
    const SyncPlan plan = PlanOfCode(request.code);
    SetFirstLine(app, kPlanningText);
    PlanCounts counts;
    RunPlanPass(plan, *app.LeftList, *app.RightList, app.CancelEvent.get(), counts);
    // Stored whatever became of the pass, a cancelled one included. RunPlan reads its verbs and
    // its direction from here, so this has to name the plan that made the marks.
    app.LastPlan = plan;
    (void)platform::PostMessage(request.mainWindow, UWM_UPDATE_TITLE);
    PostStatus(request, PlanMarkedText(plan, counts));
}

void RunPlan(ActionRequest& request) {
    AppState& app = *request.app;
    const SyncPlan plan = app.LastPlan;
    // Until a plan has been marked there is nothing to run; a run also needs both lists and the
    // view operations.
    if (plan.kind == PlanKind::None || app.LeftList == nullptr || app.RightList == nullptr ||
        request.viewOps == nullptr) {
        return;
    }
    const MarkedMoves moves = MarkedMovesOf(plan, app.LeftList->Rows(), app.RightList->Rows());
    const PlanEffects effects = CountEffects(app, moves);
    SideChoice copies;
    SideChoice deletes;
    for (const bool left : {true, false}) {
        if (!HasWork(effects.sides[left ? 0 : 1])) {
            continue;
        }
        // A side with work enters one of the two choices: with Copy as the left side's verb and
        // Delete as the right's, copies.left and deletes.right are set.
        const bool copy = PlanVerbOf(plan, left) == PlanVerb::Copy;
        (left ? (copy ? copies.left : deletes.left) : (copy ? copies.right : deletes.right)) = true;
    }
    // Moves are tested apart, because their files were taken out of the counts and a plan of
    // renames alone would look empty.
    if (!copies.left && !copies.right && !deletes.left && !deletes.right && moves.rows.empty()) {
        PostStatus(request, PlanName(plan) + ": nothing is marked");
        return;
    }
    if (!ConfirmPlan(app, plan, effects)) {
        RunSides(request, op::ClearAll, {true, true});
        return;
    }
    // Read before the renames and deletes take the rows' files away: the folders they leave
    // empty are swept. Both are the target's, which may hold renames and no delete.
    const bool deleteLeft = PlanVerbOf(plan, true) == PlanVerb::Delete;
    const bool sweeps = deletes.left || deletes.right || !moves.rows.empty();
    // The copy also keeps the marks as they are now: RenameMarkedMoves changes the selected bit by
    // which FoldersOfMarkedRows picks its rows.
    const std::vector<Row> deleteRows =
        sweeps ? (deleteLeft ? app.LeftList : app.RightList)->Rows() : std::vector<Row>();
    // Set only after the question, so a refused plan never counts as running.
    app.PlanRunning = 1;
    // Going first, the renames have their rows set done before the passes look for work; a copy
    // made earlier would already occupy the path that the rename is to give.
    RenameMarkedMoves(app, plan, moves, request.tally.get());
    SetPending(*request.viewOps, op::CopyMarked);
    if (!Cancelled(app)) {
        RunSides(request, op::CopyMarked, copies);
    }
    // The deletes wait for the copies, so a cancel during the copy pass leaves every file marked
    // for deletion in place.
    if (!Cancelled(app) && sweeps) {
        SetPending(*request.viewOps, op::DeleteMarked);
        if (deletes.left || deletes.right) {
            RunSides(request, op::DeleteMarked, deletes);
        }
        const auto& sweep = app.Hooks.operation.removeEmptiedFolders;
        // Asked once more, since the cancel may have come during the delete pass.
        if (!Cancelled(app) && sweep) {
            const Side side = deleteLeft ? Side::Left : Side::Right;
            sweep(app, side, FoldersOfMarkedRows(deleteRows, app.SideOf(side).RootLength));
        }
    }
    // Reached after a cancel as well, because the tests above skip stages and do not return.
    app.PlanRunning = 0;
}

} // namespace workers
