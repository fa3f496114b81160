#pragma once
// One side's file list: a report-style list of the side's rows, drawn by the outcome colours,
// whose selection is the side's marks. Rows come from the workers through the list-control
// requests (engine::ListControl), which this view applies in batches on the user-interface
// thread. The two lists of the window scroll in step, up and down and sideways, show a
// horizontal scroll bar together (so that row i of each stands at one height), and vet each
// other's marks.
//
// Threads: the widget is touched on the user-interface thread only; the ListControl functions
// may be called from any thread (see engine/ListControl.h).

#include "state/AppState.h"
#include "engine/ListControl.h"
#include "engine/ListRows.h"
#include "ui/FileContextMenu.h"

#include <QTableView>
#include <array>
#include <memory>

class CKestrinApp;

class CKesFilesView : public QTableView, public engine::ListControl {
    Q_OBJECT
public:
    CKesFilesView(CKestrinApp& app, Side side, QWidget* parent = nullptr);
    ~CKesFilesView() override;

    Side side() const { return side_; }

    // The other list of the window: marks are vetted against it and scrolling follows it.
    // Pairs both lists (the other list refers back to this one).
    void SetOtherList(CKesFilesView* other);

    // Once both lists exist: registers the view in the application (LeftFilesView,
    // LeftListWnd, LeftList or the right ones), applies the side's font and colours, and sets
    // the stored column widths, or, when one is absent, a third each of what a pane
    // `paneWidth` wide shows beside its vertical scroll bar.
    void InitialUpdate(int paneWidth);

    // The side's font and colours from the settings again (after the settings notebook).
    void ApplyFontAndColors();
    // The date column's header from UseDateTimeType.
    void SetDateColumnTitle();

    std::array<int, 3> ColumnWidths() const;
    platform::WindowHandle handle() const { return handle_; }
    // The counters of this list's marked rows (user-interface thread).
    const engine::MarkCounters& markCounters() const;

    // engine::ListControl
    void SetRedraw(bool on) override;
    void ClearRows() override;
    void AppendRows(std::vector<engine::FileEntry> rows) override;
    void SetRowStates(std::vector<engine::StateChange> changes) override;
    void EnsureVisible(std::size_t row) override;
    void ResetMarkCounters() override;
    void Flush() override;
    std::vector<engine::Row> Rows() override;
    std::vector<std::uint32_t> RowStates() override;
    engine::MarkCounters Counters() override;
    std::size_t RowCount() override;

protected:
    // The marks follow the list's own rules rather than Qt's selection (see the .cpp).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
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
    // The frame's commands, for the context menu (the list does not own them).
    contextmenu::FrameCommands FrameCommandsOf();

    class Impl;
    std::unique_ptr<Impl> impl_;
    CKestrinApp& app_;
    Side side_;
    platform::WindowHandle handle_;
};
