#pragma once
// One file or directory of one side: the record that is scanned or loaded, kept in an
// EntrySet, paired, compared, copied into the file-list rows and acted on.
//
// The path and the name offset live in one immutable text block shared by all copies of an
// entry (an atomic reference count), together with the entry's case-folded key, so that a
// copy costs a count increment and no comparison ever builds a key text. The numeric fields
// are plain members that every stage reads and writes directly.
//
// Error contract: nothing fails except memory allocation in the constructor that takes a
// path (std::bad_alloc, as for any container). Threads: an entry is used by one thread at a
// time, but copies that share one text block may live and die on different threads.

#include "platform/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// An attribute bit of the program's own beside the system's: the scan reached the entry
// through a linked folder, so it lies wherever the link leads, outside its side's tree. The
// file actions never change such an entry; snapshots keep the bit with the others.
constexpr std::uint32_t kBelowLinkAttribute = 0x40000000;

class FileEntry {
public:
    // A blank entry: empty path, every field 0. Allocates nothing.
    FileEntry() = default;

    // Four times the longest path the system opens, and small enough that the folded key (at
    // most four bytes for each byte of the path) fits the entry's 16-bit lengths.
    static constexpr std::size_t MaxPathLength = 16383;

    // `nameOffset` is the length of the directory part (up to and including the '/' before
    // the name); a value beyond the path's length is taken as the path's length. A path
    // longer than MaxPathLength makes a blank entry (callers that read foreign text, such as
    // a snapshot line, test the length first).
    FileEntry(std::string_view path, std::uint16_t nameOffset, std::uint64_t size,
              std::uint32_t attributes, platform::FileTime time);

    FileEntry(const FileEntry& other) noexcept;
    FileEntry(FileEntry&& other) noexcept;
    FileEntry& operator=(const FileEntry& other) noexcept;
    FileEntry& operator=(FileEntry&& other) noexcept;
    ~FileEntry();

    // The name offset that `path` implies: just past its last '/', 0 when it has none.
    static std::uint16_t NameOffsetOf(std::string_view path);

    FileEntry* partner = nullptr; // the entry opposite in the same row
    std::uint64_t size = 0;       // bytes, as the file system reports them
    std::uint32_t attributes = 0; // platform::attr bits
    std::uint32_t flags = 0;      // Cmp* bits of the entry's row, 0 until placed in a row
    platform::FileTime time = 0;  // the one time kept for the entry

    // Full path: root, subdirectories, name; no trailing '/' for a directory.
    std::string_view path() const {
        return text_ == nullptr ? std::string_view()
                                : std::string_view(text_->bytes(), text_->pathLength);
    }
    std::uint16_t nameOffset() const { return text_ == nullptr ? 0 : text_->nameOffset; }

    std::string_view name() const;
    // The first nameOffset() bytes, ending with '/' (empty when the path has no '/').
    std::string_view directoryPart() const;
    // The path from `rootLength` on (empty when the root is as long as the path or longer).
    std::string_view relativePath(std::size_t rootLength) const;
    bool isDirectory() const { return (attributes & platform::attr::Directory) != 0; }
    bool isBlank() const { return text_ == nullptr; }
    bool isBelowLink() const { return (attributes & kBelowLinkAttribute) != 0; }
    // A link itself, or an entry reached through one: the list marks both.
    bool isLinked() const {
        return (attributes & (platform::attr::ReparsePoint | kBelowLinkAttribute)) != 0;
    }

    // Case-folded key of the path (see CaseFold.h): the folded directory part followed by
    // the folded name. memcmp order of two keys is the case-insensitive order of the paths.
    std::string_view foldedKey() const {
        if (text_ == nullptr || text_->foldedLength == 0) {
            return path();
        }
        return std::string_view(text_->bytes() + text_->pathLength, text_->foldedLength);
    }
    // Where the folded name begins in foldedKey().
    std::size_t foldedNameOffset() const { return text_ == nullptr ? 0 : text_->foldedNameOffset; }
    // The offset in foldedKey() that corresponds to byte `pathOffset` of the path, which
    // must lie on a character boundary within the directory part (a root length does).
    std::size_t foldedOffset(std::size_t pathOffset) const;

    // True when both entries hold the very same text block (copies of one entry).
    bool sharesTextWith(const FileEntry& other) const { return text_ == other.text_; }

    // Makes the entry blank again: path empty and every field 0.
    void clear() noexcept;

private:
    // The shared text: this header, the path bytes, then the folded key bytes unless the key
    // is byte for byte the path (any path without capitals or non-ASCII text, which is common).
    struct TextBlock {
        std::atomic<std::uint32_t> references;
        std::uint32_t chunkOffset; // bytes back to the chunk holding the block; 0: allocated alone
        std::uint16_t pathLength;
        std::uint16_t foldedLength; // 0: the key is the path itself
        std::uint16_t nameOffset;
        std::uint16_t foldedNameOffset;

        const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
    };
    static void Release(TextBlock* text) noexcept;

    TextBlock* text_ = nullptr;
};

} // namespace engine
