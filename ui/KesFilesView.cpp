#include "ui/KesFilesView.h"

#include "core/KestrinApp.h"
#include "core/Settings.h"
#include "platform/Fonts.h"
#include "platform/Profile.h"
#include "platform/Repaint.h"
#include "state/UserMessages.h"
#include "ui/FileContextMenu.h"
#include "ui/FileListModel.h"
#include "ui/FileRowDelegate.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <algorithm>
#include <string>

// How the marks work: the rows' Selected bits (in the model) are the one store of marks.
// The view runs with Qt's selection switched off and turns clicks, drags and keys into mark
// changes itself, each vetted by the marking rules; Qt's current index is only the focused
// row. A QItemSelectionModel holding a million scattered ranges would be slow to paint and
// could not refuse a single row of a range.

namespace {

bool RightButtonDown() {
    return (QGuiApplication::mouseButtons() & Qt::RightButton) != 0;
}

bool IsMoveKey(int key) {
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

} // namespace

class CKesFilesView::Impl {
public:
    Impl(CKesFilesView& view, CKestrinApp& app, Side side)
        : view(view), app(app), side(side), model(app, side), delegate(app, side, view) {}

    CKesFilesView& view;
    CKestrinApp& app;
    Side side;
    filelist::FileListModel model;
    filelist::FileRowDelegate delegate;
    CKesFilesView* other = nullptr;
    // Set while this list moves the other one, so that the other's echo is not sent back.
    bool movingOther = false;
    // Set while a match of the two lists' horizontal bars waits for the event loop.
    bool barMatchScheduled = false;
    contextmenu::FrameCommands commands;

    // Marking by hand.
    std::size_t anchor = 0;
    bool dragging = false;
    int dragRow = -1;
    bool dragToggles = false;
    bool dragMarks = true;

    const engine::ListRows& rows() const { return model.rows(); }
    void Redraw(bool on);
    void CatchUpWithRequests();
    bool SetMark(std::size_t row, bool on);
    bool MarkRange(std::size_t from, std::size_t to, bool on);
    bool ClearMarks();
    void MarksChanged();
    void FinishUserChange(bool changed);
    void PressAt(int row, Qt::KeyboardModifiers modifiers);
    void DragTo(int row);
    void MovedTo(int row, Qt::KeyboardModifiers modifiers);

