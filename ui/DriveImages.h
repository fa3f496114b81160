#pragma once
// The six 16 x 16 images of the drive trees, drawn with QPainter so that they stay sharp at
// every scale (each icon holds the image at 1x and 2x). User-interface thread only; nothing
// here fails.

#include "ui/DriveRoots.h"

#include <QIcon>
#include <QImage>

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

// One image, `edge` device pixels square, transparent where nothing is drawn.
QImage DrawTreeImage(TreeImage image, int edge);
// The image at 1x and 2x, built once and kept.
const QIcon& TreeIcon(TreeImage image);
TreeImage RootImage(DriveKind kind);
