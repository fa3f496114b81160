#include "ui/DriveRoots.h"

#include "engine/CaseFold.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <utility>

namespace {

using platform::MountInfo;

constexpr std::array<std::string_view, 20> kNetworkFileSystems = {
    "nfs",          "nfs4",           "cifs",        "smb3",      "smbfs",          "9p",
    "afs",          "ceph",           "glusterfs",   "lustre",    "ncpfs",          "coda",
    "davfs",        "fuse.sshfs",     "fuse.rclone", "fuse.s3fs", "fuse.glusterfs", "fuse.davfs2",
    "fuse.gcsfuse", "fuse.curlftpfs",
};

bool IsUnder(std::string_view path, std::string_view folder) {
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Snap packages and live systems mount squashfs images from loop devices; they are program
// files, not drives.
bool IsLoopImage(const MountInfo& mount) {
    return mount.fsType == "squashfs" || IsUnder(mount.mountPoint, "/snap");
}

// A file system on a device of its own. btrfs and zfs report anonymous device numbers, so the
// source names the device rather than the major number.
bool IsBlockDeviceMount(const MountInfo& mount) {
    return mount.source.starts_with("/dev/") || mount.fsType == "zfs";
}

// The last mount on each point hides the earlier ones there.
std::vector<const MountInfo*> VisibleMounts(const std::vector<MountInfo>& mounts) {
    std::map<std::string_view, std::size_t> lastOnPoint;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        lastOnPoint[mounts[i].mountPoint] = i;
    }
    std::vector<const MountInfo*> visible;
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        if (lastOnPoint[mounts[i].mountPoint] == i) {
            visible.push_back(&mounts[i]);
        }
    }
    return visible;
}

bool IsCandidate(const MountInfo& mount, bool includeNetwork, const DriveRootProbe& probe) {
    if (mount.mountPoint == "/") {
        return true;
    }
    if (mount.pseudo || IsLoopImage(mount)) {
        return false;
    }
    const bool wanted =
        IsNetworkFileSystem(mount.fsType) ? includeNetwork : IsBlockDeviceMount(mount);
    return wanted && (!probe.isDirectory || probe.isDirectory(mount.mountPoint));
}

DriveKind KindOf(const MountInfo& mount, const DriveRootProbe& probe) {
    if (mount.fsType == "iso9660" || mount.fsType == "udf") {
        return DriveKind::CdRom;
    }
    if (IsNetworkFileSystem(mount.fsType)) {
        return DriveKind::Network;
    }
    const bool removable =
        IsUnder(mount.mountPoint, "/media") || IsUnder(mount.mountPoint, "/run/media") ||
        (probe.removableDevice && probe.removableDevice(mount.deviceMajor, mount.deviceMinor));
    return removable ? DriveKind::Removable : DriveKind::Fixed;
}

bool ComesBefore(const DriveRoot& a, const DriveRoot& b) {
    const int order = engine::CompareNoCase(a.path, b.path);
    return order != 0 ? order < 0 : a.path < b.path;
}

bool ReadsOne(const std::string& file) {
    std::ifstream in(file);
    int value = 0;
    return in >> value && value == 1;
}

} // namespace

bool IsNetworkFileSystem(std::string_view fsType) {
    return std::find(kNetworkFileSystems.begin(), kNetworkFileSystems.end(), fsType) !=
           kNetworkFileSystems.end();
}

DriveRootProbe SystemDriveRootProbe() {
    DriveRootProbe probe;
    probe.removableDevice = [](std::uint32_t major, std::uint32_t minor) {
        // A partition has no flag of its own: its disk, the parent folder in sysfs, has it.
        const std::string device =
            "/sys/dev/block/" + std::to_string(major) + ':' + std::to_string(minor);
        return ReadsOne(device + "/removable") || ReadsOne(device + "/../removable");
    };
    probe.isDirectory = [](const std::string& path) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    };
    return probe;
}

std::vector<DriveRoot> DriveRootsFromMounts(const std::vector<MountInfo>& mounts,
                                            bool includeNetwork, const DriveRootProbe& probe) {
    // One root per file system (a bind mount shares its device numbers with the original):
    // the shortest of its mount points, the earlier one of equal length.
    std::map<std::pair<std::uint32_t, std::uint32_t>, const MountInfo*> byDevice;
    const MountInfo* rootMount = nullptr;
    for (const MountInfo* mount : VisibleMounts(mounts)) {
        if (!IsCandidate(*mount, includeNetwork, probe)) {
            continue;
        }
        if (mount->mountPoint == "/") {
            rootMount = mount;
        }
        const MountInfo*& kept = byDevice[{mount->deviceMajor, mount->deviceMinor}];
        if (kept == nullptr || mount->mountPoint == "/" ||
            (kept->mountPoint != "/" && mount->mountPoint.size() < kept->mountPoint.size())) {
            kept = mount;
        }
    }
    std::vector<DriveRoot> roots;
    if (rootMount == nullptr) {
        roots.push_back({"/", DriveKind::Fixed, {}});
    }
    for (const auto& [device, mount] : byDevice) {
        DriveRoot root{mount->mountPoint, KindOf(*mount, probe), {}};
        if (root.kind == DriveKind::Network) {
            root.remoteName = mount->source;
        }
        roots.push_back(std::move(root));
    }
    std::sort(roots.begin(), roots.end(), ComesBefore);
    return roots;
}

std::vector<DriveRoot> ListDriveRoots(bool includeNetwork) {
    return DriveRootsFromMounts(platform::ReadMountTable(), includeNetwork, SystemDriveRootProbe());
}
