#pragma once
// What the workers call in the libraries above them: the file actions and the snapshot save of
// an operation, and the loader of a side that shows a snapshot. The application object holds
// one WorkerHooks and fills it at start-up, before any worker runs; a worker reads it from the
// application it is given, so a test configures the hooks of its own application. An empty
// hook stands for "nothing plugged in": a pass then takes no row, a snapshot load fails.
//
// Threads: written while no worker runs; read (copied) by the workers.

#include "engine/ListControl.h"
#include "engine/ScanContext.h"
#include "platform/Window.h"

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct AppState;
class CKesViewOps;
enum class Side : int;

namespace state {

// One row handed to an item task: a private copy of the row, the side it belongs to, and for a
// copy or move the entry opposite it (the other list's row of the same index; blank when none).
struct ItemTask {
    AppState* app = nullptr;
    platform::WindowHandle mainWindow;
    CKesViewOps* viewOps = nullptr;
    int code = 0;
    Side side{};
    engine::ListControl* list = nullptr;
    std::size_t rowIndex = 0;
    engine::Row row;
    engine::FileEntry partner;
    // Set by performAction when the action was tried and not done (failed, refused, passed
    // over): the operation's summary counts it.
    bool failed = false;
};

// Where a pass of the row loop stands, for the file actions to decide which rows it takes.
struct PassInfo {
    int code = 0;          // an action on the marked rows (op::ActsOnMarkedRows)
    bool filePass = false; // the pass of files; off: the pass of directories, or the only one
    bool includeSubdirs = false;
};

// What the file actions and the snapshot save add to the operation workers.
struct OperationHooks {
    // Whether a pass of a file code takes the row (its index in the list).
    std::function<bool(const engine::Row& row, const PassInfo& pass)> takesRow{};
    // Performs one row's action on its item task's thread; true when the row shows as done.
    std::function<bool(ItemTask& task)> performAction{};
    // Before the first pass of a delete of the marked rows of one side: does at once what can
    // be done for many rows together (a wholly marked folder goes to the trash as one item)
    // and answers the indexes of the rows it has done, which the passes then leave alone.
    std::function<std::vector<std::size_t>(AppState& app, Side side,
                                           const std::vector<engine::Row>& rows)>
        beforeDeletePasses{};
    // Called by the dispatcher once both sides of a file code have ended (every item task
    // with them), before the refresh is asked for.
    std::function<void(AppState& app, int code)> operationEnded{};
    // The snapshot save (op::SaveSnapshot) of one side: opened before the loop (false:
    // nothing is written), each row in list order, closed after it.
    std::function<bool(AppState& app, Side side)> beginSnapshot{};
    std::function<void(AppState& app, Side side, const engine::Row& row)> writeSnapshotRow{};
    std::function<void(AppState& app, Side side)> endSnapshot{};
    // After a plan's deletes on one side: removes the folders among `folders` (relative to the
    // side, deepest first) that are empty now and that the other side lacks.
    std::function<void(AppState& app, Side side, const std::vector<std::string>& folders)>
        removeEmptiedFolders{};
    // Plan > Run, before its copies: brings each move (its left file, then the right file it
    // moved to) in step with one rename on the side `renamedOn` (the plan's target); for each,
    // how it ended (Left: not tried, or passed over; its rows do not show as done).
    enum class Renamed { Done, Failed, Left };
    std::function<std::vector<Renamed>(
        AppState& app, const std::vector<std::pair<engine::FileEntry, engine::FileEntry>>& moves,
        Side renamedOn)>
        renameMoves{};
    // The snapshot save's rows a window at a time, in list order (beside writeSnapshotRow,
    // which is used where this is not set).
    std::function<void(AppState& app, Side side, const std::vector<engine::Row>& rows)>
        writeSnapshotRows{};
};

// Loads one side's snapshot file (`file`) into its set and counters and sets the side's root
// length; false when the load failed (the side then falls back to its directory).
using SnapshotLoader = std::function<bool(AppState& app, Side side, const std::string& file,
                                          engine::OperationContext&)>;

} // namespace state

struct WorkerHooks {
    state::OperationHooks operation;
    state::SnapshotLoader loadSnapshot;
};
