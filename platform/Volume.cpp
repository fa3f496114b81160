/*
 * Reads the kernel's mount table and answers which volume holds a path, what its file system is
 * called and how much room it has. MountOf is the main path: it reads and parses the table afresh
 * on each call, makes the path absolute and picks the mount point that fits it most closely.
 * GetFileSystemName builds on that, while GetDiskFreeSpace asks the system directly without the
 * table. No state is kept between calls.
 */
#include "platform/Volume.h"

#include "platform/FaultPlan.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kMaxFileSystemName = 15;

// Kernel file systems that hold no user files. The scanner and the drive trees pass them
// over. overlay, aufs and similar union mounts are deliberately absent: they show real
// trees (containers mount their root that way).
constexpr std::array<std::string_view, 20> kPseudoFileSystems = {
    "proc",       "sysfs",       "cgroup",   "cgroup2",    "devpts",  "debugfs",  "tracefs",
    "securityfs", "pstore",      "bpf",      "configfs",   "fusectl", "mqueue",   "hugetlbfs",
    "autofs",     "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",    "devtmpfs",
};

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// The table writes blanks and other awkward bytes in a field as a backslash and three octal
// digits: \040 gives 0, 4 << 3 and 0, which is 32, a space. A backslash without three octal digits
// after it is copied as it stands. Decoding has to follow the split into fields, or a decoded
// space would cut a mount point in two.
std::string DecodeEscapes(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) &&
            IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) |
                                            ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

// The views point into the caller's line and are valid only as long as its text. Runs of spaces
// yield no empty fields.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

bool ParseDevice(std::string_view field, MountInfo& mount) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    const std::string major(field.substr(0, colon));
    const std::string minor(field.substr(colon + 1));
    char* end = nullptr;
    mount.deviceMajor = static_cast<std::uint32_t>(std::strtoul(major.c_str(), &end, 10));
    // strtoul leaves end at the start when there are no digits and at the first odd character
    // otherwise, so both an empty part and trailing text are refused.
    if (end == major.c_str() || *end != '\0') {
        return false;
    }
    mount.deviceMinor = static_cast<std::uint32_t>(std::strtoul(minor.c_str(), &end, 10));
    return end != minor.c_str() && *end == '\0';
}

// One line: id parent major:minor root mount-point options [optional...] - type source super
bool ParseLine(std::string_view line, MountInfo& mount) {
    const std::vector<std::string_view> fields = SplitFields(line);
    const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
    // The number of optional fields varies, so what follows them is found from the dash and not by
    // a fixed index. Six fields must come before the dash, and the type and source after it, which
    // makes the reads of fields[4] and dash[2] below stay in range. The super options may be
    // absent.
    if (fields.size() < 6 || dash - fields.begin() < 6 || fields.end() - dash < 3) {
        return false;
    }
    if (!ParseDevice(fields[2], mount)) {
        return false;
    }
    mount.mountPoint = DecodeEscapes(fields[4]);
    mount.fsType = DecodeEscapes(dash[1]);
    mount.source = DecodeEscapes(dash[2]);
    mount.superOptions = fields.end() - dash > 3 ? DecodeEscapes(dash[3]) : std::string();
    mount.pseudo = IsPseudoFileSystem(mount.fsType);
    return !mount.mountPoint.empty() && mount.mountPoint.front() == '/';
}

// True when `mountPoint` is `path` or one of its leading components.
bool HoldsPath(std::string_view mountPoint, std::string_view path) {
    // The root needs its own case: the general test below expects a slash right after the mount
    // point, and for "/home" against "/" it would look at the 'h'.
    if (mountPoint == "/") {
        return !path.empty() && path.front() == '/';
    }
    if (!path.starts_with(mountPoint)) {
        return false;
    }
    // The match must end at a component boundary: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

std::string AbsolutePath(const std::string& path) {
    char resolved[PATH_MAX];
    // Resolving links matters because a link may lead to another volume than the one its own name
    // lies on. realpath fails for a path that does not exist, and the path is then only made
    // absolute and normalised as text.
    if (realpath(path.c_str(), resolved) != nullptr) {
        return resolved;
    }
    if (!path.empty() && path.front() == '/') {
        return NormalisePath(path);
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return NormalisePath("/" + path);
    }
    return NormalisePath(std::string(cwd) + "/" + path);
}

std::string ToUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // toupper is defined only for unsigned char values and EOF, so a negative char has to be
        // converted first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

bool MentionsNtfs(std::string_view text) {
    return ToUpper(text).find("NTFS") != std::string::npos;
}

} // namespace

