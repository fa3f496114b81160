/*
 * Turns a typed path, a folder dialog's answer or dropped files into a new directory or snapshot
 * for one side or both. Typed and browsed paths meet in ChooseFolder, while drops arrive through
 * an event filter and go by way of Takes, Drop and Apply. Both routes change the side first and
 * then call RescanAfterChoice, which refreshes the path fields and starts the rescan through the
 * callback. Choices are refused while the application's busy count is not zero.
 */
#include "ui/SideChooser.h"

#include "core/DirHistory.h"
#include "engine/KesMiscOps.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "snapshot/SnapshotCommands.h"
#include "ui/KesDriveView.h"
#include "ui/PathField.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWidget>
#include <algorithm>

namespace {

// Any value other than Right, Both included, gives the left slot, so callers pass a single side.
std::size_t IndexOf(Side side) {
    return side == Side::Right ? 1 : 0;
}

QString FromLocal(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

bool IsFolder(const std::string& path) {
    const QFileInfo info(FromLocal(path));
    return info.exists() && info.isDir();
}

// The folder a typed path chooses: the path itself, or for a file the folder it is in, as
// for a dropped file.
std::string FolderOfTyped(const QString& text) {
    const std::string path = TypedFolderPath(text);
    // The last character is cut off for the file test, since a file's name followed by "/" is not
    // found as a file. For "/home/a/notes.txt/" the test sees "/home/a/notes.txt" and the result
    // is "/home/a/". A lone "/" is kept whole.
    const QFileInfo typed(FromLocal(path.size() > 1 ? path.substr(0, path.size() - 1) : path));
    return typed.isFile() ? WithSlash(QFile::encodeName(typed.absolutePath()).toStdString()) : path;
}

// A drop copies nothing: a source that offers a move must not delete its files afterwards.
void AcceptAsLink(QDropEvent& event) {
    event.setDropAction((event.possibleActions() & Qt::LinkAction) != 0 ? Qt::LinkAction
                                                                        : Qt::CopyAction);
    event.accept();
}

} // namespace

CSideChooser::CSideChooser(AppState& app, Rescan rescan, QObject* parent)
    : QObject(parent), app_(app), rescan_(std::move(rescan)) {}

// The bar must be stored before ShowHistory, which looks it up by side. The bar is not owned here.
void CSideChooser::AttachBar(Side side, CPathBar* bar) {
    bars_[IndexOf(side)] = bar;
    connect(bar, &CPathBar::directoryEntered, this,
            [this, side](const QString& path) { ChooseFolder(side, path); });
    connect(bar, &CPathBar::browseClicked, this, [this, side] { Browse(side); });
    TakeDropsOn(bar->Field()->lineEdit(), side);
    ShowHistory(side);
}

void CSideChooser::TakeDropsOn(QWidget* target, std::optional<Side> side) {
    target->setAcceptDrops(true);
    // The events are caught before the widget sees them. The pointer kept in targets_ serves only
    // for comparison with the watched object.
    target->installEventFilter(this);
    targets_.emplace_back(target, side);
}

std::string CSideChooser::NotFoundText(const std::string& path) {
    return "Path '" + path + "' not found";
}

bool CSideChooser::ChooseFolder(Side side, const QString& folder) {
    if (app_.BusyCount != 0) {
        return false;
    }
    const std::string path = FolderOfTyped(folder);
    if (!IsFolder(path)) {
        (void)platform::MessageBox(NotFoundText(folder.toStdString()), CKesMiscOps::kCaption,
                                   platform::mb::Ok | platform::mb::IconInformation, app_.MainWnd);
        // Puts the side's current directory back in the field, so that the refused text does not
        // stay there as if it had been taken.
        ShowDirectories();
        return false;
    }
    SetFolder(side, path);
    RescanAfterChoice(side);
    return true;
}

void CSideChooser::Browse(Side side) {
    if (app_.BusyCount != 0) {
        return;
    }
    SideFields fields = app_.SideOf(side);
    platform::FileDialogRequest request;
    request.kind = platform::FileDialogKind::Folder;
    request.title = side == Side::Right ? "Right Alternate Directory" : "Left Alternate Directory";
    // A side that shows a snapshot opens in the folder it showed before.
    request.initialName = fields.SnapshotFile.empty() ? fields.Dir : fields.DirBeforeSnapshot;
    request.owner = app_.MainWnd;
    const platform::FileDialogAnswer answer = platform::ShowFileDialog(request);
    if (answer.accepted) {
        ChooseFolder(side, FromLocal(answer.path));
    }
}

// One unusable item refuses the whole drop, and the order of the items is kept. "/d/a.txt" gives
// the folder "/d/" and "/d/old.KST" a snapshot, while a directory named "x.kst" counts as a folder
// because that test comes first.
std::optional<std::vector<CSideChooser::DropItem>> CSideChooser::DropItems(const QMimeData& data) {
    std::vector<DropItem> items;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) {
            return std::nullopt;
        }
        const QFileInfo info(url.toLocalFile());
        if (!info.exists()) {
            return std::nullopt;
        }
        const std::string path = QFile::encodeName(info.absoluteFilePath()).toStdString();
        if (info.isDir()) {
            items.push_back({DropItem::Kind::Folder, WithSlash(path)});
        } else if (info.suffix().compare(QLatin1String("kst"), Qt::CaseInsensitive) == 0) {
            items.push_back({DropItem::Kind::Snapshot, path});
        } else {
            items.push_back({DropItem::Kind::Folder,
                             WithSlash(QFile::encodeName(info.absolutePath()).toStdString())});
        }
    }
    return items;
}

