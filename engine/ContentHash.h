#pragma once
// The content hash of a file: SHA-256 of its bytes, written as sha256sum writes it (64
// lower-case hex digits), so that a user can check one by hand.
//
// The type and its text form are plain functions on the standard library alone: the snapshot
// reader and the manifest reader use them, and their fuzzers build without the engine.
// Any thread may call them; nothing fails but the parse, which answers false.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct ContentHash {
    static constexpr std::size_t kBytes = 32;
    static constexpr std::size_t kHexDigits = 2 * kBytes;
    std::array<std::uint8_t, kBytes> bytes{};

    friend bool operator==(const ContentHash&, const ContentHash&) = default;
};

constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Exactly 64 hex digits, in either case.
constexpr bool ParseContentHash(std::string_view hex, ContentHash& hash) {
    if (hex.size() != ContentHash::kHexDigits) {
        return false;
    }
    for (std::size_t i = 0; i < ContentHash::kBytes; ++i) {
        const int high = HexDigitValue(hex[2 * i]);
        const int low = HexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        hash.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

inline void AppendContentHash(std::string& out, const ContentHash& hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (const std::uint8_t byte : hash.bytes) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
}

inline std::string ContentHashText(const ContentHash& hash) {
    std::string text;
    text.reserve(ContentHash::kHexDigits);
    AppendContentHash(text, hash);
    return text;
}

} // namespace engine
