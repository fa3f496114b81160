/*
 * Turns requests from worker threads into table rows and turns those rows into cell text for the
 * view. A ListControl call that changes the list packs its arguments into a Request and queues it;
 * a posted wake-up then applies the queue in slices on the model's thread. A query goes through
 * Ask, which drains the queue before reading. The mutex guards the queue alone: the rows and the
 * plain flags have no lock and rely on staying on the model's thread. Marks set by hand skip the
 * queue and act on the rows as applied so far.
 */
#include "ui/FileListModel.h"

#include "engine/CompareFlags.h"
#include "platform/Locale.h"
#include "state/AppState.h"

#include <QThread>
#include <algorithm>
#include <limits>

namespace filelist {

namespace {

// Marks are appended in a fixed order. A linked folder "sub" with differences below it that is
// hidden and read-only becomes "sub[D*][L]{hr}".
std::string NameText(const engine::FileEntry& entry, int rootLength, bool indicateArchived) {
    using namespace platform::attr;
    // A negative length is raised to 0 first, since converting -1 to size_t would give a huge
    // offset.
    std::string text(entry.relativePath(static_cast<std::size_t>(std::max(rootLength, 0))));
    const std::uint32_t attributes = entry.attributes;
    if ((attributes & Directory) != 0) {
        // The star: something below differs, though the folder itself may not.
        text += (entry.flags & engine::CmpInside) != 0 ? "[D*]" : "[D]";
    }
    // The file actions leave what lies below a link alone; the mark tells why.
    if (entry.isLinked()) {
        text += "[L]";
    }
    const bool showArchived = indicateArchived && (attributes & Archive) != 0;
    // Leaving here keeps an empty "{}" off the name. With indicateArchived off, an entry that has
    // just the Archive bit also leaves here, while one that is read-only as well goes on and shows
    // "{r}".
    if (!showArchived && (attributes & (ReadOnly | Hidden | System)) == 0) {
        return text;
    }
    text += '{';
    if (showArchived) {
        text += 'a';
    }
    if ((attributes & Hidden) != 0) {
        text += 'h';
    }
    if ((attributes & ReadOnly) != 0) {
        text += 'r';
    }
    if ((attributes & System) != 0) {
        text += 's';
    }
    text += '}';
    return text;
}

} // namespace

std::string CellText(const engine::FileEntry& entry, int column, int rootLength,
                     bool indicateArchived) {
    if (entry.isBlank()) {
        return {};
    }
    switch (column) {
    case NameColumn:
        return NameText(entry, rootLength, indicateArchived);
    case SizeColumn:
        return platform::FormatNumber(static_cast<std::int64_t>(entry.size));
    case DateColumn:
        return platform::FormatShortDate(entry.time) + " " +
               platform::FormatTime(entry.time, /*withSeconds=*/true);
    default:
        return {};
    }
}

QString DateColumnTitle(int useDateTimeType) {
    switch (useDateTimeType) {
    case 0:
        return QStringLiteral("Last Accessed");
    case 1:
        return QStringLiteral("Created");
    case 2:
        return QStringLiteral("Last Modified");
    default:
        return {};
    }
}

FileListModel::FileListModel(const AppState& app, Side side, QObject* parent)
    : QAbstractTableModel(parent), app_(app), side_(side) {}

FileListModel::~FileListModel() {
    // Clears the partner's pointer back to this model, which the partner would otherwise follow
    // when it next applies a state change.
    SetOther(nullptr);
}

void FileListModel::SetOther(FileListModel* other) {
    // The old partner is released only if it still points here; it may have been paired with
    // another model since.
    if (other_ != nullptr && other_->other_ == this) {
        other_->other_ = nullptr;
    }
    other_ = other;
    if (other != nullptr) {
        other->other_ = this;
    }
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString FileListModel::cellText(int row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
        return {};
    }
    // The settings are read through the reference on each call, so a changed root length or
    // archive option shows the next time the text is asked for.
    const int rootLength = side_ == Side::Right ? app_.RightRootLength : app_.LeftRootLength;
    return QString::fromStdString(CellText(rows_[static_cast<std::size_t>(row)].entry, column,
                                           rootLength, app_.IndicateArchived != 0));
}

std::string MoveNoteText(const engine::FileEntry& entry, Side side, int otherRootLength) {
    // The partner is checked as well as the flag, because its path is what the note shows; a moved
    // entry without a usable partner gives no note.
    if (entry.isBlank() || (entry.flags & engine::CmpMoved) == 0 || entry.partner == nullptr ||
        entry.partner->isBlank()) {
        return {};
    }
    // The partner's path starts with the other side's root, so that root's length is the one to
    // cut by.
    const std::size_t root = static_cast<std::size_t>(std::max(otherRootLength, 0));
    return std::string("Moved: on the ") + (side == Side::Right ? "left" : "right") + " as " +
           entry.partner->relativePath(root);
}

QString FileListModel::moveNote(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
        return {};
    }
    const int otherRoot = side_ == Side::Right ? app_.LeftRootLength : app_.RightRootLength;
    return QString::fromStdString(
        MoveNoteText(rows_[static_cast<std::size_t>(row)].entry, side_, otherRoot));
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return cellText(index.row(), index.column());
    }
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal =
            index.column() == NameColumn ? Qt::AlignLeft : Qt::AlignRight;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        switch (section) {
        case NameColumn:
            return QStringLiteral("File Name");
        case SizeColumn:
            return QStringLiteral("Size");
        case DateColumn:
            // Empty until SetDateColumnTitle has been given a value from 0 to 2.
            return dateTitle_;
        default:
            return {};
        }
    }
    if (role == Qt::TextAlignmentRole) {
        const Qt::Alignment horizontal = section == NameColumn ? Qt::AlignLeft : Qt::AlignRight;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    return {};
}