// Asked on each drag event as well as on the drop, so the pointer shows beforehand what a drop
// would do. Three or more items are refused, and so is a single one without a side.
bool CSideChooser::Takes(std::optional<Side> side, const QMimeData& data) const {
    if (app_.BusyCount != 0 || !data.hasUrls()) {
        return false;
    }
    const auto items = DropItems(data);
    return items && (items->size() == 2 || (items->size() == 1 && side.has_value()));
}

bool CSideChooser::Drop(std::optional<Side> side, const QMimeData& data) {
    // Checked again at the drop, since an operation may have started during the drag. The check
    // also guarantees that one item comes with a side, which the dereference below needs.
    if (!Takes(side, data)) {
        return false;
    }
    const std::vector<DropItem> items = *DropItems(data);
    if (items.size() == 2) {
        // Both sides are set before the single rescan, so it does not run with one old and one new
        // side. The side dropped on plays no part here.
        Apply(Side::Left, items[0]);
        Apply(Side::Right, items[1]);
        RescanAfterChoice(Side::Both);
        return true;
    }
    Apply(*side, items.front());
    // A snapshot is loaded by a refresh of both sides, as the load command does.
    RescanAfterChoice(items.front().kind == DropItem::Kind::Snapshot ? Side::Both : *side);
    return true;
}

void CSideChooser::Apply(Side side, const DropItem& item) {
    if (item.kind == DropItem::Kind::Snapshot) {
        snapshot::SetSideSnapshot(app_, side, item.path);
    } else {
        SetFolder(side, item.path);
    }
}

void CSideChooser::SetFolder(Side side, const std::string& folder) {
    SideFields fields = app_.SideOf(side);
    fields.Dir = folder;
    // The side is a live directory again.
    fields.SnapshotFile.clear();
    if (CKesDriveView* tree = fields.DriveView) {
        if (QTreeWidgetItem* item = tree->LocateDirectory(folder)) {
            tree->SelectDirectoryItem(item);
        } else {
            // A folder that the tree cannot locate still becomes the side's directory; the
            // selection is removed so that the tree does not point at a different one.
            tree->Deselect();
        }
    }
}

// After a cancelled operation the other side may be incomplete too, so the rescan widens to both.
// The request is cleared before the callback runs, or it would still be set when the new work
// starts.
void CSideChooser::RescanAfterChoice(Side side) {
    if (app_.CancelRequested != 0) {
        side = Side::Both;
        app_.CancelRequested = 0;
    }
    ShowDirectories();
    if (rescan_) {
        rescan_(side);
    }
}

void CSideChooser::ShowDirectories() {
    for (Side side : {Side::Left, Side::Right}) {
        if (CPathBar* bar = bars_[IndexOf(side)]) {
            bar->Field()->ShowDirectory(FromLocal(app_.SideOf(side).Dir));
        }
    }
}

void CSideChooser::ShowHistory(Side side) {
    if (CPathBar* bar = bars_[IndexOf(side)]) {
        bar->Field()->SetHistory(dirhistory::Split(dirhistory::Of(app_, side)));
    }
}

// Remember reports whether the list changed, and only then is the drop-down filled again.
void CSideChooser::RememberDirectories() {
    for (Side side : {Side::Left, Side::Right}) {
        if (dirhistory::Remember(app_, side)) {
            ShowHistory(side);
        }
    }
}

void CSideChooser::SetIdle(bool idle) {
    for (CPathBar* bar : bars_) {
        if (bar != nullptr) {
            bar->BrowseButton()->setEnabled(idle);
        }
    }
}

// Returning false passes the event on to the widget, returning true ends it here. A refused file
// drop is ended as well, so a field does not insert its address as text.
bool CSideChooser::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) {
        return false;
    }
    const auto target =
        std::find_if(targets_.begin(), targets_.end(),
                     [watched](const auto& entry) { return entry.first == watched; });
    // The cast holds because Qt derives the drag enter and drag move events from QDropEvent, and
    // other types have returned above.
    auto& drop = static_cast<QDropEvent&>(*event);
    if (target == targets_.end() || drop.mimeData() == nullptr || !drop.mimeData()->hasUrls()) {
        return false; // a field still takes dropped text as text
    }
    const std::optional<Side> side = target->second;
    const bool taken =
        type == QEvent::Drop ? Drop(side, *drop.mimeData()) : Takes(side, *drop.mimeData());
    if (taken) {
        AcceptAsLink(drop);
    } else {
        drop.ignore();
    }
    return true;
}
