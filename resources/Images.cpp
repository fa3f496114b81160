#include "resources/Images.h"

#include "resources/CommandTable.h"
#include "resources/OperationCodes.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <array>

// Outside any namespace, as Qt's resource initialiser must be called.
static void InitIconResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(kestrin_icons);
        return true;
    }();
    (void)done;
}

namespace res {
namespace {

// The sizes our icons are rendered at for a QIcon: the toolbar's and the trees' at 1x and 2x,
// and the larger ones a style may ask for.
constexpr int kIconEdges[] = {16, 24, 32, 48, 64};

struct ToolbarName {
    int commandId;
    const char* name;
};

// The freedesktop names of the standard actions; the views have no standard picture, so
// they go by names of their own.
constexpr ToolbarName kToolbarNames[] = {
    {cmd::LoadSnapshot, "document-open"}, {cmd::SaveSnapshot, "document-save"},
    {op::ClearChosenSide, "edit-clear"},  {op::MarkChosenSide, "edit-select-all"},
    {op::CopyMarked, "edit-copy"},        {op::MoveMarked, "edit-cut"},
    {op::DeleteMarked, "edit-delete"},    {cmd::Stats, "document-properties"},
    {cmd::Refresh, "view-refresh"},       {6016, "kestrin-view-all"},
    {6017, "kestrin-view-similar"},       {6018, "kestrin-view-identical"},
    {6019, "kestrin-view-unique"},        {6020, "kestrin-view-modified"},
    {6021, "kestrin-view-different"},     {cmd::ContextHelp, "help-contextual"},
    {cmd::About, "help-about"},
};

QString OwnIconPath(const QString& name) {
    return QStringLiteral(":/icons/%1.svg").arg(name);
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

const char* ToolbarIconName(int commandId) {
    for (const ToolbarName& row : kToolbarNames) {
        if (row.commandId == commandId) {
            return row.name;
        }
    }
    return nullptr;
}

QStringList ToolbarIconNames() {
    QStringList names;
    for (int id : ToolbarButtons()) {
        if (const char* name = ToolbarIconName(id)) {
            names.append(QString::fromLatin1(name));
        }
    }
    return names;
}

bool HasOwnIcon(const QString& name) {
    InitIconResources();
    return QFile::exists(OwnIconPath(name));
}

QImage RenderOwnIcon(const QString& name, int edge) {
    InitIconResources();
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(OwnIconPath(name));
    if (renderer.isValid()) {
        QPainter p(&image);
        renderer.render(&p, QRectF(0, 0, edge, edge));
    }
    return image;
}

QIcon OwnIcon(const QString& name) {
    QIcon icon;
    for (int edge : kIconEdges) {
        icon.addPixmap(QPixmap::fromImage(RenderOwnIcon(name, edge)));
    }
    return icon;
}

IconSet ChooseIconSet(const QStringList& names) {
    for (const QString& name : names) {
        if (!QIcon::hasThemeIcon(name)) {
            return IconSet::Ours;
        }
    }
    return names.isEmpty() ? IconSet::Ours : IconSet::Theme;
}

IconSet ToolbarIconSet() {
    return ChooseIconSet(ToolbarIconNames());
}

QImage DrawToolbarImage(int commandId, int edge) {
    const char* name = ToolbarIconName(commandId);
    if (name == nullptr) {
        QImage empty(edge, edge, QImage::Format_ARGB32_Premultiplied);
        empty.fill(Qt::transparent);
        return empty;
    }
    return RenderOwnIcon(QStringLiteral("toolbar/") + QString::fromLatin1(name), edge);
}

QIcon ToolbarIcon(int commandId, IconSet set) {
    const char* name = ToolbarIconName(commandId);
    if (name == nullptr) {
        return {};
    }
    if (set == IconSet::Theme) {
        return QIcon::fromTheme(QString::fromLatin1(name));
    }
    return OwnIcon(QStringLiteral("toolbar/") + QString::fromLatin1(name));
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