void FileListModel::SetDateColumnTitle(int useDateTimeType) {
    const QString title = DateColumnTitle(useDateTimeType);
    // An unknown value arrives here as an empty title and leaves the header alone; an unchanged
    // title emits no signal.
    if (title.isEmpty() || title == dateTitle_) {
        return;
    }
    dateTitle_ = title;
    emit headerDataChanged(Qt::Horizontal, DateColumn, DateColumn);
}

// The cost of a request against a slice's budget: a batch of 5000 rows weighs 5000, a Clear weighs
// 1. The floor of 1 makes each request taken use up some budget, so a slice ends even on a run of
// tiny requests.
std::size_t FileListModel::Request::weight() const {
    switch (kind) {
    case Kind::Append:
        return std::max<std::size_t>(rows.size() + setRows.size(), 1);
    case Kind::States:
        return std::max<std::size_t>(changes.size(), 1);
    default:
        return 1;
    }
}

// A burst of requests posts one wake-up. The flag drops before the wake-up looks at the
// queue, so a request queued after that posts a wake-up of its own and none is lost.
void FileListModel::Enqueue(Request request) {
    {
        // The request goes in before the flag is tested. If the flag is still set, the posted
        // wake-up has yet to look at the queue and will find this request too.
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(request));
    }
    if (!wakeUpPosted_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                wakeUpPosted_.store(false);
                ScheduleSlice();
            },
            Qt::QueuedConnection);
    }
}

// Each slice runs in a turn of the event loop of its own, so that the user-interface thread
// handles its other events between slices.
void FileListModel::ScheduleSlice() {
    // Both a wake-up and a finished slice come here; the flag keeps a single slice posted at a
    // time. It needs no atomic because both run on the model's thread.
    if (sliceScheduled_) {
        return;
    }
    sliceScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Dropped before the slice runs, or the call below would take a slice as still posted
            // and the chain would stop with requests left.
            sliceScheduled_ = false;
            if (ApplySlice(kRowsPerSlice)) {
                ScheduleSlice();
            }
        },
        Qt::QueuedConnection);
}

void FileListModel::ApplyPending() {
    // With this budget the loop ends when the queue is empty. Called from within an application
    // already running, it returns at once and leaves the rest to the outer loop.
    ApplySlice(std::numeric_limits<std::size_t>::max());
}

