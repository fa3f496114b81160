#include "platform/Trash.h"

#include "platform/CompilerQuirks.h"
#include "platform/FaultPlan.h"
#include "platform/LastError.h"
#include "platform/Volume.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Names tried for one item before the trash counts as full.
constexpr int kNameAttempts = 1000;

TrashResult FailItem(int err, const std::string& path) {
    SetLastErrorFromErrno(err, path);
    return TrashResult::Failed;
}

TrashResult Unavailable(int err) {
    SetLastErrorFromErrno(err);
    return TrashResult::Unavailable;
}

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    void Close() {
        if (fd_ >= 0) {
            (void)close(std::exchange(fd_, -1)); // a folder held to find the way: nothing to lose
        }
    }
    int fd_;
};

// Where a trash is, and what its .trashinfo's Path is relative to: the home trash records
// absolute paths, a volume's trash paths below the volume's top folder. The trash's two
// folders are held open, so that the item goes where the checks were made.
struct TrashPlace {
    Fd files;
    Fd info;
    std::string topdir; // empty for the home trash
};

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

std::string DataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.local/share";
    }
    const passwd* user = getpwuid(getuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
        return std::string(user->pw_dir) + "/.local/share";
    }
    return {};
}

// Makes `folder` and its missing parents (mode 0700); 0 or the errno.
int MakeFolders(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT) {
        return errno;
    }
    const auto slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int err = MakeFolders(folder.substr(0, slash)); err != 0) {
            return err;
        }
    }
    if (Injected(FaultOp::Mkdir) || (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        return errno;
    }
    return 0;
}

