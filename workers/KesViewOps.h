#pragma once
// The operation workers: the start of an operation, OperationDispatcher with one
// SideOperationWorker per side involved, the phases of each code, the one confirmation that
// serves both sides, the row loop, and the item tasks that perform one row's file action.
// Marking is complete here; the file actions and the snapshot save plug in through
// SetOperationHooks, and until they do, their passes take no row.
//
// Error contract: nothing throws. A worker thread that cannot be started is reported
// (ReportEvent, Error): a side worker or item task then runs on the thread that wanted it; a
// dispatcher is not run at all, and the busy state is ended at once. A pass ends only when every
// item task it started has ended, however long that takes: the next refresh frees the sets
// and rows those tasks use, and cancel is the way to end them sooner.
//
// Threads: Start runs on the user-interface thread while BusyCount is 0; everything else runs
// on the workers, which reach windows only by messages and list-control requests and never
// change BusyCount (they send UWM_BUSY).

#include "engine/ListControl.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Window.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct AppState;
struct ContextItemRecord;
enum class Side : int;

class CKesViewOps {
public:
    CKesViewOps() = default;
    CKesViewOps(const CKesViewOps&) = delete;
    CKesViewOps& operator=(const CKesViewOps&) = delete;

    static constexpr const char* kAboutToFormat = "About to %s %ld files...";
    static constexpr const char* kAndDirectoriesFormat = "and %ld directories...";
    static constexpr const char* kAboutToItemFormat = "About to %s '%s'...";
    static constexpr const char* kConfirmCaptionSuffix = " - Confirm";

    // Starts operation `code` on `target` (a list's window, or none): sends the main window
    // UWM_BUSY(0), fixes IgnoreAttributesNow from IgnoreFileAttributes, makes the operation
    // unconfirmed and starts OperationDispatcher. The dispatcher's thread (empty, the
    // operation not run and its busy state ended, when no thread could be started).
    platform::ThreadHandle Start(AppState& app, int code, platform::WindowHandle target);

    // The confirmation of a file code on one side's worker: the code to go on with, or 17
    // when the user declined. Asks at most once per operation, whichever side comes first.
    int Confirm(AppState& app, int code);

    // Lets one confirmation question serve both side workers of an operation.
    platform::Mutex ConfirmMutex;
    // -1 until a side worker has settled the confirmation; then the code, or 17. Read and
    // written under ConfirmMutex.
    int PendingOperation = -1;
};

namespace engine {

// The request of the dispatcher (side unused, no list, no event) and of each side worker.
struct ActionRequest {
    AppState* app = nullptr;
    platform::WindowHandle mainWindow;
    CKesViewOps* viewOps = nullptr;
    int code = 0;
    platform::WindowHandle list; // the target list for the dispatcher, the side's own list after
    ContextItemRecord* contextItem = nullptr;
    Side side{};
    platform::Event* done = nullptr;
};

// One row handed to an item task: a private copy of the row, and the side it belongs to.
struct ItemTask {
    AppState* app = nullptr;
    platform::WindowHandle mainWindow;
    CKesViewOps* viewOps = nullptr;
    int code = 0;
    Side side{};
    ListControl* list = nullptr;
    std::size_t rowIndex = 0;
    Row row;
};

// Where a pass of the row loop stands, for the file actions to decide which rows it takes.
struct PassInfo {
    int code = 0;          // 7004, 7005 or 7006
    bool filePass = false; // the pass of files; off: the pass of directories, or the only one
    bool includeSubdirs = false;
};

// What the file actions and the snapshot save add to the operation workers.
struct OperationHooks {
    // Whether a pass of a file code takes the row (its index in the list).
    std::function<bool(const Row& row, const PassInfo& pass)> takesRow{};
    // Performs one row's action on its item task's thread; true when the row shows as done.
    std::function<bool(ItemTask& task)> performAction{};
    // Called by the dispatcher once both sides of a file code have ended (every item task
    // with them), before the refresh is asked for.
    std::function<void(AppState& app, int code)> operationEnded{};
    // The snapshot save (code 9) of one side: opened before the loop (false: nothing is
    // written), each row in list order, closed after it.
    std::function<bool(AppState& app, Side side)> beginSnapshot{};
    std::function<void(AppState& app, Side side, const Row& row)> writeSnapshotRow{};
    std::function<void(AppState& app, Side side)> endSnapshot{};
};
void SetOperationHooks(OperationHooks hooks);

// The codes that change files (and count in OperationsCounter).
bool IsFileCode(int code);

// The sides an operation runs on, by its code and target list.
struct SideChoice {
    bool left = false;
    bool right = false;
};
SideChoice ChooseSides(const AppState& app, int code, platform::WindowHandle target);

// The confirmation question of a marked-rows code (7004 to 7006) from the marked counts.
std::string ConfirmationText(const char* verb, long files, bool includeSubdirs, long directories);

void OperationDispatcher(std::unique_ptr<ActionRequest> request);
void SideOperationWorker(std::unique_ptr<ActionRequest> request);

// The pause before an operation's busy state ends, in milliseconds.
constexpr unsigned kOperationEndPauseMs = 500;

} // namespace engine
