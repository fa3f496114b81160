/*
 * Shows the folders of one side as a tree that is read from disk branch by branch, where a
 * placeholder child merely gives an unread branch its expand button. InitialUpdate starts a worker
 * that probes the roots and queues them back to the user-interface thread, and a generation number
 * drops lists that a later rebuild has overtaken. Changes the code makes itself run under
 * InternalChange, which silences the view's own signal handlers. A selection by the user writes
 * the side's directory and calls the rescan callback, while LocateDirectory goes the other way,
 * from a path to its item, opening branches as it descends.
 */
#include "ui/KesDriveView.h"

#include "engine/CaseFold.h"
#include "engine/ProgressSink.h"
#include "platform/Colors.h"
#include "platform/FileSystem.h"
#include "resources/CommandTable.h"
#include "state/UserMessages.h"
#include "ui/DriveImages.h"

#include <QApplication>
#include <QHeaderView>
#include <QPalette>
#include <QPointer>
#include <algorithm>
#include <memory>

namespace {

// Paths are built from these bytes and not from the shown text, because a file name that is not
// valid UTF-8 would not survive the conversion to QString.
constexpr int kNameRole = Qt::UserRole;            // the item's text as bytes (QByteArray)
constexpr int kPlaceholderRole = Qt::UserRole + 1; // true on a placeholder

// All that the worker needs, filled in on the user-interface thread and handed over whole, so that
// the worker never reads the view itself.
struct ListingRequest {
    AppState* app = nullptr;
    QPointer<CKesDriveView> view; // copied on the worker, read on the user-interface thread
    // The view's address as a plain number, sent along with UWM_TREE_READY.
    std::intptr_t viewAddress = 0;
    Side side = Side::Left;
    bool includeNetwork = false;
    unsigned generation = 0;
};

// "/home" becomes "/home/", while "/" stays as it is and an empty path becomes "/". The closing
// slash makes prefix tests respect whole names: "/home/an/" is no beginning of "/home/anna/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

bool IsDotName(const std::string& name) {
    return name == "." || name == "..";
}

// Without leaving out "." and "..", a folder that lists them would seem to have subfolders.
bool IsFolder(const platform::FindData& data) {
    return (data.attributes & platform::attr::Directory) != 0 && !IsDotName(data.name);
}

// Case-insensitive order, the bytes deciding between names that differ only in case.
bool NameBefore(const std::string& a, const std::string& b) {
    const int order = engine::CompareNoCase(a, b);
    return order != 0 ? order < 0 : a < b;
}

std::string RawName(const QTreeWidgetItem* item) {
    return item->data(0, kNameRole).toByteArray().toStdString();
}

// Keeps the bytes and the shown text in step, so names should be set through here and not with
// setText alone.
void SetName(QTreeWidgetItem* item, const std::string& name) {
    item->setData(0, kNameRole, QByteArray::fromStdString(name));
    item->setText(0, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

// It has no name, so code that goes through children has to test IsPlaceholder first. The caller
// gives it an owner by adding it to an item.
QTreeWidgetItem* MakePlaceholder() {
    auto* placeholder = new QTreeWidgetItem;
    placeholder->setData(0, kPlaceholderRole, true);
    placeholder->setIcon(0, TreeIcon(TreeImage::ClosedFolder));
    return placeholder;
}

// A missing event means not cancelled.
bool IsCancelled(platform::Event* cancel) {
    return cancel != nullptr && cancel->IsSignaled();
}

// Runs on the worker thread and reaches the tree only through the queued call. A cancelled listing
// still delivers the roots it has and still sends both messages.
void ListDrives(std::unique_ptr<ListingRequest> request) {
    AppState& app = *request->app;
    if (engine::ProgressSink* progress = app.ProgressDialog.load()) {
        progress->SetText(engine::ProgressLine::First,
                          std::string(res::String(res::str::ProcessingDrives)));
    }
    std::vector<CKesDriveView::ListedRoot> roots =
        CKesDriveView::ListRoots(ListDriveRoots(request->includeNetwork), app.CancelEvent.get());
    // A tree or a frame that has closed meanwhile wants neither the roots nor the news.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [view = request->view, generation = request->generation, roots = std::move(roots)] {
            // Tested on the user-interface thread, so the view cannot go away between the test and
            // the call.
            if (view) {
                view->InsertListedRoots(generation, roots);
            }
        },
        Qt::QueuedConnection);
    (void)platform::PostMessage(app.MainWnd, UWM_TREE_READY,
                                static_cast<std::uintptr_t>(request->side), request->viewAddress);
    // The counterpart of the UWM_BUSY with 0 that InitialUpdate sends before the thread starts.
    platform::SendMessage(app.MainWnd, UWM_BUSY, 1);
}

} // namespace