    void ScrollOther(Qt::Orientation orientation, int value);
    void CatchUpWithOther();
    void MatchHorizontalBars();
    void ScheduleBarMatch();
    void SortByColumn(int column);
};

void CKesFilesView::Impl::Redraw(bool on) {
    view.setUpdatesEnabled(on);
    if (on) {
        view.viewport()->update();
    }
}

// The user acts on the rows as every request made so far leaves them, in both lists.
void CKesFilesView::Impl::CatchUpWithRequests() {
    model.ApplyPending();
    if (other != nullptr) {
        other->impl_->model.ApplyPending();
    }
}

bool CKesFilesView::Impl::SetMark(std::size_t row, bool on) {
    return model.MarkByHand(row, on, RightButtonDown());
}

bool CKesFilesView::Impl::MarkRange(std::size_t from, std::size_t to, bool on) {
    if (from > to) {
        std::swap(from, to);
    }
    bool changed = false;
    for (std::size_t row = from; row <= to && row < rows().size(); ++row) {
        changed = SetMark(row, on) || changed;
    }
    return changed;
}

bool CKesFilesView::Impl::ClearMarks() {
    bool changed = false;
    for (std::size_t row = 0; row < rows().size(); ++row) {
        if (rows().IsMarked(row)) {
            changed = SetMark(row, false) || changed;
        }
    }
    return changed;
}

void CKesFilesView::Impl::MarksChanged() {
    view.viewport()->update();
    emit view.marksChanged();
    if (app.StatsWnd) {
        (void)platform::InvalidateWindow(app.StatsWnd); // a closed window has nothing to repaint
    }
}

void CKesFilesView::Impl::FinishUserChange(bool changed) {
    if (changed) {
        MarksChanged();
    }
}

void CKesFilesView::Impl::PressAt(int row, Qt::KeyboardModifiers modifiers) {
    CatchUpWithRequests();
    const bool control = (modifiers & Qt::ControlModifier) != 0;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    bool changed = false;
    dragging = row >= 0;
    dragRow = row;
    dragToggles = control && !shift;
    if (row < 0) {
        if (!control && !shift) {
            changed = ClearMarks();
        }
        FinishUserChange(changed);
        return;
    }
    const auto index = static_cast<std::size_t>(row);
    if (shift) {
        if (!control) {
            changed = ClearMarks();
        }
        changed = MarkRange(anchor, index, true) || changed;
    } else if (control) {
        anchor = index;
        dragMarks = !rows().IsMarked(index);
        changed = SetMark(index, dragMarks);
    } else {
        anchor = index;
        changed = ClearMarks();
        changed = SetMark(index, true) || changed;
    }
    FinishUserChange(changed);
}

void CKesFilesView::Impl::DragTo(int row) {
    if (!dragging || row < 0 || row == dragRow) {
        return;
    }
    bool changed = false;
    if (dragToggles) {
        changed = MarkRange(anchor, static_cast<std::size_t>(row), dragMarks);
    } else {
        // The dragged range replaces the one before it.
        changed = MarkRange(anchor, static_cast<std::size_t>(dragRow), false);
        changed = MarkRange(anchor, static_cast<std::size_t>(row), true) || changed;
    }
    dragRow = row;
    FinishUserChange(changed);
}

void CKesFilesView::Impl::MovedTo(int row, Qt::KeyboardModifiers modifiers) {
    CatchUpWithRequests();
    const bool control = (modifiers & Qt::ControlModifier) != 0;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    const auto index = static_cast<std::size_t>(row);
    bool changed = false;
    if (shift) {
        if (!control) {
            changed = ClearMarks();
        }
        changed = MarkRange(anchor, index, true) || changed;
    } else if (!control) {
        anchor = index;
        changed = ClearMarks();
        changed = SetMark(index, true) || changed;
    }
    FinishUserChange(changed);
}

void CKesFilesView::Impl::ScrollOther(Qt::Orientation orientation, int value) {
    if (other == nullptr || other->impl_->movingOther) {
        return; // the other list is moving this one: no echo
    }
    movingOther = true;
    QScrollBar* bar =
        orientation == Qt::Vertical ? other->verticalScrollBar() : other->horizontalScrollBar();
    bar->setValue(value);
    movingOther = false;
}

// A list whose range grew (rows arrived) takes up the other's position, which it may have
// been too short to follow before.
void CKesFilesView::Impl::CatchUpWithOther() {
    if (other == nullptr || movingOther || other->impl_->movingOther) {
        return;
    }
    const int target = other->verticalScrollBar()->value();
    if (view.verticalScrollBar()->value() == target) {
        return;
    }
    other->impl_->movingOther = true;
    view.verticalScrollBar()->setValue(target);
    other->impl_->movingOther = false;
}

// Row i of both lists stands at one height only while both viewports are equally tall: a
// horizontal bar in one list alone would make its last row reachable one step later and leave
// the rows almost a row apart at the end. So when either list needs the bar, both show it.
void CKesFilesView::Impl::MatchHorizontalBars() {
    barMatchScheduled = false;
    if (other == nullptr) {
        return;
    }
    const bool needed =
        view.horizontalScrollBar()->maximum() > 0 || other->horizontalScrollBar()->maximum() > 0;
    const Qt::ScrollBarPolicy policy = needed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    for (CKesFilesView* list : {&view, other}) {
        if (list->horizontalScrollBarPolicy() != policy) {
            list->setHorizontalScrollBarPolicy(policy);
        }
    }
}

// The ranges change in the middle of a layout pass, which a change of policy would re-enter.
void CKesFilesView::Impl::ScheduleBarMatch() {
    if (barMatchScheduled) {
        return;
    }
    barMatchScheduled = true;
    QMetaObject::invokeMethod(
        &view, [this] { MatchHorizontalBars(); }, Qt::QueuedConnection);
}

void CKesFilesView::Impl::SortByColumn(int column) {
    // While busy the refresh that the new order needs would not run.
    if (app.BusyCount != 0) {
        return;
    }
    const int mode = app.SortMode;
    int next = mode;
    switch (column) {
    case filelist::NameColumn:
        next = mode == sortmode::FilesFirst ? sortmode::FullPath : sortmode::FilesFirst;
        break;
    case filelist::SizeColumn:
        next = sortmode::FileSize;
        break;
    case filelist::DateColumn:
        next = sortmode::DateTime;
        break;
    default:
        return;
    }
    if (next == mode) {
        return;
    }
    app.SortMode = next;
    platform::WriteProfileInt(settings::Section, "SortMode", next);
    (void)platform::PostMessage(app.MainWnd, UWM_REFRESH); // no frame, nothing to refresh
}

CKesFilesView::CKesFilesView(CKestrinApp& app, Side side, QWidget* parent)
    : QTableView(parent), impl_(std::make_unique<Impl>(*this, app, side)), app_(app), side_(side) {
    // The list's identity for the workers and the menus (TargetListWnd); it handles nothing.
    handle_ =
        platform::RegisterWindow(this, [](const platform::Message&) { return std::intptr_t{0}; });

    filelist::FileListModel* model = &impl_->model;
    setModel(model);
    connect(model, &filelist::FileListModel::redrawSwitched, this,
            [this](bool on) { impl_->Redraw(on); });
    connect(model, &filelist::FileListModel::rowToShow, this,
            [this](int row) { scrollTo(impl_->model.index(row, 0)); });
    connect(model, &filelist::FileListModel::marksChanged, this, [this] { impl_->MarksChanged(); });
    connect(model, &filelist::FileListModel::statesChanged, this, [this] { viewport()->update(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { impl_->anchor = 0; });
    setItemDelegate(&impl_->delegate);
    setSelectionMode(QAbstractItemView::NoSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setSortingEnabled(false);

    QHeaderView* rowsHeader = verticalHeader();
    rowsHeader->hide();
    rowsHeader->setMinimumSectionSize(1);
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setSortIndicatorShown(false);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionClicked, this,
            [this](int column) { impl_->SortByColumn(column); });
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (widthsSet_ && !settingWidths_) {
            userWidths_ = true; // the user dragged a column's edge
        }
    });

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { impl_->ScrollOther(Qt::Vertical, value); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { impl_->CatchUpWithOther(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { impl_->ScrollOther(Qt::Horizontal, value); });
    connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { impl_->ScheduleBarMatch(); });

    SetDateColumnTitle();
    ApplyFontAndColors();
}

CKesFilesView::~CKesFilesView() {
    platform::UnregisterWindow(handle_);
    SideFields fields = app_.SideOf(side_);
    if (fields.FilesView == this) {
        fields.FilesView = nullptr;
        fields.List = nullptr;
        fields.ListWnd = {};
    }
    if (impl_->other != nullptr && impl_->other->impl_->other == this) {
        impl_->other->impl_->other = nullptr;
    }
    impl_->other = nullptr;
    impl_->model.SetOther(nullptr);
    // Detach before the model and delegate (members) go, while the view is still whole.
    setItemDelegate(nullptr);
    setModel(nullptr);
}

void CKesFilesView::SetOtherList(CKesFilesView* other) {
    impl_->other = other;
    if (other != nullptr) {
        other->impl_->other = this;
    }
    impl_->model.SetOther(other != nullptr ? &other->impl_->model : nullptr);
}

void CKesFilesView::SetFrameCommands(contextmenu::FrameCommands commands) {
    impl_->commands = std::move(commands);
}

void CKesFilesView::InitialUpdate(int paneWidth) {
    SideFields fields = app_.SideOf(side_);
    fields.FilesView = this;
    fields.ListWnd = handle_;
    fields.List = &impl_->model;
    ApplyFontAndColors();

    const std::string prefix = side_ == Side::Right ? "Right" : "Left";
    std::array<int, 3> widths{
        platform::GetProfileInt(settings::Section, prefix + "NameColumnWidth", -1),
        platform::GetProfileInt(settings::Section, prefix + "SizeColumnWidth", -1),
        platform::GetProfileInt(settings::Section, prefix + "DateTimeColumnWidth", -1)};
    userWidths_ = std::find(widths.begin(), widths.end(), -1) == widths.end();
    if (!userWidths_) {
        widths.fill(FittedColumnWidth(paneWidth));
    }
    SetColumnWidths(widths);
    widthsSet_ = true;
}

void CKesFilesView::SetColumnWidths(const std::array<int, 3>& widths) {
    settingWidths_ = true;
    for (int column = 0; column < 3; ++column) {
        setColumnWidth(column, std::clamp(widths[column], 0, 32767));
    }
    settingWidths_ = false;
}

void CKesFilesView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (widthsSet_ && !userWidths_) {
        std::array<int, 3> widths{};
        widths.fill(FittedColumnWidth(width()));
        SetColumnWidths(widths);
    }
}

// A name cut short with "..." shows the whole relative path when the pointer rests on it, and
// a moved file where the other side holds it.
bool CKesFilesView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        QString path;
        if (index.isValid() && index.column() == filelist::NameColumn) {
            const QString cut = NameIfCut(index);
            const QString moved = impl_->model.moveNote(index.row());
            path = cut.isEmpty() || moved.isEmpty() ? cut + moved : cut + '\n' + moved;
        }
        if (path.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), path, viewport(), visualRect(index));
        }
        return true;
    }
    return QTableView::viewportEvent(event);
}

