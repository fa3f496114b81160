/*
 * Paints one cell of a file list and works out its colours from the comparison flags. For each
 * cell, paint fetches the row and its text from the FileListModel and picks colours in a fixed
 * order of precedence: highlight, comparison outcome, blank entry, plain row. It then lays down
 * background, hatch, text and frame, each over the one before. Row-wide effects such as the frame
 * are made of what the single cells draw. The delegate caches nothing, so changed colour settings
 * show at the next repaint.
 */
#include "ui/FileRowDelegate.h"

#include "engine/CompareFlags.h"
#include "engine/ListControl.h"
#include "state/AppState.h"
#include "ui/FileListModel.h"

#include <QAbstractItemView>
#include <QPainter>

namespace filelist {

namespace {

using A = AppState;
const QString kEllipsis = QStringLiteral("...");

// A cut before a low surrogate would split a character in two.
qsizetype CharacterBoundary(const QString& text, qsizetype length) {
    // Looks at the first character to be cut off; the bounds come first because at() must not be
    // given the text's full length. For "a" followed by a surrogate pair, a cut at 2 moves back to
    // 1.
    if (length > 0 && length < text.size() && text.at(length).isLowSurrogate()) {
        --length;
    }
    return length;
}

Qt::BrushStyle HatchOf(std::uint32_t state) {
    // Done is tested first, so a row with both bits shows the crossed pattern.
    if ((state & engine::ROWSTATE_DONE) != 0) {
        return Qt::DiagCrossPattern;
    }
    if ((state & engine::ROWSTATE_BUSY) != 0) {
        return Qt::BDiagPattern;
    }
    return Qt::NoBrush;
}

// One cell's share of a one-pixel frame around the whole row.
void DrawRowFrame(QPainter& painter, const QRect& cell, const QBrush& brush, bool firstColumn,
                  bool lastColumn) {
    // Top and bottom lines are drawn in each cell and join up across the row; the sides belong to
    // the outer columns alone. QRect's bottom() and right() are the last pixels inside the cell,
    // so nothing spills into a neighbour.
    painter.fillRect(QRect(cell.left(), cell.top(), cell.width(), 1), brush);
    painter.fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), brush);
    if (firstColumn) {
        painter.fillRect(QRect(cell.left(), cell.top(), 1, cell.height()), brush);
    }
    if (lastColumn) {
        painter.fillRect(QRect(cell.right(), cell.top(), 1, cell.height()), brush);
    }
}

} // namespace

