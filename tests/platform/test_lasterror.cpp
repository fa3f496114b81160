/*
 * Checks how errno values become the program's error codes, and how a code becomes a message text
 * again. The setters store the code for the calling thread, and SetLastErrorFromErrno stores the
 * errno with it, which SystemMessageText uses later for a more exact text. Tests that depend on
 * this stored state therefore set it first.
 */
#include "platform/LastError.h"
#include "support/TempTree.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace platform;

TEST(LastError, ErrnoMapsOntoTheProgramsCodes) {
    // Several errno values share one code, so the way back is not unique. Those without a code of
    // their own, like EFBIG and ELOOP, end in GeneralFailure.
    const struct {
        int err;
        ErrorCode code;
    } cases[] = {
        {0, error::Success},
        {EACCES, error::AccessDenied},
        {EPERM, error::AccessDenied},
        {ENOENT, error::FileNotFound},
        {ENOTDIR, error::PathNotFound},
        {EEXIST, error::AlreadyExists},
        {ENOTEMPTY, error::DirNotEmpty},
        {ENOMEDIUM, error::NotReady},
        {EXDEV, error::NotSameDevice},
        {ENOSPC, error::DiskFull},
        {EDQUOT, error::DiskFull},
        {ENAMETOOLONG, error::FilenameTooLong},
        {EROFS, error::WriteProtect},
        {EBUSY, error::SharingViolation},
        {ETXTBSY, error::SharingViolation},
        {EIO, error::IoDevice},
        {ENOMEM, error::NotEnoughMemory},
        {EBADF, error::InvalidHandle},
        {EINVAL, error::InvalidParameter},
        {EFBIG, error::GeneralFailure},
        {ELOOP, error::GeneralFailure},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorFromErrno(c.err), c.code) << std::strerror(c.err);
    }
}

TEST(LastError, MissingParentFolderIsPathNotFound) {
    kestrin::test::TempTree tree;
    tree.Dir("folder");
    tree.File("plain", "x");
    // ENOENT does not say which part of the path is missing, so the parent decides: if it is a
    // folder, the file is missing, otherwise the path. A slash at the end must not turn
    // "folder/missing" itself into the parent, and a name without any slash has the current folder
    // as parent.
    const struct {
        std::string path;
        ErrorCode code;
    } cases[] = {
        {tree.Path("folder/missing"), error::FileNotFound},
        {tree.Path("folder/missing/"), error::FileNotFound},
        {tree.Path("gone/missing"), error::PathNotFound},
        {tree.Path("gone/deeper/missing"), error::PathNotFound},
        {tree.Path("plain/missing"), error::PathNotFound},
        {"relative-missing", error::FileNotFound},
        {"", error::FileNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorFromErrno(ENOENT, c.path), c.code) << c.path;
    }
}

TEST(LastError, SystemMessageTextPrefersTheThreadsOwnErrno) {
    // EPERM and EACCES share code 5; the text must be the one the failure really had.
    SetLastErrorFromErrno(EPERM);
    EXPECT_EQ(LastError(), error::AccessDenied);
    EXPECT_EQ(SystemMessageText(error::AccessDenied), std::strerror(EPERM));
    // The stored errno belongs to another code, so it must not be used for this one.
    EXPECT_EQ(SystemMessageText(error::DirNotEmpty), std::strerror(ENOTEMPTY));

    // A code set directly has no errno behind it: the usual text of the code.
    SetLastError(error::AccessDenied);
    EXPECT_EQ(SystemMessageText(error::AccessDenied), std::strerror(EACCES));

    SetLastErrorFromErrno(EFBIG);
    EXPECT_EQ(LastError(), error::GeneralFailure);
    EXPECT_EQ(SystemMessageText(error::GeneralFailure), std::strerror(EFBIG));
    // Clears the stored errno, so that the codes below are judged by their usual text alone.
    SetLastError(error::Success);

    // Codes without a known text give an empty string, not a made-up message.
    for (const ErrorCode code :
         {ErrorCode{0}, ErrorCode{18}, ErrorCode{31}, ErrorCode{999}, ErrorCode{0x12345}}) {
        EXPECT_EQ(SystemMessageText(code), "") << code;
    }
    for (const ErrorCode code :
         {2u, 3u, 5u, 6u, 8u, 17u, 19u, 21u, 32u, 87u, 112u, 145u, 183u, 206u, 1117u}) {
        EXPECT_FALSE(SystemMessageText(code).empty()) << code;
    }
}

TEST(LastError, IsKeptPerThread) {
    SetLastErrorFromErrno(EXDEV);
    // Starts with a value other than the expected one, so that only the thread can make the check
    // pass.
    ErrorCode seenByOther = 1;
    std::thread other([&] {
        seenByOther = LastError();
        SetLastErrorFromErrno(EIO);
    });
    // Joining first makes the other thread's write to seenByOther visible and ensures that its EIO
    // has been set before this thread looks at its own code.
    other.join();
    EXPECT_EQ(seenByOther, error::Success);
    EXPECT_EQ(LastError(), error::NotSameDevice);
    // The errno behind the text is kept per thread too, not only the code.
    EXPECT_EQ(SystemMessageText(error::NotSameDevice), std::strerror(EXDEV));
}

} // namespace
