#pragma once
// The content hashes of many files at once: SHA-256 (OpenSSL's EVP interface) of each file's
// bytes, read by a few threads side by side, as sha256sum would give them.
//
// Error contract: a file that cannot be opened or read has no hash (an empty text); nothing
// throws except memory allocation. Threads: HashAll starts its threads and waits for them; the
// caller uses one hasher from one thread.

#include <cstddef>
#include <string>
#include <vector>

namespace treecast {

class FileHasher {
public:
    // `threads` 0: one per processor, at most eight.
    explicit FileHasher(std::size_t threads = 0);

    // The 64 lower-case hex digits of each path's hash, in the order of `paths`; an empty
    // text for a path that could not be read (it was not a regular file when opened, or a
    // read failed).
    std::vector<std::string> HashAll(const std::vector<std::string>& paths) const;

    // One file's hash on this thread; false when it cannot be read.
    static bool HashFile(const std::string& path, std::string& hex);

private:
    std::size_t threads_;
};

} // namespace treecast
