/*
 * Runs the platform layer's file calls on real files in a temporary tree and checks both what they
 * leave on disk and the code that LastError gives after a failure. Each test builds its own tree,
 * makes the call, then looks at contents, modes and folder lists, so that a leftover temporary
 * file shows as an extra name. Failures that a real disk seldom gives are armed in the fault plan
 * just before the call, and a hook before the link-in plays another program at work in the folder.
 * LastError is read straight after the call it belongs to, before another call can replace it.
 * Calls that might block run on a second thread with a time limit, and changes of user or resource
 * limits are made in a forked child.
 */
#include "platform/FaultPlan.h"
#include "platform/FileSystem.h"
#include "platform/FileTime.h"
#include "platform/LastError.h"
#include "support/TempTree.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace platform;
using kestrin::test::FileContents;
using kestrin::test::TempTree;

// 64 bits wide, so that 5 * kGiB + 7 is 5,368,709,127, which is past what 32 bits hold
// (4,294,967,295).
constexpr std::uint64_t kGiB = 1ull << 30;

// Walks a whole listing and keys the items by name. If the listing cannot be opened, the failure
// is recorded and an empty map comes back, so a caller's at() then throws instead of reading a
// missing item.
std::map<std::string, FindData> ListAll(const std::string& pattern) {
    std::map<std::string, FindData> items;
    FindData data;
    FindHandle handle = FindFirstFile(pattern, data);
    if (!handle) {
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a map; the failure is recorded by hand.
        ADD_FAILURE() << "FindFirstFile " << pattern << ": " << LastError();
        return items;
    }
    // FindFirstFile has already filled `data` with the first item, so it is stored before
    // FindNextFile overwrites it.
    do {
        items[data.name] = data;
    } while (FindNextFile(handle, data));
    // FindNextFile answers false both at the end and on an error; only the code tells them apart,
    // and it is read before FindClose runs.
    EXPECT_EQ(LastError(), error::NoMoreFiles);
    EXPECT_TRUE(FindClose(handle));
    return items;
}

// The permission bits without the file type: st_mode 0100644 gives 0644. stat follows links, so
// for a link this is the target's mode. If stat fails, the zeroed structure gives 0 after the
// recorded failure.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// ---- file times ----