QString CKesFilesView::NameIfCut(const QModelIndex& index) const {
    const QString text = impl_->model.cellText(index.row(), filelist::NameColumn);
    const int room = columnWidth(filelist::NameColumn) - 2 * filelist::FileRowDelegate::TextMargin;
    if (text.isEmpty() || fontMetrics().horizontalAdvance(text) <= room) {
        return {};
    }
    const engine::Row& row = impl_->model.row(index.row());
    const int root = side_ == Side::Right ? app_.RightRootLength : app_.LeftRootLength;
    const std::string path = row.entry.relativePath(static_cast<std::size_t>(root));
    return QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
}

// A third of what the pane leaves for the rows once its vertical bar shows, so that the three
// columns still fit when the list grows long.
int CKesFilesView::FittedColumnWidth(int paneWidth) const {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    return std::max(0, paneWidth - 2 * frameWidth() - bar) / 3;
}

// A click or a worker's request brings a row into view by scrolling up or down only: a
// sideways jump to the clicked cell would cut the start off every name.
void CKesFilesView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    QScrollBar* sideways = horizontalScrollBar();
    const int x = sideways->value();
    QTableView::scrollTo(index, hint);
    sideways->setValue(x);
}

void CKesFilesView::ApplyFontAndColors() {
    const bool right = side_ == Side::Right;
    const platform::LogFont& font = right ? app_.FntRightFiles : app_.FntLeftFiles;
    setFont(font.faceName.empty() ? QFont() : platform::ToQFont(font));
    verticalHeader()->setDefaultSectionSize(QFontMetrics(this->font()).height() + 4);

    QPalette colors = palette();
    colors.setColor(QPalette::Base,
                    platform::ToQColor(right ? app_.ClrRightFilesBk : app_.ClrLeftFilesBk));
    setPalette(colors);
    viewport()->update();
}

