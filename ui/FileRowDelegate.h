#pragma once
// Draws the rows of a file list: the outcome colours per column, the marked rows in the
// selection colours, the fill of the empty row opposite a one-sided entry, the hatching of rows at
// work or done, the frame of the row that the context menu is open on and the focus frame, and
// texts too wide for their cell shortened with "...".
//
// Nothing here fails. User-interface thread only.

#include "core/OutcomeColors.h"
#include "platform/Colors.h"

#include <QAbstractItemDelegate>
#include <QString>
#include <functional>
#include <optional>

struct AppState;
class QAbstractItemView;
enum class Side : int;

namespace filelist {

struct Shortened {
    QString text;
    bool shortened = false;
};

// `text` as it fits `width`: unchanged when it fits, otherwise its longest beginning (at
// least one character) that still fits when "..." follows, with "..." appended. `widthOf`
// measures a text and must grow with the text's length.
Shortened ShortenToFit(const QString& text, int width,
                       const std::function<int(const QString&)>& widthOf);

using ColorPair = outcome::ColorPair;

// The outcome colours of one cell of a row that is not marked, by the entry's comparison
// flags, as they are drawn (defaults made readable, core/OutcomeColors.h); none when the cell
// is drawn on the row background.
std::optional<ColorPair> OutcomeColors(const AppState& app, int column, std::uint32_t flags);

class FileRowDelegate : public QAbstractItemDelegate {
    Q_OBJECT
public:
    FileRowDelegate(const AppState& app, Side side, const QAbstractItemView& view,
                    QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Room left free at both ends of a cell's text.
    static constexpr int TextMargin = 3;

private:
    const AppState& app_;
    Side side_;
    const QAbstractItemView& view_;
};

} // namespace filelist