std::vector<MountInfo> ParseMountInfo(std::string_view text) {
    std::vector<MountInfo> mounts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        MountInfo mount;
        // A line that does not parse is left out and the rest of the table is still used.
        if (ParseLine(text.substr(pos, end - pos), mount)) {
            mounts.push_back(std::move(mount));
        }
        pos = end + 1;
    }
    return mounts;
}

std::vector<MountInfo> ReadMountTable() {
    std::ifstream file("/proc/self/mountinfo");
    if (!file) {
        // A failed stream open need not set errno, so ENOENT covers a zero.
        SetLastErrorFromErrno(errno != 0 ? errno : ENOENT, "/proc/self/mountinfo");
        return {};
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParseMountInfo(text.str());
}

// The result points into mounts and must not outlive it; null when no mount point holds the path.
const MountInfo* FindMountOf(const std::vector<MountInfo>& mounts, std::string_view path) {
    const MountInfo* best = nullptr;
    for (const MountInfo& mount : mounts) {
        // The longest mount point wins, so "/home" beats "/" for "/home/x". On equal length the
        // later entry wins, because a mount made over another at the same place hides the earlier
        // one.
        if (HoldsPath(mount.mountPoint, path) &&
            (best == nullptr || mount.mountPoint.size() >= best->mountPoint.size())) {
            best = &mount;
        }
    }
    return best;
}

bool MountOf(const std::string& path, MountInfo& mount) {
    const std::vector<MountInfo> mounts = ReadMountTable();
    if (mounts.empty()) {
        return false;
    }
    const MountInfo* found = FindMountOf(mounts, AbsolutePath(path));
    if (found == nullptr) {
        SetLastError(error::PathNotFound);
        return false;
    }
    // Copied out because found points into the local table.
    mount = *found;
    return true;
}

bool IsPseudoFileSystem(std::string_view fsType) {
    return std::find(kPseudoFileSystems.begin(), kPseudoFileSystems.end(), fsType) !=
           kPseudoFileSystems.end();
}

std::string FileSystemDisplayName(const MountInfo& mount) {
    const std::string_view type = mount.fsType;
    std::string name;
    if (type == "vfat" || type == "msdos" || type == "fat") {
        name = "FAT";
    } else if (type == "ntfs" || type == "ntfs3") {
        name = "NTFS";
    } else if (type == "iso9660" || type == "udf") {
        name = "CDFS";
    } else if (type.starts_with("fuseblk")) {
        // ntfs-3g shows as plain "fuseblk" unless it was given a subtype; the source or the
        // options may still say what it is.
        const bool ntfs =
            MentionsNtfs(type) || MentionsNtfs(mount.source) || MentionsNtfs(mount.superOptions);
        // A fuseblk mount with no hint of NTFS keeps its own type name in capitals.
        name = ntfs ? "NTFS" : ToUpper(type);
    } else if (type.starts_with("fuse.") && MentionsNtfs(type)) {
        name = "NTFS";
    } else {
        name = ToUpper(type);
    }
    if (name.size() > kMaxFileSystemName) {
        name.resize(kMaxFileSystemName);
    }
    return name;
}

bool GetFileSystemName(const std::string& path, std::string& name) {
    MountInfo mount;
    if (!MountOf(path, mount)) {
        return false;
    }
    name = FileSystemDisplayName(mount);
    return true;
}

bool GetDiskFreeSpace(const std::string& path, std::uint64_t& freeBytes) {
    struct statvfs info {};
    // An injected error is reported just as a real one would be, and statvfs is not called.
    if (const int err = ConsultFault(FaultOp::Stat); err != 0) {
        SetLastErrorFromErrno(err, path);
        return false;
    }
    if (statvfs(path.c_str(), &info) != 0) {
        SetLastErrorFromErrno(errno, path);
        return false;
    }
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. The cast comes before the product so that it is computed in 64
    // bits.
    freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

} // namespace platform
