#include "ui/DriveImages.h"

#include "resources/Images.h"

#include <QPainter>
#include <QPainterPath>
#include <array>

namespace {

const QColor kOutline(64, 64, 64);
const QColor kCase(200, 200, 196);
const QColor kCaseDark(150, 150, 146);
const QColor kFolder(240, 200, 80);
const QColor kFolderDark(200, 150, 40);

// A drive's body: a flat box seen from the front.
void DrawDriveBody(QPainter& p, const QRectF& box) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kCase);
    p.drawRoundedRect(box, 1.2, 1.2);
    p.setPen(Qt::NoPen);
    p.setBrush(kCaseDark);
    p.drawRect(QRectF(box.left() + 1, box.bottom() - 2.2, box.width() - 2, 1.2));
}

void DrawFixedDrive(QPainter& p) {
    DrawDriveBody(p, QRectF(1.5, 5.5, 13, 6));
    p.setBrush(QColor(40, 200, 60));
    p.drawEllipse(QPointF(12, 8), 1.1, 1.1);
}

void DrawRemovableDrive(QPainter& p) {
    DrawDriveBody(p, QRectF(1.5, 4.5, 13, 8));
    // The slot and the eject button.
    p.setBrush(kOutline);
    p.drawRect(QRectF(3.5, 7, 7, 1.2));
    p.setBrush(QColor(90, 120, 200));
    p.drawRect(QRectF(11.5, 9, 2, 1.2));
}

void DrawCdRomDrive(QPainter& p) {
    QRadialGradient shine(QPointF(6.5, 6.5), 7.5);
    shine.setColorAt(0, QColor(250, 250, 255));
    shine.setColorAt(0.5, QColor(190, 210, 240));
    shine.setColorAt(1, QColor(220, 190, 240));
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(shine);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8, 8), 1.8, 1.8);
}

void DrawFolder(QPainter& p, bool open) {
    // The back, in the darker colour; the front is drawn over it, opened or closed.
    res::DrawFolderShape(p, QRectF(1.5, 3.5, 13, 10), 4.5, QPen(kFolderDark, 0.8), kFolderDark);
    p.setBrush(kFolder);
    if (open) {
        QPainterPath front;
        front.moveTo(3.5, 7.5);
        front.lineTo(15.5, 7.5);
        front.lineTo(13.5, 13.5);
        front.lineTo(1.5, 13.5);
        front.closeSubpath();
        p.drawPath(front);
    } else {
        p.drawRect(QRectF(1.5, 6.5, 13, 7));
    }
}

void DrawNetworkShare(QPainter& p) {
    DrawDriveBody(p, QRectF(1.5, 2.5, 13, 6));
    p.setBrush(QColor(40, 200, 60));
    p.drawEllipse(QPointF(12, 5), 1.1, 1.1);
    // The cable down to the network.
    p.setPen(QPen(kOutline, 1.2));
    p.drawLine(QPointF(8, 8.5), QPointF(8, 13));
    p.drawLine(QPointF(2, 13.5), QPointF(14, 13.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 110, 200));
    p.drawRect(QRectF(6, 11, 4, 2.5));
}

} // namespace

QImage DrawTreeImage(TreeImage image, int edge) {
    QImage canvas(edge, edge, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(edge / double(kTreeImageEdge), edge / double(kTreeImageEdge));
    switch (image) {
    case TreeImage::FixedDrive:
        DrawFixedDrive(p);
        break;
    case TreeImage::RemovableDrive:
        DrawRemovableDrive(p);
        break;
    case TreeImage::CdRomDrive:
        DrawCdRomDrive(p);
        break;
    case TreeImage::ClosedFolder:
        DrawFolder(p, false);
        break;
    case TreeImage::OpenFolder:
        DrawFolder(p, true);
        break;
    case TreeImage::NetworkShare:
        DrawNetworkShare(p);
        break;
    }
    return canvas;
}

const QIcon& TreeIcon(TreeImage image) {
    // Never destroyed: pixmaps must not outlive the application object.
    static auto* icons = new std::array<QIcon, kTreeImageCount>;
    QIcon& icon = (*icons)[static_cast<std::size_t>(image)];
    if (icon.isNull()) {
        for (int scale : {1, 2}) {
            QImage drawn = DrawTreeImage(image, kTreeImageEdge * scale);
            drawn.setDevicePixelRatio(scale);
            icon.addPixmap(QPixmap::fromImage(drawn));
        }
    }
    return icon;
}

TreeImage RootImage(DriveKind kind) {
    switch (kind) {
    case DriveKind::Removable:
        return TreeImage::RemovableDrive;
    case DriveKind::CdRom:
        return TreeImage::CdRomDrive;
    case DriveKind::Network:
        return TreeImage::NetworkShare;
    case DriveKind::Fixed:
        break;
    }
    return TreeImage::FixedDrive;
}
