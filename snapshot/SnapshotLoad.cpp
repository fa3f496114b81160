/*
 * Turns a snapshot's text into entries of one side's set, and builds the texts shown for that
 * side. LoadSnapshot opens the file and wraps it as a byte source; LoadSnapshotFrom hands that
 * source to ReadSnapshot, which calls back once per accepted entry. The callback counts the entry,
 * inserts it and reports progress, and it is also where a cancel takes effect. The outcome travels
 * back through the caller's LoadResult, which the byte source shares to record a read error.
 */
#include "snapshot/SnapshotLoad.h"

#include "engine/FileEntry.h"
#include "engine/ProgressSink.h"
#include "platform/FileSystem.h"
#include "platform/LastError.h"

#include <cstdio>

namespace snapshot {
namespace {

static_assert(kPathLimit <= engine::FileEntry::MaxPathLength,
              "every path the reader takes must fit an entry");

constexpr const char* kLoadFailureFormat =
    "Snapshot file '%s' either does not exist, is in use, or has an invalid internal format...";

bool Cancelled(const LoadOptions& options) {
    return options.context != nullptr && options.context->cancelEvent.IsSignaled();
}

void CountProcessed(const LoadOptions& options) {
    if (options.context == nullptr) {
        return;
    }
    // Counted even when no text is due. With an interval of 500, entry 1000 updates the line and
    // entry 1001 does not.
    const long processed = ++options.context->processedCount;
    const int interval = options.showProgressInterval;
    if (interval <= 0 || processed % interval != 0 || options.context->progress == nullptr) {
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "Processed %ld entries",
                  static_cast<long>(static_cast<std::int32_t>(processed)));
    options.context->progress->SetText(engine::ProgressLine::Second, text);
}

} // namespace

bool LoadSnapshot(const std::string& file, engine::EntrySet& set, engine::SideCounters& counters,
                  const LoadOptions& options, LoadResult& result) {
    result = LoadResult{};
    platform::FileHandle handle = platform::OpenFileForRead(file);
    if (!handle) {
        result.error = platform::LastError();
        result.status = ReadStatus::ReadFailed;
        return false;
    }
    const ByteSource source = [&handle, &result](char* buffer, std::size_t capacity) {
        std::size_t got = 0;
        if (!platform::ReadFile(handle, buffer, capacity, &got)) {
            // Kept at once, because later calls on this thread may overwrite the last error.
            result.error = platform::LastError();
            return std::ptrdiff_t{-1};
        }
        return static_cast<std::ptrdiff_t>(got);
    };
    // LoadSnapshotFrom leaves result.error alone, so a code stored by the source survives until
    // the check below.
    const bool loaded = LoadSnapshotFrom(source, set, counters, options, result);
    if (result.status == ReadStatus::ReadFailed) {
        platform::SetLastError(result.error);
    }
    return loaded;
}

bool LoadSnapshotFrom(const ByteSource& source, engine::EntrySet& set,
                      engine::SideCounters& counters, const LoadOptions& options,
                      LoadResult& result) {
    const EntryHandler take = [&](const EntryFields& fields) {
        // Tested before anything is counted, so the entry at which the cancel is noticed is in
        // neither the counters nor the set.
        if (Cancelled(options)) {
            return false;
        }
        const engine::FileEntry entry(fields.path, fields.nameOffset, fields.size,
                                      fields.attributes, fields.time, fields.hash);
        if (!entry.isDirectory()) {
            counters.files += 1;
            counters.bytes += entry.size;
        }
        set.Insert(entry);
        CountProcessed(options);
        return true;
    };
    ReadResult read = ReadSnapshot(source, ReadOptions{options.includeSubdirs}, take);
    result.root = std::move(read.root);
    result.status = read.status;
    result.hashed = read.hashed;
    // The handler returns false only on a cancel, so Stopped can mean nothing else here.
    result.cancelled = read.status == ReadStatus::Stopped;
    return read.status == ReadStatus::Ok || result.cancelled;
}

std::string DisplayForm(std::string_view root, std::string_view file) {
    const std::size_t slash = file.find_last_of('/');
    // A file without a slash is used whole.
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    std::string form(root);
    form += '-';
    form.append(name);
    return form;
}

std::string LoadFailureText(std::string_view file) {
    const std::string name(file);
    // The first call only measures. The second is given one byte more than the text's length, and
    // its NUL lands on the string's own terminator.
    const int length = std::snprintf(nullptr, 0, kLoadFailureFormat, name.c_str());
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, kLoadFailureFormat, name.c_str());
    return text;
}

} // namespace snapshot
