#pragma once
// One side's file list: a report-style list of the side's rows, drawn by the outcome colours,
// whose selection is the side's marks. The rows and the workers' requests belong to the list's
// model (filelist::FileListModel); the view turns the user's clicks, drags and keys into marks
// and menus. The two lists of the window scroll in step, up and down and sideways, show a
// horizontal scroll bar together (so that row i of each stands at one height), and vet each
// other's marks.
//
// Threads: the widget is touched on the user-interface thread only.

#include "state/AppState.h"
#include "ui/FileContextMenu.h"
#include "ui/FileListModel.h"

#include <QTableView>
#include <array>
#include <memory>

class CKestrinApp;

class CKesFilesView : public QTableView {
    Q_OBJECT
public:
    // Shown in the empty list of a side that has no directory yet.
    static constexpr const char* kFirstStartHint =
        "Choose a folder: type a path above, drop a folder here, or pick one in the tree";
    // Shown in an empty list, and in the status bar, from a cancelled refresh to the next one.
    static constexpr const char* kCancelledNote =
        "Comparison cancelled. Press F12 (Refresh) to compare again.";

    CKesFilesView(CKestrinApp& app, Side side, QWidget* parent = nullptr);
    ~CKesFilesView() override;

    Side side() const { return side_; }

    // The other list of the window: marks are vetted against it and scrolling follows it.
    // Pairs both lists (the other list refers back to this one).
    void SetOtherList(CKesFilesView* other);

    // The commands of the window the list sits in, which its context menu offers and runs.
    // Until they are set the menu's commands are disabled.
    void SetFrameCommands(contextmenu::FrameCommands commands);

    // Once both lists exist: registers the view in the application (LeftFilesView,
    // LeftListWnd, LeftList, which is its model, or the right ones), applies the side's font
    // and colours, and sets the stored column widths, or, when one is absent, a third each of
    // what a pane `paneWidth` wide shows beside its vertical scroll bar.
    void InitialUpdate(int paneWidth);

    // The side's font and colours from the settings again (after the settings notebook).
    void ApplyFontAndColors();
    // The date column's header from UseDateTimeType.
    void SetDateColumnTitle();

    // Whether the last refresh was cancelled (the frame says so until the next one starts).
    void SetCancelled(bool cancelled);
    // The text the list shows while it has no rows (empty when it shows none).
    QString EmptyListNote() const;

    std::array<int, 3> ColumnWidths() const;
    // Whether the column widths are the user's (stored by an earlier run, or dragged in this
    // one). Until they are, the columns share the list's width again whenever it changes.
    bool UserSetWidths() const { return userWidths_; }
    platform::WindowHandle handle() const { return handle_; }
    // The list's rows and what the workers may ask of them.
    filelist::FileListModel& rows();
    const filelist::FileListModel& rows() const;

protected:
    // The marks follow the list's own rules rather than Qt's selection (see the .cpp).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index,
                  ScrollHint hint = QAbstractItemView::EnsureVisible) override;

signals:
    // A mark changed (by hand or by a worker's batch): the frame composes its title and the
    // statistics window repaints.
    void marksChanged();

private:
    int FittedColumnWidth(int paneWidth) const;
    void SetColumnWidths(const std::array<int, 3>& widths);
    // The row's relative path when its name is too wide for the name column; else empty.
    QString NameIfCut(const QModelIndex& index) const;

    class Impl;
    std::unique_ptr<Impl> impl_;
    CKestrinApp& app_;
    Side side_;
    platform::WindowHandle handle_;
    bool cancelled_ = false;
    bool widthsSet_ = false;     // InitialUpdate has set them
    bool userWidths_ = false;    // see UserSetWidths
    bool settingWidths_ = false; // the view's own change, not the user's
};
