#pragma once
// Snapshot lines formatted on several threads: a window of rows is split in chunks, and the
// writer's own thread and a few helpers each take the next chunk that no one has taken. On a
// busy machine a helper may not get a processor for a while; the writer's thread then formats
// the chunks itself rather than wait for one that has not started.
//
// Threads: one thread (the writer's) calls Format; the helpers live as long as the object.

#include "engine/ListControl.h"
#include "platform/Thread.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace snapshot {

// The lines of one chunk of rows, as the writer writes them when no row waits for a hash.
struct FormattedChunk {
    std::string text;
    std::size_t written = 0; // lines
    std::size_t leftOut = 0; // rows whose path holds a double quote
};

// Formats the lines of rows [row, end) into `chunk`: blank and ".." rows are skipped; with
// `hashes`, a file line carries the entry's own content hash.
void FormatChunk(const engine::Row* row, const engine::Row* end, bool hashes,
                 FormattedChunk& chunk);

class LineFormatters {
public:
    // Rows of a chunk: fewer would cost more in the hand-over than the formatting takes.
    static constexpr std::size_t kRowsPerChunk = 1024;

    explicit LineFormatters(std::size_t helpers);
    LineFormatters(const LineFormatters&) = delete;
    LineFormatters& operator=(const LineFormatters&) = delete;
    ~LineFormatters();

    // The chunks of `rows`, in order, once every one is formatted; valid until the next call.
    // The chunks' texts keep their memory from one window to the next.
    const std::vector<FormattedChunk>& Format(const std::vector<engine::Row>& rows, bool hashes);

private:
    struct Job;
    static bool FormatNextChunk(Job& job);
    void HelpWithJobs();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<Job> current_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<platform::ThreadHandle> helpers_;
    std::vector<FormattedChunk> formatted_;
};

} // namespace snapshot
