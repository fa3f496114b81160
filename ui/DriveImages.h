#pragma once
// The six 16 x 16 images of the drive trees, by their freedesktop icon names: the desktop
// theme's when it has all six, otherwise the bundled SVG set's (resources/Images.h), never a
// mix. Each icon holds the image at 1x and 2x. User-interface thread only; nothing here fails.

#include "resources/Images.h"
#include "ui/DriveRoots.h"

#include <QIcon>
#include <QImage>
#include <QStringList>

// The numbers are the positions in the tree's image strip.
enum class TreeImage {
    FixedDrive = 0,
    RemovableDrive = 1,
    CdRomDrive = 2,
    ClosedFolder = 3, // also the image of placeholder items
    OpenFolder = 4,   // the selected image of folder items
    NetworkShare = 5,
};
constexpr int kTreeImageCount = 6;
constexpr int kTreeImageEdge = 16;

const char* TreeImageName(TreeImage image);
QStringList TreeImageNames();
res::IconSet TreeIconSet();

// Our own image, `edge` device pixels square, transparent where nothing is drawn.
QImage DrawTreeImage(TreeImage image, int edge);
// The image from `set`.
QIcon MakeTreeIcon(TreeImage image, res::IconSet set);
// The image from the set in use, built once for each icon theme and kept.
const QIcon& TreeIcon(TreeImage image);
// A folder item's image: the closed folder, and the open one while the item is selected.
const QIcon& FolderIcon();
TreeImage RootImage(DriveKind kind);
