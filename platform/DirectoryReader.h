#pragma once
// Lists one folder through the descriptor it holds: the folder is opened once, its items are
// read from that descriptor and each item's status is read relative to it (statx), asking
// only for the fields the caller needs. A parallel walk keeps one reader per walker, so the
// descriptors open at a time are bounded by the walkers, whatever the tree.
//
// An item is given as a listing gives it (FindData, FileSystem.h): the same attribute bits,
// size, device and inode (of what a link points to) and mount-root flag. "." and ".." are
// given by name alone, with the Directory bit and nothing else: nobody reads their status.
// An item that vanishes between the listing and its status is passed over silently; any other
// failure to read one item's status is passed over with one line on standard error. Neither
// ends the listing; a failure to read the folder itself does.
//
// Error contract: Open and Next answer false and set the calling thread's last error; a
// missing folder is PathNotFound (3), as for a listing of it. Each system call first consults
// the test fault plan: Opendir for the open, Readdir for each item read, Stat for each status.
// Threads: a reader is used by one thread at a time; readers of one folder are independent.

#include "platform/FileSystem.h"

#include <cstdint>
#include <string>

namespace platform {

// The times a reader fills in; the others stay 0.
namespace listedtime {
constexpr unsigned LastWrite = 1;
constexpr unsigned LastAccess = 2;
constexpr unsigned Creation = 4; // the birth time, or the last-write time where none is kept
constexpr unsigned All = LastWrite | LastAccess | Creation;
} // namespace listedtime

class DirectoryReader {
public:
    explicit DirectoryReader(unsigned times = listedtime::All) : times_(times) {}
    DirectoryReader(DirectoryReader&& other) noexcept;
    DirectoryReader& operator=(DirectoryReader&& other) noexcept;
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader();

    // Opens the folder `path` (with or without a trailing "/") for a listing from its start,
    // closing whatever the reader held before.
    [[nodiscard]] bool Open(const std::string& path);
    bool IsOpen() const { return dir_ != nullptr; }
    // The next item; false at the end with the last error NoMoreFiles, or false with another
    // code when reading the folder failed (InvalidHandle when the reader is not open).
    [[nodiscard]] bool Next(FindData& data);
    // Ends the listing; closing a reader that is not open does nothing.
    void Close();

private:
    DIR* dir_ = nullptr;
    std::string path_;         // for the lines on standard error
    std::uint64_t device_ = 0; // of the folder, to tell mount points
    unsigned times_;
};

} // namespace platform
