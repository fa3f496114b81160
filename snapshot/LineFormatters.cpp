/*
 * Splits a window of rows into chunks and formats them on the calling thread and the helpers
 * together. Format publishes a job under the object's lock with a new generation number; each
 * thread then claims chunk indexes from the job's atomic counter, so no two write the same chunk.
 * Results land by index, which keeps the rows' order whichever thread does the work.
 */
#include "snapshot/LineFormatters.h"

#include "engine/CompareFlags.h"
#include "snapshot/SnapshotFormat.h"

#include <algorithm>
#include <atomic>

namespace snapshot {

// Adds to what `chunk` already holds, so the caller empties it first, as Format does.
void FormatChunk(const engine::Row* row, const engine::Row* end, bool hashes,
                 FormattedChunk& chunk) {
    std::string path;
    for (; row != end; ++row) {
        const engine::FileEntry& entry = row->entry;
        if (entry.isBlank() || engine::IsParentLink(entry.flags)) {
            continue;
        }
        path.clear();
        entry.AppendPath(path);
        if (path.find('"') != std::string::npos) {
            ++chunk.leftOut;
            continue;
        }
        const bool marked = (row->state & engine::rowstate::Selected) != 0;
        AppendEntryLine(chunk.text, {path, entry.nameOffset(), entry.size, entry.time,
                                     entry.attributes, marked, hashes ? entry.hash() : nullptr});
        ++chunk.written;
    }
}

// One window's chunks. A helper that comes late to a job that is over finds no chunk left
// and touches nothing else of it; the job lives as long as a helper holds it.
struct LineFormatters::Job {
    const engine::Row* rows = nullptr;
    std::size_t count = 0;
    bool hashes = false;
    std::size_t chunks = 0;
    FormattedChunk* out = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable done;
};

LineFormatters::LineFormatters(std::size_t helpers) {
    for (std::size_t i = 0; i < helpers; ++i) {
        platform::ThreadHandle helper =
            platform::StartThread("Snapshot lines", [this] { HelpWithJobs(); });
        if (!helper) {
            break; // the writer's thread formats what no helper takes
        }
        helpers_.push_back(std::move(helper));
    }
}

// The flag is set under the lock so that a helper about to sleep cannot miss it; the waits keep
// the members alive until the last helper has left them.
LineFormatters::~LineFormatters() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (const platform::ThreadHandle& helper : helpers_) {
        helper.Wait();
    }
}

bool LineFormatters::FormatNextChunk(Job& job) {
    const std::size_t chunk = job.next.fetch_add(1);
    if (chunk >= job.chunks) {
        return false;
    }
    // The last chunk may be short: of 2500 rows, chunk 2 runs from 2048 to min(2500, 3072) = 2500.
    const auto bound = [&job](std::size_t index) {
        return job.rows + std::min(job.count, index * kRowsPerChunk);
    };
    FormatChunk(bound(chunk), bound(chunk + 1), job.hashes, job.out[chunk]);
    if (job.finished.fetch_add(1) + 1 == job.chunks) {
        // Without the lock, the notice could fall between the waiter's test and its sleep, and be
        // lost.
        std::lock_guard lock(job.mutex);
        job.done.notify_one();
    }
    return true;
}

void LineFormatters::HelpWithJobs() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = generation_;
    for (;;) {
        wake_.wait(lock, [this, seen] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        seen = generation_;
        // The copy keeps the job alive after the unlock, even if Format has returned and published
        // another.
        const std::shared_ptr<Job> job = current_;
        lock.unlock();
        while (FormatNextChunk(*job)) {
        }
        lock.lock();
    }
}

const std::vector<FormattedChunk>& LineFormatters::Format(const std::vector<engine::Row>& rows,
                                                          bool hashes) {
    // Rounded up: 1025 rows make 2 chunks, no rows make 0.
    const std::size_t chunks = (rows.size() + kRowsPerChunk - 1) / kRowsPerChunk;
    formatted_.resize(chunks);
    for (FormattedChunk& chunk : formatted_) {
        chunk.text.clear();
        chunk.written = 0;
        chunk.leftOut = 0;
    }
    if (chunks == 0) {
        return formatted_;
    }
    auto job = std::make_shared<Job>();
    job->rows = rows.data();
    job->count = rows.size();
    job->hashes = hashes;
    job->chunks = chunks;
    job->out = formatted_.data();
    if (chunks > 1 && !helpers_.empty()) {
        {
            std::lock_guard lock(mutex_);
            current_ = job;
            ++generation_;
        }
        wake_.notify_all();
    }
    while (FormatNextChunk(*job)) {
    }
    std::unique_lock lock(job->mutex);
    // Chunks claimed by helpers may still be in work here; returning sooner would hand out
    // unfinished text and free the caller to change rows being read.
    job->done.wait(lock, [&job] { return job->finished.load() == job->chunks; });
    return formatted_;
}

} // namespace snapshot
