#pragma once
// The refresh workers: RefreshWorker scans (or loads) the sides a ScanRequest enables, each on
// its own SideScanWorker thread at the same time, then fills both lists (FillLists). Also the
// bookkeeping of every worker thread the engine starts, so that a closing frame can wait for
// them before it frees what they use.
//
// Error contract: nothing throws. A thread that cannot be started is reported (ReportEvent,
// Error): a side scan then runs on the refresh worker's thread; a refresh worker is not run
// at all, and the busy state is ended at once.
// Scan failures are the scanner's (prompts and reports); a snapshot that cannot be loaded
// falls back to the side's directory.
//
// Threads: MakeScanRequest and StartRefreshWorker run on the user-interface thread
// (the command), while BusyCount holds the settings still; the workers run on their own threads and
// reach windows only by messages and list-control requests. WaitForWorkers: any thread.

#include "engine/EntrySet.h"
#include "engine/ScanContext.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct AppState;
enum class Side : int;

namespace workers {

// One side of a refresh.
struct ScanHalf {
    bool enabled = false;
    platform::WindowHandle mainWindow;
    engine::SideCounters* counters = nullptr; // the side's files and bytes
    std::string directory;                    // the side's directory text when the request was made
    engine::EntrySet* entries = nullptr;
    platform::Event* done = nullptr; // set by the refresh worker; signalled when the side is ready
};

// Left half first, then the right half.
struct ScanRequest {
    ScanHalf halves[2];
};

// The request of a refresh of side code `side`; sends the main window UWM_BUSY(0) first.
// User-interface thread, before the refresh worker starts (workers/ScanRequests.cpp).
std::unique_ptr<ScanRequest> MakeScanRequest(AppState& app, Side side);

// Starts RefreshWorker with the request; the worker frees it. The handle of the worker thread
// (empty, the refresh not run and its busy state ended, when no thread could be started).
platform::ThreadHandle StartRefreshWorker(AppState& app, std::unique_ptr<ScanRequest> request);

// The worker's body: scans the enabled halves, reads both file-system names and fills the
// lists. Runs on any thread (tests call it directly); it ends the busy state.
void RefreshWorker(AppState& app, std::unique_ptr<ScanRequest> request);

// One side: empties its set in the refresh's order, then scans its directory or loads its
// snapshot (a directory text that does not end with "/" names a snapshot file) with the
// application's Hooks.loadSnapshot, then signals the half's event. Without a loader the load
// fails and the side falls back to its directory.
void SideScanWorker(AppState& app, Side side, ScanHalf& half);

// Starts `body` on a new thread that WaitForWorkers counts until the body returns. An empty
// handle, with the last error set, when no thread could be started (the body is not run).
platform::ThreadHandle StartWorkerThread(std::string name, std::function<void()> body);

// True when no worker thread of the engine is running, waiting at most `timeoutMs` for the
// running ones to end.
bool WaitForWorkers(std::uint32_t timeoutMs);

} // namespace workers
