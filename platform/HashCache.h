#pragma once
// The cache of content hashes of live files: an SQLite database that maps one state of a
// file (its device, inode, size, modification and change times in nanoseconds) to the hash
// of its bytes, so that a file whose metadata has not changed is not read again. The
// change time is part of the state because a program may write a file and set its
// modification time back; no program can set the change time.
//
// Several processes may use one cache at once: WAL mode with a busy timeout, or the rollback
// journal where WAL cannot be set (a network file system). New hashes are kept in memory and
// written in batches, each in one transaction; a hit writes nothing. The table never holds
// more than its bound of rows: the oldest written go first.
//
// The database is opened when it is first asked, so that a run that hashes nothing leaves no
// file behind.
//
// Error contract: nothing throws but memory allocation. A cache that cannot be opened is not
// used, and one that is damaged (not a database, or corrupt) is renamed out of the way for the
// next run; either way one line goes to standard error and the caller goes on without it. A
// cache that fails later in a run stops being used, with the same one line. A batch that
// another process keeps from being written in time is dropped: it is a cache.
// Threads: any thread may call Find and Keep at once: lookups run side by side, each thread on
// a connection of its own; one lock guards the writing connection and the rows to write.

#include "platform/FileSystem.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace platform {

// What tells one state of a file's contents without reading them.
struct FileVersion {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
};

// The version of an open file; false when its status cannot be had.
bool VersionOf(const FileHandle& file, FileVersion& version);
// The version of the file at `path` (a link followed, as an open follows it), without opening
// it: a lookup in the cache costs no open and close, which readers side by side contend for in
// the kernel. False when its status cannot be had (the fault plan's Stat on the path too).
bool VersionOfPath(const std::string& path, FileVersion& version);

// VersionOfPath for many files, most of them in the folder of the one before, as the files of a
// tree come: it holds a descriptor of the last file's folder (O_PATH) and reads the next file's
// status relative to it, so that the folder's path is looked up once, not once per file. The
// same answers as VersionOfPath (the fault plan's Stat on the file's path too). The descriptor
// is held until a file of another folder is read or the reader ends. One thread at a time.
class FileVersionReader {
public:
    FileVersionReader() = default;
    FileVersionReader(const FileVersionReader&) = delete;
    FileVersionReader& operator=(const FileVersionReader&) = delete;
    ~FileVersionReader();

    // `path` is absolute; one without a folder part is read as by VersionOfPath.
    bool Read(const std::string& path, FileVersion& version);

private:
    std::string folder_; // the held folder's path, ending with "/"
    int folderFd_ = -1;
};

// Whether a write after now would give the file a later change time: file times move in steps
// (a tick of the kernel's clock, or whole seconds on some file systems), so a change time in
// the current step may yet be shared by a write to come, and such a file's hash is not kept.
bool IsSettled(const FileVersion& version);

using HashBytes = std::array<std::uint8_t, 32>;

class HashCache {
public:
    static constexpr std::int64_t kDefaultRowLimit = 1000000;
    // New rows kept in memory before they are written in one transaction.
    static constexpr std::size_t kBatchRows = 1024;

    // $XDG_CACHE_HOME/kestrin/hashes.sqlite, by default ~/.cache/kestrin/hashes.sqlite; empty
    // when there is no home to put it in.
    static std::string DefaultPath();

    // The cache at `path`, made with its folder when first asked. The line on standard error
    // of a cache that cannot be used names `program` and the reason.
    HashCache(std::string path, std::int64_t rowLimit, std::string program);
    HashCache(const HashCache&) = delete;
    HashCache& operator=(const HashCache&) = delete;
    // Writes the rows not yet written.
    ~HashCache();

    // The hash of exactly this version of a file, if the cache holds it.
    bool Find(const FileVersion& version, HashBytes& hash);
    // Keeps the hash of this version; written with the next batch.
    void Keep(const FileVersion& version, const HashBytes& hash);
    // Writes the rows kept so far.
    void Flush();

    // What the cache did in this run, for tests and the bench.
    struct Counts {
        std::uint64_t hits = 0;
        std::uint64_t misses = 0;
        std::uint64_t written = 0;
    };
    Counts counts() const;

private:
    struct Row {
        FileVersion version;
        HashBytes hash;
    };

    // Opens the database at the first call; false when it is not (or no longer) to be used.
    bool Ready();
    bool Prepare();
    int SetUpWithRetries();
    bool WriteBatch();
    // Whether the cache is open (opened now at the first call), without the lock once it is.
    bool IsUsable();
    // `reason` is the failed connection's message; empty: the writing connection's.
    void Fail(const char* what, int code, std::string reason = {});
    void Close();

    const std::string path_;
    const std::int64_t rowLimit_;
    const std::string program_;
    mutable std::mutex lock_;
    bool tried_ = false; // Ready has been called
    sqlite3* db_ = nullptr;
    // Lookups run on a connection of each thread's own (thread-local, found by this id), so
    // that readers hashing side by side take no lock between them.
    const std::uint64_t id_;
    enum State { Untried, Usable, Failed };
    std::atomic<int> state_{Untried};
    std::atomic<std::uint64_t> hits_{0};
    std::atomic<std::uint64_t> misses_{0};
    sqlite3_stmt* keep_ = nullptr;
    sqlite3_stmt* trim_ = nullptr;
    std::vector<Row> pending_;
    std::uint64_t written_ = 0;
};

} // namespace platform
