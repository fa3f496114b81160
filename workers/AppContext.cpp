/*
 * Translates the application's settings into the option structures the engine takes, and creates
 * the objects that operations work with. The integer switches become booleans, any nonzero value
 * meaning on. The options are built afresh on each call, so a setting changed later reaches a
 * worker only through a new call.
 */
#include "workers/AppContext.h"

#include "engine/TimeShift.h"
#include "state/AppState.h"
#include "workers/KesViewOps.h"

namespace workers {

using namespace engine;

ScanOptions MakeScanOptions(const AppState& app) {
    ScanOptions options;
    options.includeMasks = app.IncludeMasks;
    options.excludeMasks = app.ExcludeMasks;
    options.useDateTimeType = app.UseDateTimeType;
    options.showProgressInterval = app.ShowProgressInterval;
    options.includeSubdirs = app.IncludeSubdirs != 0;
    options.followLinkedFolders = app.FollowLinkedFolders != 0;
    return options;
}

CompareOptions MakeCompareOptions(const AppState& app) {
    CompareOptions options;
    options.checkFileAttributes = app.CheckFileAttributes != 0;
    options.checkDirAttributes = app.CheckDirAttributes != 0;
    options.checkDateTimes = app.CheckDateTimes != 0;
    options.checkDirDateTimes = app.CheckDirDateTimes != 0;
    options.checkFileSizes = app.CheckFileSizes != 0;
    options.checkByteByByte = app.CheckByteByByte != 0;
    options.checkIgnoreCtrlZ = app.CheckIgnoreCtrlZ != 0;
    options.checkIgnoreFatNtfs2Sec = app.CheckIgnoreFatNtfs2Sec != 0;
    options.indicateArchived = app.IndicateArchived != 0;
    options.filterMode = app.FilterMode;
    options.leftFileSystem = app.LeftFileSystem;
    options.rightFileSystem = app.RightFileSystem;
    // A side counts as a snapshot exactly when a snapshot file is named for it.
    options.leftIsSnapshot = !app.LeftSnapshotFile.empty();
    options.rightIsSnapshot = !app.RightSnapshotFile.empty();
    options.mainWindow = app.MainWnd;
    options.ignoreNameSpelling = app.IgnoreNameSpelling != 0;
    // Must follow the snapshot lines above: a manifest flag still set while no snapshot file is
    // named has no effect.
    options.leftIsManifest = options.leftIsSnapshot && app.LeftSnapshotIsManifest;
    options.rightIsManifest = options.rightIsSnapshot && app.RightSnapshotIsManifest;
    options.hashCache = app.HashCache;
    options.earlyContents = app.EarlyContents;
    // A stored text that is no list of hours (edited by hand) shifts nothing; the settings
    // notebook shows it and asks for a valid one.
    std::string ignored;
    if (!engine::ParseTimeShiftHours(app.TimeShiftHours, options.timeShiftHours, ignored)) {
        // Set outright, so the result does not depend on what a failed parse left in the field.
        options.timeShiftHours = 0;
    }
    options.equalBytesIgnoreDates = app.EqualBytesIgnoreDates != 0;
    options.checkPermissions = app.CheckPermissions != 0;
    return options;
}

OperationContext MakeOperationContext(AppState& app) {
    // The dialog pointer is loaded once, so a context made before the dialog changes keeps the
    // earlier one.
    return OperationContext{
        *app.CancelEvent, app.ProcessedCount, app.CancelRequested, app.ProgressDialog.load(),
        app.MainWnd,      app.StatsWnd,       app.ConfirmEsc};
}

SortOrder SortOrderOf(const AppState& app) {
    // The stored number is cast unchecked and must already be a valid SortMode.
    return {static_cast<SortMode>(app.SortMode),
            app.SortDirection == 1 ? SortDirection::Descending : SortDirection::Ascending};
}

void CreateOperationObjects(AppState& app) {
    // Each assignment lets go of the object made before. Those held by unique_ptr are destroyed at
    // once, so no worker may still be using them; ViewOps is shared, and a holder of its own copy
    // keeps the old one alive.
    app.DiskOps = std::make_unique<CKesDiskOps>();
    app.MiscOps = std::make_unique<CKesMiscOps>();
    app.ViewOps = std::make_shared<CKesViewOps>();
    app.LeftEntries = std::make_unique<EntrySet>();
    app.RightEntries = std::make_unique<EntrySet>();
    app.BlankEntry = std::make_unique<FileEntry>();
}

} // namespace workers
