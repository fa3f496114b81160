#include "ui/FileListModel.h"

#include "platform/Locale.h"
#include "state/AppState.h"

#include <algorithm>

namespace filelist {

namespace {

std::string NameText(const engine::FileEntry& entry, int rootLength, bool indicateArchived) {
    using namespace platform::attr;
    std::string text(entry.relativePath(static_cast<std::size_t>(std::max(rootLength, 0))));
    const std::uint32_t attributes = entry.attributes;
    if ((attributes & Directory) != 0) {
        text += "[D]";
    }
    // The file actions leave what lies below a link alone; the mark tells why.
    if (entry.isLinked()) {
        text += "[L]";
    }
    const bool showArchived = indicateArchived && (attributes & Archive) != 0;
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

FileListModel::FileListModel(const AppState& app, Side side, const engine::ListRows& rows,
                             QObject* parent)
    : QAbstractTableModel(parent), app_(app), side_(side), rows_(rows) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString FileListModel::cellText(int row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) {
        return {};
    }
    const int rootLength = side_ == Side::Right ? app_.RightRootLength : app_.LeftRootLength;
    return QString::fromStdString(CellText(rows_[static_cast<std::size_t>(row)].entry, column,
                                           rootLength, app_.IndicateArchived != 0));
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
    if (title.isEmpty() || title == dateTitle_) {
        return;
    }
    dateTitle_ = title;
    emit headerDataChanged(Qt::Horizontal, DateColumn, DateColumn);
}

} // namespace filelist