// The measuring function is passed in, so the search depends on no font or painter. At least one
// character is kept before the dots, even if that is still too wide.
Shortened ShortenToFit(const QString& text, int width,
                       const std::function<int(const QString&)>& widthOf) {
    if (widthOf(text) <= width) {
        return {text, false};
    }
    // The longest beginning that fits is what removing one character at a time from the end
    // finds; widths grow with length, so a binary search finds it without measuring each.
    qsizetype low = 1;
    // The whole text has already failed to fit, so at least one character must go. With 10 pixels
    // a character, ten characters and a width of 80, the search tries 5 (80 with the dots, fits),
    // 7 (100) and 6 (90), and settles on 5.
    qsizetype high = text.size() - 1;
    qsizetype best = 1;
    while (low <= high) {
        const qsizetype middle = low + (high - low) / 2;
        if (widthOf(text.left(middle) + kEllipsis) <= width) {
            best = middle;
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    best = CharacterBoundary(text, best);
    // Happens when the cut fell inside a pair at the very start of the text; keeping 0 would leave
    // nothing but the dots.
    if (best == 0) {
        best = 2; // the one character that stays is a surrogate pair
    }
    return {text.left(best) + kEllipsis, true};
}

// Flags can be combined, so the order of the tests is the precedence: an entry that both moved and
// differs in attributes gets the moved colours. No value means that no outcome applies to this
// column and the caller falls back to the list's plain colours.
std::optional<ColorPair> OutcomeColors(const AppState& app, int column, std::uint32_t flags) {
    using namespace engine;
    switch (column) {
    case NameColumn:
        if ((flags & CmpMoved) != 0) {
            return outcome::Drawn(app, &A::ClrMovedFilesText, &A::ClrMovedFilesTextBk);
        }
        // Before the attributes: a copy onto a name spelled otherwise renames the target, and
        // the user should see that before acting.
        if (IsSpelledOtherwise(flags)) {
            return outcome::Drawn(app, &A::ClrNameDiffFilesText, &A::ClrNameDiffFilesTextBk);
        }
        if ((flags & CmpAttrs) != 0) {
            return outcome::Drawn(app, &A::ClrAttrsDiffFilesText, &A::ClrAttrsDiffFilesTextBk);
        }
        // Reached only when none of the name outcomes above applied. It uses the same pair of
        // settings as CmpBytes in the size column, so changing those colours alters both.
        if (CountedFlags(flags) == 0 && app.HilightIdentical != 0) {
            return outcome::Drawn(app, &A::ClrBytesDiffFilesText, &A::ClrBytesDiffFilesTextBk);
        }
        return std::nullopt;
    case SizeColumn:
        if ((flags & CmpLarger) != 0) {
            return outcome::Drawn(app, &A::ClrLargerFilesText, &A::ClrLargerFilesTextBk);
        }
        if ((flags & CmpSmaller) != 0) {
            return outcome::Drawn(app, &A::ClrSmallerFilesText, &A::ClrSmallerFilesTextBk);
        }
        // Differing bytes show here only when neither size flag is set, as those are tested first.
        if ((flags & CmpBytes) != 0) {
            return outcome::Drawn(app, &A::ClrBytesDiffFilesText, &A::ClrBytesDiffFilesTextBk);
        }
        return std::nullopt;
    case DateColumn:
        if ((flags & CmpNewer) != 0) {
            return outcome::Drawn(app, &A::ClrNewerFilesText, &A::ClrNewerFilesTextBk);
        }
        if ((flags & CmpOlder) != 0) {
            return outcome::Drawn(app, &A::ClrOlderFilesText, &A::ClrOlderFilesTextBk);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

FileRowDelegate::FileRowDelegate(const AppState& app, Side side, const QAbstractItemView& view,
                                 QObject* parent)
    : QAbstractItemDelegate(parent), app_(app), side_(side), view_(view) {}

void FileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The cast is unchecked: the view must use a FileListModel directly, without a proxy model in
    // between.
    const auto* model = static_cast<const FileListModel*>(index.model());
    // row() returns by value; binding the result to a const reference keeps that copy alive to the
    // end of the function.
    const engine::Row& row = model->row(index.row());
    const int column = index.column();
    const QRect& cell = option.rect;
    const bool right = side_ == Side::Right;

    // Tested before the outcome, so a selected row or drop target has one colour across its
    // columns and its differences do not show.
    const bool highlighted =
        (row.state & (engine::rowstate::Selected | engine::rowstate::DropHilited)) != 0;
    QColor background;
    QColor textColor;
    QColor hatchColor;
    if (highlighted) {
        background = platform::ToQColor(app_.ClrSelectedFilesTextBk);
        textColor = platform::ToQColor(app_.ClrSelectedFilesText);
        hatchColor = textColor;
    } else if (const auto pair = row.entry.isBlank()
                                     ? std::nullopt
                                     : OutcomeColors(app_, column, row.entry.flags)) {
        // Blank entries never get here, whatever their flags, because the condition gives them no
        // pair.
        background = platform::ToQColor(pair->background);
        textColor = platform::ToQColor(pair->text);
        hatchColor = textColor;
    } else if (row.entry.isBlank()) {
        // A blank entry has no text to draw, but this colour still goes into the fill and into the
        // focus frame below.
        textColor = option.palette.color(QPalette::Text);
        background = platform::ToQColor(
            outcome::MissingFill(right ? app_.ClrRightFilesTextBk : app_.ClrLeftFilesTextBk,
                                 platform::FromQColor(textColor)));
        hatchColor = platform::ToQColor(right ? app_.ClrRightFilesText : app_.ClrLeftFilesText);
    } else {
        background = platform::ToQColor(right ? app_.ClrRightFilesTextBk : app_.ClrLeftFilesTextBk);
        // Text follows the view's palette, while the hatch takes the side's own text colour from
        // the settings.
        textColor = option.palette.color(QPalette::Text);
        hatchColor = platform::ToQColor(right ? app_.ClrRightFilesText : app_.ClrLeftFilesText);
    }

    // The painter is shared with the cells painted after this one, so the font and pen set below
    // must be undone by the restore at the end.
    painter->save();
    painter->fillRect(cell, background);
    const Qt::BrushStyle hatch = HatchOf(row.state);
    if (hatch != Qt::NoBrush) {
        painter->fillRect(cell, QBrush(hatchColor, hatch));
    }

    const QString text = model->cellText(index.row(), column);
    if (!text.isEmpty()) {
        // The margin comes off both sides, and the text is shortened to this narrower width, not
        // to the cell's.
        const QRect textRect = cell.adjusted(TextMargin, 0, -TextMargin, 0);
        const QFontMetrics& metrics = option.fontMetrics;
        const Shortened shown = ShortenToFit(text, textRect.width(), [&metrics](const QString& s) {
            return metrics.horizontalAdvance(s);
        });
        // A shortened text keeps its beginning in view, whatever the column's alignment.
        const Qt::Alignment horizontal =
            column == NameColumn || shown.shortened ? Qt::AlignLeft : Qt::AlignRight;
        painter->setFont(option.font);
        painter->setPen(textColor);
        painter->drawText(textRect,
                          static_cast<int>(horizontal | Qt::AlignVCenter) | Qt::TextSingleLine,
                          shown.text);
    }

    const bool first = column == 0;
    const bool last = column == model->columnCount() - 1;
    // The context frame wins over the focus frame, so a row that qualifies for both gets the black
    // one.
    if ((row.state & engine::ROWSTATE_CONTEXT) != 0) {
        DrawRowFrame(*painter, cell, QBrush(Qt::black, Qt::Dense4Pattern), first, last);
    } else if (view_.hasFocus() && view_.currentIndex().row() == index.row()) {
        // The condition compares rows and ignores the column, so each cell of the current row
        // draws its share of the frame.
        DrawRowFrame(*painter, cell, QBrush(textColor, Qt::Dense4Pattern), first, last);
    }
    painter->restore();
}

QSize FileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Depends on the font alone, not on the cell's text: with an average width of 7 and a height
    // of 16 it gives 140 by 18.
    return {option.fontMetrics.averageCharWidth() * 20, option.fontMetrics.height() + 2};
}

} // namespace filelist