// Applies requests until the budget is used up and tells whether any remain. The budget is tested
// before a request is taken and a request is never split, so a slice can overshoot: with 16384 and
// three queued batches of 10000 rows, two are taken as one insertion of 20000 rows, the third
// stays and the answer is true.
bool FileListModel::ApplySlice(std::size_t budget) {
    if (applying_) {
        return true; // already applying further up this thread's stack: order comes first
    }
    applying_ = true;
    bool marksChanged = false;
    bool statesChanged = false;
    std::size_t applied = 0;
    while (applied < budget) {
        std::vector<Request> appends;
        Request request;
        {
            // Held just while requests are taken out. Applying them unlocked lets workers go on
            // queueing, and lets a slot reached by a signal queue a request without deadlocking on
            // this non-recursive mutex.
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                break;
            }
            if (queue_.front().kind == Request::Kind::Append) {
                // Consecutive batches become one insertion for the views.
                while (!queue_.empty() && queue_.front().kind == Request::Kind::Append &&
                       applied < budget) {
                    applied += queue_.front().weight();
                    appends.push_back(std::move(queue_.front()));
                    queue_.pop_front();
                }
            } else {
                applied += queue_.front().weight();
                request = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        if (!appends.empty()) {
            ApplyAppends(appends);
        } else {
            Apply(request, marksChanged, statesChanged);
        }
    }
    // Dropped before the signals below, so that a slot which calls ApplyPending gets its requests
    // applied.
    applying_ = false;
    // The two flags gather the whole slice, so many batches cause one signal. A change of marks
    // outranks a change of other states, and the weaker signal is then left out.
    if (marksChanged) {
        // The local flag hides the signal of the same name, hence the explicit this.
        emit this->marksChanged();
    } else if (statesChanged) {
        emit this->statesChanged();
    }
    // Looks at the queue afresh, since workers and slots may have added requests meanwhile.
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

void FileListModel::ApplyAppends(std::vector<Request>& appends) {
    std::size_t total = 0;
    for (const Request& request : appends) {
        total += request.rows.size() + request.setRows.size();
    }
    // Without rows the last index would come before the first, a range beginInsertRows does not
    // accept.
    if (total == 0) {
        return;
    }
    // The range is announced before the rows change and uses inclusive ends: 50 rows added to 100
    // are announced as 100 to 149. The total must therefore match exactly what the loop below
    // appends.
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(total) - 1);
    for (Request& request : appends) {
        if (!request.rows.empty()) {
            rows_.Append(std::move(request.rows));
        }
        if (!request.setRows.empty()) {
            rows_.Append(std::move(request.setRows));
        }
    }
    endInsertRows();
}

void FileListModel::Apply(Request& request, bool& marksChanged, bool& statesChanged) {
    switch (request.kind) {
    case Request::Kind::Redraw:
        // Emitted on the spot, unlike the mark and state signals, so that it keeps its place
        // between the insertions before and after it.
        emit redrawSwitched(request.on);
        break;
    case Request::Kind::Clear:
        beginResetModel();
        rows_.Clear();
        endResetModel();
        // From here MarkByHand refuses, until a ResetCounters request has been applied.
        filling_ = true;
        marksChanged = true;
        break;
    // ApplySlice hands these to ApplyAppends, so none gets here.
    case Request::Kind::Append:
        break;
    case Request::Kind::States: {
        // Marks are vetted against the other list as its requests made so far leave it.
        if (other_ != nullptr) {
            // If the other list has state changes queued, it calls back into this model, which
            // finds applying_ set and returns at once. That ends the mutual recursion.
            other_->ApplyPending();
        }
        // A worker's batch is not vetted by the mouse: the right button refuses the user's
        // own clicks and keys only, so that a batch is never lost to a held button.
        const engine::ListRows* partner = other_ != nullptr ? &other_->rows_ : nullptr;
        for (const engine::StateChange& change : request.changes) {
            // The call stands left of the || on purpose: the other way round, the first change of
            // a mark would short-circuit the rest of the batch away.
            marksChanged = rows_.ChangeState(change, partner) || marksChanged;
        }
        statesChanged = true;
        break;
    }
    case Request::Kind::EnsureVisible:
        // Checked when applied, not when queued, so a row from a batch queued earlier counts as
        // present. A row past the end is dropped silently.
        if (request.row < rows_.size()) {
            emit rowToShow(static_cast<int>(request.row));
        }
        break;
    case Request::Kind::ResetCounters:
        rows_.ResetCounters();
        filling_ = false;
        marksChanged = true;
        break;
    }
}

// From another thread, one slice per round trip, so that the user-interface thread handles
// its other events between slices. A model that goes while a round trip waits releases it
// without running it; then nothing more is asked of it and the answer stays unset.
void FileListModel::Ask(const std::function<void()>& answer) {
    // A blocking call to the caller's own thread would wait for itself forever, so here the queue
    // is drained directly.
    if (QThread::currentThread() == thread()) {
        ApplyPending();
        answer();
        return;
    }
    bool ran = false;
    bool more = true;
    while (more) {
        // Reset before each trip, as it is the sole sign that the lambda ran. Capturing locals by
        // reference works because this thread stays blocked until the lambda has run or been
        // discarded.
        ran = false;
        QMetaObject::invokeMethod(
            this,
            [this, &ran, &more] {
                ran = true;
                more = ApplySlice(kRowsPerSlice);
            },
            Qt::BlockingQueuedConnection);
        if (!ran) {
            return;
        }
    }
    // Other threads may have queued more since the last slice. Draining again and answering in the
    // same turn leaves no gap between the two.
    QMetaObject::invokeMethod(
        this,
        [this, &answer] {
            ApplyPending();
            answer();
        },
        Qt::BlockingQueuedConnection);
}

bool FileListModel::MarkByHand(std::size_t row, bool on, bool rightButtonDown) {
    // Acts on the rows at once and answers for them as they stand, without draining the queue.
    if (filling_) {
        return false;
    }
    const std::uint32_t state = on ? engine::rowstate::Selected : 0;
    // The last value names the bit concerned: marking passes Selected and Selected, clearing
    // passes 0 and Selected.
    return rows_.ChangeState({row, state, engine::rowstate::Selected},
                             other_ != nullptr ? &other_->rows_ : nullptr, rightButtonDown);
}

void FileListModel::SetFocused(std::size_t row, bool on) {
    constexpr std::uint32_t focused = engine::rowstate::Focused;
    // No partner is passed, since the focus bit is not a mark to be vetted against the other list.
    rows_.ChangeState({row, on ? focused : 0, focused}, nullptr);
}

void FileListModel::SetRedraw(bool on) {
    Request request;
    request.kind = Request::Kind::Redraw;
    request.on = on;
    Enqueue(std::move(request));
}

void FileListModel::ClearRows() {
    Request request;
    request.kind = Request::Kind::Clear;
    Enqueue(std::move(request));
}

void FileListModel::AppendRows(std::vector<engine::FileEntry> rows) {
    // An empty batch is not worth a wake-up. A filled one is moved into the request, so the rows
    // are not copied on the way to the list.
    if (rows.empty()) {
        return;
    }
    Request request;
    request.kind = Request::Kind::Append;
    request.rows = std::move(rows);
    Enqueue(std::move(request));
}

void FileListModel::AppendSetRows(std::vector<engine::RowSlot> rows) {
    if (rows.empty()) {
        return;
    }
    Request request;
    request.kind = Request::Kind::Append;
    request.setRows = std::move(rows);
    Enqueue(std::move(request));
}

void FileListModel::SetRowStates(std::vector<engine::StateChange> changes) {
    if (changes.empty()) {
        return;
    }
    Request request;
    request.kind = Request::Kind::States;
    request.changes = std::move(changes);
    Enqueue(std::move(request));
}

void FileListModel::EnsureVisible(std::size_t row) {
    Request request;
    request.kind = Request::Kind::EnsureVisible;
    request.row = row;
    Enqueue(std::move(request));
}

void FileListModel::ResetMarkCounters() {
    Request request;
    request.kind = Request::Kind::ResetCounters;
    Enqueue(std::move(request));
}

void FileListModel::Flush() {
    // Asks nothing: the value lies in Ask returning only after the requests queued before it have
    // been applied, or the model has gone.
    Ask([] {});
}

std::vector<engine::Row> FileListModel::Rows() {
    std::vector<engine::Row> rows;
    // The size is read inside the lambda, after the queue has drained; read outside, it would miss
    // rows still queued and race with the model's thread. If the model goes first, the result
    // stays empty.
    Ask([this, &rows] { rows = rows_.Copies(0, rows_.size()); });
    return rows;
}

std::vector<engine::Row> FileListModel::RowsFrom(std::size_t first, std::size_t count) {
    std::vector<engine::Row> rows;
    Ask([this, &rows, first, count] { rows = rows_.Copies(first, count); });
    return rows;
}

std::vector<std::uint32_t> FileListModel::RowStates() {
    std::vector<std::uint32_t> states;
    Ask([this, &states] {
        states.reserve(rows_.size());
        for (const engine::RowSlot& row : rows_.rows()) {
            states.push_back(row.state);
        }
    });
    return states;
}

engine::MarkCounters FileListModel::Counters() {
    engine::MarkCounters counters;
    // Copied on the model's thread, so the caller holds a snapshot that later requests do not
    // alter.
    Ask([this, &counters] { counters = rows_.counters(); });
    return counters;
}

std::size_t FileListModel::RowCount() {
    std::size_t count = 0;
    Ask([this, &count] { count = rows_.size(); });
    return count;
}

} // namespace filelist