// The device of `path`, or of its nearest existing parent: where it would be made.
bool DeviceWhereMade(std::string path, dev_t& device) {
    for (;;) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        const auto slash = path.rfind('/');
        if (slash == std::string::npos) {
            return false;
        }
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

// Opens the folder `name` in the folder `dirFd`, made (0700) when missing, and never through
// a link; -1 with errno (ENOTDIR for a link or a file).
int OpenOrMakeFolder(int dirFd, const std::string& name) {
    for (bool made = false;; made = true) {
        const int fd = openat(dirFd, name.c_str(), kFolderFlags | O_NOFOLLOW);
        if (fd >= 0 || errno != ENOENT || made) {
            return fd;
        }
        if (Injected(FaultOp::Mkdir) ||
            (mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST)) {
            return -1;
        }
    }
}

// A folder of the user's own: another user's could be read or emptied by its owner.
bool IsOwnFolder(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// Opens (and makes) the two folders of the trash folder `trashFd`; 0 or the errno.
int OpenTrashFolders(int trashFd, TrashPlace& place) {
    place.files = Fd(OpenOrMakeFolder(trashFd, "files"));
    if (!place.files) {
        return errno;
    }
    place.info = Fd(OpenOrMakeFolder(trashFd, "info"));
    return place.info ? 0 : errno;
}

// The user's own trash folder `name` in the folder `dirFd`, made when missing, with its two
// folders opened into `place`. Every check comes before anything is made in it, so that a
// link or a folder that another user planted there receives nothing. 0 or the errno that
// ruled it out.
int OwnTrashIn(int dirFd, const std::string& name, TrashPlace& place) {
    const Fd own(OpenOrMakeFolder(dirFd, name));
    if (!own) {
        return errno;
    }
    if (!IsOwnFolder(own.Get())) {
        return EACCES;
    }
    return OpenTrashFolders(own.Get(), place);
}

// The trash of the volume whose top folder is `topdir`; 0 or the errno that ruled it out.
int VolumeTrash(const std::string& topdir, TrashPlace& place) {
    const Fd top(open(topdir.c_str(), kFolderFlags));
    if (!top) {
        return errno;
    }
    const std::string uid = std::to_string(geteuid());
    // The shared $topdir/.Trash counts only as a folder with the sticky bit, not a link.
    const Fd shared(openat(top.Get(), ".Trash", kFolderFlags | O_NOFOLLOW));
    struct stat st {};
    if (shared && fstat(shared.Get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0 &&
        OwnTrashIn(shared.Get(), uid, place) == 0) {
        place.topdir = topdir;
        return 0;
    }
    if (const int err = OwnTrashIn(top.Get(), ".Trash-" + uid, place); err != 0) {
        return err;
    }
    place.topdir = topdir;
    return 0;
}

// The home trash `folder`, in the user's own data folder (made as needed; a link that the
// user made there is followed). 0 or the errno.
int HomeTrash(const std::string& folder, TrashPlace& place) {
    if (const int err = MakeFolders(folder); err != 0) {
        return err;
    }
    const Fd trash(open(folder.c_str(), kFolderFlags));
    return trash ? OpenTrashFolders(trash.Get(), place) : errno;
}

// Chooses the trash for an item in the folder `parent` (resolved); 0 or the errno.
int ChooseTrash(const std::string& parent, TrashPlace& place) {
    struct stat parentStatus {};
    if (stat(parent.c_str(), &parentStatus) != 0) {
        return errno;
    }
    const std::string dataHome = DataHome();
    dev_t homeDevice = 0;
    if (!dataHome.empty() && DeviceWhereMade(dataHome + "/Trash", homeDevice) &&
        homeDevice == parentStatus.st_dev) {
        // Qt and others move into a wrong folder when the data folder is missing: make it.
        return HomeTrash(dataHome + "/Trash", place);
    }
    MountInfo mount;
    if (!MountOf(parent, mount)) {
        return EIO;
    }
    if (mount.pseudo) {
        return EPERM;
    }
    return VolumeTrash(mount.mountPoint, place);
}

// The path as a .trashinfo records it: bytes outside the unreserved set percent-encoded.
std::string EncodePath(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
            c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

std::string TrashInfoText(const std::string& recordedPath) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + EncodePath(recordedPath) + "\nDeletionDate=" + date + "\n";
}

// The n-th name tried for `name`: the name itself, then a number before its extension.
std::string NameInTrash(const std::string& name, int n) {
    if (n == 1) {
        return name;
    }
    const auto dot = name.rfind('.');
    KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
    const std::string number = "." + std::to_string(n);
    KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
    if (dot == std::string::npos || dot == 0) {
        return name + number;
    }
    return name.substr(0, dot) + number + name.substr(dot);
}

bool WriteWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Reserves a name by creating its .trashinfo `info` in the folder `infoFd`; 0, EEXIST for a
// name taken, or the errno.
int ReserveName(int infoFd, const std::string& info, const std::string& text) {
    const int fd = Injected(FaultOp::Open) ? -1
                                           : openat(infoFd, info.c_str(),
                                                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    const bool written = WriteWhole(fd, text);
    const int err = errno;
    if (close(fd) != 0 || !written) {
        const int failure = written ? errno : err;
        unlinkat(infoFd, info.c_str(), 0);
        return failure;
    }
    return 0;
}

// Renames `from` to `to` in the folder `toFd` without replacing; errno on false. A file system
// without the no-replace rename gets a plain one: the name was reserved just before.
bool RenameInto(const std::string& from, int toFd, const std::string& to) {
    if (Injected(FaultOp::Rename)) {
        return false;
    }
    if (renameat2(AT_FDCWD, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    struct stat st {};
    if (fstatat(toFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(AT_FDCWD, from.c_str(), toFd, to.c_str()) == 0;
}

// Whether a failed rename into the trash is the trash's doing rather than the item's: another
// volume after all, a read-only one, or a trash folder that refuses the item (EACCES) while
// the item's own folder would let it go, as its permanent delete needs.
bool IsTrashSideError(int err, const std::string& parent) {
    if (err == EXDEV || err == EROFS) {
        return true;
    }
    return err == EACCES && faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The path a volume's trash records is relative to the volume's top folder, so that the
// volume can be mounted elsewhere; the home trash records it whole.
std::string RecordedPath(const std::string& real, const std::string& topdir) {
    if (topdir.empty()) {
        return real;
    }
    const std::string top = topdir == "/" ? std::string("/") : topdir + "/";
    return real.starts_with(top) ? real.substr(top.size()) : real;
}

// How an item gets into the trash's files folder under a name there; false with errno set.
using PutIntoTrash = bool (*)(const std::string& path, int filesFd, const std::string& trashName);

// Puts the item `path` (whose folder resolves to `parent`, its last component `name`) into
// the trash with `put`, under the first free name whose .trashinfo could be reserved first.
TrashResult PlaceInTrash(const std::string& path, const std::string& parent,
                         const std::string& name, PutIntoTrash put) {
    TrashPlace place;
    if (const int err = ChooseTrash(parent, place); err != 0) {
        return Unavailable(err);
    }
    const std::string real = (parent == "/" ? std::string() : parent) + "/" + name;
    const std::string text = TrashInfoText(RecordedPath(real, place.topdir));
    for (int n = 1; n <= kNameAttempts; ++n) {
        const std::string trashName = NameInTrash(name, n);
        const std::string info = trashName + ".trashinfo";
        const int reserved = ReserveName(place.info.Get(), info, text);
        if (reserved == EEXIST) {
            continue;
        }
        if (reserved != 0) {
            return Unavailable(reserved);
        }
        if (put(path, place.files.Get(), trashName)) {
            return TrashResult::Trashed;
        }
        const int err = errno;
        unlinkat(place.info.Get(), info.c_str(), 0);
        if (err == EEXIST) {
            continue; // an item without its .trashinfo holds the name
        }
        return IsTrashSideError(err, parent) ? Unavailable(err) : FailItem(err, path);
    }
    return Unavailable(ENOSPC);
}

TrashResult MoveIntoTrash(const std::string& path, const std::string& parent,
                          const std::string& name) {
    return PlaceInTrash(path, parent, name, RenameInto);
}

struct Item {
    std::string parent; // resolved
    std::string name;
    struct stat status {};
};

// Reads the item's own status and resolves its folder; errno on false.
bool ReadItem(const std::string& path, Item& item) {
    std::string text = path;
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    const auto slash = text.rfind('/');
    item.name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (item.name.empty() || item.name == "." || item.name == ".." || text == "/") {
        errno = EINVAL;
        return false;
    }
    if (lstat(text.c_str(), &item.status) != 0) {
        return false;
    }
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) {
        return false;
    }
    item.parent = resolved;
    return true;
}

// Copies the open file `in` into a new file `name` of the folder `toFd`, with the mode and
// times of `status`; errno on false (the partial file removed).
bool CopyInto(int in, const struct stat& status, int toFd, const std::string& name) {
    const int out =
        openat(toFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777);
    if (out < 0) {
        return false;
    }
    char buffer[64 * 1024];
    bool written = true;
    for (;;) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            written = got == 0;
            break;
        }
        if (!WriteWhole(out, std::string(buffer, static_cast<std::size_t>(got)))) {
            written = false;
            break;
        }
    }
    const timespec times[2] = {status.st_atim, status.st_mtim};
    written = written && futimens(out, times) == 0;
    const int err = errno;
    if (close(out) != 0 || !written) {
        const int failure = written ? errno : err;
        unlinkat(toFd, name.c_str(), 0);
        errno = failure;
        return false;
    }
    return true;
}

// Puts a second name of the file `path` (or a copy of it) at `name` in the folder `toFd`.
bool LinkOrCopyInto(const std::string& path, int toFd, const std::string& name) {
    if (Injected(FaultOp::Rename)) {
        return false;
    }
    if (linkat(AT_FDCWD, path.c_str(), toFd, name.c_str(), 0) == 0) {
        return true;
    }
    // Another volume after all (a bind mount), or a file system without hard links.
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP) {
        return false;
    }
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0) {
        return false;
    }
    struct stat status {};
    const bool copied =
        fstat(in, &status) == 0 && S_ISREG(status.st_mode) && CopyInto(in, status, toFd, name);
    const int err = errno;
    close(in);
    errno = err;
    return copied;
}

bool IsEmptyFolder(const std::string& path, int& err) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        err = errno;
        return false;
    }
    bool empty = true;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    closedir(dir);
    err = empty ? 0 : ENOTEMPTY;
    return empty;
}

} // namespace

std::string HomeTrashFolder() {
    const std::string dataHome = DataHome();
    return dataHome.empty() ? std::string() : dataHome + "/Trash";
}

TrashResult TrashFile(const std::string& path) {
    Item item;
    if (!ReadItem(path, item)) {
        return FailItem(errno, path);
    }
    const mode_t mode = item.status.st_mode;
    // Read-only resists as it does a delete, also for root (see FileSystem.h).
    if (S_ISDIR(mode) || (S_ISREG(mode) && (mode & S_IWUSR) == 0)) {
        return FailItem(EACCES, path);
    }
    return MoveIntoTrash(path, item.parent, item.name);
}

TrashResult TrashKeepCopy(const std::string& path) {
    Item item;
    if (!ReadItem(path, item)) {
        return FailItem(errno, path);
    }
    if (!S_ISREG(item.status.st_mode)) {
        return FailItem(EACCES, path);
    }
    return PlaceInTrash(path, item.parent, item.name, LinkOrCopyInto);
}

TrashResult TrashEmptyFolder(const std::string& path) {
    Item item;
    if (!ReadItem(path, item)) {
        return FailItem(errno, path);
    }
    if (S_ISLNK(item.status.st_mode)) {
        struct stat target {};
        if (stat(path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
            return FailItem(ENOTDIR, path);
        }
    } else if (!S_ISDIR(item.status.st_mode)) {
        return FailItem(ENOTDIR, path);
    } else if (int err = 0; !IsEmptyFolder(path, err)) {
        return FailItem(err, path);
    }
    return MoveIntoTrash(path, item.parent, item.name);
}

TrashResult TrashFolder(const std::string& path) {
    Item item;
    if (!ReadItem(path, item)) {
        return FailItem(errno, path);
    }
    if (!S_ISDIR(item.status.st_mode)) {
        return FailItem(ENOTDIR, path);
    }
    return MoveIntoTrash(path, item.parent, item.name);
}

} // namespace platform
