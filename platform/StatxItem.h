#pragma once
// What the platform's file calls read from a statx result: the program's attribute bits of a
// mode, times, the device, and whether a folder is a mount point. Used by the platform layer
// only (the file calls and the directory reader); nothing here fails.

#include "platform/FileTime.h"
#include "platform/Types.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace platform {

// Directory, Archive (a regular file) or System (device, FIFO, socket), with ReadOnly when the
// owner may not write. The Hidden bit comes from the name, which the mode does not know.
inline std::uint32_t AttributesOfMode(mode_t mode) {
    std::uint32_t attributes = 0;
    if (S_ISDIR(mode)) {
        attributes |= attr::Directory;
    } else if (S_ISREG(mode)) {
        attributes |= attr::Archive;
    } else {
        attributes |= attr::System;
    }
    if ((mode & S_IWUSR) == 0) {
        attributes |= attr::ReadOnly;
    }
    return attributes;
}

inline std::uint16_t PermissionsOf(mode_t mode) {
    return static_cast<std::uint16_t>(mode & 07777);
}

inline FileTime FileTimeOf(const statx_timestamp& time) {
    return FileTimeFromTimespec(timespec{static_cast<time_t>(time.tv_sec), time.tv_nsec});
}

inline std::uint64_t DeviceOf(const struct statx& status) {
    return makedev(status.stx_dev_major, status.stx_dev_minor);
}

// A kernel that reports mount roots is asked; otherwise a device other than the folder's
// tells one.
inline bool IsMountRoot(const struct statx& status, std::uint64_t folderDevice) {
#ifdef STATX_ATTR_MOUNT_ROOT
    if ((status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
#endif
    return folderDevice != 0 && DeviceOf(status) != folderDevice;
}

} // namespace platform
