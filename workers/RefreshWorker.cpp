#include "workers/RefreshWorker.h"

#include "engine/KesDiskOps.h"
#include "engine/ProgressSink.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "resources/CommandTable.h"
#include "state/AppState.h"
#include "state/UserMessages.h"
#include "workers/AppContext.h"
#include "workers/ListBuilder.h"
#include "workers/ManifestSide.h"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace workers {

using namespace engine;
using namespace state;

namespace {

constexpr std::string_view kModule = "KesViewOps";
constexpr int kLineThreadStart = 212;

// ---- the engine's running threads ----

struct WorkerCount {
    std::mutex mutex;
    std::condition_variable ended;
    // Read and changed only with the mutex held.
    int running = 0;
};

// Never destroyed: a worker that has just counted itself out still unlocks the mutex and
// returns after the waiter has gone on, and possibly after the process has begun to exit.
WorkerCount& Workers() {
    static WorkerCount* const workers = new WorkerCount;
    return *workers;
}

// The snapshot code sits above the workers; the application plugs its loader in.
bool LoadSnapshotSide(AppState& app, Side side, const std::string& file,
                      OperationContext& context) {
    // An empty loader yields false, the same answer as a failed load, so the caller needs one
    // fallback path.
    const SnapshotLoader& loader = app.Hooks.loadSnapshot;
    return loader && loader(app, side, file, context);
}

void SetFirstLine(AppState& app, int stringId) {
    // The pointer is loaded once, so the test and the call use the same value.
    if (ProgressSink* progress = app.ProgressDialog.load(); progress != nullptr) {
        progress->SetText(ProgressLine::First, std::string(res::String(stringId)));
    }
}

void ScanSide(AppState& app, ScanHalf& half, OperationContext& context) {
    if (half.directory.empty()) {
        return; // a fallback without a saved directory: the side stays empty
    }
    const ScanOptions options = MakeScanOptions(app);
    SideScan scan{options, context, *half.entries, *half.counters};
    // Recursion needs directories to pass the mask, so their bit is added even when the attribute
    // setting leaves it out.
    const std::uint32_t mask =
        app.ScanAttributeMask | (app.IncludeSubdirs != 0 ? platform::attr::Directory : 0);
    app.DiskOps->ScanDirectory(scan, half.directory, mask, app.IncludeSubdirs != 0, 0);
}

// A side whose snapshot could not be loaded shows its directory again, and is scanned.
void FallBackToDirectory(AppState& app, Side side, ScanHalf& half) {
    SideFields fields = app.SideOf(side);
    // A load that failed midway may have left entries and counts behind; both go before the scan
    // adds its own.
    half.entries->Clear(SortOrderOf(app));
    half.counters->Reset();
    // Dir is restored first because the root length and the scan path are taken from it. Clearing
    // the snapshot name makes the next refresh scan too.
    fields.Dir = fields.DirBeforeSnapshot;
    fields.RootLength = static_cast<int>(fields.Dir.size());
    fields.SnapshotFile.clear();
    half.directory = fields.Dir;
}

// The manifest file a side shows, or empty when the side shows no manifest (a load that failed
// has put the side back on its directory).
std::string ManifestFileOf(AppState& app, Side side) {
    const bool manifest =
        side == Side::Left ? app.LeftSnapshotIsManifest : app.RightSnapshotIsManifest;
    return manifest ? app.SideOf(side).SnapshotFile : std::string();
}

// A side scanned against a manifest is cut down to what a manifest can list. Only the halves
// this request filled are touched: the other side's set is still read by the rows shown.
void AdaptHalvesForManifests(AppState& app, ScanRequest& request) {
    for (Side side : {Side::Left, Side::Right}) {
        const Side other = side == Side::Left ? Side::Right : Side::Left;
        const std::string manifest = ManifestFileOf(app, other);
        ScanHalf& half = request.halves[static_cast<int>(side)];
        if (manifest.empty() || !half.enabled || half.entries == nullptr ||
            !ManifestFileOf(app, side).empty()) {
            continue;
        }
        AdaptForManifest(*half.entries, static_cast<std::size_t>(app.SideOf(side).RootLength),
                         manifest);
    }
}

void ReportThreadFailure(AppState& app) {
    ReportEvent(SeverityError, static_cast<std::int32_t>(platform::LastError()), app.MainWnd,
                "A worker thread could not be started", kModule, kLineThreadStart);
}

} // namespace

