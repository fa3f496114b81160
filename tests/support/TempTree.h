#pragma once
// A temporary directory tree for tests: files with given content, size or times, folders,
// symbolic links and FIFOs, all below a fresh folder that is removed (write protection
// and all) when the tree goes out of scope. Paths given to it are relative to the root and
// may be nested; missing parent folders are created. A failure to build the fixture is
// reported as a test failure (ADD_FAILURE), never thrown. One thread per tree.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::test {

class TempTree {
public:
    TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    ~TempTree();

    // The root folder, without a trailing slash.
    const std::string& Root() const { return root_; }
    // Root() + "/" + relative (Root() itself for an empty relative path).
    std::string Path(std::string_view relative) const;

    // Each answers the full path of what it made.
    std::string File(std::string_view relative, std::string_view content = {});
    // A sparse file of `size` bytes (no blocks written).
    std::string SizedFile(std::string_view relative, std::uint64_t size);
    std::string Dir(std::string_view relative);
    std::string Symlink(std::string_view relative, std::string_view target);
    std::string Fifo(std::string_view relative);

    // Sets the last-access and last-write times of the item itself (not through a link).
    void SetTimes(std::string_view relative, timespec lastAccess, timespec lastWrite);
    void SetMode(std::string_view relative, unsigned mode);

    std::string Read(std::string_view relative) const;
    // The lines of a file, without their line ends.
    std::vector<std::string> ReadLines(std::string_view relative) const;
    bool Exists(std::string_view relative) const; // without following a last link
    // The names in a folder, sorted, without "." and "..".
    std::vector<std::string> List(std::string_view relative = {}) const;

private:
    void MakeParents(std::string_view relative);

    std::string root_;
};

// The whole content of any file, as bytes; empty when it cannot be read.
std::string FileContents(const std::string& path);

} // namespace kestrin::test
