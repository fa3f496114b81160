#pragma once
// The snapshot file Treecast writes. A regular file or a new name is written as a temporary
// file in the target's folder (".treecast-XXXXXX") and renamed over the target only once it is
// complete, so that a failure (a full disk) leaves an older snapshot as it was. A target that
// exists and is not a regular file (a device such as /dev/null, a FIFO) cannot be replaced and
// is opened and written in place, as a shell redirection does; so is "-", standard output.
//
// Error contract: Open and Commit answer false on failure and leave errno set to the first
// failure's reason (a failed write is remembered, and Commit answers it); nothing throws except
// memory allocation. Destruction without Commit removes the temporary file. One thread.

#include <cstdint>
#include <string>

namespace treecast {

// Also standard output: plain descriptor writes, so that nothing is buffered twice.
constexpr const char* kStandardOutputName = "-";

class SnapshotFile {
public:
    SnapshotFile() = default;
    SnapshotFile(const SnapshotFile&) = delete;
    SnapshotFile& operator=(const SnapshotFile&) = delete;
    ~SnapshotFile();

    bool Open(const std::string& target);
    // Appends to the file; after a failure it writes nothing more.
    void Write(const std::string& text);
    // Completes the file and, for a temporary file, puts it in the target's place.
    bool Commit();

    // The file being written, for a walk of the tree it lies in to pass over: its device and
    // inode, 0 and 0 while none is open.
    std::uint64_t Device() const { return device_; }
    std::uint64_t Inode() const { return inode_; }

private:
    bool Flush();
    void Remember(int err);
    void RemoveTemporary();

    std::string target_;
    std::string temporary_; // empty when written in place
    int fd_ = -1;
    bool ownsFd_ = false; // false for standard output
    std::string buffer_;
    int error_ = 0;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

} // namespace treecast