platform::ThreadHandle StartWorkerThread(std::string name, std::function<void()> body) {
    WorkerCount& workers = Workers();
    {
        std::lock_guard lock(workers.mutex);
        ++workers.running;
    }
    auto counted = [body = std::move(body)]() mutable {
        body();
        // What the body holds goes before the count says the thread has ended.
        body = nullptr;
        WorkerCount& count = Workers();
        std::lock_guard lock(count.mutex);
        --count.running;
        count.ended.notify_all();
    };
    platform::ThreadHandle handle = platform::StartThread(std::move(name), std::move(counted));
    if (!handle) {
        std::lock_guard lock(workers.mutex);
        --workers.running;
        workers.ended.notify_all();
    }
    return handle;
}

bool WaitForWorkers(std::uint32_t timeoutMs) {
    WorkerCount& workers = Workers();
    std::unique_lock lock(workers.mutex);
    const auto none = [&workers] { return workers.running == 0; };
    if (timeoutMs == platform::Infinite) {
        workers.ended.wait(lock, none);
        return true;
    }
    // The result is the predicate's value at the end, so a timeout of 0 just tells whether the
    // count is zero now.
    return workers.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), none);
}

void SideScanWorker(AppState& app, Side side, ScanHalf& half) {
    half.entries->Clear(SortOrderOf(app));
    app.ProcessedCount = 0;
    OperationContext context = MakeOperationContext(app);
    if (!half.directory.ends_with('/')) {
        SetFirstLine(app, res::str::LoadingSnapshot);
        if (!LoadSnapshotSide(app, side, half.directory, context)) {
            FallBackToDirectory(app, side, half);
            ScanSide(app, half, context);
        }
    } else {
        ScanSide(app, half, context);
    }
    // Must stay the last use of the half: once both events are set, the refresh worker hands on
    // the request that owns it.
    half.done->Set();
}

void RefreshWorker(AppState& app, std::unique_ptr<ScanRequest> request) {
    SetFirstLine(app, res::str::ProcessingDirectories);
    // Shared with the scan threads: a thread that signals its event may still be inside Set
    // when the wait here returns, so the event must outlive that call, not this function.
    const std::shared_ptr<platform::Event> events[2] = {std::make_shared<platform::Event>(false),
                                                        std::make_shared<platform::Event>(false)};
    for (Side side : {Side::Left, Side::Right}) {
        const int index = static_cast<int>(side);
        ScanHalf& half = request->halves[index];
        half.done = events[index].get();
        if (!half.enabled || half.directory.empty()) {
            half.done->Set();
            continue;
        }
        SideFields fields = app.SideOf(side);
        half.counters->Reset();
        if (!fields.SnapshotFile.empty()) {
            half.directory = fields.SnapshotFile;
        } else {
            fields.RootLength = static_cast<int>(half.directory.size());
        }
        const platform::ThreadHandle thread = StartWorkerThread(
            side == Side::Left ? "SideScanLeft" : "SideScanRight",
            [&app, side, &half, done = events[index]] { SideScanWorker(app, side, half); });
        if (!thread) {
            ReportThreadFailure(app);
            SideScanWorker(app, side, half);
        }
    }
    // Both scans run on; these waits have no time limit and cannot fail.
    events[0]->Wait();
    events[1]->Wait();
    app.DiskOps->GetFileSystemName(app.LeftDir, app.LeftFileSystem);
    app.DiskOps->GetFileSystemName(app.RightDir, app.RightFileSystem);
    for (ScanHalf& half : request->halves) {
        half.done = nullptr;
    }
    AdaptHalvesForManifests(app, *request);
    FillLists(app, std::move(request));
}

platform::ThreadHandle StartRefreshWorker(AppState& app, std::unique_ptr<ScanRequest> request) {
    // std::function needs a copyable callable, which a lambda holding a unique_ptr is not, so the
    // request travels inside a shared_ptr. If no thread starts, it is freed on return.
    auto shared = std::make_shared<std::unique_ptr<ScanRequest>>(std::move(request));
    platform::ThreadHandle thread = StartWorkerThread(
        "RefreshWorker", [&app, shared] { RefreshWorker(app, std::move(*shared)); });
    if (!thread) {
        // Not run here instead: the user-interface thread would wait for its own lists.
        ReportThreadFailure(app);
        platform::SendMessage(app.MainWnd, UWM_BUSY, 1);
    }
    return thread;
}

} // namespace workers
