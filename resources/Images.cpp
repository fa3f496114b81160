#include "resources/Images.h"

#include "resources/CommandTable.h"
#include "resources/OperationCodes.h"

#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cmath>

namespace res {
namespace {

// Every toolbar image is drawn on a 16 x 16 grid, scaled to the wanted edge.
constexpr int kGrid = 16;
const QColor kInk(40, 40, 48);
const QColor kPaper(252, 252, 246);
const QColor kLeftBlue(52, 101, 164);
const QColor kRightGreen(78, 154, 6);
const QColor kMarkBlue(32, 74, 135);
const QColor kDeleteRed(204, 0, 0);
const QColor kFolder(233, 185, 110);

QPen InkPen(qreal width = 1.0, QColor color = kInk) {
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

void Document(QPainter& p, QRectF r, QColor fill = kPaper) {
    const qreal fold = 3.0;
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(InkPen());
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void Arrow(QPainter& p, QPointF from, QPointF to, QColor color) {
    p.setPen(InkPen(1.6, color));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const qreal length = std::hypot(d.x(), d.y());
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    const QPointF back = to - u * 3.0;
    p.setBrush(color);
    p.setPen(InkPen(1.0, color));
    p.drawPolygon(QPolygonF({to + u * 0.5, back + n * 2.5, back - n * 2.5}));
}

void CheckBox(QPainter& p, QRectF r, bool checked) {
    p.setPen(InkPen());
    p.setBrush(kPaper);
    p.drawRect(r);
    if (checked) {
        p.setPen(InkPen(1.6, kMarkBlue));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(r.left() + 1.2, r.center().y()),
                                  QPointF(r.center().x() - 0.3, r.bottom() - 1.2),
                                  QPointF(r.right() - 1.0, r.top() + 1.0)}));
    }
}

// Two columns of rows, the program's own picture: `leftRows` and `rightRows` say which of the
// four rows each column shows.
void TwoLists(QPainter& p, std::array<bool, 4> leftRows, std::array<bool, 4> rightRows,
              QColor leftColor = kLeftBlue, QColor rightColor = kRightGreen) {
    p.setPen(InkPen());
    p.setBrush(kPaper);
    p.drawRect(QRectF(0.5, 1.5, 15, 13));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    for (int row = 0; row < 4; ++row) {
        const qreal y = 3.5 + row * 3.0;
        p.setPen(Qt::NoPen);
        if (leftRows[row]) {
            p.setBrush(leftColor);
            p.drawRect(QRectF(2, y, 4.5, 1.8));
        }
        if (rightRows[row]) {
            p.setBrush(rightColor);
            p.drawRect(QRectF(9.5, y, 4.5, 1.8));
        }
    }
}

void Badge(QPainter& p, const QString& text, QColor color) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(8.5, 8.5, 7.5, 7.5));
    QFont font;
    font.setPixelSize(7);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(8.5, 8.5, 7.5, 7.5), Qt::AlignCenter, text);
}

void DrawLoadSnapshot(QPainter& p) {
    DrawFolderShape(p, QRectF(0.5, 4.5, 13, 10), 5, InkPen(), kFolder);
    Arrow(p, QPointF(10.5, 1.0), QPointF(10.5, 10.5), kLeftBlue);
}

