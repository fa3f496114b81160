#pragma once
// The table model of one file list: three columns over the list's rows (engine::ListRows),
// whose texts are made each time they are asked for and never stored.
//
// Nothing here fails: a row or column out of range gives no text. User-interface thread only
// (the rows belong to the view, which changes them on that thread and tells the model).

#include "engine/FileEntry.h"
#include "engine/ListRows.h"

#include <QAbstractTableModel>
#include <QString>
#include <string>

struct AppState;
enum class Side : int;

namespace filelist {

enum Column : int { NameColumn = 0, SizeColumn = 1, DateColumn = 2, ColumnCount = 3 };

// The text of one cell: the relative path cut at `rootLength` with "[D]" and the attribute
// marks, the size grouped by the locale, or the local short date and the time with seconds.
// A blank entry has no text in any column.
std::string CellText(const engine::FileEntry& entry, int column, int rootLength,
                     bool indicateArchived);

// The date column's header for a UseDateTimeType value; empty for a value outside 0 to 2.
QString DateColumnTitle(int useDateTimeType);

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    FileListModel(const AppState& app, Side side, const engine::ListRows& rows,
                  QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const engine::Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    QString cellText(int row, int column) const;

    // Sets the date column's header from UseDateTimeType; a value outside 0 to 2 leaves it.
    void SetDateColumnTitle(int useDateTimeType);

    // The view changes the rows; these tell the attached views about it.
    void BeginAppend(int first, int last) { beginInsertRows({}, first, last); }
    void EndAppend() { endInsertRows(); }
    void BeginClear() { beginResetModel(); }
    void EndClear() { endResetModel(); }

private:
    const AppState& app_;
    Side side_;
    const engine::ListRows& rows_;
    QString dateTitle_;
};

} // namespace filelist
