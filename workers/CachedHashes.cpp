#include "workers/CachedHashes.h"

#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace workers {
namespace {

// Files a thread takes at a time: long enough that taking them costs nothing beside the
// lookups, short enough that the threads end together on a loaded machine.
constexpr std::size_t kRun = 512;
// Below this many files per thread another thread costs more to start than it saves.
constexpr std::size_t kFilesPerThread = 2048;

} // namespace

void CachedHashes::LookUp(std::vector<const engine::FileEntry*> files, platform::HashCache& cache,
                          std::size_t threads, const std::function<bool()>& cancelled) {
    files_ = std::move(files);
    hashes_.assign(files_.size(), engine::ContentHash{});
    found_.assign(files_.size(), 0);
    next_ = 0;
    std::atomic<std::size_t> taken{0};
    const auto lookUpRuns = [&] {
        std::string path;
        platform::FileVersionReader versions;
        for (;;) {
            const std::size_t from = taken.fetch_add(kRun, std::memory_order_relaxed);
            if (from >= files_.size() || (cancelled && cancelled())) {
                return;
            }
            const std::size_t to = std::min(files_.size(), from + kRun);
            for (std::size_t i = from; i < to; ++i) {
                path.clear();
                files_[i]->AppendPath(path);
                platform::FileVersion version;
                found_[i] = versions.Read(path, version) && cache.Find(version, hashes_[i].bytes);
            }
        }
    };
    const std::size_t wanted =
        std::min(threads, (files_.size() + kFilesPerThread - 1) / kFilesPerThread);
    std::vector<platform::ThreadHandle> helpers;
    for (std::size_t i = 1; i < wanted; ++i) {
        platform::ThreadHandle helper = platform::StartThread("Cache lookups", lookUpRuns);
        if (!helper) {
            break; // the threads that did start, and this one, do the rest
        }
        helpers.push_back(std::move(helper));
    }
    lookUpRuns();
    for (const platform::ThreadHandle& helper : helpers) {
        (void)helper.Wait(); // with no timeout it answers only when the thread has ended
    }
}

const engine::ContentHash* CachedHashes::Find(const engine::FileEntry& entry) {
    if (next_ >= files_.size() || files_[next_] != &entry) {
        return nullptr;
    }
    const std::size_t i = next_++;
    return found_[i] != 0 ? &hashes_[i] : nullptr;
}

} // namespace workers
