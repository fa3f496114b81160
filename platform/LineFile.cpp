#include "platform/LineFile.h"

#include "platform/FaultPlan.h"
#include "platform/LastError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool Fail(int err) {
    SetLastErrorFromErrno(err);
    return false;
}

// Writes all of `text` at the end; false with errno set when a write call fails, whatever
// part of the text went out before it.
bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        if (const int err = ConsultFault(FaultOp::Write); err != 0) {
            errno = err;
            return false;
        }
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

LineFile::~LineFile() {
    Close();
}

bool LineFile::Open(const std::string& path, bool truncate) {
    Close();
    if (const int err = ConsultFault(FaultOp::Open); err != 0) {
        return Fail(err);
    }
    // Non-blocking only for the open itself, so that a FIFO without a reader fails instead of
    // holding the program.
    int fd;
    do {
        fd = ::open(path.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK |
                        (truncate ? O_TRUNC : 0),
                    0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Fail(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, O_APPEND) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(err);
    }
    fd_ = fd;
    size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    failure_ = 0;
    return true;
}

bool LineFile::Append(std::string_view text) {
    if (fd_ < 0) {
        SetLastError(error::InvalidHandle);
        return false;
    }
    if (failure_ != 0) {
        SetLastError(failure_);
        return false;
    }
    if (WriteAll(fd_, text)) {
        size_ += text.size();
        return true;
    }
    const int err = errno;
    // Not counted by the fault plan: the cut is what makes the failure harmless. A device
    // that cannot be cut (such as /dev/full) has nothing written to cut.
    (void)::ftruncate(fd_, static_cast<off_t>(size_));
    SetLastErrorFromErrno(err);
    failure_ = LastError();
    return false;
}

bool LineFile::CutTo(std::uint64_t size) {
    if (fd_ < 0) {
        SetLastError(error::InvalidHandle);
        return false;
    }
    if (size > size_) {
        SetLastError(error::InvalidParameter);
        return false;
    }
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
        return Fail(errno);
    }
    size_ = size;
    return true;
}

bool LineFile::Close() {
    if (fd_ < 0) {
        return true;
    }
    const int fd = fd_;
    fd_ = -1;
    size_ = 0;
    failure_ = 0;
    // Linux releases the descriptor even when close reports an error; it is never retried.
    if (::close(fd) != 0 && errno != EINTR) {
        return Fail(errno);
    }
    return true;
}

} // namespace platform
