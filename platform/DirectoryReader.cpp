/*
 * Lists a folder through a POSIX directory stream, filling one FindData per call. Open trims the
 * path, opens a descriptor, notes the folder's device and wraps the descriptor in a stream; Next
 * takes names from that stream, and ReadStatus queries each relative to the same descriptor, so
 * the folder's path is not resolved again for each item. Open must succeed before Next. The object
 * owns the stream, and Close, which the destructor, a move assignment and a new Open call, gives
 * it up.
 */
#include "platform/DirectoryReader.h"

#include "platform/CompilerQuirks.h"
#include "platform/FaultPlan.h"
#include "platform/FileTime.h"
#include "platform/LastError.h"
#include "platform/StatxItem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// The type, the permission bits, the inode and the size are what every item needs; of the
// times only those the caller keeps are asked for.
unsigned StatxMask(unsigned times) {
    unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE;
    if ((times & listedtime::LastWrite) != 0) {
        mask |= STATX_MTIME;
    }
    if ((times & listedtime::LastAccess) != 0) {
        mask |= STATX_ATIME;
    }
    if ((times & listedtime::Creation) != 0) {
        // The modification time is asked for as well, because FillTimes falls back on it where the
        // file system records no birth time.
        mask |= STATX_BTIME | STATX_MTIME;
    }
    return mask;
}

// Callers read errno after -1, whether the failure was injected or came from statx.
int StatxAt(int dirFd, const char* name, int flags, unsigned mask, struct statx& out) {
    if (Injected(FaultOp::Stat)) {
        return -1;
    }
    return statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT, mask, &out);
}

// The tests stop at the first mismatch, so a short name is not read past its NUL.
bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::uint32_t AttributesOf(mode_t mode, const char* name) {
    // "." and ".." never come here.
    return AttributesOfMode(mode) | (name[0] == '.' ? attr::Hidden : 0);
}

void FillTimes(const struct statx& status, unsigned times, FindData& data) {
    if ((times & listedtime::LastWrite) != 0) {
        data.lastWriteTime = FileTimeOf(status.stx_mtime);
    }
    if ((times & listedtime::LastAccess) != 0) {
        data.lastAccessTime = FileTimeOf(status.stx_atime);
    }
    if ((times & listedtime::Creation) != 0) {
        // The returned mask, not the requested one, tells whether the birth time was really filled
        // in.
        data.creationTime = (status.stx_mask & STATX_BTIME) != 0 ? FileTimeOf(status.stx_btime)
                                                                 : FileTimeOf(status.stx_mtime);
    }
}

// Empties `data` but keeps the name's storage: a listing fills one FindData item after item.
void Reset(FindData& data, const char* name) {
    std::string kept = std::move(data.name);
    data = FindData{};
    kept.assign(name);
    data.name = std::move(kept);
}

// Reads the status of `name` in the folder `dirFd` into `data`. Answers 0 or the errno.
int ReadStatus(int dirFd, const char* name, std::uint64_t folderDevice, unsigned times,
               FindData& data) {
    const unsigned mask = StatxMask(times);
    struct statx own {};
    if (StatxAt(dirFd, name, AT_SYMLINK_NOFOLLOW, mask, own) != 0) {
        // Returned before Reset, so a failed query leaves the caller's data untouched.
        return errno;
    }
    Reset(data, name);
    const bool isLink = S_ISLNK(own.stx_mode);
    // For anything but a link, this copy of its own status is the final one; for a link, the query
    // below, without AT_SYMLINK_NOFOLLOW, replaces it with the target's.
    struct statx target = own;
    if (isLink && StatxAt(dirFd, name, 0, mask, target) != 0) {
        // Dangling, a loop, or out of reach: the link alone is what there is to show.
        FillTimes(own, times, data);
        data.attributes = attr::SymbolicLink;
        data.permissions = PermissionsOf(own.stx_mode);
        data.device = DeviceOf(own);
        data.inode = own.stx_ino;
        return 0;
    }
    // A link takes its target's mode, times, size and inode, while the hidden bit still follows
    // the link's own name.
    data.attributes = AttributesOf(target.stx_mode, name) | (isLink ? attr::SymbolicLink : 0);
    data.permissions = PermissionsOf(target.stx_mode);
    FillTimes(target, times, data);
    data.size = S_ISDIR(target.stx_mode) ? 0 : target.stx_size;
    data.device = DeviceOf(target);
    data.inode = target.stx_ino;
    // A link is not a mount point here, even when its target is the root of a mount.
    data.isMountPoint = !isLink && S_ISDIR(target.stx_mode) && IsMountRoot(target, folderDevice);
    return 0;
}

} // namespace

DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), path_(std::move(other.path_)),
      device_(other.device_), times_(other.times_) {}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept {
    // Without this test, assigning an object to itself would close the stream it is meant to keep.
    if (this != &other) {
        Close();
        dir_ = std::exchange(other.dir_, nullptr);
        path_ = std::move(other.path_);
        device_ = other.device_;
        times_ = other.times_;
    }
    return *this;
}

DirectoryReader::~DirectoryReader() {
    Close();
}

bool DirectoryReader::Open(const std::string& path) {
    Close();
    path_ = path;
    // "/a/b//" becomes "/a/b", while "/" stays, since the last character is not removed.
    while (path_.size() > 1 && path_.ends_with('/')) {
        path_.pop_back();
    }
    if (path_.empty()) {
        KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
        path_ = "/";
        KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
    }
    // Mapped as for a listing of the folder, so that a missing folder is a missing path (3).
    const std::string pattern = path_ == "/" ? std::string("/*") : path_ + "/*";
    if (Injected(FaultOp::Opendir)) {
        SetLastErrorFromErrno(errno, pattern);
        return false;
    }
    int fd;
    // A signal can interrupt the open before it finishes; that is no failure of the folder, so it
    // is tried again.
    do {
        fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastErrorFromErrno(errno, pattern);
        return false;
    }
    struct stat status {};
    // A failed fstat does not fail the Open; the device is then 0.
    device_ = fstat(fd, &status) == 0 ? status.st_dev : 0;
    dir_ = fdopendir(fd);
    if (dir_ == nullptr) {
        // On success the stream owns the descriptor; on failure it must be closed here, and errno
        // is saved first because close may change it.
        const int err = errno;
        close(fd);
        SetLastErrorFromErrno(err, pattern);
        return false;
    }
    return true;
}

// False means the end or a failure, and only the last error tells them apart: NoMoreFiles is the
// normal end.
bool DirectoryReader::Next(FindData& data) {
    if (dir_ == nullptr) {
        SetLastError(error::InvalidHandle);
        return false;
    }
    for (;;) {
        if (Injected(FaultOp::Readdir)) {
            SetLastErrorFromErrno(errno, path_);
            return false;
        }
        // readdir answers null both at the end and on an error, and leaves errno alone at the end,
        // so it has to be zero beforehand.
        errno = 0;
        const dirent* entry = readdir(dir_);
        if (entry == nullptr) {
            if (errno == 0) {
                SetLastError(error::NoMoreFiles);
            } else {
                SetLastErrorFromErrno(errno, path_);
            }
            return false;
        }
        // Answered without a status query: only the name and the directory attribute are set.
        if (IsDotOrDotDot(entry->d_name)) {
            Reset(data, entry->d_name);
            data.attributes = attr::Directory;
            return true;
        }
        const int err = ReadStatus(dirfd(dir_), entry->d_name, device_, times_, data);
        if (err == 0) {
            return true;
        }
        // An item deleted while the folder is listed is simply no longer there.
        if (err != ENOENT) {
            // One unreadable item is reported and skipped, and the loop goes on to the next name,
            // so it does not end the listing.
            std::fprintf(stderr, "Cannot read the status of %s/%s: %s\n", path_.c_str(),
                         entry->d_name, ErrnoMessageText(err).c_str());
        }
    }
}

void DirectoryReader::Close() {
    if (dir_ != nullptr) {
        // Closes the descriptor from Open too; the null pointer set next makes a second Close
        // harmless and lets Next refuse to read.
        closedir(dir_);
        dir_ = nullptr;
    }
}

} // namespace platform
