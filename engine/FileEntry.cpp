#include "engine/FileEntry.h"

#include "engine/CaseFold.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <utility>

namespace engine {

namespace {

// Text blocks are carved from large chunks, one open chunk per thread, so that a block costs
// no allocator header and no rounding to 16 bytes: at a million entries a side that is a
// fifth of the fixed cost. A chunk counts its live blocks (plus one while it is a thread's
// open chunk) and is freed with the last of them, on whichever thread that happens. The set
// is rebuilt as a whole, so a chunk seldom outlives its fill by much.
struct Chunk {
    std::atomic<std::uint32_t> live;
    std::uint32_t used; // bytes handed out, the header included; touched by the owner only
};

constexpr std::size_t ChunkSize = 256 * 1024;
constexpr std::size_t LargestCarved = ChunkSize / 16;
constexpr std::size_t BlockAlignment = alignof(void*); // a name block holds its folder pointer
constexpr std::size_t ChunkStart = (sizeof(Chunk) + BlockAlignment - 1) & ~(BlockAlignment - 1);

void DropChunk(Chunk* chunk) {
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~Chunk();
        ::operator delete(chunk);
    }
}

struct OpenChunk {
    Chunk* chunk = nullptr;
    ~OpenChunk() {
        if (chunk != nullptr) {
            DropChunk(chunk);
        }
    }
};

// Returns memory for a block of `bytes` and its offset from its chunk (0 when alone).
std::pair<void*, std::uint32_t> AllocateBlock(std::size_t bytes) {
    if (bytes > LargestCarved) {
        return {::operator new(bytes), 0};
    }
    thread_local OpenChunk open;
    bytes = (bytes + BlockAlignment - 1) & ~(BlockAlignment - 1);
    if (open.chunk == nullptr || open.chunk->used + bytes > ChunkSize) {
        if (open.chunk != nullptr) {
            DropChunk(open.chunk);
        }
        open.chunk = new (::operator new(ChunkSize)) Chunk{{1}, ChunkStart};
    }
    const std::uint32_t offset = open.chunk->used;
    open.chunk->used += static_cast<std::uint32_t>(bytes);
    open.chunk->live.fetch_add(1, std::memory_order_relaxed);
    return {reinterpret_cast<char*>(open.chunk) + offset, offset};
}

void FreeBlock(void* block, std::uint32_t chunkOffset) {
    if (chunkOffset == 0) {
        ::operator delete(block);
        return;
    }
    DropChunk(reinterpret_cast<Chunk*>(static_cast<char*>(block) - chunkOffset));
}

// Scratch space for folding: a scan makes entries one after another, so one buffer per thread
// avoids an allocation per entry.
std::string& FoldBuffer() {
    thread_local std::string buffer;
    buffer.clear();
    return buffer;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

static_assert(sizeof(void*) != 8 || sizeof(FileEntry) == 40,
              "an entry stays as small as it was: a hash lives in the name's block");

FileEntry::TextBlock* FileEntry::MakeBlock(std::string_view text, TextBlock* folder,
                                           const ContentHash* hash) {
    static_assert(sizeof(void*) != 8 || sizeof(TextBlock) == 24);
    std::string& folded = FoldBuffer();
    AppendFoldedKey(text, folded);
    const bool same = folded == text;
    const std::size_t extra = same ? 0 : folded.size();
    const std::size_t hashBytes = hash == nullptr ? 0 : ContentHash::kBytes;
    const auto [memory, chunkOffset] =
        AllocateBlock(sizeof(TextBlock) + text.size() + extra + hashBytes);
    auto* block = new (memory) TextBlock{{1},
                                         chunkOffset,
                                         folder,
                                         static_cast<std::uint16_t>(text.size()),
                                         static_cast<std::uint16_t>(extra),
                                         hash != nullptr};
    std::copy(text.begin(), text.end(), block->bytes());
    if (!same) {
        std::copy(folded.begin(), folded.end(), block->bytes() + text.size());
    }
    if (hash != nullptr) {
        std::copy(hash->bytes.begin(), hash->bytes.end(), block->bytes() + text.size() + extra);
    }
    return block;
}

FileEntry::TextBlock* FileEntry::FolderFor(std::string_view directoryPart) {
    if (directoryPart.empty()) {
        return nullptr;
    }
    // The last folder this thread made an entry in, kept with one reference of its own: the
    // entries of a folder are made one after another (a listing, a snapshot's lines), so they
    // find their folder here and share it without a search.
    struct LastFolder {
        TextBlock* folder = nullptr;
        ~LastFolder() { Release(folder); }
    };
    thread_local LastFolder last;
    TextBlock* folder = last.folder;
    if (folder == nullptr || std::string_view(folder->bytes(), folder->length) != directoryPart) {
        folder = MakeBlock(directoryPart, nullptr);
        Release(last.folder);
        last.folder = folder;
    }
    folder->references.fetch_add(1, std::memory_order_relaxed);
    return folder;
}

FileEntry::FileEntry(std::string_view path, std::uint16_t nameOffset, std::uint64_t size,
                     std::uint32_t attributes, platform::FileTime time)
    : FileEntry(path, nameOffset, size, attributes, time, nullptr) {}

FileEntry::FileEntry(std::string_view path, std::uint16_t nameOffset, std::uint64_t size,
                     std::uint32_t attributes, platform::FileTime time, const ContentHash* hash)
    : size(size), attributes(attributes), time(time) {
    if (path.empty() || path.size() > MaxPathLength) {
        return;
    }
    // Folding the two parts apart keeps the folded name where the files-first order wants it
    // even when an odd name offset splits a character.
    const std::size_t offset = std::min<std::size_t>(nameOffset, path.size());
    TextBlock* folder = FolderFor(path.substr(0, offset));
    text_ = MakeBlock(path.substr(offset), folder, hash);
}

FileEntry::FileEntry(const FileEntry& other) noexcept
    : partner(other.partner), size(other.size), attributes(other.attributes), flags(other.flags),
      time(other.time), text_(other.text_) {
    if (text_ != nullptr) {
        text_->references.fetch_add(1, std::memory_order_relaxed);
    }
}

FileEntry::FileEntry(FileEntry&& other) noexcept
    : partner(other.partner), size(other.size), attributes(other.attributes), flags(other.flags),
      time(other.time), text_(other.text_) {
    other.text_ = nullptr;
}

FileEntry& FileEntry::operator=(const FileEntry& other) noexcept {
    FileEntry copy(other);
    return *this = std::move(copy);
}

FileEntry& FileEntry::operator=(FileEntry&& other) noexcept {
    if (this != &other) {
        Release(text_);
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

FileEntry::~FileEntry() {
    Release(text_);
}

void FileEntry::Release(TextBlock* text) noexcept {
    // A name's block holds its folder's: release the name, then the folder.
    while (text != nullptr && text->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        TextBlock* folder = text->folder;
        const std::uint32_t chunkOffset = text->chunkOffset;
        text->~TextBlock();
        FreeBlock(text, chunkOffset);
        text = folder;
    }
}

std::uint16_t FileEntry::NameOffsetOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : static_cast<std::uint16_t>(slash + 1);
}

std::string FileEntry::path() const {
    std::string out;
    AppendPath(out);
    return out;
}

void FileEntry::AppendPath(std::string& out) const {
    const std::string_view folder = directoryPart();
    const std::string_view own = name();
    out.reserve(out.size() + folder.size() + own.size());
    out.append(folder).append(own);
}

std::string FileEntry::relativePath(std::size_t rootLength) const {
    const std::string_view folder = directoryPart();
    const std::string_view own = name();
    if (rootLength >= folder.size()) {
        return std::string(own.substr(std::min(rootLength - folder.size(), own.size())));
    }
    std::string out;
    out.reserve(folder.size() - rootLength + own.size());
    out.append(folder.substr(rootLength)).append(own);
    return out;
}

std::string FileEntry::foldedKey() const {
    const std::string_view folder = foldedDirectory();
    const std::string_view own = foldedName();
    std::string key;
    key.reserve(folder.size() + own.size());
    key.append(folder).append(own);
    return key;
}

std::size_t FileEntry::foldedOffset(std::size_t pathOffset) const {
    const std::string_view folder = directoryPart();
    const std::string_view prefix = folder.substr(0, std::min(pathOffset, folder.size()));
    if (text_ == nullptr || text_->folder == nullptr || text_->folder->foldedLength == 0 ||
        IsAscii(prefix)) {
        return prefix.size();
    }
    // Every comparison of the pairing asks this for the same root: normalising it once per
    // thread is enough.
    thread_local std::string lastPrefix;
    thread_local std::size_t lastLength = 0;
    if (prefix != lastPrefix) {
        lastLength = FoldedKeyLength(prefix);
        lastPrefix.assign(prefix);
    }
    return lastLength;
}

void FileEntry::clear() noexcept {
    *this = FileEntry();
}

} // namespace engine
