#include "workers/ActionProgress.h"

#include "platform/Locale.h"

#include <utility>

namespace workers {
namespace {

std::string Number(long value) {
    return platform::FormatNumber(value);
}

// Only a count of exactly 1 takes the singular, so zero reads "0 files".
std::string Counted(long count, const char* one, const char* many) {
    return Number(count) + " " + (count == 1 ? one : many);
}

const char* PastTense(op::FileAction action) {
    switch (action) {
    case op::FileAction::Copy:
        return "Copied";
    case op::FileAction::Move:
        return "Moved";
    case op::FileAction::Delete:
        return "Deleted";
    case op::FileAction::None:
        break;
    }
    // Reached for None and for a value outside the enum; the colon lets the counts follow, as in
    // "Done: 3 files".
    return "Done:";
}

const char* Noun(op::FileAction action) {
    switch (action) {
    case op::FileAction::Copy:
        return "copy";
    case op::FileAction::Move:
        return "move";
    case op::FileAction::Delete:
        return "delete";
    case op::FileAction::None:
        break;
    }
    return "action";
}

} // namespace

void ActionTally::Counters::Add(bool folder, std::uint64_t size) {
    // A folder's size is dropped here, which keeps the bytes a total of files alone.
    if (folder) {
        ++folders;
    } else {
        ++files;
        bytes += size;
    }
}

ActionCounts ActionTally::Counters::Load() const {
    // Three separate loads, not one snapshot: while other threads add, a file may be counted
    // before its bytes are. The renamed field stays 0.
    return {files.load(), folders.load(), bytes.load()};
}

void ActionTally::AddToDo(bool folder, std::uint64_t bytes) {
    toDo_.Add(folder, bytes);
}

void ActionTally::AddDone(bool folder, std::uint64_t bytes, bool failed) {
    // Counted whatever the outcome, bytes included, so the progress line can reach its total even
    // when some rows fail.
    processed_.Add(folder, bytes);
    if (failed) {
        ++failed_;
    } else {
        succeeded_.Add(folder, bytes);
    }
}

void ActionTally::AddRenamed(bool failed) {
    // Renames stay out of processed_ and thus out of the progress line, but a failed one raises
    // the same failed_ as a failed row.
    ++renamesTried_;
    if (failed) {
        ++failed_;
    } else {
        ++renamed_;
    }
}

void ActionTally::Begin() {
    std::lock_guard lock(mutex_);
    if (!begun_) {
        begun_ = true;
        start_ = std::chrono::steady_clock::now();
    }
}

void ActionTally::SetCurrent(std::string name) {
    std::lock_guard lock(mutex_);
    current_ = std::move(name);
}

void ActionTally::Show(engine::ProgressSink* progress, bool force) {
    if (progress == nullptr) {
        return;
    }
    std::string current;
    {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // shown_ lets the first call through whatever the clock reads. Unforced calls at 0, 40 and
        // 120 ms set the lines at 0 and 120.
        if (!force && shown_ && now - lastShown_ < std::chrono::milliseconds(kShowMilliseconds)) {
            return;
        }
        shown_ = true;
        lastShown_ = now;
        current = current_;
    }
    // Done after the lock is released, so a slow sink does not hold up threads calling SetCurrent.
    progress->SetText(engine::ProgressLine::Second, ProgressCountText(Processed(), ToDo()));
    progress->SetText(engine::ProgressLine::Current, std::move(current));
}

ActionCounts ActionTally::ToDo() const {
    return toDo_.Load();
}

ActionCounts ActionTally::Processed() const {
    return processed_.Load();
}

ActionCounts ActionTally::Succeeded() const {
    ActionCounts succeeded = succeeded_.Load();
    succeeded.renamed = renamed_.load();
    return succeeded;
}

bool ActionTally::HasWork() const {
    const ActionCounts toDo = ToDo();
    // Attempts count, not successes, so a plan whose renames all failed still had work.
    return toDo.files + toDo.folders + renamesTried_.load() > 0;
}

double ActionTally::Seconds() const {
    std::lock_guard lock(mutex_);
    if (!begun_) {
        return 0.0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string ProgressCountText(const ActionCounts& processed, const ActionCounts& toDo) {
    if (toDo.files == 0) {
        return Number(processed.folders) + " of " + Counted(toDo.folders, "folder", "folders");
    }
    // The folders are left out: they are few and quick, and the line must fit the box.
    return Number(processed.files) + " of " + Counted(toDo.files, "file", "files") + ", " +
           platform::FormatByteSize(processed.bytes) + " of " +
           platform::FormatByteSize(toDo.bytes);
}

std::string SummaryText(op::FileAction action, const ActionCounts& succeeded, long failed,
                        double seconds, bool cancelled, bool commandFile) {
    // A plan that only renamed moved no byte: its files and bytes are left unsaid.
    const bool onlyRenamed =
        succeeded.renamed > 0 && succeeded.files == 0 && succeeded.folders == 0;
    std::string what;
    if (!onlyRenamed) {
        what = Counted(succeeded.files, "file", "files");
        if (succeeded.folders > 0) {
            what += " and " + Counted(succeeded.folders, "folder", "folders");
        }
        what += " (" + platform::FormatByteSize(succeeded.bytes) + ")";
    }
    if (succeeded.renamed > 0) {
        const std::string renamed = commandFile ? Counted(succeeded.renamed, "rename", "renames")
                                                : "renamed " + Number(succeeded.renamed);
        // With 3 files and 2 renames, a direct move ends its counts with ", renamed 2" and a
        // command file with " and 2 renames".
        what += onlyRenamed ? renamed : (commandFile ? " and " : ", ") + renamed;
    }
    std::string text = commandFile ? std::string("Wrote the ") + Noun(action) + " of " + what +
                                         " to the command file"
                                   : std::string(PastTense(action)) + " " + what;
    text += " in " + platform::FormatSeconds(seconds) + " s";
    if (failed > 0) {
        text += "; " + Number(failed) + " failed";
    }
    if (cancelled) {
        text += "; cancelled";
    }
    return text;
}

} // namespace workers
