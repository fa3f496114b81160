#include "snapshot/SnapshotHooks.h"

#include "engine/ProgressSink.h"
#include "snapshot/SnapshotCommands.h"
#include "snapshot/SnapshotSave.h"
#include "workers/RefreshWorker.h"

#include <array>
#include <mutex>

namespace snapshot {
namespace {

struct SaveWriters {
    std::mutex mutex;
    std::array<SnapshotWriter, 2> bySide;
};

SaveWriters& Writers() {
    static SaveWriters writers;
    return writers;
}

SnapshotWriter& WriterOf(SaveWriters& writers, Side side) {
    return writers.bySide[side == Side::Right ? 1 : 0];
}

bool Cancelled(AppState& app) {
    return app.CancelEvent && app.CancelEvent->IsSignaled();
}

// The end of a command-line save, from the worker: the busy count is the user-interface
// thread's (the busy end brings it to 0), and the frame accepts this close while busy.
void CloseAfterCommandLineSave(AppState& app) {
    if (app.SaveLeftSnapshotAndExit || app.SaveRightSnapshotAndExit) {
        app.ExitAfterSnapshot = 1;
        // A frame that is gone is closed already.
        (void)platform::PostMessage(app.MainWnd, platform::WM_CLOSE);
    }
}

// A command-line save that did not write its snapshot must not end the run as a success, and
// the script is told why on its own standard error.
void FailCommandLineSave(AppState& app, const std::string& reason) {
    if (app.SaveLeftSnapshotAndExit || app.SaveRightSnapshotAndExit) {
        FailScriptedSave(app, reason);
    }
}

} // namespace

bool LoadSideSnapshot(AppState& app, Side side, const std::string& file,
                      engine::OperationContext& context) {
    LoadOptions options;
    options.includeSubdirs = app.IncludeSubdirs != 0;
    options.context = &context;
    options.showProgressInterval = app.ShowProgressInterval;
    return ReloadSideFromSnapshot(app, side, file, options);
}

bool BeginSnapshotSave(AppState& app, Side side) {
    if (engine::ProgressSink* progress = app.ProgressDialog.load(); progress != nullptr) {
        progress->SetText(engine::ProgressLine::First, kSavingText);
    }
    SaveWriters& writers = Writers();
    std::lock_guard lock(writers.mutex);
    if (WriterOf(writers, side)
            .Open(app.SnapshotSaveFile, SnapshotHeaderFor(app, side), app.MainWnd)) {
        return true;
    }
    FailCommandLineSave(app, WriterOf(writers, side).FailureText());
    CloseAfterCommandLineSave(app);
    return false;
}

void WriteSnapshotRow(AppState&, Side side, const engine::Row& row) {
    SaveWriters& writers = Writers();
    std::lock_guard lock(writers.mutex);
    WriterOf(writers, side).WriteRow(row);
}

void WriteSnapshotRows(AppState& app, Side side, const std::vector<engine::Row>& rows) {
    SaveWriters& writers = Writers();
    std::lock_guard lock(writers.mutex);
    WriterOf(writers, side).WriteRows(rows, [&app] { return Cancelled(app); });
}

void EndSnapshotSave(AppState& app, Side side) {
    {
        SaveWriters& writers = Writers();
        std::lock_guard lock(writers.mutex);
        SnapshotWriter& writer = WriterOf(writers, side);
        // A cancelled save leaves the snapshot that was there, rather than half a new one.
        if (Cancelled(app)) {
            writer.Abort();
            FailCommandLineSave(app, "the save of snapshot file '" + app.SnapshotSaveFile +
                                         "' was cancelled");
        } else if (!writer.Commit()) {
            FailCommandLineSave(app, writer.FailureText());
        }
    }
    CloseAfterCommandLineSave(app);
}

void AddSnapshotSaveHooks(state::OperationHooks& hooks) {
    hooks.beginSnapshot = BeginSnapshotSave;
    hooks.writeSnapshotRow = WriteSnapshotRow;
    hooks.endSnapshot = EndSnapshotSave;
    hooks.writeSnapshotRows = WriteSnapshotRows;
}

} // namespace snapshot
