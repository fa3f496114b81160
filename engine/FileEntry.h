#pragma once
// One file or directory of one side: the record that is scanned or loaded, kept in an
// EntrySet, paired, compared, shown in the file-list rows and acted on.
//
// An entry keeps its name in a small immutable text block of its own and refers to the
// folder it lies in, a text block that all the entries of that folder share (the directory
// part of their paths). Each block holds its text and, only where case folding changes it,
// the folded text beside it. Blocks carry atomic reference counts: a copy of an entry costs a
// count increment, and a copy keeps its name and folder alive however long it lives. The
// numeric fields are plain members that every stage reads and writes directly.
//
// Error contract: nothing fails except memory allocation in the constructor that takes a
// path (std::bad_alloc, as for any container). Threads: an entry is used by one thread at a
// time, but copies that share their blocks may live and die on different threads.

#include "engine/ContentHash.h"
#include "platform/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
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
    // What permissions() answers for an entry that has none: a blank entry, or one read from
    // a snapshot, whose format keeps no permission bits. No mode & 07777 has this value.
    static constexpr std::uint16_t NoPermissions = 0xFFFF;
    // The same with the file's content hash (a snapshot line that carries one; null for
    // none) and the permission bits a scan read. Both are kept in the name's block: only an
    // entry that has a hash pays for it, and the bits fill what was padding.
    FileEntry(std::string_view path, std::uint16_t nameOffset, std::uint64_t size,
              std::uint32_t attributes, platform::FileTime time, const ContentHash* hash,
              std::uint16_t permissions = NoPermissions);

    FileEntry(const FileEntry& other) noexcept;
    // Moves and the end of a moved-from entry are inline: sorting and settling a million
    // entries does little else, and a moved-from entry holds no text to release.
    FileEntry(FileEntry&& other) noexcept
        : partner(other.partner), size(other.size), attributes(other.attributes),
          flags(other.flags), time(other.time), text_(other.text_) {
        other.text_ = nullptr;
    }
    FileEntry& operator=(const FileEntry& other) noexcept;
    FileEntry& operator=(FileEntry&& other) noexcept {
        if (this != &other) {
            if (text_ != nullptr) {
                Release(text_);
            }
            partner = other.partner;
            size = other.size;
            attributes = other.attributes;
            flags = other.flags;
            time = other.time;
            text_ = other.text_;
            other.text_ = nullptr;
        }
        return *this;
    }
    ~FileEntry() {
        if (text_ != nullptr) {
            Release(text_);
        }
    }

    // The name offset that `path` implies: just past its last '/', 0 when it has none.
    static std::uint16_t NameOffsetOf(std::string_view path);

    // The entry opposite in the same row; for a one-sided entry that moved (CmpMoved), the
    // entry of the other side that holds its content.
    FileEntry* partner = nullptr;
    std::uint64_t size = 0;       // bytes, as the file system reports them
    std::uint32_t attributes = 0; // platform::attr bits
    std::uint32_t flags = 0;      // Cmp* bits of the entry's row, 0 until placed in a row
    platform::FileTime time = 0;  // the one time kept for the entry

    // Full path: root, subdirectories, name; no trailing '/' for a directory. Made of the
    // folder and the name each time it is asked for.
    std::string path() const;
    // Appends path() to `out`, for loops that keep one buffer.
    void AppendPath(std::string& out) const;
    std::uint16_t nameOffset() const { return static_cast<std::uint16_t>(directoryPart().size()); }

    std::string_view name() const {
        return text_ == nullptr ? std::string_view()
                                : std::string_view(text_->bytes(), text_->length);
    }
    // The first nameOffset() bytes, ending with '/' (empty when the path has no '/'): the
    // folder's text, shared with the other entries of the folder.
    std::string_view directoryPart() const {
        const FolderBlock* folder = folderOf();
        return folder == nullptr ? std::string_view()
                                 : std::string_view(folder->bytes(), folder->length);
    }
    // The path from `rootLength` on (empty when the root is as long as the path or longer).
    std::string relativePath(std::size_t rootLength) const;
    bool isDirectory() const { return (attributes & platform::attr::Directory) != 0; }
    // The permission bits (mode & 07777) as the scan read them, or NoPermissions. Kept in the
    // name's block, beside its folder pointer, so the entry stays as small as it was.
    std::uint16_t permissions() const {
        return text_ == nullptr ? NoPermissions : text_->permissions();
    }
    bool hasPermissions() const { return permissions() != NoPermissions; }
    bool isBlank() const { return text_ == nullptr; }
    bool isBelowLink() const { return (attributes & kBelowLinkAttribute) != 0; }
    // A link itself, or an entry reached through one: the list marks both.
    bool isLinked() const {
        return (attributes & (platform::attr::SymbolicLink | kBelowLinkAttribute)) != 0;
    }

    // Case-folded key of the path (see CaseFold.h): the folded directory part followed by
    // the folded name. memcmp order of two keys is the case-insensitive order of the paths.
    // The comparisons read its two parts instead, which builds no text.
    std::string foldedKey() const;
    std::string_view foldedDirectory() const {
        const FolderBlock* folder = folderOf();
        return folder == nullptr ? std::string_view() : folder->folded();
    }
    std::string_view foldedName() const {
        return text_ == nullptr ? std::string_view() : text_->folded();
    }
    // Where the folded name begins in foldedKey().
    std::size_t foldedNameOffset() const { return foldedDirectory().size(); }
    // The offset in foldedKey() that corresponds to byte `pathOffset` of the path, which
    // must lie on a character boundary within the directory part (a root length does).
    std::size_t foldedOffset(std::size_t pathOffset) const;

    // The content hash the entry was made with, or null (every scanned entry).
    const ContentHash* hash() const {
        return text_ == nullptr || !text_->hashed()
                   ? nullptr
                   : reinterpret_cast<const ContentHash*>(text_->bytes() + text_->length +
                                                          text_->foldedLength);
    }

    // True when both entries hold the very same text block (copies of one entry).
    bool sharesTextWith(const FileEntry& other) const { return text_ == other.text_; }
    // True when both lie in the same folder block (so their directory parts are equal).
    bool sharesFolderWith(const FileEntry& other) const {
        return folderOf() != nullptr && folderOf() == other.folderOf();
    }

    // Makes the entry blank again: path empty and every field 0.
    void clear() noexcept;