void DrawSaveSnapshot(QPainter& p) {
    p.setPen(InkPen());
    p.setBrush(kLeftBlue);
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
    p.setBrush(kPaper);
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(4, 9.5, 8, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    p.drawRect(QRectF(9.5, 2.5, 1.5, 3));
}

void DrawClearAll(QPainter& p) {
    CheckBox(p, QRectF(1.5, 1.5, 6, 6), false);
    CheckBox(p, QRectF(8.5, 8.5, 6, 6), false);
    CheckBox(p, QRectF(1.5, 8.5, 6, 6), false);
    CheckBox(p, QRectF(8.5, 1.5, 6, 6), false);
}

void DrawMarkAll(QPainter& p) {
    CheckBox(p, QRectF(1.5, 1.5, 6, 6), true);
    CheckBox(p, QRectF(8.5, 8.5, 6, 6), true);
    CheckBox(p, QRectF(1.5, 8.5, 6, 6), true);
    CheckBox(p, QRectF(8.5, 1.5, 6, 6), true);
}

void DrawCopy(QPainter& p) {
    Document(p, QRectF(0.5, 0.5, 8, 10));
    Document(p, QRectF(7.5, 5.5, 8, 10));
    Arrow(p, QPointF(3, 13), QPointF(6.8, 13), kRightGreen);
}

void DrawMove(QPainter& p) {
    Document(p, QRectF(7.5, 3.5, 8, 11));
    p.setPen(QPen(kInk, 1.0, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 3.5, 5, 7));
    Arrow(p, QPointF(1.5, 12.5), QPointF(10.5, 9.0), kLeftBlue);
}

void DrawDelete(QPainter& p) {
    Document(p, QRectF(1.5, 0.5, 9, 12));
    p.setPen(InkPen(2.2, kDeleteRed));
    p.drawLine(QPointF(7, 8), QPointF(14.5, 15));
    p.drawLine(QPointF(14.5, 8), QPointF(7, 15));
}

void DrawStats(QPainter& p) {
    p.setPen(InkPen());
    p.drawLine(QPointF(1, 15), QPointF(15, 15));
    p.setPen(InkPen(1.0));
    const std::array<qreal, 4> heights = {6, 11, 8, 13};
    const std::array<QColor, 4> colors = {kLeftBlue, kRightGreen, kLeftBlue, kRightGreen};
    for (int i = 0; i < 4; ++i) {
        p.setBrush(colors[i]);
        p.drawRect(QRectF(2 + i * 3.2, 15 - heights[i], 2.4, heights[i] - 0.5));
    }
}

void DrawRefresh(QPainter& p) {
    p.setPen(InkPen(1.8, kRightGreen));
    p.setBrush(Qt::NoBrush);
    const QRectF circle(2.5, 2.5, 11, 11);
    p.drawArc(circle, 100 * 16, 150 * 16);
    p.drawArc(circle, 280 * 16, 150 * 16);
    p.setPen(InkPen(1.0, kRightGreen));
    p.setBrush(kRightGreen);
    p.drawPolygon(QPolygonF({QPointF(13.8, 4.0), QPointF(14.5, 9.0), QPointF(10.0, 7.0)}));
    p.drawPolygon(QPolygonF({QPointF(2.2, 12.0), QPointF(1.5, 7.0), QPointF(6.0, 9.0)}));
}

void DrawView(QPainter& p, int view) {
    constexpr std::array<bool, 4> all = {true, true, true, true};
    switch (view) {
    case 6016:
        TwoLists(p, all, all);
        break;
    case 6017:
        TwoLists(p, {true, false, true, true}, {true, false, true, true});
        Badge(p, QStringLiteral("≈"), kMarkBlue);
        break;
    case 6018:
        TwoLists(p, {true, true, false, true}, {true, true, false, true}, kInk, kInk);
        Badge(p, QStringLiteral("="), kRightGreen);
        break;
    case 6019:
        TwoLists(p, {true, false, true, false}, {false, true, false, false});
        Badge(p, QStringLiteral("1"), kFolder.darker(140));
        break;
    case 6020: {
        TwoLists(p, {true, true, false, false}, {true, true, false, false});
        p.setPen(InkPen());
        p.setBrush(kPaper);
        p.drawEllipse(QRectF(8.5, 8.5, 7, 7));
        p.drawLine(QPointF(12, 12), QPointF(12, 9.8));
        p.drawLine(QPointF(12, 12), QPointF(13.8, 12));
        break;
    }
    case 6021:
        TwoLists(p, {true, false, true, false}, {true, false, true, false});
        Badge(p, QStringLiteral("≠"), kDeleteRed);
        break;
    }
}

void DrawContextHelp(QPainter& p) {
    p.setPen(InkPen());
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(1, 1), QPointF(1, 12), QPointF(3.8, 9.5), QPointF(5.8, 13.8),
                             QPointF(7.5, 13), QPointF(5.6, 9), QPointF(9, 9)}));
    QFont font;
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(kLeftBlue);
    p.drawText(QRectF(8, 0, 8, 11), Qt::AlignCenter, QStringLiteral("?"));
}

void DrawAbout(QPainter& p) {
    p.setPen(InkPen(1.0, kMarkBlue));
    p.setBrush(kLeftBlue);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    font.setFamily(QStringLiteral("serif"));
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("i"));
}

const char* ThemeNameOf(int commandId) {
    switch (commandId) {
    case cmd::LoadSnapshot:
        return "document-open";
    case cmd::SaveSnapshot:
        return "document-save";
    case op::CopyMarked:
        return "edit-copy";
    case op::DeleteMarked:
        return "edit-delete";
    case cmd::Refresh:
        return "view-refresh";
    case cmd::ContextHelp:
        return "help-contextual";
    case cmd::About:
        return "help-about";
    default:
        return nullptr;
    }
}

