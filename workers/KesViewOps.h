#pragma once
// The operation workers: the start of an operation, OperationDispatcher with one
// SideOperationWorker per side involved, the phases of each code, the one confirmation that
// serves both sides, the row loop, and the item tasks that perform one row's file action.
// Marking is complete here; the file actions and the snapshot save are called through the
// application's hooks (Hooks.operation, state/WorkerHooks.h), and without them their passes
// take no row.
//
// Error contract: nothing throws. A worker thread that cannot be started is reported
// (ReportEvent, Error): a side worker then runs on the thread that wanted it, an item task on
// another thread of its pass or, when the pass has none, on its side worker's; a dispatcher is
// not run at all, and the busy state is ended at once. A pass ends only when every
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
#include "resources/OperationCodes.h"
#include "state/WorkerHooks.h"
#include "workers/ActionProgress.h"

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
    // Ends the delete question while DeleteToTrash is on.
    static constexpr const char* kToTheTrashSuffix = " (to the trash)";

    // Starts operation `code` on `target` (a list's window, or none): sends the main window
    // UWM_BUSY(0), fixes IgnoreAttributesNow from IgnoreFileAttributes, makes the operation
    // unconfirmed and starts OperationDispatcher. The dispatcher's thread (empty, the
    // operation not run and its busy state ended, when no thread could be started).
    platform::ThreadHandle Start(AppState& app, int code, platform::WindowHandle target);

    // The confirmation of a file action on one side's worker: the code to go on with, or
    // op::Declined when the user declined. Asks at most once per operation, whichever side
    // comes first.
    int Confirm(AppState& app, int code);

    // Lets one confirmation question serve both side workers of an operation.
    platform::Mutex ConfirmMutex;
    static constexpr int kUnsettled = -1;
    // kUnsettled until a side worker has settled the confirmation; then the code, or
    // op::Declined. Read and written under ConfirmMutex.
    int PendingOperation = kUnsettled;
};

namespace workers {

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
    // What a copy, move or delete has to do and has done, shared by its sides (none for
    // the other codes).
    std::shared_ptr<ActionTally> tally;
};

// The sides an operation runs on, by its code and target list.
struct SideChoice {
    bool left = false;
    bool right = false;
};
SideChoice ChooseSides(const AppState& app, int code, platform::WindowHandle target);

// The confirmation question of an action on the marked rows from the marked counts.
std::string ConfirmationText(const char* verb, long files, bool includeSubdirs, long directories);

// What an action does on one side's rows, for the lines the question adds below its text.
struct SideEffect {
    long files = 0;          // acted on
    long folders = 0;        // acted on
    long replacing = 0;      // files that replace a partner file (copy and move)
    long replacingNewer = 0; // of those, the ones whose partner is the newer file
};

// The lines below the question: for a copy or move one line per direction that has rows
// ("Left to Right: 3 files replace their partner; 1 of them is newer than the file that
// replaces it."), for a delete one line for both sides ("on the Right, 10 files and 2 folders
// (to the trash)"). `effects` are the left side's and the right side's; empty when neither side
// has a row acted on.
std::string ConfirmationDetail(op::FileAction action, const SideEffect (&effects)[2],
                               bool toTheTrash);

// Runs `code` with one side worker on each chosen side (the request's code aside) and waits
// until both have ended.
void RunSides(const ActionRequest& request, int code, SideChoice sides);

// What the marked rows of both lists do as a copy, as the question counts it.
void CountMarkedRowEffects(AppState& app, SideEffect (&effects)[2]);

void OperationDispatcher(std::unique_ptr<ActionRequest> request);
// Leaves what a copy, move or delete did in the main window's status bar (UWM_STATUS_TEXT).
void PostSummary(AppState& app, const ActionRequest& request);
void SideOperationWorker(std::unique_ptr<ActionRequest> request);

// The pause before an operation's busy state ends, in milliseconds.
constexpr unsigned kOperationEndPauseMs = 500;

} // namespace workers
