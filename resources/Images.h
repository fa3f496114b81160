#pragma once
// The program's own images. The toolbar buttons and the drive trees' images are a bundled set
// of SVG files (the Qt resource kestrin_icons.qrc, rendered with Qt SVG so that they stay
// sharp at every scale), named by the freedesktop icon names where the action has one. A set
// is taken whole: from the desktop's icon theme when the theme has every image of the set,
// otherwise ours, so that a toolbar never mixes two styles. The four frames of the kestrel
// logo that the progress dialog animates are drawn. User-interface thread only (they paint
// with QPainter); nothing here fails: an unknown name gives an empty image.

#include <QIcon>
#include <QImage>
#include <QStringList>

namespace res {

enum class IconSet { Theme, Ours };

// The theme's set when the desktop's icon theme has every one of `names`, else ours.
IconSet ChooseIconSet(const QStringList& names);

// Our image `name` ("toolbar/edit-copy", "tree/folder"), `edge` device pixels square, and as
// an icon holding it at the usual sizes.
bool HasOwnIcon(const QString& name);
QImage RenderOwnIcon(const QString& name, int edge);
QIcon OwnIcon(const QString& name);

// The icon name of a toolbar command (nullptr for a command without a button), and the names
// of all the buttons in the toolbar's order.
const char* ToolbarIconName(int commandId);
QStringList ToolbarIconNames();
IconSet ToolbarIconSet();
// The button image of a toolbar command from `set`.
QIcon ToolbarIcon(int commandId, IconSet set);
// Our own image alone, for a given edge length in device pixels.
QImage DrawToolbarImage(int commandId, int edge);

constexpr int kLogoFrameCount = 4;
// One frame of the wing beat, `edge` device pixels square, transparent around the bird.
QImage DrawLogoFrame(int index, int edge);

} // namespace res
