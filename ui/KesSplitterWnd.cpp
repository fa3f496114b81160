#include "ui/KesSplitterWnd.h"

#include <QResizeEvent>

CKesSplitterWnd::CKesSplitterWnd(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setChildrenCollapsible(false);
    for (QSplitter*& column : columns_) {
        column = new QSplitter(Qt::Vertical, this);
        column->setChildrenCollapsible(false);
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
    sizesPending_ = false;
    const int total = width();
    const int tall = height();
    const int left = pendingWidth_ < 0 ? DefaultPaneWidth(total) : pendingWidth_;
    const int top = pendingHeight_ < 0 ? DefaultPaneHeight(tall) : pendingHeight_;
    setSizes({left, std::max(0, total - left - handleWidth())});
    for (QSplitter* column : columns_) {
        column->setSizes({top, std::max(0, tall - top - column->handleWidth())});
    }
}

void CKesSplitterWnd::FollowRows(QSplitter* moved) {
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
