// Feeds arbitrary bytes to the snapshot reader, with and without subdirectories, in one piece
// and in pieces of three bytes (a CR LF split across two reads among them). The reader must
// end on every input without crashing, hanging or reading past the bytes given, and both ways
// of reading must give the same result. Files whose header says they carry content hashes
// are read with their hash fields, which the result holds too.

#include "snapshot/SnapshotFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Outcome {
    snapshot::ReadResult result;
    std::vector<std::string> entries;
};

Outcome Read(const snapshot::ByteSource& source, bool includeSubdirs) {
    Outcome outcome;
    const snapshot::EntryHandler keep = [&outcome](const snapshot::EntryFields& fields) {
        if (fields.path.empty() || fields.nameOffset == 0 ||
            fields.nameOffset >= fields.path.size()) {
            __builtin_trap();
        }
        outcome.entries.push_back(
            std::string(fields.path) + '|' + std::to_string(fields.nameOffset) + '|' +
            std::to_string(fields.size) + '|' + std::to_string(fields.time) + '|' +
            std::to_string(fields.attributes) + '|' +
            (fields.hash != nullptr ? engine::ContentHashText(*fields.hash) : std::string()));
        return true;
    };
    outcome.result = snapshot::ReadSnapshot(source, snapshot::ReadOptions{includeSubdirs}, keep);
    return outcome;
}

snapshot::ByteSource PiecesOf(std::string_view& rest, std::size_t piece) {
    return [&rest, piece](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min({capacity, rest.size(), piece});
        std::copy_n(rest.data(), n, buffer);
        rest.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool includeSubdirs : {false, true}) {
        std::string_view whole = bytes;
        std::string_view pieces = bytes;
        const Outcome once = Read(PiecesOf(whole, bytes.size() + 1), includeSubdirs);
        const Outcome split = Read(PiecesOf(pieces, 3), includeSubdirs);
        if (once.result.status != split.result.status || once.result.root != split.result.root ||
            once.result.hashed != split.result.hashed || once.entries != split.entries) {
            __builtin_trap();
        }
    }
    return 0;
}
