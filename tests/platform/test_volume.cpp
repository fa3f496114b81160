/*
 * Checks how mount tables are parsed, how a path finds its mount and how file system types become
 * display names, then puts such queries to the running system. The first two tests parse one fixed
 * text, and their expected values follow the order of its lines, so a line added or moved there
 * changes both. The last test depends on the machine and therefore checks general properties
 * instead of exact names or sizes.
 */
#include "platform/LastError.h"
#include "platform/Volume.h"
#include "support/TempTree.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace platform;

// Optional fields of any number, escaped blanks and a backslash, nested and stacked mounts,
// and two lines that are not mounts at all.
constexpr const char* kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "24 22 0:22 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw,nsdelegate\n"
    "30 22 8:17 / /mnt/a rw master:2 propagate_from:1 - vfat /dev/sdb1 rw,fmask=0022\n"
    "31 30 8:18 / /mnt/a/b rw - ntfs3 /dev/sdb2 rw\n"
    "32 22 8:33 / /mnt/my\\040disk rw - fuseblk /dev/sdc1 rw,user_id=0\n"
    "33 22 0:40 /sub /mnt/back\\134slash rw - fuse.sshfs me@host:/srv rw\n"
    "34 22 0:41 / /mnt/a rw - iso9660 /dev/sr0 ro\n"
    "35 22 0:42 / /var/lib/docker/overlay rw - overlay overlay rw,lowerdir=/l\n"
    "garbage line without the separator\n"
    "36 22 0:43 / relative rw - tmpfs tmpfs rw\n";

// Eleven lines go in and nine mounts come out, in line order: the garbage line has no separator
// and the last line has a relative mount point.
TEST(Volume, ParsesMountInfoWithEscapes) {
    const std::vector<MountInfo> mounts = ParseMountInfo(kMountInfo);
    ASSERT_EQ(mounts.size(), 9u);
    EXPECT_EQ(mounts[0].mountPoint, "/");
    EXPECT_EQ(mounts[0].fsType, "ext4");
    EXPECT_EQ(mounts[0].source, "/dev/sda1");
    EXPECT_EQ(mounts[0].superOptions, "rw,errors=remount-ro");
    EXPECT_EQ(mounts[0].deviceMajor, 8u);
    EXPECT_EQ(mounts[0].deviceMinor, 1u);
    EXPECT_EQ(mounts[3].fsType, "vfat");
    EXPECT_EQ(mounts[5].mountPoint, "/mnt/my disk");
    // The parser sees a backslash and three octal digits: \134 is 92, the backslash, just as \040
    // in the mount before it is 32, the blank.
    EXPECT_EQ(mounts[6].mountPoint, "/mnt/back\\slash");
    EXPECT_EQ(mounts[6].source, "me@host:/srv");

    // One flag per mount, in table order. Only proc and cgroup2 count as pseudo here; overlay and
    // the FUSE mounts do not.
    const std::vector<bool> pseudo = {false, true, true, false, false, false, false, false, false};
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        EXPECT_EQ(mounts[i].pseudo, pseudo[i]) << mounts[i].mountPoint;
    }
}

TEST(Volume, MountOfIsTheLongestPrefixByComponents) {
    const std::vector<MountInfo> mounts = ParseMountInfo(kMountInfo);
    // "/mnt/ab" begins with the text "/mnt/a" but does not lie below it, so it falls back to "/".
    // In the same way "/mnt/a/bc" belongs to /mnt/a and not to /mnt/a/b.
    const struct {
        const char* path;
        const char* fsType;
    } cases[] = {
        {"/", "ext4"},
        {"/home/user", "ext4"},
        {"/mnt/a", "iso9660"}, // the later of two mounts on one point hides the earlier
        {"/mnt/a/x/y", "iso9660"},
        {"/mnt/ab", "ext4"},
        {"/mnt/a/b", "ntfs3"},
        {"/mnt/a/bc", "iso9660"},
        {"/mnt/a/b/c", "ntfs3"},
        {"/mnt/my disk/file", "fuseblk"},
        {"/mnt/my", "ext4"},
        {"/proc/self", "proc"},
    };
    for (const auto& c : cases) {
        const MountInfo* mount = FindMountOf(mounts, c.path);
        ASSERT_NE(mount, nullptr) << c.path;
        EXPECT_EQ(mount->fsType, c.fsType) << c.path;
    }
    // An empty table has no root mount to fall back on, so the result is null.
    EXPECT_EQ(FindMountOf({}, "/x"), nullptr);
}

