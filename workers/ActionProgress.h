#pragma once
// What one copy, move or delete has to do and has done, shared by its two side workers and
// their item tasks: the lines the progress dialog shows while it runs (files and bytes done of
// those to do, the current item) and the summary the status bar keeps when it has ended.
//
// Nothing fails. Threads: any thread adds to a tally and asks it to show itself; the texts
// are composed at most once per kShowMilliseconds (the dialog would not lay them out more
// often anyway), except when a caller forces them at the end of a pass.

#include "engine/ProgressSink.h"
#include "resources/OperationCodes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace workers {

struct ActionCounts {
    long files = 0;
    long folders = 0;
    std::uint64_t bytes = 0; // of the files
    long renamed = 0;        // moves brought in step by a rename, among none of the above
};

class ActionTally {
public:
    static constexpr int kShowMilliseconds = 100;

    // A row the operation will act on.
    void AddToDo(bool folder, std::uint64_t bytes);
    // A row it has acted on: `failed` when the action was tried and not done.
    void AddDone(bool folder, std::uint64_t bytes, bool failed);
    // A move it renamed (a plan's), or tried to rename and failed.
    void AddRenamed(bool failed);
    // The first call starts the clock of the summary (the confirmation is not timed).
    void Begin();
    // The item at work now, as the dialog's third line names it.
    void SetCurrent(std::string name);
    // Sets the second and third lines of `progress` (none: nothing), unless they were set less
    // than kShowMilliseconds ago and `force` is off.
    void Show(engine::ProgressSink* progress, bool force);

    ActionCounts ToDo() const;
    ActionCounts Processed() const; // done or failed
    ActionCounts Succeeded() const;
    long Failed() const { return failed_.load(); }
    bool HasWork() const;
    double Seconds() const;

private:
    struct Counters {
        std::atomic<long> files{0};
        std::atomic<long> folders{0};
        std::atomic<std::uint64_t> bytes{0};
        void Add(bool folder, std::uint64_t size);
        ActionCounts Load() const;
    };
    Counters toDo_;
    Counters processed_;
    Counters succeeded_;
    std::atomic<long> failed_{0};
    std::atomic<long> renamed_{0};
    std::atomic<long> renamesTried_{0};

    mutable std::mutex mutex_;
    bool begun_ = false;
    std::chrono::steady_clock::time_point start_{};
    std::chrono::steady_clock::time_point lastShown_{};
    bool shown_ = false;
    std::string current_;
};

// "12 of 2,998 files, 1.2 MB of 59 MB"; "1 of 3 folders" when no file is to do.
std::string ProgressCountText(const ActionCounts& processed, const ActionCounts& toDo);

// "Copied 2,998 files (59 MB) in 4.1 s; 2 failed": the verb of `action`, the files (and
// folders) done, their bytes, the moves renamed ("renamed 3"), the time, and the failures and a
// cancel when there were any. While the command file is written, what it was written for.
std::string SummaryText(op::FileAction action, const ActionCounts& succeeded, long failed,
                        double seconds, bool cancelled, bool commandFile);

} // namespace workers
