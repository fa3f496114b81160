#include "engine/FileEntry.h"

#include "engine/CaseFold.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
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
//
// Chunks are aligned to their size, so that a block finds its chunk from its own address.
// They are cut from slabs that the allocator maps by themselves (a slab is above its mapping
// threshold): an aligned allocation of each chunk would leave a gap beside every one, and
// the gaps cost more than the chunk offset that the alignment saves. A slab counts its live
// chunks (plus one while a thread cuts from it) and is freed with the last.
struct Slab {
    std::atomic<std::uint32_t> live;
};

struct Chunk {
    std::atomic<std::uint32_t> live;
    std::uint32_t used; // bytes handed out, the header included; touched by the owner only
    Slab* slab;
};

constexpr std::size_t ChunkSize = 256 * 1024;
constexpr std::size_t ChunksInSlab = 16;
constexpr std::size_t LargestCarved = ChunkSize / 16;
constexpr std::size_t BlockAlignment = 8; // the header's word keeps marks in 3 low bits
constexpr std::size_t ChunkStart = (sizeof(Chunk) + BlockAlignment - 1) & ~(BlockAlignment - 1);

void DropSlab(Slab* slab) {
    if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        slab->~Slab();
        ::operator delete(slab);
    }
}

void DropChunk(Chunk* chunk) {
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Slab* slab = chunk->slab;
        chunk->~Chunk();
        DropSlab(slab);
    }
}

// The slab a thread cuts its chunks from, and the next chunk's place in it.
struct OpenSlab {
    Slab* slab = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    ~OpenSlab() {
        if (slab != nullptr) {
            DropSlab(slab);
        }
    }

    Chunk* NewChunk() {
        if (next == end) {
            if (slab != nullptr) {
                DropSlab(slab);
                slab = nullptr;
            }
            // One chunk's size more than the chunks: the slab's count and the alignment fit in
            // it, the allocator's memory being aligned to 8 at least.
            char* memory = static_cast<char*>(::operator new((ChunksInSlab + 1) * ChunkSize));
            slab = new (memory) Slab{{1}};
            const auto first =
                (reinterpret_cast<std::uintptr_t>(memory) + sizeof(Slab) + ChunkSize - 1) &
                ~std::uintptr_t{ChunkSize - 1};
            next = memory + (first - reinterpret_cast<std::uintptr_t>(memory));
            end = next + ChunksInSlab * ChunkSize;
        }
        slab->live.fetch_add(1, std::memory_order_relaxed);
        Chunk* chunk = new (next) Chunk{{1}, ChunkStart, slab};
        next += ChunkSize;
        return chunk;
    }
};

struct OpenChunk {
    Chunk* chunk = nullptr;
    ~OpenChunk() {
        if (chunk != nullptr) {
            DropChunk(chunk);
        }
    }
};

// Returns memory for a block of `bytes` (8-byte aligned) and whether it was allocated alone.
std::pair<void*, bool> AllocateBlock(std::size_t bytes) {
    if (bytes > LargestCarved) {
        // Plain new aligns to 16, which is all that the block's marks need.
        return {::operator new(bytes), true};
    }
    // The slab is declared first, so that it outlives the thread's open chunk.
    thread_local OpenSlab slab;
    thread_local OpenChunk open;
    bytes = (bytes + BlockAlignment - 1) & ~(BlockAlignment - 1);
    if (open.chunk == nullptr || open.chunk->used + bytes > ChunkSize) {
        if (open.chunk != nullptr) {
            DropChunk(open.chunk);
        }
        open.chunk = slab.NewChunk();
    }
    const std::uint32_t offset = open.chunk->used;
    open.chunk->used += static_cast<std::uint32_t>(bytes);
    open.chunk->live.fetch_add(1, std::memory_order_relaxed);
    return {reinterpret_cast<char*>(open.chunk) + offset, false};
}

void FreeBlock(void* block, bool alone) {
    if (alone) {
        ::operator delete(block);
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    DropChunk(reinterpret_cast<Chunk*>(address & ~std::uintptr_t{ChunkSize - 1}));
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
                                           const ContentHash* hash, std::uint16_t permissions) {
    static_assert(sizeof(void*) != 8 || (sizeof(TextBlock) == 16 && offsetof(TextBlock, word) == 8),
                  "a block's header stays 16 bytes: the folder, its marks and the permission "
                  "bits share one word");
    static_assert(alignof(TextBlock) <= BlockAlignment);
    std::string& folded = FoldBuffer();
    AppendFoldedKey(text, folded);
    const bool same = folded == text;
    const std::size_t extra = same ? 0 : folded.size();
    const std::size_t hashBytes = hash == nullptr ? 0 : ContentHash::kBytes;
    const auto [memory, alone] = AllocateBlock(sizeof(TextBlock) + text.size() + extra + hashBytes);
    const auto folderAddress = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(folder));
    // Only an address above 2^48, which no mapping of this program gets, would not fit; were
    // one made, stopping beats a name that points into nothing.
    if ((folderAddress & ~TextBlock::PointerBits) != 0) {
        std::abort();
    }
    const std::uint64_t word = folderAddress | (hash != nullptr ? TextBlock::HashedBit : 0) |
                               (alone ? TextBlock::AloneBit : 0) |
                               (std::uint64_t{permissions} << TextBlock::PermissionsShift);
    auto* block = new (memory) TextBlock{
        {1}, static_cast<std::uint16_t>(text.size()), static_cast<std::uint16_t>(extra), word};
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
                     std::uint32_t attributes, platform::FileTime time, const ContentHash* hash,
                     std::uint16_t permissions)
    : size(size), attributes(attributes), time(time) {
    if (path.empty() || path.size() > MaxPathLength) {
        return;
    }
    // Folding the two parts apart keeps the folded name where the files-first order wants it
    // even when an odd name offset splits a character.
    const std::size_t offset = std::min<std::size_t>(nameOffset, path.size());
    TextBlock* folder = FolderFor(path.substr(0, offset));
    text_ = MakeBlock(path.substr(offset), folder, hash, permissions);
}

FileEntry::FileEntry(const FileEntry& other) noexcept
    : partner(other.partner), size(other.size), attributes(other.attributes), flags(other.flags),
      time(other.time), text_(other.text_) {
    if (text_ != nullptr) {
        text_->references.fetch_add(1, std::memory_order_relaxed);
    }
}

FileEntry& FileEntry::operator=(const FileEntry& other) noexcept {
    FileEntry copy(other);
    return *this = std::move(copy);
}

void FileEntry::Release(TextBlock* text) noexcept {
    // A name's block holds its folder's: release the name, then the folder.
    while (text != nullptr && text->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        TextBlock* folder = text->folder();
        const bool alone = text->alone();
        text->~TextBlock();
        FreeBlock(text, alone);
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
    if (text_ == nullptr || text_->folder() == nullptr || text_->folder()->foldedLength == 0 ||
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