TEST(FileTime, ConvertsExactlyBothWays) {
    // File times count units of 100 ns. {1, 999'999'900} is 10,000,000 + 9,999,999 = 19,999,999
    // units. In a negative time the nanoseconds still count forward, so {-1, 500'000'000} is half
    // a second before 1970: -10,000,000 + 5,000,000 units.
    const struct {
        timespec unix;
        FileTime fileTime;
    } cases[] = {
        {{0, 0}, kEpochDifference},
        {{0, 100}, kEpochDifference + 1},
        {{1, 999'999'900}, kEpochDifference + 19'999'999},
        {{-1, 0}, kEpochDifference - 10'000'000},
        {{-1, 500'000'000}, kEpochDifference - 5'000'000},
        {{-kEpochDifferenceSeconds, 0}, 0},
        {{1'700'000'000, 123'456'700}, kEpochDifference + 17'000'000'001'234'567},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileTimeFromTimespec(c.unix), c.fileTime) << c.unix.tv_sec;
        // The way back is exact only because every time in the table is a multiple of 100 ns.
        const timespec back = TimespecFromFileTime(c.fileTime);
        EXPECT_EQ(back.tv_sec, c.unix.tv_sec);
        EXPECT_EQ(back.tv_nsec, c.unix.tv_nsec);
    }
    // Below the unit the time is cut, before 1601 it is 0, past the range it saturates.
    EXPECT_EQ(FileTimeFromTimespec({0, 199}), kEpochDifference + 1);
    EXPECT_EQ(FileTimeFromTimespec({-kEpochDifferenceSeconds - 1, 0}), 0u);
    EXPECT_EQ(FileTimeFromUnixSeconds(INT64_MIN), 0u);
    EXPECT_EQ(FileTimeFromUnixSeconds(INT64_MAX), UINT64_MAX);
    // One unit before 1970 belongs to second -1. A division that cuts towards zero would give 0
    // here.
    EXPECT_EQ(UnixSecondsFromFileTime(kEpochDifference - 1), -1);
    EXPECT_EQ(UnixSecondsFromFileTime(FileTimeFromUnixSeconds(-86'400)), -86'400);
}

TEST(FileTime, SurviveTheFileSystemToTheHundredNanoseconds) {
    TempTree tree;
    const std::string path = tree.File("f");
    // Both times are multiples of 100 ns, since anything finer would be cut and could not compare
    // equal. The access time lies before 1970 and has a fraction, which tests the borrow between
    // seconds and nanoseconds on the way through the file system.
    const timespec access{-1'234'567, 987'654'300}; // 1969
    const timespec write{1'600'000'000, 123'456'700};
    tree.SetTimes("f", access, write);

    FindData data;
    ASSERT_TRUE(GetFileData(path, data));
    EXPECT_EQ(data.lastWriteTime, FileTimeFromTimespec(write));
    EXPECT_EQ(data.lastAccessTime, FileTimeFromTimespec(access));
    // Only the access and write times can be set from outside, so the creation time has no
    // expected value beyond being present.
    EXPECT_NE(data.creationTime, 0u);
    // The listing and the query of a single path must report the same times.
    const auto listed = ListAll(tree.Root() + "/*.*");
    EXPECT_EQ(listed.at("f").lastWriteTime, FileTimeFromTimespec(write));
    EXPECT_EQ(listed.at("f").lastAccessTime, FileTimeFromTimespec(access));
}

// ---- attributes and enumeration ----

TEST(FileSystem, AttributesFromModeNameAndLinks) {
    TempTree tree;
    tree.File("file", "x");
    tree.File("readonly", "x");
    tree.SetMode("readonly", 0444);
    tree.File(".dotfile", "x");
    tree.Dir("dir");
    tree.Dir(".dotdir");
    tree.Fifo("fifo");
    tree.Symlink("linkToFile", "file");
    tree.Symlink("linkToDir", "dir");
    tree.Symlink("dangling", "nowhere");
    // The link bit is added to what the link's target gives, so "linkToFile" is Archive plus
    // SymbolicLink. "dangling" has no target to describe and keeps the link bit alone.
    const std::map<std::string, std::uint32_t> expected = {
        {"file", attr::Archive},
        {"readonly", attr::Archive | attr::ReadOnly},
        {".dotfile", attr::Archive | attr::Hidden},
        {"dir", attr::Directory},
        {".dotdir", attr::Directory | attr::Hidden},
        {"fifo", attr::System},
        {"linkToFile", attr::Archive | attr::SymbolicLink},
        {"linkToDir", attr::Directory | attr::SymbolicLink},
        {"dangling", attr::SymbolicLink},
    };

    const auto listed = ListAll(tree.Root() + "/*");
    // The two extra items are "." and "..", which the listing hands out like any other name.
    EXPECT_EQ(listed.size(), expected.size() + 2);
    EXPECT_EQ(listed.count("."), 1u);
    EXPECT_EQ(listed.count(".."), 1u);
    for (const auto& [name, attributes] : expected) {
        ASSERT_EQ(listed.count(name), 1u) << name;
        EXPECT_EQ(listed.at(name).attributes, attributes) << name;
        EXPECT_EQ(GetFileAttributes(tree.Path(name)), attributes) << name;
    }
    // The name that decides Hidden must be found even when the path ends in "/", where the text
    // after the last slash is empty.
    EXPECT_EQ(GetFileAttributes(tree.Path(".dotdir/")), attr::Directory | attr::Hidden);
    // A link reports what it points to, so that the scanner can detect cycles.
    EXPECT_EQ(listed.at("linkToDir").inode, listed.at("dir").inode);
    // An inode number is unique only within one file system, so it identifies a folder only
    // together with the device.
    EXPECT_EQ(listed.at("linkToDir").device, listed.at("dir").device);
    EXPECT_FALSE(listed.at("dir").isMountPoint);

    EXPECT_EQ(GetFileAttributes(tree.Path("missing")), attr::Invalid);
    EXPECT_EQ(LastError(), error::FileNotFound);
}

TEST(FileSystem, SettingAttributesChangesOnlyWriteProtection) {
    TempTree tree;
    const std::string path = tree.File("f", "x");
    // ReadOnly takes away all write bits (0666 becomes 0444). Without it the owner's write bit is
    // given back and nothing else: 0444 becomes 0644, 0400 becomes 0600, and 0664 stays as it is.
    // Hidden and Archive in the request change nothing.
    const struct {
        unsigned before;
        std::uint32_t attributes;
        unsigned after;
    } cases[] = {
        {0666, attr::ReadOnly, 0444}, {0644, attr::ReadOnly | attr::Hidden | attr::Archive, 0444},
        {0444, attr::Normal, 0644},   {0400, attr::Archive, 0600},
        {0664, attr::Archive, 0664},
    };
    for (const auto& c : cases) {
        tree.SetMode("f", c.before);
        EXPECT_TRUE(SetFileAttributes(path, c.attributes));
        EXPECT_EQ(ModeOf(path), c.after) << std::oct << c.before;
    }
    // The folder itself is missing here, which gives PathNotFound; a missing file in a folder that
    // exists gives FileNotFound.
    EXPECT_FALSE(SetFileAttributes(tree.Path("missing/f"), attr::Normal));
    EXPECT_EQ(LastError(), error::PathNotFound);
}

TEST(FileSystem, SizesAreSixtyFourBitAndZeroForFolders) {
    TempTree tree;
    tree.SizedFile("big", 5 * kGiB + 7);
    tree.Dir("dir");
    for (int i = 0; i < 50; ++i) {
        tree.File("dir/item" + std::to_string(i)); // gives the folder a non-zero index size
    }
    const auto listed = ListAll(tree.Root() + "/*.*");
    EXPECT_EQ(listed.at("big").size, 5 * kGiB + 7);
    // The file system reports a size of its own for a folder; it must not come through as if it
    // were content.
    EXPECT_EQ(listed.at("dir").size, 0u);
    FindData data;
    ASSERT_TRUE(GetFileData(tree.Path("big"), data));
    EXPECT_EQ(data.size, 5 * kGiB + 7);
    EXPECT_EQ(data.name, "big");
}

TEST(FileSystem, FindFirstFileFailures) {
    TempTree tree;
    tree.File("f");
    FindData data;
    const struct {
        std::string pattern;
        ErrorCode code;
    } cases[] = {
        {tree.Root() + "/*.txt", error::InvalidParameter},
        {tree.Root(), error::InvalidParameter},
        {tree.Root() + "/missing/*.*", error::PathNotFound},
        {tree.Root() + "/f/*.*", error::PathNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(FindFirstFile(c.pattern, data)) << c.pattern;
        EXPECT_EQ(LastError(), c.code) << c.pattern;
    }
    // A handle that was never opened must be refused with a code by FindNextFile, and FindClose
    // must answer false.
    FindHandle closed;
    EXPECT_FALSE(FindNextFile(closed, data));
    EXPECT_EQ(LastError(), error::InvalidHandle);
    EXPECT_FALSE(FindClose(closed));
}

TEST(FileSystem, ListingPassesOverUnreadableItemsButReportsListingErrors) {
    TempTree tree;
    for (const char* name : {"a", "b", "c", "d"}) {
        tree.File(name);
    }
    FaultGuard guard;
    FindData data;
    FindHandle handle = FindFirstFile(tree.Root() + "/*", data);
    ASSERT_TRUE(handle);
    // FindFirstFile has already handed out one item.
    int count = 1;
    // One item vanishes, the next cannot be read: neither ends the listing.
    ArmFault(FaultOp::Stat, 1, ENOENT);
    // The call passes over the vanished item and goes on to the next within the same call, so it
    // still answers true.
    ASSERT_TRUE(FindNextFile(handle, data));
    ++count;
    ArmFault(FaultOp::Stat, 1, EIO);
    while (FindNextFile(handle, data)) {
        ++count;
    }
    EXPECT_EQ(LastError(), error::NoMoreFiles);
    // The four files with "." and ".." make six; the two items whose stat failed are left out.
    EXPECT_EQ(count, 6 - 2);

    handle = FindFirstFile(tree.Root() + "/*", data);
    ASSERT_TRUE(handle);
    // An error of the listing itself, unlike that of one item, must end the walk with its own
    // code; reported as NoMoreFiles, a partial list would pass for a complete one.
    ArmFault(FaultOp::Readdir, 1, EIO);
    EXPECT_FALSE(FindNextFile(handle, data));
    EXPECT_EQ(LastError(), error::IoDevice);

    ArmFault(FaultOp::Opendir, 1, EACCES);
    EXPECT_FALSE(FindFirstFile(tree.Root() + "/*", data));
    EXPECT_EQ(LastError(), error::AccessDenied);
}

TEST(FaultPlan, FailsExactlyTheNthCallOnce) {
    TempTree tree;
    FaultGuard guard;
    // The count starts at the arming: the first folder is made, the second fails, and the third is
    // made again because the plan is then used up.
    ArmFault(FaultOp::Mkdir, 2, EROFS);
    EXPECT_TRUE(CreateDirectory(tree.Path("one")));
    EXPECT_FALSE(CreateDirectory(tree.Path("two")));
    EXPECT_EQ(LastError(), error::WriteProtect);
    EXPECT_TRUE(CreateDirectory(tree.Path("three")));

    ArmFault(FaultOp::Mkdir, 1, EROFS);
    // A plan that has not fired yet is dropped too, so the next call goes through.
    ClearFaults();
    EXPECT_TRUE(CreateDirectory(tree.Path("four")));
}

// ---- copy ----

TEST(FileSystem, CopyKeepsContentPermissionsAndLastWriteTime) {
    TempTree tree;
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // The i * 7 part repeats every 256 bytes, so i / 4096 is added to make neighbouring blocks
        // differ: the byte at 0 is 0, the one at 4096 is 1. A block written twice or at its
        // neighbour's place would show.
        content[i] = static_cast<char>(i * 7 + i / 4096);
    }
    // The mode 0444 matters most: the copy must write the content although the finished file may
    // not be written to.
    for (const unsigned mode : {0640u, 0755u, 0444u}) {
        SCOPED_TRACE(mode);
        const std::string source = tree.File("src", content);
        tree.SetMode("src", mode);
        const timespec written{1'234'567'890, 123'456'700};
        tree.SetTimes("src", {1, 0}, written);
        tree.File("out/target", "old");
        const std::string target = tree.Path("out/target");

        ASSERT_TRUE(CopyFile(source, target, false)) << LastError();
        EXPECT_EQ(tree.Read("out/target"), content);
        EXPECT_EQ(ModeOf(target), mode);
        FindData data;
        ASSERT_TRUE(GetFileData(target, data));
        EXPECT_EQ(data.lastWriteTime, FileTimeFromTimespec(written));
        // Nothing but the target may remain in its folder, so a temporary name left behind would
        // fail here.
        EXPECT_EQ(tree.List("out"), std::vector<std::string>{"target"});

        // Makes both files writable again for the next round, since a copy onto a read-only target
        // is refused.
        tree.SetMode("out/target", 0644);
        tree.SetMode("src", 0644);
    }
    // With failIfExists set, the copy goes through only because "fresh" does not exist yet.
    EXPECT_TRUE(CopyFile(tree.Path("src"), tree.Path("fresh"), true, {.flushToDisk = true}));
    EXPECT_EQ(tree.Read("fresh"), content);
}

TEST(FileSystem, CopyRefusals) {
    TempTree tree;
    const std::string source = tree.File("src", "new");
    tree.File("existing", "old");
    tree.File("protected", "old");
    tree.SetMode("protected", 0444);
    tree.Dir("folder");
    // The read-only target needs a check by CopyFile itself: Linux lets a rename replace such a
    // file as long as the folder is writable. A folder or a device such as /dev/null as the source
    // is refused because only regular files are copied.
    const struct {
        std::string source;
        std::string target;
        bool failIfExists;
        ErrorCode code;
    } cases[] = {
        {source, tree.Path("existing"), true, error::AlreadyExists},
        {source, tree.Path("protected"), false, error::AccessDenied},
        {source, tree.Path("folder"), false, error::AccessDenied},
        {source, tree.Path("missing/target"), false, error::PathNotFound},
        {tree.Path("missing"), tree.Path("t"), false, error::FileNotFound},
        {tree.Path("folder"), tree.Path("t"), false, error::AccessDenied},
        {"/dev/null", tree.Path("t"), false, error::AccessDenied},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(CopyFile(c.source, c.target, c.failIfExists)) << c.target;
        EXPECT_EQ(LastError(), c.code) << c.source << " -> " << c.target;
    }
    EXPECT_EQ(tree.Read("existing"), "old");
    EXPECT_EQ(tree.Read("protected"), "old");
    // None of the refused copies may have left a "t" or a temporary file.
    EXPECT_EQ(tree.List(), (std::vector<std::string>{"existing", "folder", "protected", "src"}));
}

TEST(FileSystem, NonRegularFilesAreRefusedWithoutBlocking) {
    TempTree tree;
    const std::string fifo = tree.Fifo("fifo");
    // Opening a FIFO for reading normally waits until a writer comes. On a thread of its own such
    // a wait can be noticed after ten seconds and ended, instead of hanging the whole run.
    auto attempt = std::async(std::launch::async, [&] {
        const bool copied = CopyFile(fifo, tree.Path("copy"), false);
        // Kept at once, since the open that follows sets a code of its own.
        const ErrorCode copyError = LastError();
        const bool opened = static_cast<bool>(OpenFileForRead(fifo));
        return std::make_tuple(copied, copyError, opened, LastError());
    });
    if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Release the blocked reader so that the test can end and report.
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "opening a FIFO blocked";
        attempt.wait();
        close(fd);
        return;
    }
    const auto [copied, copyError, opened, openError] = attempt.get();
    EXPECT_FALSE(copied);
    EXPECT_EQ(copyError, error::AccessDenied);
    EXPECT_FALSE(opened);
    EXPECT_EQ(openError, error::AccessDenied);
    EXPECT_FALSE(tree.Exists("copy"));
}

// One failed call of a copy: the n-th call of `op` fails with `err`, and the copy answers `code`.
struct CopyFault {
    FaultOp op;
    // Counted from 1 at the arming. With Open and 2, the first open succeeds and the one that
    // makes the new file fails.
    int nth;
    // The errno value the call is made to fail with. Several may map to one code: ENOSPC and
    // EDQUOT both give DiskFull.
    int err;
    ErrorCode code;
    bool flush; // the copy flushes to disk, as a move's copy does
};

TEST(FileSystem, FailedCopyKeepsTheOldTargetAndLeavesNoTemporaryFile) {
    TempTree tree;
    // 3 MiB, so that the copy needs several reads and writes. With a small source the second write
    // or the third read would never happen, the fault would not fire and the copy would succeed.
    const std::string source = tree.File("src", std::string(3 << 20, 'n'));
    const std::string old = "the old target\n";
    FaultGuard guard;
    const CopyFault cases[] = {
        {FaultOp::Write, 2, EIO, error::IoDevice, false},
        {FaultOp::Write, 1, ENOSPC, error::DiskFull, false},
        {FaultOp::Read, 3, EIO, error::IoDevice, false},
        {FaultOp::Rename, 1, EBUSY, error::SharingViolation, false},
        {FaultOp::Fsync, 1, EIO, error::IoDevice, true},
        {FaultOp::Open, 2, EDQUOT, error::DiskFull, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        // Puts the old content back for each round, so that a target damaged in one case cannot
        // hide in the next.
        const std::string target = tree.File("out/target", old);
        ArmFault(c.op, c.nth, c.err);
        EXPECT_FALSE(CopyFile(source, target, false, {.flushToDisk = c.flush}));
        EXPECT_EQ(LastError(), c.code);
        // The content goes into another file first and takes the target's name only as the last
        // step. A failure at any earlier point, or of that step itself, therefore leaves the old
        // content whole.
        EXPECT_EQ(tree.Read("out/target"), old);
        EXPECT_EQ(tree.List("out"), std::vector<std::string>{"target"});
        // Drops a plan that did not fire, which would otherwise hit the next round.
        ClearFaults();
    }
}

TEST(FileSystem, FailedCopyToANewTargetLeavesNoFileBehind) {
    TempTree tree;
    const std::string source = tree.File("src", std::string(3 << 20, 'n'));
    tree.Dir("out");
    const std::string target = tree.Path("out/target");
    FaultGuard guard;
    // A new target takes another way than an existing one: the content is written to a file
    // without a name, which is linked in at the end. Chmod is among the faults because the mode
    // must be set before the file gets its name.
    const CopyFault cases[] = {
        {FaultOp::Write, 2, EIO, error::IoDevice, false},
        {FaultOp::Read, 3, EIO, error::IoDevice, false},
        {FaultOp::Chmod, 1, EIO, error::IoDevice, false},
        {FaultOp::Rename, 1, ENOSPC, error::DiskFull, false},
        {FaultOp::Fsync, 1, EIO, error::IoDevice, true},
        {FaultOp::Open, 2, EDQUOT, error::DiskFull, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.op));
        ArmFault(c.op, c.nth, c.err);
        EXPECT_FALSE(CopyFile(source, target, false, {.flushToDisk = c.flush}));
        EXPECT_EQ(LastError(), c.code);
        EXPECT_EQ(tree.List("out"), std::vector<std::string>{});
        ClearFaults();
    }
}

TEST(FileSystem, CopyToANewTargetFallsBackWhereUnnamedFilesAreUnsupported) {
    // A file system without O_TMPFILE answers the open with one of these; the copy then goes
    // through a temporary name as onto an existing target.
    TempTree tree;
    const std::string source = tree.File("src", "content");
    FaultGuard guard;
    // A file system that lacks O_TMPFILE answers EOPNOTSUPP; a kernel that does not know the flag
    // sees an attempt to write to a folder and answers EISDIR.
    for (const int err : {EOPNOTSUPP, EISDIR}) {
        SCOPED_TRACE(err);
        // A name of its own for each round, since failIfExists would refuse the second copy onto
        // the same one.
        const std::string target = tree.Path("out" + std::to_string(err));
        ArmFault(FaultOp::Open, 2, err);
        EXPECT_TRUE(CopyFile(source, target, true)) << LastError();
        EXPECT_EQ(FileContents(target), "content");
    }
    // The source and the two targets; a fourth name would be a temporary file of the fallback.
    EXPECT_EQ(tree.List().size(), 3u);
}

TEST(FileSystem, CopyIntoAFolderMissingAtTheOpenNamesAMissingPath) {
    // Another task makes the folder between the failed open and the look at the error: the
    // copy still answers a missing path, so that its caller makes the path and retries.
    TempTree tree;
    const std::string source = tree.File("src", "content");
    tree.Dir("made");
    FaultGuard guard;
    // The folder is there from the start and only the open reports it missing, which is the state
    // after another task has just made it. A look at the folder afterwards finds nothing wrong, so
    // ENOENT from this open must itself be taken for the missing path, not for a missing file.
    ArmFault(FaultOp::Open, 2, ENOENT);
    EXPECT_FALSE(CopyFile(source, tree.Path("made/target"), true));
    EXPECT_EQ(LastError(), error::PathNotFound);
}

TEST(FileSystem, CopyToANewTargetNeedsNoPrivilege) {
    // The unnamed file is linked in through /proc, which an ordinary user may do.
    TempTree tree;
    const std::string source = tree.File("src", "content");
    tree.SetMode("src", 0644);
    const std::string folder = tree.Dir("out");
    // An unprivileged user must be able to pass through the root to the source and to create a
    // file in "out".
    chmod(tree.Root().c_str(), 0755);
    chmod(folder.c_str(), 0777);
    // A process that has given up root cannot take it back, so only a child does so. It leaves by
    // _exit, which runs neither exit handlers nor the destructors of objects it shares with the
    // parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: once the user is changed, the process may no longer change its
        // group. When the test is not run by root, it keeps its own user, which is unprivileged
        // already.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(2);
        }
        if (access(folder.c_str(), W_OK | X_OK) != 0) {
            _exit(77); // the temporary folder lies below one that the user may not enter
        }
        const bool copied = CopyFile(source, folder + "/copy", false);
        _exit(copied ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so this comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "the unprivileged user cannot reach " << folder;
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tree.Read("out/copy"), "content");
}

TEST(FileSystem, CopyCutShortByAFileSizeLimitKeepsTheOldTarget) {
    TempTree tree;
    const std::string source = tree.File("src", std::string(4 << 20, 'n'));
    const std::string target = tree.File("out/target", "old content");
    // A lowered hard limit cannot be raised again by an ordinary process, so it is set in a child
    // and the other tests keep theirs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The kernel cuts every write beyond 64 KiB; the copy must fail, not truncate.
        signal(SIGXFSZ, SIG_IGN);
        // SIGXFSZ would end the process, but ignored it lets the write return. Of the 4 MiB, the
        // write that crosses 65,536 bytes is cut short there, and the next one fails. A copy that
        // took the short count for the whole would put a truncated file in the target's place.
        const rlimit limit{64 << 10, 64 << 10};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(2);
        }
        const bool copied = CopyFile(source, target, false);
        // Exit status 0 is the wanted result, a refusal with a code. 1 means that the copy claimed
        // success, 3 that it failed without saying why, and 2 above that the limit could not be
        // set.
        _exit(copied ? 1 : (LastError() == error::Success ? 3 : 0));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(tree.Read("out/target"), "old content");
    EXPECT_EQ(tree.List("out"), std::vector<std::string>{"target"});
}

// ---- the copy and another program at work in the target's folder ----

TEST(FileSystem, CopyEndsInTheFolderThatWasCheckedWhenItIsSwappedForALink) {
    // Between the copy of the content and its link-in, another program moves the target's
    // folder aside and puts a link to a folder outside the tree in its place.
    const struct {
        const char* name;
        bool targetExists;
        // When false, the second open fails with EOPNOTSUPP, which sends the copy through a
        // temporary name.
        bool unnamedFiles;
    } cases[] = {
        {"NewTarget", false, true},
        {"ExistingTarget", true, true},
        {"NewTargetThroughATemporaryName", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string source = tree.File("src", "new content");
        tree.Dir("outside");
        tree.Dir("side/sub");
        if (c.targetExists) {
            tree.File("side/sub/t", "old");
        }
        FaultGuard guard;
        if (!c.unnamedFiles) {
            ArmFault(FaultOp::Open, 2, EOPNOTSUPP);
        }
        // Runs when the content is written but does not yet have the target's name. From here on,
        // the path side/sub/t leads to the outside folder.
        ArmBeforeLinkIn([&](const std::string&) {
            ASSERT_EQ(rename(tree.Path("side/sub").c_str(), tree.Path("side/moved").c_str()), 0);
            tree.Symlink("side/sub", tree.Path("outside"));
        });

        EXPECT_TRUE(CopyFile(source, tree.Path("side/sub/t"), false, {.within = tree.Path("side")}))
            << LastError();
        // The copy must keep hold of the folder it checked and finish there, wherever that folder
        // has been moved. Looking up the path a second time would put the file into "outside".
        EXPECT_EQ(tree.Read("side/moved/t"), "new content");
        EXPECT_EQ(tree.List("side/moved"), std::vector<std::string>{"t"});
        EXPECT_TRUE(tree.List("outside").empty());
    }
}

TEST(FileSystem, CopyNeverFollowsALinkBelowTheFolderItIsCopiedWithin) {
    TempTree tree;
    const std::string source = tree.File("src", "content");
    tree.Dir("outside");
    tree.Dir("real/sub");
    tree.Symlink("side", tree.Path("real")); // the tree's own root may be a link
    tree.Symlink("real/lnk", tree.Path("outside"));
    tree.Symlink("real/sub/deeper", tree.Path("outside"));
    const std::string side = tree.Path("side") + "/";
    // Below `within` no step of the path may be a link, not even one reached by way of "..". With
    // an empty `within`, "side/sub/t2" passes although "side" is a link, because its own folder
    // "sub" is real; "side/top2" is refused because its folder is the link itself.
    const struct {
        std::string target;
        std::string within;
        bool copied;
    } cases[] = {
        {side + "top", side, true},
        {side + "sub/t", side, true},
        {side + "lnk/t", side, false},
        {side + "sub/deeper/t", side, false},
        {side + "sub/../lnk/t", side, false},
        // Without a folder to copy within, only the target's own folder must not be a link.
        {side + "lnk/t", "", false},
        {tree.Path("side/top2"), "", false},
        {side + "sub/t2", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(CopyFile(source, c.target, false, {.within = c.within}), c.copied) << LastError();
        if (!c.copied) {
            EXPECT_EQ(LastError(), error::GeneralFailure);
            // GeneralFailure stands for errors without a code of their own, so the message is what
            // shows that the link was the reason.
            EXPECT_EQ(SystemMessageText(LastError()), "Too many levels of symbolic links");
        }
    }
    EXPECT_TRUE(tree.List("outside").empty());
    // Read by way of the real folder, which shows that the link at the tree's root was followed.
    EXPECT_EQ(tree.Read("real/top"), "content");
    EXPECT_EQ(tree.Read("real/sub/t"), "content");
    EXPECT_EQ(tree.Read("real/sub/t2"), "content");
}

TEST(FileSystem, FileWrittenAtTheTargetDuringTheCopyMeetsTheChecksOfAnExistingTarget) {
    struct Case {
        const char* name;
        std::function<void(TempTree&)> arrive; // what another program writes at side/t
        bool failIfExists;
        ErrorCode code; // Success: the copy replaces the newcomer
    };
    // When the copy starts there is no target, so the checks made at the start pass. Each case
    // then puts something at the name just before the link-in, and the outcome must be the same as
    // if it had been there all along.
    const Case cases[] = {
        {"ReadOnlyFile",
         [](TempTree& tree) {
             tree.File("side/t", "newcomer");
             tree.SetMode("side/t", 0444);
         },
         false, error::AccessDenied},
        {"Folder", [](TempTree& tree) { tree.Dir("side/t"); }, false, error::AccessDenied},
        {"LinkToAFolder", [](TempTree& tree) { tree.Symlink("side/t", tree.Path("outside")); },
         false, error::AccessDenied},
        {"LinkToAReadOnlyFile",
         [](TempTree& tree) { tree.Symlink("side/t", tree.Path("outside/protected")); }, false,
         error::AccessDenied},
        {"WritableFile", [](TempTree& tree) { tree.File("side/t", "newcomer"); }, false,
         error::Success},
        {"WritableFileWhereNoneMayBe", [](TempTree& tree) { tree.File("side/t", "newcomer"); },
         true, error::AlreadyExists},
        // As for a link there from the start, the link is replaced, not written through.
        {"LinkToAWritableFile",
         [](TempTree& tree) { tree.Symlink("side/t", tree.Path("outside/writable")); }, false,
         error::Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree tree;
        const std::string source = tree.File("src", "copied");
        tree.File("outside/protected", "protected");
        tree.SetMode("outside/protected", 0444);
        tree.File("outside/writable", "writable");
        tree.Dir("side");
        FaultGuard guard;
        ArmBeforeLinkIn([&](const std::string& target) {
            EXPECT_EQ(target, tree.Path("side/t"));
            c.arrive(tree);
        });

        const bool copied =
            CopyFile(source, tree.Path("side/t"), c.failIfExists, {.within = tree.Path("side")});

        // Success in the table means that the newcomer is replaced; any other code means that the
        // copy is refused.
        EXPECT_EQ(copied, c.code == error::Success);
        if (copied) {
            EXPECT_EQ(tree.Read("side/t"), "copied");
            EXPECT_FALSE(std::filesystem::is_symlink(tree.Path("side/t")));
        } else {
            EXPECT_EQ(LastError(), c.code);
            EXPECT_TRUE(tree.Exists("side/t"));
            // symlink_status looks at the link and not at its target, so this holds only for the
            // cases that write a plain file. Reading through the link to the read-only file would
            // give "protected" instead of "newcomer".
            if (std::filesystem::is_regular_file(
                    std::filesystem::symlink_status(tree.Path("side/t")))) {
                EXPECT_EQ(tree.Read("side/t"), "newcomer");
            }
        }
        EXPECT_EQ(tree.List("side"), std::vector<std::string>{"t"});
        // The files that the links point to must keep their content, whether the link was replaced
        // or the copy refused.
        EXPECT_EQ(tree.Read("outside/protected"), "protected");
        EXPECT_EQ(tree.Read("outside/writable"), "writable");
        EXPECT_EQ(tree.List("outside"), (std::vector<std::string>{"protected", "writable"}));
    }
}

// ---- move, delete, folders ----

TEST(FileSystem, MoveNeverReplacesATarget) {
    TempTree tree;
    const std::string source = tree.File("src", "new");
    const std::string target = tree.File("target", "old");
    // The system's plain rename would silently replace the target, so the refusal has to come from
    // MoveFile. Both files must be untouched afterwards.
    EXPECT_FALSE(MoveFile(source, target));
    EXPECT_EQ(LastError(), error::AlreadyExists);
    EXPECT_EQ(tree.Read("src"), "new");
    EXPECT_EQ(tree.Read("target"), "old");

    // FileNotFound speaks of the source and PathNotFound of the target's folder, so a caller can
    // tell which one is missing.
    EXPECT_FALSE(MoveFile(tree.Path("missing"), tree.Path("t")));
    EXPECT_EQ(LastError(), error::FileNotFound);
    EXPECT_FALSE(MoveFile(source, tree.Path("missing/t")));
    EXPECT_EQ(LastError(), error::PathNotFound);

    EXPECT_TRUE(MoveFile(source, tree.Path("moved"), {.flushToDisk = true}));
    EXPECT_EQ(tree.Read("moved"), "new");
    EXPECT_FALSE(tree.Exists("src"));
}

// The rename that gives a file another spelling never replaces anything. Where the new name
// is the same file (a hard link here; another spelling on a file system that ignores case)
// it goes through a temporary name, and the file keeps its name when the new one stays taken.
TEST(FileSystem, RenameFileNeverReplacesAnotherItem) {
    TempTree tree;
    const std::string photo = tree.File("photo.jpg", "new");
    tree.File("other.jpg", "other");
    tree.Dir("folder.jpg");
    tree.Symlink("link.jpg", "other.jpg");
    for (const char* taken : {"other.jpg", "folder.jpg", "link.jpg"}) {
        EXPECT_FALSE(RenameFile(photo, tree.Path(taken))) << taken;
        EXPECT_EQ(LastError(), error::AlreadyExists) << taken;
    }
    EXPECT_EQ(tree.Read("other.jpg"), "other");

    // Gives one file two names. For such a pair the system's rename does nothing and reports
    // success, so a RenameFile that relied on its result would claim a rename that did not happen.
    ASSERT_EQ(link(photo.c_str(), tree.Path("Twin.JPG").c_str()), 0);
    EXPECT_FALSE(RenameFile(photo, tree.Path("Twin.JPG")));
    EXPECT_EQ(LastError(), error::AlreadyExists);
    // Both names are still there and the temporary one is gone, so the file was put back under its
    // old name.
    EXPECT_EQ(tree.List(), (std::vector<std::string>{"Twin.JPG", "folder.jpg", "link.jpg",
                                                     "other.jpg", "photo.jpg"}));
    EXPECT_EQ(tree.Read("photo.jpg"), "new");

    EXPECT_TRUE(RenameFile(photo, tree.Path("Photo.JPG")));
    EXPECT_EQ(tree.Read("Photo.JPG"), "new");
    EXPECT_FALSE(tree.Exists("photo.jpg"));
    EXPECT_FALSE(RenameFile(photo, tree.Path("photo.JPEG")));
    EXPECT_EQ(LastError(), error::FileNotFound);
}

TEST(FileSystem, MoveAcrossFileSystemsIsRefused) {
    TempTree tree;
    const std::string source = tree.File("src", "x");
    struct stat here {
    }, there{};
    // The test needs a second file system, recognised by another device number. Without one the
    // move would be an ordinary rename and succeed.
    if (stat("/dev/shm", &there) != 0 || stat(tree.Root().c_str(), &here) != 0 ||
        here.st_dev == there.st_dev || access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system";
    }
    // The process id keeps runs at the same time apart, since this name lies outside the temporary
    // tree.
    const std::string target = "/dev/shm/kestrin-move-" + std::to_string(getpid());
    EXPECT_FALSE(MoveFile(source, target));
    EXPECT_EQ(LastError(), error::NotSameDevice);
    EXPECT_TRUE(tree.Exists("src"));
    // Removes the file if the move went through after all; otherwise there is nothing to remove
    // and the call fails without effect.
    unlink(target.c_str());
}

TEST(FileSystem, DeleteRemovesFilesAndLinksOnly) {
    TempTree tree;
    tree.File("file", "x");
    tree.File("readonly", "x");
    tree.SetMode("readonly", 0444);
    tree.Dir("dir");
    tree.Symlink("link", "file");
    // The link goes, and the file it points to must stay.
    EXPECT_TRUE(DeleteFile(tree.Path("link")));
    EXPECT_TRUE(tree.Exists("file"));
    EXPECT_TRUE(DeleteFile(tree.Path("file")));
    EXPECT_FALSE(tree.Exists("file"));

    // Unix asks only for write permission on the folder when a file is deleted, so the refusal of
    // the read-only file is a check that DeleteFile makes itself.
    const struct {
        std::string path;
        ErrorCode code;
    } cases[] = {
        {tree.Path("readonly"), error::AccessDenied},
        {tree.Path("dir"), error::AccessDenied},
        {tree.Path("file"), error::FileNotFound},
        {tree.Path("gone/file"), error::PathNotFound},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(DeleteFile(c.path)) << c.path;
        EXPECT_EQ(LastError(), c.code) << c.path;
    }
    EXPECT_TRUE(tree.Exists("readonly"));
}

TEST(FileSystem, FoldersAreCreatedAndRemoved) {
    TempTree tree;
    EXPECT_TRUE(CreateDirectory(tree.Path("new")));
    EXPECT_EQ(GetFileAttributes(tree.Path("new")), attr::Directory);
    EXPECT_FALSE(CreateDirectory(tree.Path("new")));
    EXPECT_EQ(LastError(), error::AlreadyExists);
    EXPECT_FALSE(CreateDirectory(tree.Path("a/b")));
    EXPECT_EQ(LastError(), error::PathNotFound);

    tree.File("full/item");
    tree.Symlink("linkToFull", "full");
    EXPECT_FALSE(RemoveDirectory(tree.Path("full")));
    EXPECT_EQ(LastError(), error::DirNotEmpty);
    // Removing a link to a folder must never reach into the folder.
    EXPECT_TRUE(RemoveDirectory(tree.Path("linkToFull")));
    EXPECT_FALSE(tree.Exists("linkToFull"));
    // The item is still in the folder, so only the link was taken away.
    EXPECT_EQ(tree.List("full"), std::vector<std::string>{"item"});
    EXPECT_TRUE(RemoveDirectory(tree.Path("new")));
    EXPECT_FALSE(tree.Exists("new"));
    EXPECT_FALSE(RemoveDirectory(tree.Path("new")));
    EXPECT_EQ(LastError(), error::FileNotFound);
}

// ---- reads ----

TEST(FileSystem, ReadsAFileInBlocks) {
    TempTree tree;
    const std::string path = tree.File("f", "0123456789");
    FileHandle handle = OpenFileForRead(path);
    ASSERT_TRUE(handle);
    std::string seen;
    char buffer[4];
    std::size_t got = 0;
    // Ten bytes come in blocks of 4, 4 and 2. The end of the file is a successful read of 0 bytes,
    // while an error makes ReadFile answer false, so the loop has to test both.
    while (ReadFile(handle, buffer, sizeof buffer, &got) && got > 0) {
        seen.append(buffer, got);
    }
    EXPECT_EQ(seen, "0123456789");
    EXPECT_EQ(got, 0u);

    FaultGuard guard;
    FileHandle again = OpenFileForRead(path);
    // Armed after the open, so that the handle is good and only the read fails.
    ArmFault(FaultOp::Read, 1, EIO);
    EXPECT_FALSE(ReadFile(again, buffer, sizeof buffer, &got));
    EXPECT_EQ(LastError(), error::IoDevice);
    EXPECT_FALSE(OpenFileForRead(tree.Path("missing")));
    EXPECT_EQ(LastError(), error::FileNotFound);
    EXPECT_FALSE(OpenFileForRead(tree.Root()));
    EXPECT_EQ(LastError(), error::AccessDenied);
}

// The opens of the byte comparison: by path alone, and relative to a held folder while the
// files come folder by folder (and back to an earlier folder).
TEST(FileSystem, RegularFilesOpenByPathAndThroughTheirHeldFolder) {
    TempTree tree;
    tree.File("a/one", "first");
    tree.File("a/two", "second");
    tree.File("b/three", "third");
    tree.Fifo("a/fifo");
    tree.Dir("a/dir");
    struct Case {
        const char* path;
        const char* content; // null: the open fails with `code`
        ErrorCode code;
    };
    // The order matters for the opener, which keeps a folder open between calls: it stays in "a",
    // changes to "b" and comes back. The last entry shows that it still works after opens that
    // failed, among them one whose folder does not exist.
    const Case cases[] = {
        {"a/one", "first", error::Success},       {"a/two", "second", error::Success},
        {"b/three", "third", error::Success},     {"a/one", "first", error::Success},
        {"a/fifo", nullptr, error::AccessDenied}, {"a/dir", nullptr, error::AccessDenied},
        {"a/gone", nullptr, error::FileNotFound}, {"gone/x", nullptr, error::PathNotFound},
        {"a/two", "second", error::Success},
    };
    const auto readAll = [](FileHandle& handle) {
        std::string seen;
        char buffer[4];
        std::size_t got = 0;
        while (ReadFile(handle, buffer, sizeof buffer, &got) && got > 0) {
            seen.append(buffer, got);
        }
        return seen;
    };
    // On a second thread for the FIFO in the table, whose open would wait for a writer if it were
    // done the ordinary way.
    auto attempt = std::async(std::launch::async, [&] {
        RegularFileOpener opener;
        for (const Case& c : cases) {
            const std::string path = tree.Path(c.path);
            // The same path is opened both ways in turn, and both must agree on the content or the
            // code.
            for (const bool held : {false, true}) {
                FileHandle handle = held ? opener.Open(path) : OpenRegularFile(path);
                // Taken before the checks and reads below, which may set another code.
                const ErrorCode code = LastError();
                EXPECT_EQ(static_cast<bool>(handle), c.content != nullptr) << c.path << held;
                if (c.content != nullptr) {
                    EXPECT_EQ(readAll(handle), c.content) << c.path << held;
                } else {
                    EXPECT_EQ(code, c.code) << c.path << held;
                }
            }
        }
    });
    if (attempt.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Opening the write end lets a waiting reader go on. With O_NONBLOCK this open does not
        // itself wait if no reader is there.
        const int fd = open(tree.Path("a/fifo").c_str(), O_WRONLY | O_NONBLOCK);
        ADD_FAILURE() << "opening a FIFO blocked";
        attempt.wait();
        close(fd);
    }
}

// A plan on a path fails that file, for every opener and thread, until it is cleared.
TEST(FaultPlan, PlansOnAPathFailEveryCallOnThatPath) {
    TempTree tree;
    const std::string closed = tree.File("d/closed", "x");
    const std::string unreadable = tree.File("d/unreadable", "y");
    const std::string fine = tree.File("d/fine", "z");
    FaultGuard guard;
    ArmFaultOnPath(FaultOp::Open, closed, EACCES);
    // The open of this file must succeed and only its reads fail, so the plan has to recognise the
    // file from its handle, also when it was opened through the held folder.
    ArmFaultOnPath(FaultOp::Read, unreadable, EIO);
    RegularFileOpener opener;
    char buffer[4];
    std::size_t got = 0;
    // Twice, to show that a plan on a path is not used up by firing, unlike one on the n-th call.
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(opener.Open(closed));
        EXPECT_EQ(LastError(), error::AccessDenied);
        EXPECT_FALSE(OpenRegularFile(closed));
        FileHandle handle = opener.Open(unreadable);
        ASSERT_TRUE(handle);
        EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &got));
        EXPECT_EQ(LastError(), error::IoDevice);
        // A file in the same folder without a plan must not be affected.
        FileHandle other = OpenRegularFile(fine);
        EXPECT_TRUE(ReadFile(other, buffer, sizeof buffer, &got));
        EXPECT_EQ(got, 1u);
    }
    ClearFaults();
    EXPECT_TRUE(opener.Open(closed));
    FileHandle handle = opener.Open(unreadable);
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 1u);
}

TEST(FileSystem, NormalisesAPathByItsTextAlone) {
    // The paths need not exist, and nothing is looked up on disk. ".." removes the name before it,
    // even where that name might be a link and the system would end up elsewhere; at the root it
    // has nothing to remove, so "/../a" gives "/a". An empty path gives the root, and a final
    // slash is dropped except for the root itself.
    const std::map<std::string, std::string> cases = {
        {"/", "/"},
        {"", "/"},
        {"/a/b/", "/a/b"},
        {"//a///b", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/../a", "/a"},
        {"/a/..", "/"},
        {"/no/such/../link", "/no/link"},
    };
    for (const auto& [path, normal] : cases) {
        EXPECT_EQ(NormalisePath(path), normal) << path;
    }
}

} // namespace
