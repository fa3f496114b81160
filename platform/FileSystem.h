#pragma once
// File and directory services in the shape the scanner and the file actions were written
// against: find-first/find-next enumeration, attributes, copy, move, delete, folders, and
// plain byte reads for the comparison.
//
// Paths are native byte strings, passed to the system unchanged (a name need not be valid
// UTF-8; "/" separates components; a path that begins with two slashes is used as it is).
// Error contract: every call that can fail answers false (or an invalid handle, or
// attr::Invalid) and sets the calling thread's last error from errno (LastError.h); a
// missing parent folder is PathNotFound (3), a missing last component FileNotFound (2).
// Each real system call first consults the test fault plan (FaultPlan.h).
// Threads: any thread may call any function; a handle is used by one thread at a time.

#include "platform/Types.h"

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// One item of a directory listing, or the status of one path.
struct FindData {
    std::uint32_t attributes = 0; // attr:: bits, see FileAttributesOf below
    FileTime creationTime = 0;    // birth time where the file system records it, else mtime
    FileTime lastAccessTime = 0;
    FileTime lastWriteTime = 0;
    std::uint64_t size = 0; // 0 for a directory
    std::string name;       // the last component, as bytes
    // Of the item itself, or of what a symbolic link points to: the scanner detects link
    // cycles by these.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The item is the root of a mount (another file system, or a bind mount).
    bool isMountPoint = false;
    // The permission bits (mode & 07777) of the item, or of what a symbolic link points to;
    // a dangling link's own.
    std::uint16_t permissions = 0;
};

// The attribute bits of an item, from its mode and its name:
//   ReadOnly  the owner lacks write permission;
//   Hidden    the name begins with "." (but is not "." or "..");
//   System    a device, FIFO or socket;
//   Directory a directory;  Archive every regular file;
//   SymbolicLink added for a symbolic link to the bits of what it points to; a dangling
//   link has SymbolicLink alone.

// An open directory listing. Movable, not copyable; closes itself.
class FindHandle {
public:
    FindHandle() = default;
    FindHandle(FindHandle&& other) noexcept;
    FindHandle& operator=(FindHandle&& other) noexcept;
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    ~FindHandle();

    bool IsValid() const { return dir_ != nullptr; }
    explicit operator bool() const { return IsValid(); }
    const std::string& Directory() const { return directory_; }

private:
    friend FindHandle FindFirstFile(const std::string& pattern, FindData& data);
    friend bool FindNextFile(FindHandle& handle, FindData& data);
    friend bool FindClose(FindHandle& handle);
    FindHandle(DIR* dir, std::string directory, std::uint64_t device);

    DIR* dir_ = nullptr;
    std::string directory_;
    std::uint64_t device_ = 0; // of the listed directory, to tell mount points
};

// Starts listing a whole directory. The pattern is the directory followed by "/*.*" or
// "/*"; any other pattern fails with InvalidParameter. On success `data` holds the first
// item. "." and ".." are listed like any other item. An item that vanishes while it is
// listed is passed over silently; an item whose status cannot be read for another reason is
// passed over with one line on standard error. A directory without items fails with
// NoMoreFiles.
[[nodiscard]] FindHandle FindFirstFile(const std::string& pattern, FindData& data);
// The next item; false at the end with the last error NoMoreFiles, or false with another
// code when reading the directory failed (InvalidHandle for an invalid handle).
[[nodiscard]] bool FindNextFile(FindHandle& handle, FindData& data);
// Ends the listing; the handle becomes invalid. False (InvalidHandle) if it was not open.
[[nodiscard]] bool FindClose(FindHandle& handle);

// The status of one path, as a listing would give it (a symbolic link is followed, and
// marked with SymbolicLink). `data.name` is the path's last component.
[[nodiscard]] bool GetFileData(const std::string& path, FindData& data);

// attr::Invalid on failure.
[[nodiscard]] std::uint32_t GetFileAttributes(const std::string& path);
// The same without setting the last error, for a caller that only asks what is there: a
// missing item then costs no second look, at its folder, to tell which part is missing.
[[nodiscard]] std::uint32_t PeekFileAttributes(const std::string& path);
// Only ReadOnly has an effect: set, it removes every write permission bit; clear, it adds
// the owner's write permission. Other bits are accepted and ignored.
[[nodiscard]] bool SetFileAttributes(const std::string& path, std::uint32_t attributes);

struct CopyOptions {
    // Flush the new file and its folder to the device before answering, as a move made of a
    // copy and a delete needs before it deletes the source.
    bool flushToDisk = false;
    // A folder that holds the target, such as the root of the tree it is copied into: the
    // target's folder is reached from it without following a link. Empty, or a folder that
    // does not hold the target: only the target's own folder must not be a link.
    std::string within = {};
    // Called once the new content is complete, just before it replaces an existing target
    // (such as to keep the old file in the trash). False stops the copy: the target stays as
    // it was, the temporary file goes, and the last error is the one the hook left.
    std::function<bool()> beforeReplace = {};
};

