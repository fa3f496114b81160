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
constexpr std::size_t BlockAlignment = alignof(std::atomic<std::uint32_t>);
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

// Scratch space for building keys: a scan makes entries one after another, so one buffer
// per thread avoids an allocation per entry.
std::string& KeyBuffer() {
    thread_local std::string buffer;
    buffer.clear();
    return buffer;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

FileEntry::FileEntry(std::string_view path, std::uint16_t nameOffset, std::uint64_t size,
                     std::uint32_t attributes, platform::FileTime time)
    : size(size), attributes(attributes), time(time) {
    if (path.empty() || path.size() > MaxPathLength) {
        return;
    }
    const std::size_t offset = std::min<std::size_t>(nameOffset, path.size());
    // Folding the two parts apart keeps the folded name where the files-first order wants it
    // even when an odd name offset splits a character.
    std::string& key = KeyBuffer();
    AppendFoldedKey(path.substr(0, offset), key);
    const std::size_t foldedNameOffset = key.size();
    AppendFoldedKey(path.substr(offset), key);
    const bool keyIsPath = key == path;
    const std::size_t extra = keyIsPath ? 0 : key.size();

    const auto [memory, chunkOffset] = AllocateBlock(sizeof(TextBlock) + path.size() + extra);
    text_ = new (memory) TextBlock{{1},
                                   chunkOffset,
                                   static_cast<std::uint16_t>(path.size()),
                                   static_cast<std::uint16_t>(extra),
                                   static_cast<std::uint16_t>(offset),
                                   static_cast<std::uint16_t>(foldedNameOffset)};
    std::copy(path.begin(), path.end(), text_->bytes());
    if (!keyIsPath) {
        std::copy(key.begin(), key.end(), text_->bytes() + path.size());
    }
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
    if (text == nullptr || text->references.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    const std::uint32_t chunkOffset = text->chunkOffset;
    text->~TextBlock();
    FreeBlock(text, chunkOffset);
}

std::uint16_t FileEntry::NameOffsetOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : static_cast<std::uint16_t>(slash + 1);
}

std::string_view FileEntry::name() const {
    return path().substr(nameOffset());
}

std::string_view FileEntry::directoryPart() const {
    return path().substr(0, nameOffset());
}

std::string_view FileEntry::relativePath(std::size_t rootLength) const {
    const std::string_view full = path();
    return full.substr(std::min(rootLength, full.size()));
}

std::size_t FileEntry::foldedOffset(std::size_t pathOffset) const {
    const std::string_view prefix =
        path().substr(0, std::min<std::size_t>(pathOffset, nameOffset()));
    if (text_ == nullptr || text_->foldedLength == 0 || IsAscii(prefix)) {
        return prefix.size();
    }
    return FoldedKeyLength(prefix);
}

void FileEntry::clear() noexcept {
    *this = FileEntry();
}

} // namespace engine