// While one of these lives, the expand, collapse and selection handlers return at once. A counter
// lets scopes nest, and copying is barred because each copy would count down once more than was
// counted up.
class CKesDriveView::InternalChange {
public:
    explicit InternalChange(CKesDriveView& view) : view_(view) { ++view_.internal_; }
    ~InternalChange() { --view_.internal_; }
    InternalChange(const InternalChange&) = delete;
    InternalChange& operator=(const InternalChange&) = delete;

private:
    CKesDriveView& view_;
};

CKesDriveView::CKesDriveView(AppState& app, Side side, QWidget* parent)
    : QTreeWidget(parent), app_(app), side_(side) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setIconSize(QSize(kTreeImageEdge, kTreeImageEdge));
    // The column grows with its longest visible text and does not stretch, so deep or long names
    // can be scrolled to.
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    connect(this, &QTreeWidget::itemExpanded, this, &CKesDriveView::OnExpanded);
    connect(this, &QTreeWidget::itemCollapsed, this, &CKesDriveView::OnCollapsed);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &CKesDriveView::OnSelectionChanged);
}

CKesDriveView::~CKesDriveView() {
    CKesDriveView*& registered = app_.SideOf(side_).DriveView;
    // Another view may have registered itself for this side since; its entry must stay.
    if (registered == this) {
        registered = nullptr;
    }
}

void CKesDriveView::InitialUpdate() {
    app_.SideOf(side_).DriveView = this;
    ApplyColors();
    // Sent before the thread starts, so the worker's closing message cannot come first.
    platform::SendMessage(app_.MainWnd, UWM_BUSY, 0);
    {
        // Clearing can change the selection, which must not be taken for a choice of the user.
        InternalChange change(*this);
        clear();
    }
    auto request = std::make_unique<ListingRequest>();
    request->app = &app_;
    request->view = this;
    request->viewAddress = reinterpret_cast<std::intptr_t>(this);
    request->side = side_;
    request->includeNetwork = app_.IncludeNetworkDrives != 0;
    // Makes lists still under way stale: one requested as generation 1 is dropped by
    // InsertListedRoots once this stands at 2.
    request->generation = ++generation_;
    listing_ = platform::BeginThread("drive listing", &ListDrives, std::move(request));
}

void CKesDriveView::ApplyColors() {
    // Every side other than Right takes the left colours.
    const bool left = side_ != Side::Right;
    QPalette colors = palette();
    colors.setColor(QPalette::Base,
                    platform::ToQColor(left ? app_.ClrLeftDriveBk : app_.ClrRightDriveBk));
    colors.setColor(QPalette::Text,
                    platform::ToQColor(left ? app_.ClrLeftDriveText : app_.ClrRightDriveText));
    colors.setColor(QPalette::Highlight, platform::ToQColor(app_.ClrSelectedDriveTextBk));
    colors.setColor(QPalette::HighlightedText, platform::ToQColor(app_.ClrSelectedDriveText));
    setPalette(colors);
}

void CKesDriveView::InsertListedRoots(unsigned generation, const std::vector<ListedRoot>& roots) {
    // A listing overtaken by a later rebuild hands over nothing.
    if (generation == generation_) {
        InsertRoots(roots);
    }
}

// Probes each root for a subfolder, which may be slow, and so is called from the worker. The event
// is looked at before each root, so a cancel leaves a shorter list, not an empty one.
std::vector<CKesDriveView::ListedRoot> CKesDriveView::ListRoots(const std::vector<DriveRoot>& roots,
                                                                platform::Event* cancel) {
    std::vector<ListedRoot> listed;
    for (const DriveRoot& root : roots) {
        if (IsCancelled(cancel)) {
            break;
        }
        // Removable and CD-ROM drives are not read: a drive without a medium would stall.
        const bool unread = root.kind == DriveKind::Removable || root.kind == DriveKind::CdRom;
        // An unread drive gets its button on trust. FillBranch settles the matter when the user
        // opens it.
        listed.push_back({root, unread || HasSubdirectory(root.path)});
    }
    return listed;
}

// Replaces the whole tree, so item pointers kept from before are invalid afterwards. The roots
// stand in the order given, unlike folders, which InsertFolder sorts.
void CKesDriveView::InsertRoots(const std::vector<ListedRoot>& roots) {
    InternalChange change(*this);
    clear();
    for (const ListedRoot& listed : roots) {
        auto* item = new QTreeWidgetItem(this);
        SetName(item, listed.root.path);
        item->setIcon(0, TreeIcon(RootImage(listed.root.kind)));
        if (!listed.root.remoteName.empty()) {
            item->setToolTip(0, QString::fromStdString(listed.root.remoteName));
        }
        if (listed.placeholder) {
            item->addChild(MakePlaceholder());
        }
    }
}

