#pragma once
// The program's own images, drawn rather than loaded so that they stay sharp at every scale:
// the toolbar buttons (16 x 16 at scale 1) and the four frames of the kestrel logo that the
// progress dialog animates. User-interface thread only (they paint with QPainter); nothing
// here fails: an unknown command gets an empty icon.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPen>
#include <QRectF>

class QPainter;

namespace res {

// The button image of a toolbar command: the desktop theme's icon where one fits, else ours.
QIcon ToolbarIcon(int commandId);
// Our own image alone (the theme is not asked), for a given edge length in device pixels.
QImage DrawToolbarImage(int commandId, int edge);

constexpr int kLogoFrameCount = 4;
// One frame of the wing beat, `edge` device pixels square, transparent around the bird.
QImage DrawLogoFrame(int index, int edge);

// A closed folder with its tab at the top left, as the toolbar and the drive trees draw it:
// `box` its bounds, `tabWidth` the length of the tab's top edge. Leaves `outline` and `fill`
// as the painter's pen and brush.
void DrawFolderShape(QPainter& p, const QRectF& box, qreal tabWidth, const QPen& outline,
                     const QColor& fill);

} // namespace res
