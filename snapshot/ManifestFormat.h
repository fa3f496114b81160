#pragma once
// sha256sum manifests ("HASH  NAME" or "HASH *NAME" per line, as sha256sum and sha256sum -b
// write them), read as the files of a side with their content hashes and nothing else.
//
// A name holding a backslash or a line end is written by sha256sum in its escaped form: the
// line begins with "\" and the name has "\\" for a backslash and "\n" for a line end (newer
// versions also "\r" for a carriage return). A leading "./" is dropped (as
// `find . -type f | xargs sha256sum` writes the names); an absolute name, "..", "." or an
// empty component refuses the manifest, so that no entry reaches outside its root.
//
// Pure functions over bytes on the standard library alone, so that the fuzzer builds the
// reader by itself. Any thread may call them; nothing fails but what the result says.

#include "engine/ContentHash.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace snapshot {

// Whether a file whose first line is `firstLine` (without its line end) is a manifest.
bool LooksLikeManifest(std::string_view firstLine);

struct ManifestEntry {
    std::string_view path; // relative to the manifest's root, "./" dropped; valid in the call
    const engine::ContentHash* hash = nullptr;
};
// Takes one entry; false stops the read.
using ManifestHandler = std::function<bool(const ManifestEntry& entry)>;

struct ManifestResult {
    bool ok = true;
    bool stopped = false;
    std::size_t badLine = 0; // the first line that is not of the form (1 for the first line)
};

// Reads every line of `bytes` (LF or CR LF ended; a last line may lack its end).
ManifestResult ReadManifest(std::string_view bytes, const ManifestHandler& handler);

// The text of a refusal: "line N is not a sha256sum line".
std::string ManifestFailureText(const ManifestResult& result);

} // namespace snapshot