void CKesFilesView::SetDateColumnTitle() {
    impl_->model.SetDateColumnTitle(app_.UseDateTimeType);
}

std::array<int, 3> CKesFilesView::ColumnWidths() const {
    return {columnWidth(0), columnWidth(1), columnWidth(2)};
}

filelist::FileListModel& CKesFilesView::rows() {
    return impl_->model;
}

const filelist::FileListModel& CKesFilesView::rows() const {
    return impl_->model;
}

void CKesFilesView::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    // Any other button moves the focus only: the right button never changes a mark, so the
    // context menu acts on the marks as they were.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    impl_->PressAt(rowAt(event->position().toPoint().y()), event->modifiers());
}

void CKesFilesView::mouseMoveEvent(QMouseEvent* event) {
    QTableView::mouseMoveEvent(event);
    if ((event->buttons() & Qt::LeftButton) == 0 || impl_->rows().size() == 0) {
        return;
    }
    const int y = event->position().toPoint().y();
    int row = rowAt(y);
    if (row < 0) {
        // Past the edge: the drag reaches the first visible row, or the last one.
        row = y < 0 ? rowAt(0) : rowAt(viewport()->height() - 1);
        if (row < 0) {
            row = static_cast<int>(impl_->rows().size()) - 1;
        }
    }
    impl_->DragTo(row);
}

void CKesFilesView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        impl_->dragging = false;
    }
    QTableView::mouseReleaseEvent(event);
}

void CKesFilesView::contextMenuEvent(QContextMenuEvent* event) {
    contextmenu::ShowFileContextMenu(app_, *this, event->globalPos(),
                                     event->reason() == QContextMenuEvent::Keyboard,
                                     impl_->commands);
    event->accept();
}

