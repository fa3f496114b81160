/*
 * Builds a two by two grid from a horizontal splitter that holds a vertical splitter per column,
 * so both rows share the column widths by construction, while row heights are copied from the
 * column that moved to the other. Sizes asked for before the first layout wait in pending fields
 * and are applied once. A keyboard mode filters the whole application's events, turns keys into
 * MoveBars calls and can go back to the sizes noted at its start. Resizes, drags of the column bar
 * and MoveBars announce the width of column 0, so that a neighbour can line up with it.
 */
#include "ui/KesSplitterWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <algorithm>

CKesSplitterWnd::CKesSplitterWnd(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setChildrenCollapsible(false);
    for (QSplitter*& column : columns_) {
        column = new QSplitter(Qt::Vertical, this);
        column->setChildrenCollapsible(false);
        // Empty panes fill both rows from the start, because SetPane works by replaceWidget, which
        // needs a widget at that index.
        column->addWidget(new QWidget(column));
        column->addWidget(new QWidget(column));
        addWidget(column);
        connect(column, &QSplitter::splitterMoved, this, [this, column] { FollowRows(column); });
    }
    connect(this, &QSplitter::splitterMoved, this,
            [this] { emit column0WidthChanged(ColumnWidth(0)); });
}

void CKesSplitterWnd::SetPane(int row, int column, QWidget* pane) {
    QSplitter* holder = columns_.at(static_cast<std::size_t>(column));
    // replaceWidget hands back the old pane without a parent, so nothing else would free it.
    QWidget* old = holder->replaceWidget(row, pane);
    delete old;
}

QWidget* CKesSplitterWnd::Pane(int row, int column) const {
    return columns_.at(static_cast<std::size_t>(column))->widget(row);
}

int CKesSplitterWnd::ColumnWidth(int column) const {
    return columns_.at(static_cast<std::size_t>(column))->width();
}

int CKesSplitterWnd::RowHeight(int row) const {
    // Column 0 answers for both, since the two columns are kept at equal row heights.
    return Pane(row, 0)->height();
}

void CKesSplitterWnd::SetInitialSizes(int leftPaneWidth, int drivePaneHeight) {
    pendingWidth_ = leftPaneWidth;
    pendingHeight_ = drivePaneHeight;
    sizesPending_ = true;
    if (width() > 0 && height() > 0 && isVisible()) {
        ApplyPendingSizes();
    }
}

void CKesSplitterWnd::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    if (sizesPending_) {
        ApplyPendingSizes();
    }
    emit column0WidthChanged(ColumnWidth(0));
}

void CKesSplitterWnd::ApplyPendingSizes() {
    // Cleared first, so the sizes are applied once and later resizes leave the bars to QSplitter.
    sizesPending_ = false;
    const int total = width();
    const int tall = height();
    // With no stored values an area of 1000 x 640 gives a left pane of 500 and a top pane of 160;
    // the other pane gets what remains after the handle.
    const int left = pendingWidth_ < 0 ? DefaultPaneWidth(total) : pendingWidth_;
    const int top = pendingHeight_ < 0 ? DefaultPaneHeight(tall) : pendingHeight_;
    setSizes({left, std::max(0, total - left - handleWidth())});
    for (QSplitter* column : columns_) {
        column->setSizes({top, std::max(0, tall - top - column->handleWidth())});
    }
}

void CKesSplitterWnd::FollowRows(QSplitter* moved) {
    // Guards against re-entry, should setting the other column's sizes report a move of its own.
    if (followingRows_) {
        return;
    }
    followingRows_ = true;
    for (QSplitter* column : columns_) {
        if (column != moved) {
            column->setSizes(moved->sizes());
        }
    }
    followingRows_ = false;
}

void CKesSplitterWnd::MoveBars(int column0Width, int row0Height) {
    const int total = width();
    // Each pane keeps at least one pixel: with a total of 1000 and a handle of 5, the left pane
    // ends at 994 at most. The inner max keeps the upper bound from falling below 1 in a tiny
    // window, which std::clamp does not allow.
    const int left = std::clamp(column0Width, 1, std::max(1, total - handleWidth() - 1));
    setSizes({left, std::max(0, total - left - handleWidth())});
    for (QSplitter* column : columns_) {
        const int tall = column->height();
        const int top = std::clamp(row0Height, 1, std::max(1, tall - column->handleWidth() - 1));
        column->setSizes({top, std::max(0, tall - top - column->handleWidth())});
    }
    emit column0WidthChanged(ColumnWidth(0));
}

void CKesSplitterWnd::StartKeyboardMove() {
    if (keyboardMove_) {
        return;
    }
    keyboardMove_ = true;
    startWidth_ = ColumnWidth(0);
    startHeight_ = RowHeight(0);
    // The keys go to whichever pane has the focus: the whole application is watched until the
    // mode ends.
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::SizeAllCursor);
    emit keyboardMoveChanged(true);
}

void CKesSplitterWnd::EndKeyboardMove(bool keep) {
    if (!keyboardMove_) {
        return;
    }
    keyboardMove_ = false;
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
    if (!keep) {
        MoveBars(startWidth_, startHeight_);
    }
    emit keyboardMoveChanged(false);
}

bool CKesSplitterWnd::MoveByKey(int key, Qt::KeyboardModifiers modifiers) {
    // The result tells the event filter whether the key was used up; other keys go on to the
    // focused pane.
    const int step = (modifiers & Qt::ControlModifier) != 0 ? 1 : kKeyStep;
    switch (key) {
    case Qt::Key_Left:
        MoveBars(ColumnWidth(0) - step, RowHeight(0));
        return true;
    case Qt::Key_Right:
        MoveBars(ColumnWidth(0) + step, RowHeight(0));
        return true;
    case Qt::Key_Up:
        MoveBars(ColumnWidth(0), RowHeight(0) - step);
        return true;
    case Qt::Key_Down:
        MoveBars(ColumnWidth(0), RowHeight(0) + step);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EndKeyboardMove(true);
        return true;
    case Qt::Key_Escape:
        EndKeyboardMove(false);
        return true;
    default:
        return false;
    }
}

bool CKesSplitterWnd::eventFilter(QObject* watched, QEvent* event) {
    if (!keyboardMove_) {
        return QSplitter::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claimed, so that no shortcut of the window takes the keys of the mode.
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            key->accept();
            return true;
        default:
            return false;
        }
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        return MoveByKey(key->key(), key->modifiers());
    }
    case QEvent::MouseButtonPress:
        // The press ends the mode but is not swallowed, so it still reaches the widget under the
        // pointer.
        EndKeyboardMove(true);
        return false;
    default:
        return false;
    }
}
