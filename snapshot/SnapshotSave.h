#pragma once
// Writing one side's list rows into a snapshot file.
//
// The writer never touches the target until the file is complete: Open creates a temporary
// file beside it (".kestrin-snapshot-XXXXXX" in the target's folder), Commit flushes it to
// the device and renames it over the target, Abort (or destruction without Commit) removes
// it. So a failed or cancelled save leaves an existing snapshot as it was. A target that
// exists and is not a regular file (a device such as /dev/null, a FIFO) cannot be replaced
// without destroying it: it is opened and written in place, as a shell redirection does, and
// a failed save has then written part of the snapshot.
//
// Error contract: Open, WriteRow and Commit answer false on failure, set the thread's last
// error, and report the failure once with ReportEvent (severity Error, the system's code,
// the system's words and the file name, source "KesViewOps") to the report window; after a
// failure every later call does nothing and answers false, and the temporary file is gone.
// Rows whose path holds a double quote cannot be written (the format has no escape): they are
// left out, and Commit writes their count as one line to standard error.
// A hashed snapshot (SnapshotHeader::hashes) gives every file line its content hash: the
// entry's own (a side loaded from a hashed snapshot) or, on a live side, the file's, read
// by a pool of reader threads while the rows go on; the lines stay in the rows' order. A file
// that cannot be opened or read is told as the byte comparison tells it (a warning) and its
// line has no hash.
// Threads: one writer is used by one thread (the side's operation worker); from the first
// large window of WriteRows to the save's end, helper threads format parts of the windows.

#include "engine/ContentsReaders.h"
#include "engine/ListControl.h"
#include "platform/HashCache.h"
#include "platform/Window.h"
#include "snapshot/LineFormatters.h"

#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace snapshot {

// The target that stands for standard output (a file of that name is given as "./-"). Written
// straight through, with no temporary file: a pipe cannot be replaced, so a failed save has
// written part of the snapshot.
constexpr const char* kStandardOutputName = "-";

struct SnapshotHeader {
    std::string exeName;
    std::string versionText;
    std::string directoryText;                // the side's directory text, for the directory line
    std::time_t takenAt = std::time(nullptr); // the header's local date
    bool hashes = false;                      // file lines carry content hashes
    // The rows' files can be read (a scanned side): those without a hash of their own are
    // hashed. Off for a snapshot side, whose paths name files elsewhere.
    bool hashLiveFiles = false;
    std::size_t hashReaders = 0;              // reader threads; 0: ContentsReaders::DefaultCount
    platform::HashCache* hashCache = nullptr; // where live files' hashes are looked up first
};

class SnapshotWriter {
public:
    SnapshotWriter() = default;
    SnapshotWriter(const SnapshotWriter&) = delete;
    SnapshotWriter& operator=(const SnapshotWriter&) = delete;
    ~SnapshotWriter();

    // Creates the temporary file and writes the header, the blank line and the directory line.
    bool Open(const std::string& target, const SnapshotHeader& header,
              platform::WindowHandle reportWindow = {});
    // Writes the row's entry line ("S" when the row is marked). A blank row and a ".." row
    // are skipped and answer true.
    bool WriteRow(const engine::Row& row);
    // Writes the rows in list order to the same bytes as WriteRow one by one. Where no row
    // needs reading, the lines of the rows are formatted in chunks on several threads and
    // written in order; otherwise the rows go one by one, and `cancelled` (when given) is
    // asked after each. False on a failure, or when cancelled before the last row.
    bool WriteRows(const std::vector<engine::Row>& rows,
                   const std::function<bool()>& cancelled = {});
    // Completes the file and puts it in the target's place.
    bool Commit();
    // Removes the temporary file; the target stays as it was. Harmless when not open.
    void Abort();

    bool IsOpen() const { return fd_ >= 0; }
    std::size_t RowsWritten() const { return rowsWritten_; }
    std::size_t NamesLeftOut() const { return namesLeftOut_; }
    // The reported text of the last failure ("Unable to create snapshot file '...' - ..."),
    // empty while nothing failed since Open.
    const std::string& FailureText() const { return failureText_; }

private:
    bool OpenInPlace(int fd, const SnapshotHeader& header);
    bool StartBody(const SnapshotHeader& header);
    bool AppendRow(const engine::FileEntry& entry, bool marked, const engine::ContentHash* hash);
    bool WriteFormatted(const std::vector<engine::Row>& rows);
    bool WriteText(const std::string& text);
    bool NeedsHashing(const engine::FileEntry& entry) const;
    // Writes the rows waiting for their hash, from the oldest on, as far as they are hashed;
    // with `all`, waits for every one.
    bool WriteHashed(bool all);
    bool Flush();
    bool Fail(const char* verb, int reportLine);
    void RemoveTemporary();

    std::string target_;
    std::string temporary_;
    platform::WindowHandle reportWindow_;
    int fd_ = -1;
    bool inPlace_ = false; // written straight to the target (standard output, a device)
    std::string buffer_;
    std::string path_; // the row being written, one buffer for all rows
    std::string failureText_;
    std::size_t rowsWritten_ = 0;
    std::size_t namesLeftOut_ = 0;

    // How a row waiting for its turn gets its hash.
    enum class HashBy : std::uint8_t { Own, Readers, ThisThread };
    struct WaitingRow {
        engine::FileEntry entry;
        bool marked;
        HashBy by;
    };
    bool hashes_ = false;
    bool hashLiveFiles_ = false;
    std::size_t hashReaders_ = 0;
    std::size_t formatThreads_ = 1; // threads that format a window of rows, this one included
    platform::HashCache* hashCache_ = nullptr;
    std::unique_ptr<engine::ContentsReaders> readers_;
    std::unique_ptr<LineFormatters> formatters_;
    std::deque<WaitingRow> waiting_;
};

} // namespace snapshot
