/*
 * Turns POSIX paths and directory entries into the forms of DOS services. A search reads the whole
 * folder into a sorted list of names, then hands entries out one at a time: it takes the status of
 * a name, derives the attribute byte, tests that against the mask and, if it passes, fills the
 * record with the packed date and time. FindFirst sets the folder, list, position and mask that
 * FindNext continues from, so it comes first.
 */
#include "treecast/DosServices.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {
namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

// The attribute byte of a status, as Kestrin's own file layer sees the same entry.
std::uint8_t AttributeOf(const std::string& name, const struct stat& status) {
    std::uint8_t attribute = 0;
    if ((status.st_mode & S_IWUSR) == 0) {
        attribute |= kReadOnly;
    }
    // The size test keeps "." from counting as hidden and the last test does the same for "..", so
    // neither is lost to a mask that lacks the hidden bit.
    if (name.size() > 1 && name[0] == '.' && name != "..") {
        attribute |= kHidden;
    }
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) || S_ISFIFO(status.st_mode) ||
        S_ISSOCK(status.st_mode)) {
        attribute |= kSystem;
    }
    if (S_ISDIR(status.st_mode)) {
        attribute |= kDirectory;
    }
    if (S_ISREG(status.st_mode)) {
        attribute |= kArchive;
    }
    return attribute;
}

bool MaskLetsThrough(std::uint8_t attribute, std::uint8_t mask) {
    // Read-only and archive are not in this set, so they cannot reject an entry. With mask 0x31, a
    // hidden file of attribute 0x22 leaves 0x02 and is refused; a directory of 0x10 leaves 0 and
    // passes.
    const std::uint8_t special = kHidden | kSystem | kVolume | kDirectory;
    return (attribute & special & ~mask) == 0;
}

} // namespace

bool FullPath(const std::string& name, std::string& full) {
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    std::string path = name;
    if (path[0] != '/') {
        std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
        if (!cwd) {
            return false;
        }
        path = std::string(cwd.get()) + "/" + path;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The last part has no slash after it, so the end of the path stands in for one and start then
    // passes the size. "/a/./b//../c" leaves the parts a and c, hence "/a/c".
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            // At the root there is nothing to remove, so "/../x" becomes "/x".
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    full.clear();
    for (const std::string& part : parts) {
        full += "/" + part;
    }
    if (full.empty()) {
        // GCC 12, optimising, reports a false -Wrestrict overlap inside std::string's copy here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        full = "/";
#pragma GCC diagnostic pop
    }
    return true;
}

bool IsDirectory(const std::string& path, std::uint64_t* device, std::uint64_t* inode) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (device != nullptr) {
        *device = status.st_dev;
    }
    if (inode != nullptr) {
        *inode = status.st_ino;
    }
    return true;
}

void DosDateTime(std::time_t utc, std::uint16_t& date, std::uint16_t& time) {
    std::tm fields{};
    gmtime_r(&utc, &fields);
    int year = fields.tm_year + 1900;
    if (year < kFirstYear) {
        fields = std::tm{};
        fields.tm_mday = 1;
        year = kFirstYear;
    } else if (year > kLastYear) {
        fields = std::tm{};
        fields.tm_mon = 11;
        fields.tm_mday = 31;
        fields.tm_hour = 23;
        fields.tm_min = 59;
        fields.tm_sec = 58;
        year = kLastYear;
    }
    // 5 March 2024 packs as 44 << 9 | 3 << 5 | 5 = 22629. The year has seven bits, which is why it
    // is held to 1980 through 2107 above.
    date = static_cast<std::uint16_t>((year - kFirstYear) << 9 | (fields.tm_mon + 1) << 5 |
                                      fields.tm_mday);
    time = static_cast<std::uint16_t>(fields.tm_hour << 11 | fields.tm_min << 5 |
                                      std::min(fields.tm_sec, 59) / 2);
}

bool Search::FindFirst(const std::string& pattern, std::uint8_t mask, FindRecord& record) {
    const std::size_t slash = pattern.find_last_of('/');
    folder_ = slash == std::string::npos ? std::string(".") : pattern.substr(0, slash + 1);
    names_.clear();
    next_ = 0;
    mask_ = mask;
    DIR* dir = ::opendir(folder_.c_str());
    if (dir == nullptr) {
        return false;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before the loop and saved before closedir can change it.
    errno = 0;
    while (const dirent* item = ::readdir(dir)) {
        names_.emplace_back(item->d_name);
    }
    const int listingError = errno;
    ::closedir(dir);
    if (listingError != 0) {
        errno = listingError;
        return false;
    }
    std::sort(names_.begin(), names_.end());
    return Next(record);
}

bool Search::FindNext(FindRecord& record) {
    return Next(record);
}

bool Search::Next(FindRecord& record) {
    while (next_ < names_.size()) {
        const std::string& name = names_[next_++];
        struct stat status {};
        // An entry that vanished, or a link that leads nowhere, is not found.
        if (::stat((folder_ + name).c_str(), &status) != 0) {
            continue;
        }
        const std::uint8_t attribute = AttributeOf(name, status);
        if (!MaskLetsThrough(attribute, mask_)) {
            continue;
        }
        record.attribute = attribute;
        DosDateTime(status.st_mtim.tv_sec, record.date, record.time);
        record.size = S_ISDIR(status.st_mode) ? 0 : static_cast<std::uint64_t>(status.st_size);
        record.name = name;
        record.device = status.st_dev;
        record.inode = status.st_ino;
        return true;
    }
    // Replaces whatever a skipped entry's failed stat left, so running out of entries reads the
    // same each time.
    errno = ENOENT;
    return false;
}

} // namespace dos
