#pragma once
// One side's drive tree: the roots of the machine (see DriveRoots.h) with their folders below,
// read from the disk only when a branch opens and thrown away when it closes. A branch that
// may hold folders not yet read carries one placeholder child, which gives it its expand
// button. Choosing a folder makes it the side's directory and rescans that side (both sides
// after a cancelled operation).
//
// The roots are listed on a worker thread of their own, started by InitialUpdate, which hands
// them to the view by a call queued to the user-interface thread, then posts UWM_TREE_READY (wParam
// the side, lParam the view) to the main window and sends it UWM_BUSY(1); InitialUpdate itself
// sends UWM_BUSY(0).
//
// Error contract: nothing fails to the caller. A folder that cannot be listed gets no
// children (a root keeps its placeholder, to be tried again); LocateDirectory answers null
// when the path is not in the tree. Threads: user-interface thread only; the listing worker
// touches the view only by that queued call, which a view destroyed meanwhile simply does not
// receive.

#include "platform/Thread.h"
#include "platform/Window.h"
#include "state/AppState.h"
#include "ui/DriveRoots.h"

#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

class CKesDriveView : public QTreeWidget {
    Q_OBJECT
public:
    // Starts a refresh of one side or of both (Side::Both): the frame makes the scan request,
    // which sends UWM_BUSY(0), and starts the refresh worker with it.
    using RescanHandler = std::function<void(Side)>;

    // A root as the listing worker hands it over: with a placeholder when it is a drive that
    // is not read (removable, CD-ROM) or when it holds at least one folder.
    struct ListedRoot {
        DriveRoot root;
        bool placeholder = false;
    };

    CKesDriveView(AppState& app, Side side, QWidget* parent = nullptr);
    ~CKesDriveView() override;

    Side side() const { return side_; }
    void SetRescanHandler(RescanHandler handler) { rescan_ = std::move(handler); }

    // Registers the view as the side's drive view, takes the side's colours, sends
    // UWM_BUSY(0), empties the tree and starts the listing worker. Also the rebuild of the
    // tree when network drives are switched on or off.
    void InitialUpdate();
    // The listing worker started last (an empty handle before the first).
    const platform::ThreadHandle& ListingThread() const { return listing_; }

    // Replaces every item by these roots, in the given order (what the listing worker's
    // call does, unless a later rebuild has overtaken the listing of `generation`).
    void InsertRoots(const std::vector<ListedRoot>& roots);
    void InsertListedRoots(unsigned generation, const std::vector<ListedRoot>& roots);
    // The roots and their placeholders; stops early when `cancel` is signalled.
    static std::vector<ListedRoot> ListRoots(const std::vector<DriveRoot>& roots,
                                             platform::Event* cancel);

    // The item whose path is `target` (a folder path ending with "/"), opening the branches
    // on the way, which stay open. At each level the byte-exact name is tried first and the
    // case-insensitive match only after it; null when there is none.
    QTreeWidgetItem* LocateDirectory(const std::string& target);
    // Makes `item` the selection and scrolls it into view; starts no rescan.
    void SelectDirectoryItem(QTreeWidgetItem* item);
    // Removes the selection (after a snapshot load replaced the side's directory).
    void Deselect();
    // Opens a branch as the user's expand button does; false when the opening was refused.
    bool OpenItem(QTreeWidgetItem* item);
    // Closes a branch as the user's collapse button does.
    void CloseItem(QTreeWidgetItem* item);

    // The root's mount point, then each folder name, joined by single slashes.
    static std::string ItemPath(const QTreeWidgetItem* item);
    static bool IsPlaceholder(const QTreeWidgetItem* item);
    // Whether `path` holds at least one folder (not "." or "..").
    static bool HasSubdirectory(const std::string& path);

    // Sets the tree's colours from the side's colour settings.
    void ApplyColors();

private:
    void OnExpanded(QTreeWidgetItem* item);
    void OnCollapsed(QTreeWidgetItem* item);
    void OnSelectionChanged();
    void ChooseDirectory(QTreeWidgetItem* item);
    bool FillBranch(QTreeWidgetItem* item);
    void RemoveChildren(QTreeWidgetItem* item);
    QTreeWidgetItem* InsertFolder(QTreeWidgetItem* parent, const std::string& name);
    QTreeWidgetItem* FindAlong(const std::vector<QTreeWidgetItem*>& level,
                               const std::string& target, bool roots);

    // Changes made by the program rather than the user: they neither rescan nor fill.
    class InternalChange;

    AppState& app_;
    const Side side_;
    RescanHandler rescan_;
    platform::ThreadHandle listing_;
    unsigned generation_ = 0;
    int internal_ = 0;
};