// Copies a regular file's content, permission bits and last-write time (the last-access
// time becomes the time of the copy). The copy is written to a temporary file
// ".kestrin-XXXXXX" in the target's folder and renamed over the target, so a failed copy
// leaves an existing target as it was and no temporary file behind; a target that does not
// exist yet is written to an unnamed file that is linked in under its name when complete.
// The target's folder is opened once, and the file is made, linked in and renamed relative
// to it: the copy ends in the folder that was checked, even when another program swaps the
// folder for a link meanwhile. A file that appears under the target's name during the copy
// meets the same refusals as a target that was there from the start.
// Fails with AccessDenied when the source is not a regular file (it is not opened), when
// the target is a directory, and when an existing target is read-only; with AlreadyExists
// when failIfExists is set and the target exists; with PathNotFound when the target's
// folder is missing; with GeneralFailure (ELOOP's text) when a link is on the way to the
// target's folder where none may be (see CopyOptions::within).
[[nodiscard]] bool CopyFile(const std::string& source, const std::string& target, bool failIfExists,
                            CopyOptions options = {});

struct MoveOptions {
    // Flush both folders to the device before answering.
    bool flushToDisk = false;
    // Replace an existing file target in one rename, as a protected target whose attributes
    // were cleared is replaced; a folder target fails with AccessDenied.
    bool replaceExisting = false;
};

// Renames a file or folder; unless replaceExisting is set, never replaces an existing target
// (AlreadyExists). Never copies (NotSameDevice across file systems). A symbolic link is moved
// itself. Fails with AccessDenied when the target is a read-only file.
[[nodiscard]] bool MoveFile(const std::string& source, const std::string& target,
                            MoveOptions options = {});

// Gives a file the name `newPath`, never replacing another item there (AlreadyExists, also
// for a folder or a link). Where `newPath` names the file itself (same device and inode, as
// another spelling does on a file system that ignores case), the name still changes: the file
// is renamed to a temporary name in its folder first, and back again when the new name turns
// out to be taken (a second hard link). The folder is flushed to the device afterwards.
[[nodiscard]] bool RenameFile(const std::string& path, const std::string& newPath);

// Deletes a file; a symbolic link is removed itself. Fails with AccessDenied for a folder
// and for a read-only file (as the program's protected-target handling expects).
[[nodiscard]] bool DeleteFile(const std::string& path);

// Flushes a file's content and its folder's entry to the device.
[[nodiscard]] bool FlushFile(const std::string& path);

// Creates one folder (permissions 0777 less the umask); AlreadyExists when the path exists,
// PathNotFound when its parent is missing.
[[nodiscard]] bool CreateDirectory(const std::string& path);
// Removes an empty folder (DirNotEmpty otherwise). A symbolic link to a folder is removed
// itself, never what it points to.
[[nodiscard]] bool RemoveDirectory(const std::string& path);

// A file opened for reading. Movable, not copyable; closes itself.
class FileHandle {
public:
    FileHandle() = default;
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    bool IsValid() const { return fd_ >= 0; }
    explicit operator bool() const { return IsValid(); }
    int Descriptor() const { return fd_; }
    // Closes now; false (with the last error) when the close reported an error.
    [[nodiscard]] bool Close();

private:
    friend FileHandle OpenFileForRead(const std::string& path);
    friend FileHandle OpenRegularFile(const std::string& path);
    friend class RegularFileOpener;
    friend bool ReadFile(FileHandle& handle, void* buffer, std::size_t count,
                         std::size_t* bytesRead);
    explicit FileHandle(int fd, int readFault = 0) : fd_(fd), readFault_(readFault) {}

    int fd_ = -1;
    int readFault_ = 0; // errno a test's fault plan on the opened path fails every read with
};

// Opens a regular file for reading. Anything else (FIFO, device, socket, folder) is refused
// with AccessDenied without blocking and without side effects on the device.
[[nodiscard]] FileHandle OpenFileForRead(const std::string& path);

// Opens a file the caller has seen as a regular file, for reading, with one status call and
// one open (the byte comparison opens two files per pair, so every call counts). Anything
// else is refused with AccessDenied, as by OpenFileForRead; only an item swapped in between
// the status and the open is opened at all, and then without waiting (O_NONBLOCK, which
// reads of a regular file ignore, stays set). The failures and their codes are those of
// OpenFileForRead.
[[nodiscard]] FileHandle OpenRegularFile(const std::string& path);

// OpenRegularFile for many files, most of them in the folder of the one before: it holds a
// descriptor of the last file's folder (O_PATH, which needs no read permission on it) and
// opens the next file of that folder relative to it, so the folder's path is looked up once.
// The same answers and codes as OpenRegularFile (a folder that cannot be reached fails the
// file's open with the folder's errno, reported for the file's path). The descriptor is held
// until a file of another folder is opened or the opener ends: keep an opener only while its
// work runs, as a held folder keeps its volume from being unmounted. One thread at a time.
class RegularFileOpener {
public:
    RegularFileOpener() = default;
    RegularFileOpener(const RegularFileOpener&) = delete;
    RegularFileOpener& operator=(const RegularFileOpener&) = delete;
    ~RegularFileOpener();

    // `path` is absolute; a path without a folder part is opened as by OpenRegularFile.
    [[nodiscard]] FileHandle Open(const std::string& path);

private:
    std::string folder_; // the held folder's path, ending with "/"
    int folderFd_ = -1;
};

// Reads up to `count` bytes into `buffer`; `*bytesRead` is 0 at the end of the file.
[[nodiscard]] bool ReadFile(FileHandle& handle, void* buffer, std::size_t count,
                            std::size_t* bytesRead);

// The absolute path `path` with ".", "..", repeated and trailing slashes taken out, by the
// text alone: no link is followed and nothing need exist; ".." at the root stays there, and
// an empty result is "/". Pure.
std::string NormalisePath(std::string_view path);

} // namespace platform