// Collects the names from the item up and joins them from the root down. "/", "home" and "anna"
// give "/home/anna": the slash is added only where the path does not end in one. A null item gives
// an empty path.
std::string CKesDriveView::ItemPath(const QTreeWidgetItem* item) {
    std::vector<std::string> names;
    for (; item != nullptr; item = item->parent()) {
        names.push_back(RawName(item));
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += *name;
    }
    return path;
}

bool CKesDriveView::IsPlaceholder(const QTreeWidgetItem* item) {
    return item != nullptr && item->data(0, kPlaceholderRole).toBool();
}

// Stops at the first folder found. A path that cannot be listed counts as having none, so its item
// gets no button.
bool CKesDriveView::HasSubdirectory(const std::string& path) {
    platform::FindData data;
    platform::FindHandle find = platform::FindFirstFile(WithSlash(path) + "*.*", data);
    if (!find) {
        return false;
    }
    do {
        if (IsFolder(data)) {
            return true;
        }
    } while (platform::FindNextFile(find, data));
    return false;
}

void CKesDriveView::RemoveChildren(QTreeWidgetItem* item) {
    InternalChange change(*this);
    // takeChildren hands the items over to the caller, so they have to be deleted here. Pointers
    // to anything below the item are invalid afterwards.
    qDeleteAll(item->takeChildren());
}

// Finds the place by walking the sorted children. "Beta" put among "Alpha" and "beta" passes
// "Alpha" and stops at "beta", since the two differ only in case and the byte of B is smaller.
QTreeWidgetItem* CKesDriveView::InsertFolder(QTreeWidgetItem* parent, const std::string& name) {
    int position = 0;
    while (position < parent->childCount() && NameBefore(RawName(parent->child(position)), name)) {
        ++position;
    }
    auto* item = new QTreeWidgetItem;
    SetName(item, name);
    item->setIcon(0, FolderIcon());
    parent->insertChild(position, item);
    return item;
}

// Reads the branch from disk afresh, dropping the placeholder or the old children first. False
// means refused or without subfolders, and callers then leave the branch closed. Each way out must
// restore the cursor, as override cursors stack.
bool CKesDriveView::FillBranch(QTreeWidgetItem* item) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RemoveChildren(item);
    const std::string path = WithSlash(ItemPath(item));
    platform::FindData data;
    platform::FindHandle find = platform::FindFirstFile(path + "*.*", data);
    if (!find) {
        // A root keeps its button, so that it can be tried again (a medium put in later).
        if (item->parent() == nullptr) {
            item->addChild(MakePlaceholder());
        }
        QApplication::restoreOverrideCursor();
        return false;
    }
    // Names are gathered first, so that this listing is closed before HasSubdirectory opens one
    // for each folder.
    std::vector<std::string> folders;
    do {
        if (IsFolder(data)) {
            folders.push_back(data.name);
        }
    } while (platform::FindNextFile(find, data));
    (void)platform::FindClose(find); // fails only for a listing that is not open
    {
        InternalChange change(*this);
        for (const std::string& name : folders) {
            QTreeWidgetItem* folder = InsertFolder(item, name);
            if (HasSubdirectory(path + name)) {
                folder->addChild(MakePlaceholder());
            }
        }
    }
    QApplication::restoreOverrideCursor();
    return !folders.empty();
}

// A branch that is open and filled is used as it is; otherwise it is read again. With no children,
// child(0) is null, which is no placeholder, so the answer is false.
bool CKesDriveView::OpenItem(QTreeWidgetItem* item) {
    if (item->isExpanded() && !IsPlaceholder(item->child(0))) {
        return item->childCount() > 0;
    }
    if (!FillBranch(item)) {
        return false;
    }
    // The branch is already filled. Without the guard, expanding it would make OnExpanded read it
    // a second time.
    InternalChange change(*this);
    item->setExpanded(true);
    return true;
}

// Throws the children away, so the next opening shows the disk as it is then. The collapse is
// guarded because OnCollapsed would otherwise call back into this method.
void CKesDriveView::CloseItem(QTreeWidgetItem* item) {
    {
        InternalChange change(*this);
        item->setExpanded(false);
    }
    RemoveChildren(item);
    // A root gets its button back without being probed, while a folder that has lost its last
    // subfolder meanwhile loses its button.
    if (item->parent() == nullptr || HasSubdirectory(ItemPath(item))) {
        item->addChild(MakePlaceholder());
    }
}