void CKesFilesView::mouseDoubleClickEvent(QMouseEvent* event) {
    contextmenu::OpenInEditor(app_, *this, event->position().toPoint(), impl_->commands);
    QTableView::mouseDoubleClickEvent(event);
}

void CKesFilesView::keyPressEvent(QKeyEvent* event) {
    if (contextmenu::HandleContextMenuKey(app_, *this, *event, impl_->commands)) {
        event->accept();
        return;
    }
    impl_->CatchUpWithRequests();
    const QModelIndex current = currentIndex();
    // Space and Insert toggle the current row's mark, as in two-pane file programs; Insert
    // then goes on to the next row, so that a run of presses marks row after row.
    const bool insert = event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier;
    const bool space = event->key() == Qt::Key_Space &&
                       (event->modifiers() & ~Qt::ControlModifier) == Qt::NoModifier;
    if ((insert || space) && current.isValid()) {
        const auto row = static_cast<std::size_t>(current.row());
        impl_->FinishUserChange(impl_->SetMark(row, !impl_->rows().IsMarked(row)));
        if (insert && current.row() + 1 < impl_->model.rowCount()) {
            impl_->anchor = row + 1;
            setCurrentIndex(impl_->model.index(current.row() + 1, 0));
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        impl_->FinishUserChange(impl_->MarkRange(0, impl_->rows().size(), true));
        event->accept();
        return;
    }
    const int before = current.row();
    QTableView::keyPressEvent(event);
    const int after = currentIndex().row();
    if (after >= 0 && after != before && IsMoveKey(event->key())) {
        impl_->MovedTo(after, event->modifiers());
    }
}

void CKesFilesView::SetCancelled(bool cancelled) {
    if (cancelled_ != cancelled) {
        cancelled_ = cancelled;
        viewport()->update();
    }
}

// An empty list after a cancelled refresh would pass for an empty folder, and a side without
// a directory (the first start) would leave the user guessing: both say why they are empty.
QString CKesFilesView::EmptyListNote() const {
    if (impl_->model.rowCount() != 0) {
        return {};
    }
    if (cancelled_) {
        return QString::fromUtf8(kCancelledNote);
    }
    return app_.SideOf(side_).Dir.empty() ? QString::fromUtf8(kFirstStartHint) : QString();
}

void CKesFilesView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const QString note = EmptyListNote();
    if (note.isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    // Grey on the list's own background, which the user may have chosen dark or light.
    const bool lightBackground = palette().color(QPalette::Base).lightness() >= 128;
    painter.setPen(lightBackground ? QColor(110, 110, 110) : QColor(170, 170, 170));
    const QRect area = viewport()->rect().adjusted(16, 16, -16, -16);
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, note);
}

void CKesFilesView::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    viewport()->update();
}

void CKesFilesView::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void CKesFilesView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    if (previous.isValid()) {
        impl_->model.SetFocused(static_cast<std::size_t>(previous.row()), false);
    }
    if (current.isValid()) {
        impl_->model.SetFocused(static_cast<std::size_t>(current.row()), true);
        const QString moved = impl_->model.moveNote(current.row());
        if (!moved.isEmpty()) {
            (void)platform::PostMessage(app_.MainWnd, UWM_STATUS_TEXT, 0, 0, moved.toStdString());
        }
    }
    viewport()->update();
}

// A list moves by rows: Home and End go to the first and last row, Left and Right scroll.
QModelIndex CKesFilesView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int count = impl_->model.rowCount();
    if (count == 0) {
        return {};
    }
    switch (action) {
    case MoveHome:
        return impl_->model.index(0, 0);
    case MoveEnd:
        return impl_->model.index(count - 1, 0);
    case MoveLeft:
    case MoveRight:
        horizontalScrollBar()->triggerAction(action == MoveLeft
                                                 ? QAbstractSlider::SliderSingleStepSub
                                                 : QAbstractSlider::SliderSingleStepAdd);
        return currentIndex();
    case MoveNext:
    case MovePrevious:
        return currentIndex();
    default: {
        const QModelIndex moved = QTableView::moveCursor(action, modifiers);
        return moved.isValid() ? impl_->model.index(moved.row(), 0) : moved;
    }
    }
}
