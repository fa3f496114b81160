#pragma once
// A text file that is appended to in whole pieces (one or more lines at a time), so that a
// reader who runs it, such as a shell replaying a script, never meets half a line. Every
// piece goes to the end of the file (O_APPEND). A piece that cannot be written whole, say
// because the disk filled up half-way, is cut off again: the file then ends where it ended
// before that piece.
//
// Error contract: Open, Append, CutTo and Close answer false with the last error set (see
// platform/LastError.h); nothing throws. After a failed Append the file stays failed: every
// later Append fails at once with the same error, until the file is closed. Writes consult
// the fault plan (FaultOp::Open for the open, FaultOp::Write before each write call).
//
// Threads: one thread at a time per object; callers that share one serialise their calls.

#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class LineFile {
public:
    LineFile() = default;
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile();

    // Opens `path` for writing at its end, creating it (0666 less the umask) when missing;
    // `truncate` empties an existing file first. An open file is closed first.
    bool Open(const std::string& path, bool truncate);
    bool IsOpen() const { return fd_ >= 0; }
    // Whether an Append has failed since the open.
    bool HasFailed() const { return failure_ != 0; }
    // The error of the failed Append (0 while none failed).
    ErrorCode Failure() const { return failure_; }
    // The file's size after the last whole piece.
    std::uint64_t Size() const { return size_; }

    bool Append(std::string_view text);
    // Cuts the file back to `size` bytes (at most its size), to rewrite what follows.
    bool CutTo(std::uint64_t size);
    // Closes the file; false when the close reported an error. Closing a closed file succeeds.
    bool Close();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    ErrorCode failure_ = 0;
};

} // namespace platform
