/*
 * Collects text in memory and writes it in blocks to a descriptor that Open chooses: standard
 * output, an existing special file, or a new temporary file beside the target. Write calls come
 * between Open and Commit. The first failure is kept in error_, which turns later writes into
 * no-ops until Commit reports it. Only a Commit without failure renames the temporary file;
 * otherwise Commit or the destructor unlinks it.
 */
#include "treecast/SnapshotFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace treecast {
namespace {

// Lines are written in blocks of about this size.
constexpr std::size_t kFlushThreshold = 64 * 1024;
constexpr int kNameAttempts = 16;

// Keeps the trailing slash: "a/b.txt" gives "a/", and "b.txt" gives an empty text, the current
// directory. The temporary file must share the target's folder because rename cannot cross file
// systems.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    // Both bounds are inclusive. The array holds 62 characters and a terminating zero, so 63 - 2 =
    // 61 is the last usable index.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix) {
        c = kLetters[pick(generator)];
    }
    return suffix;
}

// Created 0666 less the umask, as a file made in place would be; exclusive, so that a name
// another process holds is never reused.
int CreateTemporary(const std::string& folder, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = folder + ".treecast-" + RandomSuffix();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name already taken is worth another try; any other error goes straight back with
        // errno intact.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

} // namespace

SnapshotFile::~SnapshotFile() {
    if (ownsFd_ && fd_ >= 0) {
        ::close(fd_);
    }
    RemoveTemporary();
}

bool SnapshotFile::Open(const std::string& target) {
    target_ = target;
    if (target == kStandardOutputName) {
        fd_ = STDOUT_FILENO;
        return true;
    }
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            return false;
        }
        struct stat opened {};
        if (::fstat(fd_, &opened) == 0 && !S_ISREG(opened.st_mode)) {
            ownsFd_ = true;
            return true;
        }
        // Replaced by a regular file since it was looked at: that one is not written over.
        ::close(fd_);
        fd_ = -1;
        existing = opened;
    }
    fd_ = CreateTemporary(FolderOf(target), temporary_);
    if (fd_ < 0) {
        temporary_.clear();
        return false;
    }
    ownsFd_ = true;
    // A snapshot written over an older one keeps its permissions.
    if (exists && S_ISREG(existing.st_mode)) {
        ::fchmod(fd_, existing.st_mode & 07777);
    }
    struct stat made {};
    if (::fstat(fd_, &made) == 0) {
        device_ = made.st_dev;
        inode_ = made.st_ino;
    }
    return true;
}

void SnapshotFile::Write(const std::string& text) {
    if (error_ != 0 || fd_ < 0) {
        return;
    }
    buffer_ += text;
    if (buffer_.size() >= kFlushThreshold) {
        Flush();
    }
}

bool SnapshotFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    Flush();
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (error_ == 0 && !temporary_.empty() && ::fsync(fd_) != 0) {
        Remember(errno);
    }
    if (ownsFd_) {
        const int fd = fd_;
        // Cleared before closing, so that the destructor cannot close the same number again, even
        // when close fails.
        fd_ = -1;
        if (::close(fd) != 0) {
            Remember(errno);
        }
    }
    if (error_ == 0 && !temporary_.empty()) {
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            Remember(errno);
        } else {
            temporary_.clear();
        }
    }
    if (error_ != 0) {
        RemoveTemporary();
        // Set after the removal, since unlink may change errno.
        errno = error_;
        return false;
    }
    return true;
}

bool SnapshotFile::Flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < buffer_.size()) {
        const ssize_t written = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (written < 0) {
            if (errno != EINTR) {
                Remember(errno);
            }
            continue;
        }
        // A write may take only part: if 40000 of 65536 bytes go out, the next call starts at
        // 40000 with 25536 left.
        done += static_cast<std::size_t>(written);
    }
    buffer_.clear();
    return error_ == 0;
}

// Later errors are often consequences of the first, so only that one is kept.
void SnapshotFile::Remember(int err) {
    if (error_ == 0) {
        error_ = err;
    }
}

void SnapshotFile::RemoveTemporary() {
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace treecast
