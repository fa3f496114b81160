#pragma once
// Volumes: the mount table, the mount that holds a path, the file-system name the
// comparison's two-second rule reads ("FAT", "NTFS", "CDFS", ...), and free space.
//
// Error contract: calls that read the system answer false (or an empty table) and set the
// calling thread's last error (LastError.h). The parser, the lookup over a given table and
// the name mapping are pure functions. Any thread may call any function.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MountInfo {
    std::string mountPoint;   // decoded: "\040" in the table is a space here
    std::string fsType;       // the Linux type, with a FUSE subtype as "fuse.sshfs"
    std::string source;       // the device or server ("/dev/sda1", "server:/export")
    std::string superOptions; // the file system's own options ("rw,errors=remount-ro")
    std::uint32_t deviceMajor = 0;
    std::uint32_t deviceMinor = 0;
    bool pseudo = false; // IsPseudoFileSystem(fsType)
};

// Parses the text of /proc/self/mountinfo, decoding the octal escapes (\040 space, \011
// tab, \012 newline, \134 backslash) of its path fields. Malformed lines are skipped.
std::vector<MountInfo> ParseMountInfo(std::string_view text);

// Every mount of the calling process's view, in the kernel's order (a later mount on the
// same point hides an earlier one). Empty with the last error set when it cannot be read.
[[nodiscard]] std::vector<MountInfo> ReadMountTable();

// The mount among `mounts` whose mount point is the longest prefix of the absolute path
// `path`, compared component by component (/mnt/a holds /mnt/a/x, not /mnt/ab); the later
// of equal mount points. nullptr when none is (a table without "/").
const MountInfo* FindMountOf(const std::vector<MountInfo>& mounts, std::string_view path);

// The mount that holds `path`. The path is resolved (symbolic links, "..") when it exists
// and normalised as text otherwise; a relative path is taken from the current folder.
[[nodiscard]] bool MountOf(const std::string& path, MountInfo& mount);

// File systems of the kernel's own (proc, sysfs, cgroup, devtmpfs, ...): nothing in them is
// a user's file. Overlay and the other union file systems are real trees, not pseudo.
bool IsPseudoFileSystem(std::string_view fsType);

// The name the program's rules know a file system by: "FAT" (vfat, msdos, fat), "NTFS"
// (ntfs, ntfs3, an NTFS FUSE mount), "CDFS" (iso9660, udf), "FUSEBLK" for a FUSE block
// mount of unknown kind, and any other type in capitals ("EXT4", "TMPFS", "FUSE.SSHFS").
// At most 15 characters.
std::string FileSystemDisplayName(const MountInfo& mount);

// The display name above of the mount that holds `path`. False on failure, `name` unchanged.
[[nodiscard]] bool GetFileSystemName(const std::string& path, std::string& name);

// The bytes the calling user may still write on the volume that holds `path`.
[[nodiscard]] bool GetDiskFreeSpace(const std::string& path, std::uint64_t& freeBytes);

} // namespace platform
