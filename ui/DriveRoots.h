#pragma once
// The roots of the drive trees. Linux has no drive letters: the roots are "/" and the mount
// points of what a user would call a drive (a mounted block device, or a network share while
// network drives are included), read from the process's mount table, each with its kind.
// Left out: the kernel's own file systems, memory and union file systems (tmpfs, overlay),
// snap and other squashfs loop images, a mount hidden by a later mount on the same point, a
// bind mount of a file system already listed, and a bind-mounted file.
//
// Error contract: nothing fails. ListDriveRoots answers "/" alone when the mount table cannot
// be read (the read leaves its last error). DriveRootsFromMounts is pure apart from the probe
// it is given. Any thread may call any function here (the listing worker does).

#include "platform/Volume.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class DriveKind { Fixed, Removable, CdRom, Network };

struct DriveRoot {
    std::string path; // the mount point, as bytes ("/", "/media/usb stick")
    DriveKind kind = DriveKind::Fixed;
    std::string remoteName; // of a network share: the server's name for it ("srv:/export")
    friend bool operator==(const DriveRoot&, const DriveRoot&) = default;
};

// What the classification asks of the running system, replaceable for tests.
struct DriveRootProbe {
    // The block device major:minor holds removable media (sysfs "removable" is 1).
    std::function<bool(std::uint32_t major, std::uint32_t minor)> removableDevice;
    // The mount point is a directory.
    std::function<bool(const std::string& path)> isDirectory;
};

// The probe that reads /sys/dev/block and the file system.
DriveRootProbe SystemDriveRootProbe();

// nfs, nfs4, cifs, smb3, 9p, sshfs and the other file systems served by another machine.
bool IsNetworkFileSystem(std::string_view fsType);

// The roots among `mounts` (in the kernel's order), in case-insensitive order of their paths.
// "/" is always the first even when the table lacks it.
std::vector<DriveRoot> DriveRootsFromMounts(const std::vector<platform::MountInfo>& mounts,
                                            bool includeNetwork, const DriveRootProbe& probe);

// The roots of the calling process's mount table.
std::vector<DriveRoot> ListDriveRoots(bool includeNetwork);