TEST(Volume, FileSystemNamesAreTheProgramsOwn) {
    const struct {
        const char* fsType;
        const char* source;
        const char* options;
        const char* name;
    } cases[] = {
        {"vfat", "/dev/sdb1", "rw", "FAT"},
        {"msdos", "/dev/fd0", "rw", "FAT"},
        {"fat", "/dev/fd0", "rw", "FAT"},
        {"ntfs", "/dev/sdb1", "rw", "NTFS"},
        {"ntfs3", "/dev/sdb1", "rw", "NTFS"},
        {"fuseblk", "/dev/sdb1", "rw,user_id=0", "FUSEBLK"},
        {"fuseblk", "ntfs-3g", "rw", "NTFS"},
        {"fuseblk.ntfs", "/dev/sdb1", "rw", "NTFS"},
        {"fuse.ntfs-3g", "/dev/sdb1", "rw", "NTFS"},
        {"iso9660", "/dev/sr0", "ro", "CDFS"},
        {"udf", "/dev/sr0", "ro", "CDFS"},
        {"ext4", "/dev/sda1", "rw", "EXT4"},
        {"tmpfs", "tmpfs", "rw", "TMPFS"},
        {"nfs4", "server:/export", "rw", "NFS4"},
        {"fuse.sshfs", "me@host:/srv", "rw", "FUSE.SSHFS"},
        {"fuse.averyveryverylongname", "x", "rw", "FUSE.AVERYVERYV"},
    };
    for (const auto& c : cases) {
        // Only type, source and options are filled in, so the name must follow from these three.
        // The last case is cut to 15 characters: "FUSE." and ten more letters.
        MountInfo mount;
        mount.fsType = c.fsType;
        mount.source = c.source;
        mount.superOptions = c.options;
        EXPECT_EQ(FileSystemDisplayName(mount), c.name) << c.fsType << " " << c.source;
    }
}

// Digits and dots pass, as in NFS4 or FUSE.SSHFS; 15 is the length to which the table above
// expects long names to be cut.
bool IsUpperCaseName(const std::string& name) {
    if (name.empty() || name.size() > 15) {
        return false;
    }
    for (const char c : name) {
        // The cast is needed because islower is undefined for negative values other than EOF, and
        // a plain char can be negative.
        if (std::islower(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

TEST(Volume, QueriesOfTheRunningSystem) {
    kestrin::test::TempTree tree;
    const std::vector<MountInfo> table = ReadMountTable();
    ASSERT_FALSE(table.empty());
    EXPECT_NE(FindMountOf(table, "/"), nullptr);

    for (const std::string& path : {std::string("/"), tree.Root()}) {
        std::string name;
        ASSERT_TRUE(GetFileSystemName(path, name)) << path;
        EXPECT_TRUE(IsUpperCaseName(name)) << path << ": " << name;
        std::uint64_t freeBytes = 0;
        ASSERT_TRUE(GetDiskFreeSpace(path, freeBytes)) << path;
        EXPECT_GT(freeBytes, 0u) << path;
    }

    MountInfo mount;
    // Nothing below the root of the tree exists on this path; the query must still find the mount
    // that would hold it.
    ASSERT_TRUE(MountOf(tree.Root() + "/not/yet/there/../here", mount));
    char resolved[PATH_MAX];
    // A temporary folder may be reached through a symbolic link, so the mount point is compared
    // with the start of the resolved path.
    ASSERT_NE(realpath(tree.Root().c_str(), resolved), nullptr);
    EXPECT_EQ(std::string(resolved).rfind(mount.mountPoint, 0), 0u) << mount.mountPoint;
    EXPECT_FALSE(mount.pseudo);

    // The 7 shows that a failed query leaves the caller's variable as it was.
    std::uint64_t freeBytes = 7;
    EXPECT_FALSE(GetDiskFreeSpace(tree.Path("missing/x"), freeBytes));
    EXPECT_EQ(LastError(), error::PathNotFound);
    EXPECT_EQ(freeBytes, 7u);
}

} // namespace
