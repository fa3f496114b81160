// Feeds arbitrary bytes to the sha256sum manifest reader. It must end on every input without
// crashing or reading past the bytes given; every entry it hands out lies below its root (no
// absolute path, no "." or ".." or empty name, no NUL byte); a refusal names a line that the
// input has, after every line before it was handed out.

#include "engine/RelativePath.h"
#include "snapshot/ManifestFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::size_t entries = 0;
    const snapshot::ManifestResult result =
        snapshot::ReadManifest(bytes, [&entries](const snapshot::ManifestEntry& entry) {
            if (!engine::IsInsideRelativePath(entry.path) || entry.hash == nullptr) {
                __builtin_trap();
            }
            ++entries;
            return true;
        });
    std::size_t lines = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        lines += bytes[i] == '\n' || i + 1 == bytes.size() ? 1 : 0;
    }
    if (!result.ok &&
        (result.badLine == 0 || result.badLine > lines || entries + 1 != result.badLine)) {
        __builtin_trap();
    }
    return 0;
}
