#pragma once
// The calling thread's last error, and the mapping of errno onto the program's error codes.
// Thread-safe: every thread has its own last error.

#include "platform/Types.h"

#include <string>
#include <string_view>

namespace platform {

ErrorCode LastError();
void SetLastError(ErrorCode code);

// Maps errno onto an error code. ENOENT becomes PathNotFound (3) when a parent folder of
// `path` is missing and FileNotFound (2) otherwise; without a path it is FileNotFound.
ErrorCode ErrorFromErrno(int err, std::string_view path = {});

// Sets the last error from errno (mapped as above) and remembers the errno itself, so that
// SystemMessageText can give the system's own words for it.
void SetLastErrorFromErrno(int err, std::string_view path = {});

// The system's message text for a code, as strerror gives it for the errno the code came
// from (the thread's last errno when the code is the thread's last error, otherwise the
// usual errno of that code). Empty when there is no text for the code.
std::string SystemMessageText(ErrorCode code);

// strerror's text for an errno value, without touching the last error.
std::string ErrnoMessageText(int err);

} // namespace platform