// Handles openings by the user. The item is already expanded when the signal comes, with just the
// placeholder in it if it has not been read, and FillBranch swaps that for the real folders.
void CKesDriveView::OnExpanded(QTreeWidgetItem* item) {
    if (internal_ != 0) {
        return;
    }
    if (!FillBranch(item)) {
        // Refused: the branch stays closed, and is not closed a second time.
        InternalChange change(*this);
        item->setExpanded(false);
    }
}

void CKesDriveView::OnCollapsed(QTreeWidgetItem* item) {
    if (internal_ == 0) {
        CloseItem(item);
    }
}

void CKesDriveView::OnSelectionChanged() {
    if (internal_ != 0) {
        return;
    }
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // A placeholder stands for no folder, so it cannot be chosen.
    if (selected.isEmpty() || IsPlaceholder(selected.front())) {
        return;
    }
    // While an operation runs nothing starts, so that one refresh worker runs at a time.
    if (app_.BusyCount != 0 || IsCancelled(app_.CancelEvent.get())) {
        return;
    }
    ChooseDirectory(selected.front());
}

// The directory and the cleared snapshot must be in place before the callback runs, since it
// starts from the side's state.
void CKesDriveView::ChooseDirectory(QTreeWidgetItem* item) {
    SideFields fields = app_.SideOf(side_);
    // Stored with a closing slash, the form that LocateDirectory demands of its target.
    fields.Dir = WithSlash(ItemPath(item));
    // The side is a live directory again.
    fields.SnapshotFile.clear();
    Side scan = side_;
    // A cancel request still standing widens this rescan to both sides. It is used up here, so the
    // next choice scans one side again.
    if (app_.CancelRequested != 0) {
        scan = Side::Both;
        app_.CancelRequested = 0;
    }
    if (rescan_) {
        rescan_(scan);
    }
}

// Descends one level per call, trying the items whose path begins the target byte for byte before
// those that match only without regard to case. A dead end falls back to the next candidate.
// Branches opened on the way stay open, also those of attempts that failed.
QTreeWidgetItem* CKesDriveView::FindAlong(const std::vector<QTreeWidgetItem*>& level,
                                          const std::string& target, bool roots) {
    std::vector<QTreeWidgetItem*> exact;
    std::vector<QTreeWidgetItem*> folded;
    for (QTreeWidgetItem* item : level) {
        if (IsPlaceholder(item)) {
            continue;
        }
        const std::string prefix = WithSlash(ItemPath(item));
        if (target.starts_with(prefix)) {
            exact.push_back(item);
        } else if (prefix.size() <= target.size() &&
                   engine::CompareNoCase(prefix,
                                         std::string_view(target).substr(0, prefix.size())) == 0) {
            folded.push_back(item);
        }
    }
    // Nested mount points: the deepest root that holds the target shows it under its drive.
    if (roots) {
        // With roots "/" and "/mnt/usb", the target "/mnt/usb/docs/" begins with both; the longer
        // name is tried first. The stable sort keeps equal lengths in tree order.
        const auto deeperFirst = [](QTreeWidgetItem* a, QTreeWidgetItem* b) {
            return RawName(a).size() > RawName(b).size();
        };
        std::stable_sort(exact.begin(), exact.end(), deeperFirst);
        std::stable_sort(folded.begin(), folded.end(), deeperFirst);
    }
    exact.insert(exact.end(), folded.begin(), folded.end());
    for (QTreeWidgetItem* item : exact) {
        const std::string path = WithSlash(ItemPath(item));
        // A prefix as long as the target is the target itself.
        if (path.size() == target.size()) {
            return item;
        }
        // Opening may replace the item's children, so they are collected only afterwards. The
        // siblings in `level` are not touched by it.
        if (!OpenItem(item)) {
            continue;
        }
        std::vector<QTreeWidgetItem*> children;
        for (int i = 0; i < item->childCount(); ++i) {
            children.push_back(item->child(i));
        }
        if (QTreeWidgetItem* found = FindAlong(children, target, false)) {
            return found;
        }
    }
    return nullptr;
}

QTreeWidgetItem* CKesDriveView::LocateDirectory(const std::string& target) {
    // FindAlong compares lengths with the slash included, so a target without one could not match
    // its own item.
    if (target.empty() || target.back() != '/') {
        return nullptr;
    }
    std::vector<QTreeWidgetItem*> roots;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        roots.push_back(topLevelItem(i));
    }
    return FindAlong(roots, target, true);
}

// Shows the item as selected without choosing it: under the guard OnSelectionChanged returns, so
// neither the side's directory changes nor a rescan starts.
void CKesDriveView::SelectDirectoryItem(QTreeWidgetItem* item) {
    InternalChange change(*this);
    setCurrentItem(item);
    scrollToItem(item);
}

void CKesDriveView::Deselect() {
    InternalChange change(*this);
    // Clears the current item along with the selection, again without a rescan.
    selectionModel()->clear();
}
