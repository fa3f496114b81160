#include "platform/LastError.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace platform {
namespace {

thread_local ErrorCode tLastError = error::Success;
// The errno behind tLastError, or 0 when the code was set directly.
thread_local int tLastErrno = 0;

// Windows reports a missing parent folder differently from a missing last component, and
// the file actions rely on that to create missing folders.
bool ParentFolderMissing(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return false; // the current directory
    }
    const std::string parent(slash == 0 ? std::string_view("/") : path.substr(0, slash));
    struct stat st {};
    if (stat(parent.c_str(), &st) == 0) {
        return !S_ISDIR(st.st_mode);
    }
    return errno == ENOENT || errno == ENOTDIR;
}

// The errno whose text stands for a code when the thread's own errno is not at hand.
int RepresentativeErrno(ErrorCode code) {
    switch (code) {
    case error::FileNotFound:
    case error::PathNotFound:
        return ENOENT;
    case error::AccessDenied:
        return EACCES;
    case error::InvalidHandle:
        return EBADF;
    case error::NotEnoughMemory:
        return ENOMEM;
    case error::NotSameDevice:
        return EXDEV;
    case error::WriteProtect:
        return EROFS;
    case error::NotReady:
        return ENOMEDIUM;
    case error::SharingViolation:
        return EBUSY;
    case error::InvalidParameter:
        return EINVAL;
    case error::DiskFull:
        return ENOSPC;
    case error::DirNotEmpty:
        return ENOTEMPTY;
    case error::AlreadyExists:
        return EEXIST;
    case error::FilenameTooLong:
        return ENAMETOOLONG;
    case error::IoDevice:
        return EIO;
    default:
        return 0;
    }
}

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer); these two
// overloads accept whichever the C library declares.
[[maybe_unused]] const char* StrerrorResult(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* StrerrorResult(int rc, const char* buffer) {
    return rc == 0 ? buffer : "";
}

} // namespace

std::string ErrnoMessageText(int err) {
    char buffer[256] = {};
    return StrerrorResult(strerror_r(err, buffer, sizeof buffer), buffer);
}

ErrorCode LastError() {
    return tLastError;
}

void SetLastError(ErrorCode code) {
    tLastError = code;
    tLastErrno = 0;
}

ErrorCode ErrorFromErrno(int err, std::string_view path) {
    switch (err) {
    case 0:
        return error::Success;
    case EACCES:
    case EPERM:
        return error::AccessDenied;
    case ENOENT:
        return !path.empty() && ParentFolderMissing(path) ? error::PathNotFound
                                                          : error::FileNotFound;
    case ENOTDIR:
        return error::PathNotFound;
    case EEXIST:
        return error::AlreadyExists;
    case ENOTEMPTY:
        return error::DirNotEmpty;
    case ENOMEDIUM:
        return error::NotReady;
    case EXDEV:
        return error::NotSameDevice;
    case ENOSPC:
    case EDQUOT:
        return error::DiskFull;
    case ENAMETOOLONG:
        return error::FilenameTooLong;
    case EROFS:
        return error::WriteProtect;
    case EBUSY:
    case ETXTBSY:
        return error::SharingViolation;
    case EIO:
        return error::IoDevice;
    case ENOMEM:
        return error::NotEnoughMemory;
    case EBADF:
        return error::InvalidHandle;
    case EINVAL:
        return error::InvalidParameter;
    default:
        return error::GeneralFailure;
    }
}

void SetLastErrorFromErrno(int err, std::string_view path) {
    tLastError = ErrorFromErrno(err, path);
    tLastErrno = err;
}

std::string SystemMessageText(ErrorCode code) {
    if (code == error::Success) {
        return {};
    }
    const int err = code == tLastError && tLastErrno != 0 ? tLastErrno : RepresentativeErrno(code);
    return err == 0 ? std::string() : ErrnoMessageText(err);
}

} // namespace platform
