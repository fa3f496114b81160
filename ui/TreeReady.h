#pragma once
// The main window's side of the drive trees: UWM_TREE_READY (select the side's directory in
// its tree, and run the first Refresh once both trees have come up), UWM_TREE_DESELECT, and
// the command that switches network drives on or off and rebuilds both trees.
//
// A side directory that is not in its tree is named in an OK/Cancel question, "Path '" + D +
// "' not found; defaulting to '/'"; OK makes "/" the side's directory, Cancel asks the cancel
// confirmation. An empty side directory (first start, or option -b) asks nothing and is not
// defaulted: that side stays empty until the user chooses a directory.
//
// Error contract: nothing fails to the caller; a directory that even the default cannot
// replace is reported with ReportEvent (an Error). Threads: user-interface thread only.

#include "state/AppState.h"

#include <array>
#include <functional>
#include <string>

// What the handler asks of the main window.
struct TreeReadyActions {
    // Runs the Refresh command (both sides).
    std::function<void()> refresh;
    // Sends UWM_BUSY(1) to the main window.
    std::function<void()> endBusy;
    // Destroys the progress dialog if one is shown.
    std::function<void()> dismissProgress;
    // Optional: called before the not-found question; true means the caller has dealt with
    // the missing directory (a scripted run that must fail rather than default), and the
    // message is then not handled further.
    std::function<bool(Side side, const std::string& directory)> missingDirectory;
};

class TreeReadyHandler {
public:
    static constexpr const char* kDefaultDirectory = "/";

    TreeReadyHandler(AppState& app, TreeReadyActions actions);

    // UWM_TREE_READY with wParam `side`: the side's tree (app.LeftDriveView or
    // app.RightDriveView) has been listed.
    void OnTreeReady(Side side);
    // How many times each side's tree has reported; never reset.
    int ReadyCount(Side side) const { return counts_[side == Side::Right ? 1 : 0]; }

    static std::string NotFoundText(const std::string& directory);

private:
    // Steps 1 and 2: the side's directory located, defaulted or reported; false when the
    // question was answered with Cancel.
    bool SelectSideDirectory(Side side);
    void SettleCancel();

    AppState& app_;
    TreeReadyActions actions_;
    std::array<int, 2> counts_{0, 0};
};

// UWM_TREE_DESELECT with wParam `side`: removes the selection of that side's tree.
void DeselectDriveTree(AppState& app, Side side);

// Command 2050: sends UWM_BUSY(0), flips IncludeNetworkDrives and rebuilds both trees.
void ToggleNetworkDrives(AppState& app);
