/*
 * Supplies the drive tree's icons from either the desktop theme or the bundled set. The set is
 * chosen once for the whole group, the icons are built from it, and the result is kept in one
 * shared cache. TreeIcon and FolderIcon both go through that cache, which is rebuilt when the
 * theme name changes.
 */
#include "ui/DriveImages.h"

#include <QPixmap>
#include <array>

namespace {

// The order must follow the values of TreeImage, since TreeImageName indexes this array with them.
constexpr std::array<const char*, kTreeImageCount> kNames = {
    "drive-harddisk", "drive-removable-media", "media-optical",
    "folder",         "folder-open",           "network-server",
};

QString OwnName(TreeImage image) {
    return QStringLiteral("tree/") + QString::fromLatin1(TreeImageName(image));
}

struct TreeIcons {
    QString themeName; // the icon theme they were built for
    std::array<QIcon, kTreeImageCount> images;
    QIcon folder;
};

// Never destroyed: pixmaps must not outlive the application object, which ends before static
// objects do.
TreeIcons& CurrentTreeIcons() {
    static auto* icons = new TreeIcons;
    // A null folder icon marks the first use. A rebuild assigns into the same object, so
    // references handed out earlier stay valid and show the new images.
    if (icons->folder.isNull() || icons->themeName != QIcon::themeName()) {
        icons->themeName = QIcon::themeName();
        const res::IconSet set = TreeIconSet();
        for (int i = 0; i < kTreeImageCount; ++i) {
            icons->images[static_cast<std::size_t>(i)] =
                MakeTreeIcon(static_cast<TreeImage>(i), set);
        }
        QIcon folder;
        const QIcon& closed = icons->images[static_cast<std::size_t>(TreeImage::ClosedFolder)];
        const QIcon& open = icons->images[static_cast<std::size_t>(TreeImage::OpenFolder)];
        // Scale 2 asks for 32 pixels and marks them with ratio 2, so the pixmap still takes 16
        // units on screen. The Selected mode carries the open folder, which lets the view swap
        // images without changing the item's icon.
        for (int scale : {1, 2}) {
            const QSize size(kTreeImageEdge * scale, kTreeImageEdge * scale);
            QPixmap closedPixmap = closed.pixmap(size);
            QPixmap openPixmap = open.pixmap(size);
            closedPixmap.setDevicePixelRatio(scale);
            openPixmap.setDevicePixelRatio(scale);
            folder.addPixmap(closedPixmap, QIcon::Normal);
            folder.addPixmap(openPixmap, QIcon::Selected);
        }
        icons->folder = folder;
    }
    return *icons;
}

} // namespace

const char* TreeImageName(TreeImage image) {
    return kNames[static_cast<std::size_t>(image)];
}

QStringList TreeImageNames() {
    QStringList names;
    for (const char* name : kNames) {
        names.append(QString::fromLatin1(name));
    }
    return names;
}

res::IconSet TreeIconSet() {
    // Passing all the names together gives one answer for the whole group, so the images cannot
    // come from different sets.
    return res::ChooseIconSet(TreeImageNames());
}

QImage DrawTreeImage(TreeImage image, int edge) {
    return res::RenderOwnIcon(OwnName(image), edge);
}

QIcon MakeTreeIcon(TreeImage image, res::IconSet set) {
    if (set == res::IconSet::Theme) {
        return QIcon::fromTheme(QString::fromLatin1(TreeImageName(image)));
    }
    QIcon icon;
    for (int scale : {1, 2}) {
        QImage drawn = DrawTreeImage(image, kTreeImageEdge * scale);
        // Without the ratio, the 32-pixel drawing would count as a larger icon instead of a
        // sharper 16-unit one.
        drawn.setDevicePixelRatio(scale);
        icon.addPixmap(QPixmap::fromImage(drawn));
    }
    return icon;
}

const QIcon& TreeIcon(TreeImage image) {
    return CurrentTreeIcons().images[static_cast<std::size_t>(image)];
}

const QIcon& FolderIcon() {
    return CurrentTreeIcons().folder;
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
        // Fixed leaves the switch and takes the default below, as would a value outside the
        // enumeration.
        break;
    }
    return TreeImage::FixedDrive;
}