private:
    // A text block: a name or a folder's text, then its folded form unless folding leaves it
    // byte for byte as it is (any text without capitals or non-ASCII bytes, which is common),
    // then, for a name whose entry carries a content hash, the hash's 32 bytes.
    // A name's block refers to the block of its folder (null for a path without '/'); a
    // folder's block refers to nothing.
    //
    // The header is 16 bytes, a fifth of a scanned entry's whole cost: the folder pointer, the
    // permission bits and two marks share one word. Blocks are 8-byte aligned, which frees the
    // pointer's three low bits, and user-space addresses on the 64-bit systems the program runs
    // on lie below 2^48 (the kernel maps higher only where a program asks for it by address),
    // which frees its top 16 bits for the permissions. The chunk that holds a block is found
    // from the block's address, chunks being aligned to their size.
    struct TextBlock {
        static constexpr std::uint64_t HashedBit = 1; // a content hash follows the texts
        static constexpr std::uint64_t AloneBit = 2;  // allocated by itself, not in a chunk
        static constexpr std::uint64_t MarkBits = 7;  // what alignment leaves of the pointer
        static constexpr int PermissionsShift = 48;
        static constexpr std::uint64_t PointerBits = (std::uint64_t{1} << PermissionsShift) - 1;

        std::atomic<std::uint32_t> references;
        std::uint16_t length;
        std::uint16_t foldedLength; // 0: the folded text is the text itself (or both are empty)
        // The folder's address | marks, and the permission bits (a name's: the entry's; a
        // folder's: NoPermissions) above bit 48.
        std::uint64_t word;

        TextBlock* folder() const {
            return reinterpret_cast<TextBlock*>(
                static_cast<std::uintptr_t>(word & PointerBits & ~MarkBits));
        }
        bool hashed() const { return (word & HashedBit) != 0; }
        bool alone() const { return (word & AloneBit) != 0; }
        std::uint16_t permissions() const {
            return static_cast<std::uint16_t>(word >> PermissionsShift);
        }
        const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
        char* bytes() { return reinterpret_cast<char*>(this + 1); }
        std::string_view folded() const {
            return foldedLength == 0 ? std::string_view(bytes(), length)
                                     : std::string_view(bytes() + length, foldedLength);
        }
    };
    using FolderBlock = TextBlock;
    static TextBlock* MakeBlock(std::string_view text, TextBlock* folder,
                                const ContentHash* hash = nullptr,
                                std::uint16_t permissions = NoPermissions);
    static TextBlock* FolderFor(std::string_view directoryPart);
    static void Release(TextBlock* text) noexcept;

    const FolderBlock* folderOf() const { return text_ == nullptr ? nullptr : text_->folder(); }

    TextBlock* text_ = nullptr;
};

} // namespace engine
