#include "platform/FileSystem.h"

#include "platform/FaultPlan.h"
#include "platform/FileTime.h"
#include "platform/LastError.h"
#include "platform/StatxItem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Large enough that a copy spends its time in the device, not in system calls.
constexpr std::size_t kCopyBufferSize = 1 << 20;

bool Fail(int err, std::string_view path = {}) {
    SetLastErrorFromErrno(err, path);
    return false;
}

bool FailWith(ErrorCode code) {
    SetLastError(code);
    return false;
}

int StatxAt(int dirFd, const char* path, int flags, struct statx& out) {
    if (Injected(FaultOp::Stat)) {
        return -1;
    }
    return statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &out);
}

int StatPath(const std::string& path, struct stat& out, bool followLinks = true) {
    if (Injected(FaultOp::Stat)) {
        return -1;
    }
    return followLinks ? stat(path.c_str(), &out) : lstat(path.c_str(), &out);
}

int OpenPath(const std::string& path, int flags, mode_t mode = 0) {
    if (Injected(FaultOp::Open)) {
        return -1;
    }
    int fd;
    do {
        fd = open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int Fsync(int fd) {
    if (Injected(FaultOp::Fsync)) {
        return -1;
    }
    return fsync(fd);
}

// A descriptor that closes itself.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    ~UniqueFd() { Reset(); }
    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    int Release() { return std::exchange(fd_, -1); }
    // Closes and answers 0 or the errno of the close.
    int Reset() {
        const int fd = std::exchange(fd_, -1);
        return fd >= 0 && close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

std::string_view LastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string FolderOf(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

bool IsHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.' && name != "." && name != "..";
}

void FillTimes(const struct statx& status, FindData& data) {
    data.lastWriteTime = FileTimeOf(status.stx_mtime);
    data.lastAccessTime = FileTimeOf(status.stx_atime);
    data.creationTime =
        (status.stx_mask & STATX_BTIME) != 0 ? FileTimeOf(status.stx_btime) : data.lastWriteTime;
}

// Reads the status of `path` (relative to dirFd) into `data`. Answers 0 or the errno.
// folderDevice is the device of the folder that holds the item, 0 when not known.
int ReadItemStatus(int dirFd, const char* path, std::string_view name, std::uint64_t folderDevice,
                   FindData& data) {
    struct statx own {};
    if (StatxAt(dirFd, path, AT_SYMLINK_NOFOLLOW, own) != 0) {
        return errno;
    }
    data = FindData{};
    data.name.assign(name);
    const bool isLink = S_ISLNK(own.stx_mode);
    struct statx target = own;
    if (isLink && StatxAt(dirFd, path, 0, target) != 0) {
        // Dangling, a loop, or out of reach: the link alone is what there is to show.
        FillTimes(own, data);
        data.attributes = attr::SymbolicLink;
        data.permissions = PermissionsOf(own.stx_mode);
        data.device = DeviceOf(own);
        data.inode = own.stx_ino;
        return 0;
    }
    data.attributes = AttributesOfMode(target.stx_mode);
    data.permissions = PermissionsOf(target.stx_mode);
    if (isLink) {
        data.attributes |= attr::SymbolicLink;
    }
    if (IsHiddenName(name)) {
        data.attributes |= attr::Hidden;
    }
    FillTimes(target, data);
    data.size = S_ISDIR(target.stx_mode) ? 0 : target.stx_size;
    data.device = DeviceOf(target);
    data.inode = target.stx_ino;
    data.isMountPoint = !isLink && S_ISDIR(target.stx_mode) && IsMountRoot(target, folderDevice);
    return 0;
}

enum class NextItem { Found, End, Failed };

// Fetches the next item whose status can be read. On Failed, errno tells why.
NextItem ReadNextItem(DIR* dir, const std::string& directory, std::uint64_t device,
                      FindData& data) {
    for (;;) {
        if (Injected(FaultOp::Readdir)) {
            return NextItem::Failed;
        }
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr) {
            return errno == 0 ? NextItem::End : NextItem::Failed;
        }
        const int err = ReadItemStatus(dirfd(dir), entry->d_name, entry->d_name, device, data);
        if (err == 0) {
            return NextItem::Found;
        }
        // An item deleted while the folder is listed is simply no longer there.
        if (err != ENOENT) {
            std::fprintf(stderr, "Cannot read the status of %s/%s: %s\n", directory.c_str(),
                         entry->d_name, ErrnoMessageText(err).c_str());
        }
    }
}

// The folder of a whole-folder pattern ("dir/*.*" or "dir/*"), or false for any other.
bool DirectoryOfPattern(std::string_view pattern, std::string& directory) {
    for (const std::string_view suffix : {std::string_view("/*.*"), std::string_view("/*")}) {
        if (pattern.size() >= suffix.size() && pattern.ends_with(suffix)) {
            pattern.remove_suffix(suffix.size());
            directory = pattern.empty() ? std::string("/") : std::string(pattern);
            return true;
        }
    }
    return false;
}

bool IsReadOnlyMode(mode_t mode) {
    return (mode & S_IWUSR) == 0;
}

// Writes all of `size` bytes, across short writes and interruptions.
bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        if (Injected(FaultOp::Write)) {
            return false;
        }
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t count) {
    if (Injected(FaultOp::Read)) {
        return -1;
    }
    ssize_t got;
    do {
        got = read(fd, buffer, count);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Copies in the kernel, without a user-space buffer, as long as the file systems allow it.
// Answers Done, Failed (errno set) or Unsupported (nothing copied yet: fall back to reads and
// writes). Each chunk consults the fault plan as one read and one write.
// The size at the open is the copy's moment, so no call is spent on finding the end; a file
// that shows no size (as virtual files do) is copied up to its end.
enum class KernelCopy { Done, Failed, Unsupported };
KernelCopy CopyInKernel(int in, int out, std::uint64_t size) {
    std::uint64_t copiedBytes = 0;
    while (size == 0 || copiedBytes < size) {
        if (Injected(FaultOp::Read) || Injected(FaultOp::Write)) {
            return KernelCopy::Failed;
        }
        const std::size_t chunk = size == 0 ? kCopyBufferSize
                                            : static_cast<std::size_t>(std::min<std::uint64_t>(
                                                  kCopyBufferSize, size - copiedBytes));
        const ssize_t copied = copy_file_range(in, nullptr, out, nullptr, chunk, 0);
        if (copied > 0) {
            copiedBytes += static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied == 0) {
            return KernelCopy::Done;
        }
        if (errno == EINTR) {
            continue;
        }
        const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                                 errno == EOPNOTSUPP || errno == EBADF;
        return unsupported && copiedBytes == 0 ? KernelCopy::Unsupported : KernelCopy::Failed;
    }
    return KernelCopy::Done;
}

// Copies the rest of `in` (of `size` bytes at its open) to `out`; false with errno set on
// failure.
bool CopyContent(int in, int out, std::uint64_t size) {
    switch (CopyInKernel(in, out, size)) {
    case KernelCopy::Done:
        return true;
    case KernelCopy::Failed:
        return false;
    case KernelCopy::Unsupported:
        break;
    }
    const auto buffer = std::make_unique<char[]>(kCopyBufferSize);
    for (;;) {
        const ssize_t got = ReadSome(in, buffer.get(), kCopyBufferSize);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(out, buffer.get(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

// A name ".kestrin-XXXXXX" for a temporary file, X from letters and digits.
std::string TemporaryName() {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::minstd_rand generator(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
    std::string name = ".kestrin-";
    for (int i = 0; i < 6; ++i) {
        name += kLetters[pick(generator)];
    }
    return name;
}

// The temporary file a copy is written to, in the folder of a descriptor; removed unless the
// copy kept it.
class TempFile {
public:
    explicit TempFile(int folderFd) : folderFd_(folderFd) {}
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        fd_.Reset();
        if (!name_.empty()) {
            unlinkat(folderFd_, name_.c_str(), 0);
        }
    }

    // Creates a new ".kestrin-XXXXXX" in the folder; false with errno set.
    bool Create() {
        if (Injected(FaultOp::Open)) {
            return false;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName();
            const int fd =
                openat(folderFd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                fd_ = UniqueFd(fd);
                name_ = std::move(name);
                return true;
            }
            if (errno != EEXIST && errno != EINTR) {
                return false;
            }
        }
        return false;
    }
    int Fd() const { return fd_.Get(); }
    const std::string& Name() const { return name_; }
    int CloseFd() { return fd_.Reset(); }
    void Keep() { name_.clear(); }

private:
    int folderFd_;
    UniqueFd fd_;
    std::string name_;
};

// Moves `source` (relative to sourceDir) onto `target` (relative to targetDir) without ever
// replacing an existing target; falls back to a hard link and an unlink where the file system
// lacks the no-replace rename. errno on false.
bool RenameNoReplaceAt(int sourceDir, const char* source, int targetDir, const char* target) {
    if (Injected(FaultOp::Rename)) {
        return false;
    }
    if (renameat2(sourceDir, source, targetDir, target, RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    const int renameErr = errno;
    struct stat st {};
    if (fstatat(sourceDir, source, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        errno = renameErr; // also what moving a folder into itself answers
        return false;
    }
    if (linkat(sourceDir, source, targetDir, target, 0) != 0) {
        return false;
    }
    if (Injected(FaultOp::Unlink) || unlinkat(sourceDir, source, 0) != 0) {
        const int err = errno;
        unlinkat(targetDir, target, 0);
        errno = err;
        return false;
    }
    return true;
}

bool RenameNoReplace(const std::string& source, const std::string& target) {
    return RenameNoReplaceAt(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str());
}

bool FsyncFolder(const std::string& folder) {
    UniqueFd fd(OpenPath(folder, O_RDONLY | O_DIRECTORY));
    if (!fd.IsValid() || Fsync(fd.Get()) != 0) {
        return false;
    }
    return true;
}

// The path a failed move names: the source when it is missing, otherwise the target.
const std::string& SubjectOfMoveError(const std::string& source, const std::string& target,
                                      int err) {
    struct stat st {};
    return err == ENOENT && lstat(source.c_str(), &st) != 0 ? source : target;
}

// The content, permission bits and last-write time of the open source into `out`, flushed to
// the device when asked. errno on false.
bool WriteCopy(int in, const struct stat& status, int out, CopyOptions options) {
    if (!CopyContent(in, out, static_cast<std::uint64_t>(status.st_size))) {
        return false;
    }
    if (Injected(FaultOp::Chmod) || fchmod(out, status.st_mode & 07777) != 0) {
        return false;
    }
    const timespec times[2] = {{0, UTIME_NOW}, status.st_mtim};
    if (futimens(out, times) != 0) {
        return false;
    }
    return !options.flushToDisk || Fsync(out) == 0;
}

// A file made with O_TMPFILE gets its name by a link through its /proc entry, which needs no
// privilege (a link from the descriptor itself needs CAP_DAC_READ_SEARCH).
bool CanLinkUnnamedFiles() {
    static const bool can = access("/proc/self/fd", X_OK) == 0;
    return can;
}

bool IsTmpfileUnsupported(int err) {
    // EISDIR: a kernel that does not know the flag takes it for O_DIRECTORY.
    return err == EOPNOTSUPP || err == EISDIR || err == EINVAL || err == ENOSYS;
}

bool FsyncFolderAt(int folderFd) {
    if (Injected(FaultOp::Open)) {
        return false;
    }
    UniqueFd fd(openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.IsValid() && Fsync(fd.Get()) == 0;
}

// ---- the copy's target folder ----

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens the folder `relative` below `dirFd` one name at a time, none of them a link: for a
// kernel without openat2, or a sandbox that refuses it. -1 with errno (ELOOP for a link).
int OpenFolderByNames(int dirFd, std::string_view relative) {
    UniqueFd current(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    std::size_t pos = 0;
    while (current.IsValid() && pos < relative.size()) {
        std::size_t end = relative.find('/', pos);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string name(relative.substr(pos, end - pos));
        pos = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            errno = EXDEV; // what openat2 answers for a way out of the folder
            return -1;
        }
        UniqueFd next(openat(current.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!next.IsValid() || fstat(next.Get(), &st) != 0) {
            return -1;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            return -1;
        }
        current = std::move(next);
    }
    return current.Release();
}

// Opens the folder `relative` below `dirFd` without following any link on the way, nor a way
// out by "..". -1 with errno (ELOOP for a link).
int OpenFolderBelow(int dirFd, const std::string& relative) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(kFolderFlags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    long fd;
    do {
        fd = syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
        return static_cast<int>(fd);
    }
    return OpenFolderByNames(dirFd, relative);
}

// Opens the folder that is to hold `target`, once: the copy makes, links in and renames its
// file relative to that descriptor, so that another program that swaps the folder for a link
// meanwhile cannot lead the file out of the folder that was checked. Below `within` (when the
// target lies there) no link is followed; otherwise the folder itself must not be a link.
// -1 with errno: ENOENT when the folder is missing, ELOOP for a link on the way.
int OpenTargetFolder(const std::string& target, const std::string& within) {
    const std::string folder = FolderOf(target);
    std::string base = within;
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    const std::string prefix = base == "/" ? base : base + "/";
    if (!base.empty() && (folder == base || folder.starts_with(prefix))) {
        UniqueFd top(open(base.c_str(), kFolderFlags));
        if (!top.IsValid() || folder == base) {
            return top.Release();
        }
        return OpenFolderBelow(top.Get(), folder.substr(prefix.size()));
    }
    const int fd = open(folder.c_str(), kFolderFlags | O_NOFOLLOW);
    struct stat st {};
    if (fd < 0 && errno == ENOTDIR && lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
    }
    return fd;
}

enum class TargetFound { None, Replaceable, Refused };

// What the copy finds under `name` in its folder: nothing (a dangling link counts as nothing,
// as it names no file), a file it may replace, or a refusal, with the last error set: the
// target exists and failIfExists is set, or it is read-only or a folder. A link is judged by
// what it names; the copy replaces the link itself.
TargetFound CheckTarget(int folderFd, const std::string& name, const std::string& target,
                        bool failIfExists) {
    struct stat st {};
    if (Injected(FaultOp::Stat) || fstatat(folderFd, name.c_str(), &st, 0) != 0) {
        if (errno == ENOENT) {
            return TargetFound::None;
        }
        Fail(errno, target);
        return TargetFound::Refused;
    }
    if (failIfExists) {
        FailWith(error::AlreadyExists);
        return TargetFound::Refused;
    }
    // The rename would replace a read-only file silently; the file actions count on a
    // protected target refusing the copy.
    if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) {
        FailWith(error::AccessDenied);
        return TargetFound::Refused;
    }
    return TargetFound::Replaceable;
}

// The copy's target: the descriptor of its folder, the last component, the whole path.
struct CopyTarget {
    int folderFd;
    const std::string& name;
    const std::string& path;
};

enum class NewTarget { Done, Failed, FolderMissing, UseTempName, NameTaken };

// A target that does not exist yet is written to a file without a name, which is linked in
// under the target's name once complete: a failed copy leaves nothing, and the name never
// shows a partial file. That costs the folder one entry change instead of the two of a
// temporary name and a rename, which is where small files spend their time. UseTempName
// when the file system cannot make such a file; NameTaken when a file appeared under the name
// meanwhile, which the caller must check as any existing target. errno on Failed.
NewTarget CopyToNewTarget(int in, const struct stat& status, const CopyTarget& target,
                          bool failIfExists, CopyOptions options) {
    if (!CanLinkUnnamedFiles()) {
        return NewTarget::UseTempName;
    }
    UniqueFd out(Injected(FaultOp::Open)
                     ? -1
                     : openat(target.folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!out.IsValid()) {
        if (IsTmpfileUnsupported(errno)) {
            return NewTarget::UseTempName;
        }
        // Only a folder removed since it was opened answers ENOENT here.
        return errno == ENOENT ? NewTarget::FolderMissing : NewTarget::Failed;
    }
    if (!WriteCopy(in, status, out.Get(), options)) {
        return NewTarget::Failed;
    }
    RunBeforeLinkIn(target.path);
    const std::string unnamed = "/proc/self/fd/" + std::to_string(out.Get());
    if (Injected(FaultOp::Rename) || linkat(AT_FDCWD, unnamed.c_str(), target.folderFd,
                                            target.name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return errno == EEXIST && !failIfExists ? NewTarget::NameTaken : NewTarget::Failed;
    }
    // A delayed write error (NFS, a full quota) shows up only at the close: the name is
    // taken back, as there was no old target to keep.
    if (const int err = out.Reset(); err != 0) {
        unlinkat(target.folderFd, target.name.c_str(), 0);
        errno = err;
        return NewTarget::Failed;
    }
    return !options.flushToDisk || FsyncFolderAt(target.folderFd) ? NewTarget::Done
                                                                  : NewTarget::Failed;
}

// Writes ".kestrin-XXXXXX" in the target's folder and renames it over the target, so that
// an existing target stays as it was until the copy is complete. errno on false;
// `folderMissing` when the temporary could not be made because the folder was gone then;
// `refusedByHook` when options.beforeReplace stopped it (the last error is the hook's).
bool CopyThroughTempName(int in, const struct stat& status, const CopyTarget& target,
                         bool failIfExists, const CopyOptions& options, bool& folderMissing,
                         bool& refusedByHook) {
    TempFile temp(target.folderFd);
    if (!temp.Create()) {
        folderMissing = errno == ENOENT;
        return false;
    }
    if (!WriteCopy(in, status, temp.Fd(), options)) {
        return false;
    }
    // A delayed write error (NFS, a full quota) shows up only at the close.
    if (const int err = temp.CloseFd(); err != 0) {
        errno = err;
        return false;
    }
    RunBeforeLinkIn(target.path);
    if (options.beforeReplace && !options.beforeReplace()) {
        refusedByHook = true;
        return false;
    }
    const char* name = target.name.c_str();
    if (failIfExists) {
        if (!RenameNoReplaceAt(target.folderFd, temp.Name().c_str(), target.folderFd, name)) {
            return false;
        }
    } else if (Injected(FaultOp::Rename) ||
               renameat(target.folderFd, temp.Name().c_str(), target.folderFd, name) != 0) {
        return false;
    }
    temp.Keep();
    return !options.flushToDisk || FsyncFolderAt(target.folderFd);
}

} // namespace

// ---- enumeration ----

FindHandle::FindHandle(DIR* dir, std::string directory, std::uint64_t device)
    : dir_(dir), directory_(std::move(directory)), device_(device) {}

FindHandle::FindHandle(FindHandle&& other) noexcept
    : dir_(std::exchange(other.dir_, nullptr)), directory_(std::move(other.directory_)),
      device_(other.device_) {}

FindHandle& FindHandle::operator=(FindHandle&& other) noexcept {
    if (this != &other) {
        if (dir_ != nullptr) {
            closedir(dir_);
        }
        dir_ = std::exchange(other.dir_, nullptr);
        directory_ = std::move(other.directory_);
        device_ = other.device_;
    }
    return *this;
}

FindHandle::~FindHandle() {
    if (dir_ != nullptr) {
        closedir(dir_);
    }
}

FindHandle FindFirstFile(const std::string& pattern, FindData& data) {
    std::string directory;
    if (!DirectoryOfPattern(pattern, directory)) {
        SetLastError(error::InvalidParameter);
        return {};
    }
    DIR* dir = Injected(FaultOp::Opendir) ? nullptr : opendir(directory.c_str());
    if (dir == nullptr) {
        // Mapped against the pattern, so that a missing folder is a missing path (3).
        Fail(errno, pattern);
        return {};
    }
    struct stat st {};
    const std::uint64_t device = fstat(dirfd(dir), &st) == 0 ? st.st_dev : 0;
    FindHandle handle(dir, std::move(directory), device);
    switch (ReadNextItem(handle.dir_, handle.directory_, handle.device_, data)) {
    case NextItem::Found:
        return handle;
    case NextItem::End:
        SetLastError(error::NoMoreFiles);
        return {};
    case NextItem::Failed:
        Fail(errno, handle.directory_);
        return {};
    }
    return {};
}

bool FindNextFile(FindHandle& handle, FindData& data) {
    if (!handle.IsValid()) {
        return FailWith(error::InvalidHandle);
    }
    switch (ReadNextItem(handle.dir_, handle.directory_, handle.device_, data)) {
    case NextItem::Found:
        return true;
    case NextItem::End:
        return FailWith(error::NoMoreFiles);
    case NextItem::Failed:
        return Fail(errno, handle.directory_);
    }
    return false;
}

bool FindClose(FindHandle& handle) {
    if (!handle.IsValid()) {
        return FailWith(error::InvalidHandle);
    }
    handle = FindHandle();
    return true;
}

// ---- status and attributes ----

bool GetFileData(const std::string& path, FindData& data) {
    const int err = ReadItemStatus(AT_FDCWD, path.c_str(), LastComponent(path), 0, data);
    return err == 0 || Fail(err, path);
}

std::uint32_t GetFileAttributes(const std::string& path) {
    FindData data;
    return GetFileData(path, data) ? data.attributes : attr::Invalid;
}

std::uint32_t PeekFileAttributes(const std::string& path) {
    FindData data;
    return ReadItemStatus(AT_FDCWD, path.c_str(), LastComponent(path), 0, data) == 0
               ? data.attributes
               : attr::Invalid;
}

bool SetFileAttributes(const std::string& path, std::uint32_t attributes) {
    struct stat st {};
    if (StatPath(path, st) != 0) {
        return Fail(errno, path);
    }
    const mode_t mode = st.st_mode & 07777;
    const mode_t wanted =
        (attributes & attr::ReadOnly) != 0 ? mode & ~mode_t{0222} : mode | S_IWUSR;
    if (wanted == mode) {
        return true;
    }
    if (Injected(FaultOp::Chmod) || chmod(path.c_str(), wanted) != 0) {
        return Fail(errno, path);
    }
    return true;
}

// ---- copy, move, delete ----

// The failure of the target folder's open, as a copy answers it.
static bool FailFolder(int err, const std::string& target) {
    // The open names the folder itself, so its ENOENT says the folder was missing then:
    // looking again could find it made by another task meanwhile and name a missing file.
    return err == ENOENT ? FailWith(error::PathNotFound) : Fail(err, target);
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists,
              CopyOptions options) {
    struct stat sourceStatus {};
    if (StatPath(source, sourceStatus) != 0) {
        return Fail(errno, source);
    }
    // A FIFO or a device would block or change state when opened.
    if (!S_ISREG(sourceStatus.st_mode)) {
        return FailWith(error::AccessDenied);
    }
    const UniqueFd folder(OpenTargetFolder(target, options.within));
    if (!folder.IsValid()) {
        return FailFolder(errno, target);
    }
    const std::string name(LastComponent(target));
    const CopyTarget to{folder.Get(), name, target};
    TargetFound found = CheckTarget(to.folderFd, name, target, failIfExists);
    if (found == TargetFound::Refused) {
        return false;
    }

    UniqueFd in(OpenPath(source, O_RDONLY | O_NONBLOCK));
    if (!in.IsValid()) {
        return Fail(errno, source);
    }
    struct stat opened {};
    if (fstat(in.Get(), &opened) != 0) {
        return Fail(errno, source);
    }
    if (!S_ISREG(opened.st_mode)) {
        return FailWith(error::AccessDenied);
    }

    if (found == TargetFound::None) {
        switch (CopyToNewTarget(in.Get(), opened, to, failIfExists, options)) {
        case NewTarget::Done:
            return true;
        case NewTarget::Failed:
            return Fail(errno, target);
        case NewTarget::FolderMissing:
            return FailWith(error::PathNotFound);
        case NewTarget::NameTaken:
            // Written there during the copy: it gets the checks of a target that was there
            // from the start, so that a protected newcomer is not replaced unasked.
            found = CheckTarget(to.folderFd, name, target, failIfExists);
            if (found == TargetFound::Refused) {
                return false;
            }
            break;
        case NewTarget::UseTempName:
            break;
        }
        if (lseek(in.Get(), 0, SEEK_SET) != 0) {
            return Fail(errno, source);
        }
    }
    bool folderMissing = false;
    bool refusedByHook = false;
    if (CopyThroughTempName(in.Get(), opened, to, failIfExists, options, folderMissing,
                            refusedByHook)) {
        return true;
    }
    if (refusedByHook) {
        return false;
    }
    return folderMissing ? FailWith(error::PathNotFound) : Fail(errno, target);
}

// Renames `source` over an existing file `target`; errno on false.
static bool RenameReplacing(const std::string& source, const std::string& target) {
    struct stat targetStatus {};
    if (lstat(target.c_str(), &targetStatus) == 0 && S_ISDIR(targetStatus.st_mode)) {
        errno = EACCES;
        return false;
    }
    return !Injected(FaultOp::Rename) && rename(source.c_str(), target.c_str()) == 0;
}

bool MoveFile(const std::string& source, const std::string& target, MoveOptions options) {
    // A read-only target resists a move as it resists a copy, also for root.
    struct stat targetStatus {};
    if (lstat(target.c_str(), &targetStatus) == 0 && S_ISREG(targetStatus.st_mode) &&
        IsReadOnlyMode(targetStatus.st_mode)) {
        return FailWith(error::AccessDenied);
    }
    const bool moved =
        options.replaceExisting ? RenameReplacing(source, target) : RenameNoReplace(source, target);
    if (!moved) {
        const int err = errno;
        return Fail(err, SubjectOfMoveError(source, target, err));
    }
    if (options.flushToDisk) {
        const std::string from = FolderOf(source);
        const std::string to = FolderOf(target);
        if (!FsyncFolder(to) || (from != to && !FsyncFolder(from))) {
            return Fail(errno, target);
        }
    }
    return true;
}

namespace {

bool IsSameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Renames `path` to `newPath` where both name the same file, through a temporary name in the
// folder: a plain rename of a file onto itself does nothing. errno on false.
bool RenameThroughTempName(const std::string& path, const std::string& newPath) {
    const std::string folder = FolderOf(newPath);
    UniqueFd folderFd(OpenPath(folder, O_RDONLY | O_DIRECTORY));
    if (!folderFd.IsValid()) {
        return false;
    }
    TempFile temp(folderFd.Get());
    if (!temp.Create()) {
        return false;
    }
    (void)temp.CloseFd();
    const std::string held = (folder == "/" ? "/" : folder + "/") + temp.Name();
    if (Injected(FaultOp::Rename) || rename(path.c_str(), held.c_str()) != 0) {
        return false;
    }
    // The temporary name now holds the file: it is never removed from here on.
    temp.Keep();
    if (RenameNoReplace(held, newPath)) {
        return true;
    }
    const int err = errno;
    if (!RenameNoReplace(held, path)) {
        std::fprintf(stderr, "Could not give %s its name back, it is now %s\n", path.c_str(),
                     held.c_str());
        std::fflush(stderr);
    }
    errno = err;
    return false;
}

} // namespace

bool RenameFile(const std::string& path, const std::string& newPath) {
    struct stat old {};
    if (StatPath(path, old, false) != 0) {
        return Fail(errno, path);
    }
    struct stat taken {};
    bool renamed = false;
    if (StatPath(newPath, taken, false) != 0) {
        if (errno != ENOENT) {
            return Fail(errno, newPath);
        }
        renamed = RenameNoReplace(path, newPath);
    } else if (!IsSameItem(old, taken)) {
        return FailWith(error::AlreadyExists);
    } else {
        renamed = RenameThroughTempName(path, newPath);
    }
    if (!renamed) {
        const int err = errno;
        return Fail(err, SubjectOfMoveError(path, newPath, err));
    }
    return FsyncFolder(FolderOf(newPath)) || Fail(errno, newPath);
}

bool DeleteFile(const std::string& path) {
    struct stat st {};
    if (StatPath(path, st, false) != 0) {
        return Fail(errno, path);
    }
    if (S_ISDIR(st.st_mode) || (!S_ISLNK(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
        return FailWith(error::AccessDenied);
    }
    if (Injected(FaultOp::Unlink) || unlink(path.c_str()) != 0) {
        return Fail(errno, path);
    }
    return true;
}

bool FlushFile(const std::string& path) {
    UniqueFd fd(OpenPath(path, O_RDONLY | O_NONBLOCK));
    if (!fd.IsValid() || Fsync(fd.Get()) != 0 || !FsyncFolder(FolderOf(path))) {
        return Fail(errno, path);
    }
    return true;
}

bool CreateDirectory(const std::string& path) {
    if (Injected(FaultOp::Mkdir) || mkdir(path.c_str(), 0777) != 0) {
        // mkdir's ENOENT always means a folder on the way is missing. Looking at the parent
        // afterwards, as other calls do, races with a thread that has just made it, and the
        // callers create the missing folders on PathNotFound only.
        if (errno == ENOENT) {
            return FailWith(error::PathNotFound);
        }
        return Fail(errno, path);
    }
    return true;
}

bool RemoveDirectory(const std::string& path) {
    struct stat st {};
    if (StatPath(path, st, false) != 0) {
        return Fail(errno, path);
    }
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        if (stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
            return Fail(ENOTDIR, path);
        }
        if (Injected(FaultOp::Rmdir) || unlink(path.c_str()) != 0) {
            return Fail(errno, path);
        }
        return true;
    }
    if (Injected(FaultOp::Rmdir) || rmdir(path.c_str()) != 0) {
        // POSIX lets rmdir say EEXIST for a folder that still holds items.
        return Fail(errno == EEXIST ? ENOTEMPTY : errno, path);
    }
    return true;
}

// ---- byte reads ----

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), readFault_(std::exchange(other.readFault_, 0)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        (void)Close(); // the file was only read: a failed close loses nothing
        fd_ = std::exchange(other.fd_, -1);
        readFault_ = std::exchange(other.readFault_, 0);
    }
    return *this;
}

FileHandle::~FileHandle() {
    (void)Close(); // the file was only read: a failed close loses nothing
}

bool FileHandle::Close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && close(fd) != 0) {
        return Fail(errno);
    }
    return true;
}

FileHandle OpenFileForRead(const std::string& path) {
    struct stat st {};
    if (StatPath(path, st) != 0) {
        Fail(errno, path);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        FailWith(error::AccessDenied);
        return {};
    }
    // O_NONBLOCK, in case the path was swapped for a FIFO since the check above.
    UniqueFd fd(OpenPath(path, O_RDONLY | O_NONBLOCK));
    if (!fd.IsValid()) {
        Fail(errno, path);
        return {};
    }
    if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        FailWith(error::AccessDenied);
        return {};
    }
    const int flags = fcntl(fd.Get(), F_GETFL);
    if (flags >= 0) {
        fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    return FileHandle(fd.Release());
}

namespace {

// A descriptor and the read fault a test planned for its path.
struct OpenedFile {
    int fd = -1;
    int readFault = 0;
};

// The file's status, then the file, both relative to `folder`: the caller has seen a regular
// file there, so the check before the open is the only one.
OpenedFile OpenRegularFileIn(int folder, const char* name, const std::string& path) {
    struct statx status {};
    if (const int err = ConsultPathFault(FaultOp::Stat, path); err != 0) {
        Fail(err, path);
        return {};
    }
    if (Injected(FaultOp::Stat) ||
        statx(folder, name, AT_STATX_SYNC_AS_STAT, STATX_TYPE, &status) != 0) {
        Fail(errno, path);
        return {};
    }
    if (!S_ISREG(status.stx_mode)) {
        FailWith(error::AccessDenied);
        return {};
    }
    if (const int err = ConsultPathFault(FaultOp::Open, path); err != 0) {
        Fail(err, path);
        return {};
    }
    if (Injected(FaultOp::Open)) {
        Fail(errno, path);
        return {};
    }
    int fd;
    do {
        fd = openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        Fail(errno, path);
        return {};
    }
    return {fd, ConsultPathFault(FaultOp::Read, path)};
}

} // namespace

FileHandle OpenRegularFile(const std::string& path) {
    const OpenedFile opened = OpenRegularFileIn(AT_FDCWD, path.c_str(), path);
    return FileHandle(opened.fd, opened.readFault);
}

RegularFileOpener::~RegularFileOpener() {
    if (folderFd_ >= 0) {
        (void)close(folderFd_); // an O_PATH descriptor: nothing to lose
    }
}

FileHandle RegularFileOpener::Open(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return OpenRegularFile(path);
    }
    const std::string_view folder(path.data(), slash + 1);
    if (folderFd_ < 0 || folder != folder_) {
        if (folderFd_ >= 0) {
            (void)close(std::exchange(folderFd_, -1));
        }
        folder_.clear();
        // The fault plan is consulted for the file alone, as for OpenRegularFile: the
        // folder's descriptor is how the open is made, not an open of its own.
        int fd;
        do {
            fd = open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            Fail(errno, path);
            return {};
        }
        folderFd_ = fd;
        folder_.assign(folder);
    }
    const OpenedFile opened = OpenRegularFileIn(folderFd_, path.c_str() + slash + 1, path);
    return FileHandle(opened.fd, opened.readFault);
}

bool ReadFile(FileHandle& handle, void* buffer, std::size_t count, std::size_t* bytesRead) {
    if (bytesRead != nullptr) {
        *bytesRead = 0;
    }
    if (!handle.IsValid()) {
        return FailWith(error::InvalidHandle);
    }
    if (handle.readFault_ != 0) {
        return Fail(handle.readFault_);
    }
    const ssize_t got = ReadSome(handle.Descriptor(), buffer, count);
    if (got < 0) {
        return Fail(errno);
    }
    if (bytesRead != nullptr) {
        *bytesRead = static_cast<std::size_t>(got);
    }
    return true;
}

// ---- path text ----

std::string NormalisePath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find('/', pos);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string out;
    for (const std::string_view part : parts) {
        out.push_back('/');
        out.append(part);
    }
    return out.empty() ? std::string("/") : out;
}

} // namespace platform
