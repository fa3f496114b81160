/*
 * Selects a side's directory once its folder tree is ready, offers a default directory when it
 * cannot be found, and refreshes when both sides are done. OnTreeReady counts the successes of
 * each side: one on both starts the refresh, and a higher count just ends the busy state. A set
 * cancel event comes before the counts and leads to SettleCancel. Two helpers clear a tree's
 * selection and switch network drives on or off.
 */
#include "ui/TreeReady.h"

#include "engine/KesMiscOps.h"
#include "engine/ProgressSink.h"
#include "platform/CompilerQuirks.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/MessageBox.h"
#include "state/UserMessages.h"
#include "ui/KesDriveView.h"

namespace {

// A missing event counts as not cancelled, so a true result also proves that CancelEvent is not
// null.
bool CancelSignalled(AppState& app) {
    return app.CancelEvent != nullptr && app.CancelEvent->IsSignaled();
}

// Dereferences CancelEvent, so the caller checks it for null first.
engine::OperationContext CancelContext(AppState& app) {
    return engine::OperationContext{
        *app.CancelEvent, app.ProcessedCount, app.CancelRequested, app.ProgressDialog.load(),
        app.MainWnd,      app.StatsWnd,       app.ConfirmEsc};
}

// The question with the progress dialog out of the way; true for OK.
bool AcceptDefault(AppState& app, const std::string& directory) {
    // Loaded once, so that Hide and Show reach the same sink even if the pointer changes while the
    // box is open.
    engine::ProgressSink* progress = app.ProgressDialog.load();
    if (progress != nullptr) {
        progress->Hide();
    }
    const int answer =
        platform::MessageBox(TreeReadyHandler::NotFoundText(directory), CKesMiscOps::kCaption,
                             platform::mb::OkCancel | platform::mb::IconInformation, app.MainWnd);
    if (progress != nullptr) {
        progress->Show();
    }
    return answer != platform::id::Cancel;
}

} // namespace

TreeReadyHandler::TreeReadyHandler(AppState& app, TreeReadyActions actions)
    : app_(app), actions_(std::move(actions)) {}

std::string TreeReadyHandler::NotFoundText(const std::string& directory) {
    return "Path '" + directory + "' not found; defaulting to '" + kDefaultDirectory + "'";
}

// True means that the side counts as ready, which includes a side with no directory to select.
bool TreeReadyHandler::SelectSideDirectory(Side side) {
    SideFields fields = app_.SideOf(side);
    CKesDriveView* view = fields.DriveView;
    std::string& directory = fields.Dir;
    if (directory.empty()) {
        return true;
    }
    QTreeWidgetItem* item = view != nullptr ? view->LocateDirectory(directory) : nullptr;
    if (item == nullptr) {
        // A callback that returns true has dealt with the missing directory itself: no question
        // follows and the side is not counted.
        if (actions_.missingDirectory && actions_.missingDirectory(side, directory)) {
            return false;
        }
        const bool accepted = AcceptDefault(app_, directory);
        if (!accepted && app_.CancelEvent != nullptr) {
            CKesMiscOps::ConfirmCancel(CancelContext(app_));
        }
        // Tested after the questions, as the event may have been set meanwhile; the directory then
        // keeps its value.
        if (!CancelSignalled(app_)) {
            KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
            directory = kDefaultDirectory;
            KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
            item = view != nullptr ? view->LocateDirectory(directory) : nullptr;
        }
        if (!accepted) {
            return false;
        }
    }
    // Reached without an item when there is no tree or the default was not found either. The error
    // is reported, yet the side counts as ready and does not hold up the refresh.
    if (item == nullptr) {
        ReportEvent(SeverityError, static_cast<std::int32_t>(platform::LastError()), app_.MainWnd,
                    directory, "TreeReady", __LINE__);
        return true;
    }
    view->SelectDirectoryItem(item);
    return true;
}

void TreeReadyHandler::OnTreeReady(Side side) {
    if (!CancelSignalled(app_) && SelectSideDirectory(side)) {
        ++counts_[side == Side::Right ? 1 : 0];
    }
    // Tested a second time because the selection above may have asked the cancel question.
    if (CancelSignalled(app_)) {
        SettleCancel();
        return;
    }
    // Left and then Right ready gives 1 and 1, hence a refresh; Left ready again gives 2 and 1,
    // which goes to endBusy.
    if (counts_[0] == 1 && counts_[1] == 1) {
        if (actions_.refresh) {
            actions_.refresh();
        }
        return;
    }
    if ((counts_[0] > 1 || counts_[1] > 1) && actions_.endBusy) {
        actions_.endBusy();
    }
}

// The cancelled listing's busy messages were ignored while the cancel event was set: the
// count is brought back to 0 here.
void TreeReadyHandler::SettleCancel() {
    app_.BusyCount = 1;
    if (actions_.dismissProgress) {
        actions_.dismissProgress();
    }
    // Must come before endBusy, since busy messages are ignored while the event is set.
    app_.CancelEvent->Reset();
    if (actions_.endBusy) {
        actions_.endBusy();
    }
}

void DeselectDriveTree(AppState& app, Side side) {
    if (CKesDriveView* view = app.SideOf(side).DriveView) {
        view->Deselect();
    }
}

void ToggleNetworkDrives(AppState& app) {
    platform::SendMessage(app.MainWnd, UWM_BUSY, 0);
    // Switched before the trees are updated, so that they start with the new setting; any non-zero
    // value turns to 0.
    app.IncludeNetworkDrives = app.IncludeNetworkDrives != 0 ? 0 : 1;
    for (CKesDriveView* view : {app.LeftDriveView, app.RightDriveView}) {
        if (view != nullptr) {
            view->InitialUpdate();
        }
    }
}
