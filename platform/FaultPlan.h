#pragma once
// The test fault plan: a test arms "fail the n-th call of operation X with errno E", and the
// file services consult the plan just before each real system call of that kind, failing as
// the system would have. Compiled into every build and inert until armed; an unarmed check
// is one relaxed atomic load. Any thread may arm, clear or consult the plan; calls are
// counted across all threads from the moment an operation is armed.
//
// Operations and the calls that consult them: Open (open, and the creation of a copy's
// temporary or unnamed file, and a line file's open), Read, Write (also each write call of a
// line file's append), Rename (the last step of a copy, its rename or link, or of a move),
// Fsync (files and
// folders), Mkdir, Rmdir, Unlink (deleting a file, and the link-and-unlink fallback of a
// move), Opendir, Readdir, Stat (status of a path or of a listed item, free space), Chmod,
// Unshare (a thread's taking a descriptor table of its own, UseOwnDescriptorTable).
// Removing a failed copy's temporary file never consults the plan.
//
// A plan may also name a path: every call of an operation on that path fails, whichever
// thread makes it and in whatever order, so that work spread over threads fails the same
// files on every run. Only the byte comparison's opens consult such plans (OpenRegularFile
// and RegularFileOpener, for Stat, Open and the Reads of the handles they give).

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class FaultOp {
    Open,
    Read,
    Write,
    Rename,
    Fsync,
    Mkdir,
    Rmdir,
    Unlink,
    Opendir,
    Readdir,
    Stat,
    Chmod,
    Unshare,
};

// Makes the nthCall-th call of `op` from now (1 = the next one) fail with errno `err`. Once
// it has fired, the operation is disarmed. Arming an operation again replaces its plan.
void ArmFault(FaultOp op, int nthCall, int err);

// Makes every call of `op` on `path` fail with errno `err` until the plan is cleared. Arming
// the same operation and path again replaces its errno.
void ArmFaultOnPath(FaultOp op, std::string path, int err);

// Runs `callback` once, with the target's path, in the next copy that has written its file
// and is about to link it in or rename it under the target's name: the moment at which
// another program that changes the target's folder meanwhile does the most harm.
void ArmBeforeLinkIn(std::function<void(const std::string& target)> callback);

// Disarms every operation, the plans on paths and the callback included.
void ClearFaults();

// For the services: counts one call of `op` and answers the errno to fail it with, or 0 to
// let the real call go ahead.
int ConsultFault(FaultOp op);

// For the services: the errno a plan on `path` fails calls of `op` with, or 0. Counts nothing.
int ConsultPathFault(FaultOp op, std::string_view path);

// For the copy: runs and disarms the callback armed by ArmBeforeLinkIn, if any.
void RunBeforeLinkIn(const std::string& target);

// Clears the plan when it goes out of scope, so that a failing test cannot leave it armed.
class FaultGuard {
public:
    FaultGuard() = default;
    FaultGuard(const FaultGuard&) = delete;
    FaultGuard& operator=(const FaultGuard&) = delete;
    ~FaultGuard() { ClearFaults(); }
};

// For the platform's own calls: true when the plan fails this call now; errno is then set as
// the real call would have set it.
inline bool Injected(FaultOp op) {
    const int err = ConsultFault(op);
    if (err == 0) {
        return false;
    }
    errno = err;
    return true;
}

} // namespace platform