// A logo frame on a 32 x 32 grid: a kestrel seen from the side, hovering, its wings at one of
// four positions of the beat.
void DrawKestrel(QPainter& p, int index) {
    const QColor back(181, 86, 43); // rufous
    const QColor wing(120, 62, 36);
    const QColor head(110, 128, 150); // slate grey
    const QColor tail(100, 120, 145);
    static constexpr std::array<qreal, kLogoFrameCount> kWingTipY = {3.0, 10.0, 18.0, 10.0};
    const qreal tipY = kWingTipY[static_cast<std::size_t>(index) % kLogoFrameCount];

    // Far wing, behind the body.
    QPainterPath farWing;
    farWing.moveTo(14, 15);
    farWing.quadTo(17, tipY + 2, 24, tipY + 1);
    farWing.quadTo(20, 12, 18, 17);
    farWing.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(wing.darker(130));
    p.drawPath(farWing);

    // Tail, fanned and barred at the tip.
    QPainterPath tailPath;
    tailPath.moveTo(8, 17);
    tailPath.lineTo(1, 22);
    tailPath.lineTo(3, 25);
    tailPath.lineTo(10, 20);
    tailPath.closeSubpath();
    p.setBrush(tail);
    p.drawPath(tailPath);
    p.setPen(QPen(QColor(30, 30, 30), 1.2));
    p.drawLine(QPointF(1.6, 22.6), QPointF(3.2, 24.6));

    // Body.
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawEllipse(QRectF(7, 13, 16, 8));
    p.setBrush(QColor(232, 196, 160));
    p.drawEllipse(QRectF(13, 16.5, 9, 4.5));

    // Head with the dark "moustache" and the hooked beak.
    p.setBrush(head);
    p.drawEllipse(QRectF(20, 10, 8, 7.5));
    p.setBrush(QColor(245, 235, 215));
    p.drawEllipse(QRectF(23, 14, 4, 3.2));
    p.setPen(QPen(QColor(30, 30, 30), 1.1));
    p.drawLine(QPointF(24.5, 13.5), QPointF(24.0, 16.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 180, 40));
    p.drawPolygon(QPolygonF({QPointF(27.5, 12.5), QPointF(30.5, 13.6), QPointF(27.5, 15.0)}));
    p.setBrush(QColor(20, 20, 20));
    p.drawEllipse(QRectF(24.8, 11.6, 1.8, 1.8));

    // Near wing, in front, with dark flight feathers at its tip.
    QPainterPath nearWing;
    nearWing.moveTo(12, 15.5);
    nearWing.quadTo(13, tipY, 21, tipY - 1.5);
    nearWing.quadTo(18.5, (tipY + 15) / 2 + 1, 18, 16.5);
    nearWing.closeSubpath();
    p.setBrush(wing);
    p.drawPath(nearWing);
    p.setPen(QPen(QColor(40, 30, 25), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(17.5, tipY - 0.5), QPointF(21, tipY - 1.5));
}

} // namespace

QImage DrawToolbarImage(int commandId, int edge) {
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(static_cast<qreal>(edge) / kGrid, static_cast<qreal>(edge) / kGrid);
    switch (commandId) {
    case cmd::LoadSnapshot:
        DrawLoadSnapshot(p);
        break;
    case cmd::SaveSnapshot:
        DrawSaveSnapshot(p);
        break;
    case op::ClearChosenSide:
        DrawClearAll(p);
        break;
    case op::MarkChosenSide:
        DrawMarkAll(p);
        break;
    case op::CopyMarked:
        DrawCopy(p);
        break;
    case op::MoveMarked:
        DrawMove(p);
        break;
    case op::DeleteMarked:
        DrawDelete(p);
        break;
    case cmd::Stats:
        DrawStats(p);
        break;
    case cmd::Refresh:
        DrawRefresh(p);
        break;
    case cmd::ContextHelp:
        DrawContextHelp(p);
        break;
    case cmd::About:
        DrawAbout(p);
        break;
    default:
        DrawView(p, commandId);
        break;
    }
    return image;
}

QIcon ToolbarIcon(int commandId) {
    QIcon ours;
    for (int edge : {16, 24, 32, 48, 64}) {
        ours.addPixmap(QPixmap::fromImage(DrawToolbarImage(commandId, edge)));
    }
    const char* themeName = ThemeNameOf(commandId);
    if (themeName != nullptr && QIcon::hasThemeIcon(QString::fromLatin1(themeName))) {
        return QIcon::fromTheme(QString::fromLatin1(themeName));
    }
    return ours;
}

void DrawFolderShape(QPainter& p, const QRectF& box, qreal tabWidth, const QPen& outline,
                     const QColor& fill) {
    constexpr qreal kTabHeight = 1.5; // the tab's edge slopes down at 45 degrees
    QPainterPath folder;
    folder.moveTo(box.topLeft());
    folder.lineTo(box.left() + tabWidth, box.top());
    folder.lineTo(box.left() + tabWidth + kTabHeight, box.top() + kTabHeight);
    folder.lineTo(box.right(), box.top() + kTabHeight);
    folder.lineTo(box.bottomRight());
    folder.lineTo(box.bottomLeft());
    folder.closeSubpath();
    p.setPen(outline);
    p.setBrush(fill);
    p.drawPath(folder);
}

QImage DrawLogoFrame(int index, int edge) {
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(edge / 32.0, edge / 32.0);
    DrawKestrel(p, index);
    return image;
}

} // namespace res
