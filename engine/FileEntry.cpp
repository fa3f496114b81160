#include "engine/FileEntry.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#include "engine/CaseFold.h"

namespace engine {

// One allocation: this header, the path bytes, then the folded key bytes unless the key is
// byte for byte the path (any path without capitals or non-ASCII text), which is common.
struct FileEntry::TextBlock {
    std::atomic<std::uint32_t> references;
    std::uint32_t pathLength;
    std::uint32_t foldedLength; // 0: the key is the path itself
    std::uint32_t foldedNameOffset;
    std::uint16_t nameOffset;

    const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

// Scratch space for building keys: a scan inserts entries one after another, so one buffer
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
    if (path.empty()) {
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

    void* memory = ::operator new(sizeof(TextBlock) + path.size() + extra);
    text_ = new (memory) TextBlock{{1},
                                   static_cast<std::uint32_t>(path.size()),
                                   static_cast<std::uint32_t>(extra),
                                   static_cast<std::uint32_t>(foldedNameOffset),
                                   static_cast<std::uint16_t>(offset)};
    std::copy(path.begin(), path.end(), text_->bytes());
    if (!keyIsPath) {
        std::copy(key.begin(), key.end(), text_->bytes() + path.size());
    }
}

FileEntry::FileEntry(const FileEntry& other) noexcept
    : partner(other.partner), size(other.size), attributes(other.attributes),
      flags(other.flags), time(other.time), text_(other.text_) {
    if (text_ != nullptr) {
        text_->references.fetch_add(1, std::memory_order_relaxed);
    }
}

FileEntry::FileEntry(FileEntry&& other) noexcept
    : partner(other.partner), size(other.size), attributes(other.attributes),
      flags(other.flags), time(other.time), text_(other.text_) {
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

FileEntry::~FileEntry() { Release(text_); }

void FileEntry::Release(TextBlock* text) noexcept {
    if (text == nullptr || text->references.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    text->~TextBlock();
    ::operator delete(text);
}

std::uint16_t FileEntry::NameOffsetOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : static_cast<std::uint16_t>(slash + 1);
}

std::string_view FileEntry::path() const {
    return text_ == nullptr ? std::string_view() : std::string_view(text_->bytes(), text_->pathLength);
}

std::uint16_t FileEntry::nameOffset() const { return text_ == nullptr ? 0 : text_->nameOffset; }

std::string_view FileEntry::name() const { return path().substr(nameOffset()); }

std::string_view FileEntry::directoryPart() const { return path().substr(0, nameOffset()); }

std::string_view FileEntry::relativePath(std::size_t rootLength) const {
    const std::string_view full = path();
    return full.substr(std::min(rootLength, full.size()));
}

std::string_view FileEntry::foldedKey() const {
    if (text_ == nullptr) {
        return {};
    }
    if (text_->foldedLength == 0) {
        return path();
    }
    return std::string_view(text_->bytes() + text_->pathLength, text_->foldedLength);
}

std::size_t FileEntry::foldedNameOffset() const {
    return text_ == nullptr ? 0 : text_->foldedNameOffset;
}

std::size_t FileEntry::foldedOffset(std::size_t pathOffset) const {
    const std::string_view prefix = path().substr(0, std::min<std::size_t>(pathOffset, nameOffset()));
    if (text_ == nullptr || text_->foldedLength == 0 || IsAscii(prefix)) {
        return prefix.size();
    }
    return FoldedKeyLength(prefix);
}

void FileEntry::clear() noexcept { *this = FileEntry(); }

} // namespace engine
