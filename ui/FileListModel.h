#pragma once
// The table model of one file list: it owns the list's rows (engine::ListRows) and is the list
// control the workers talk to (engine::ListControl), and shows the rows in three columns whose
// texts are made each time they are asked for and never stored.
//
// The workers' requests are queued and applied on the user-interface thread in slices, so that
// a fill of a million rows never holds that thread for long; a query waits until every earlier
// request has been applied. What needs the view (redraw on or off, a row brought into view)
// the model asks for by its signals, in the order of the requests.
//
// Nothing here fails: a row or column out of range gives no text. The rows and the table are
// touched on the user-interface thread only; the ListControl functions may be called from any
// thread (see engine/ListControl.h).

#include "engine/FileEntry.h"
#include "engine/ListControl.h"
#include "engine/ListRows.h"

#include <QAbstractTableModel>
#include <QString>
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct AppState;
enum class Side : int;

namespace filelist {

enum Column : int { NameColumn = 0, SizeColumn = 1, DateColumn = 2, ColumnCount = 3 };

// The text of one cell: the relative path cut at `rootLength` with "[D]" ("[D*]" for a folder
// whose subtree holds differences) and the attribute marks, the size grouped by the locale,
// or the local short date and the time with seconds.
// A blank entry has no text in any column.
std::string CellText(const engine::FileEntry& entry, int column, int rootLength,
                     bool indicateArchived);

// The date column's header for a UseDateTimeType value; empty for a value outside 0 to 2.
QString DateColumnTitle(int useDateTimeType);

// For an entry of `side` that moved (CmpMoved), where the other side holds it: "Moved: on the
// right as c/x.txt" (the partner's path from `otherRootLength` on); empty for any other entry.
std::string MoveNoteText(const engine::FileEntry& entry, Side side, int otherRootLength);

class FileListModel : public QAbstractTableModel, public engine::ListControl {
    Q_OBJECT
public:
    // Rows (or state changes) applied per turn of the event loop.
    static constexpr std::size_t kRowsPerSlice = 16384;

    FileListModel(const AppState& app, Side side, QObject* parent = nullptr);
    ~FileListModel() override;

    // The other list's model: a mark is vetted against its rows. Pairs both (the other model
    // refers back to this one); null unpairs.
    void SetOther(FileListModel* other);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A copy of the row (sharing the entry's texts).
    engine::Row row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    QString cellText(int row, int column) const;
    // MoveNoteText of the row's entry.
    QString moveNote(int row) const;

    // Sets the date column's header from UseDateTimeType; a value outside 0 to 2 leaves it.
    void SetDateColumnTitle(int useDateTimeType);

    // User-interface thread: the rows as the requests applied so far leave them, and their
    // marks' counters (without waiting for the requests still queued).
    const engine::ListRows& rows() const { return rows_; }
    const engine::MarkCounters& markCounters() const { return rows_.counters(); }

    // User-interface thread: applies every request queued so far.
    void ApplyPending();
    // User-interface thread: a mark set or cleared by the user, vetted by the marking rules
    // against the other list; answers whether it changed. Tells no one (the view does).
    // Refused while a fill is under way (from its clearing of the rows until it resets the
    // counters): the partial list shows, but a mark set there would be lost from the counters.
    bool MarkByHand(std::size_t row, bool on, bool rightButtonDown);
    // User-interface thread: the Focused bit of `row`, which follows the view's current row.
    void SetFocused(std::size_t row, bool on);

    // engine::ListControl
    void SetRedraw(bool on) override;
    void ClearRows() override;
    void AppendRows(std::vector<engine::FileEntry> rows) override;
    void AppendSetRows(std::vector<engine::RowSlot> rows) override;
    void SetRowStates(std::vector<engine::StateChange> changes) override;
    void EnsureVisible(std::size_t row) override;
    void ResetMarkCounters() override;
    void Flush() override;
    std::vector<engine::Row> Rows() override;
    std::vector<engine::Row> RowsFrom(std::size_t first, std::size_t count) override;
    std::vector<std::uint32_t> RowStates() override;
    engine::MarkCounters Counters() override;
    std::size_t RowCount() override;

signals:
    // Emitted while a slice of requests is applied, in the order of the requests.
    void redrawSwitched(bool on);
    void rowToShow(int row);
    // After a slice: a worker's request changed marks or their counters (the rows' repaint
    // included), or only other state bits.
    void marksChanged();
    void statesChanged();

private:
    struct Request {
        enum class Kind { Redraw, Clear, Append, States, EnsureVisible, ResetCounters };
        Kind kind = Kind::Redraw;
        bool on = false;
        std::size_t row = 0;
        std::vector<engine::FileEntry> rows;  // entries of the list's own
        std::vector<engine::RowSlot> setRows; // or rows that refer to the sets' entries
        std::vector<engine::StateChange> changes;

        std::size_t weight() const;
    };

    void Enqueue(Request request);
    void ScheduleSlice();
    bool ApplySlice(std::size_t budget);
    void ApplyAppends(std::vector<Request>& appends);
    void Apply(Request& request, bool& marksChanged, bool& statesChanged);
    void Ask(const std::function<void()>& answer);

    const AppState& app_;
    Side side_;
    engine::ListRows rows_;
    FileListModel* other_ = nullptr;
    QString dateTitle_;

    // Requests of any thread, applied in order on the user-interface thread.
    std::mutex mutex_;
    std::deque<Request> queue_;
    // Set from a request's enqueueing until its wake-up runs, so that a burst of requests
    // posts one wake-up.
    std::atomic<bool> wakeUpPosted_{false};
    bool sliceScheduled_ = false;
    bool applying_ = false;
    bool filling_ = false; // between a Clear request and a ResetCounters request, as applied
};

} // namespace filelist
