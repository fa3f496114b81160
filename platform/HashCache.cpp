#include "platform/HashCache.h"

#include "platform/FaultPlan.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr int kBusyTimeoutMs = 5000;
constexpr std::int64_t kNsPerSecond = 1000000000;
// More than the step of the coarsest change times kept (whole seconds on some file systems;
// a tick of the kernel's clock, at most 10 ms, on most).
constexpr std::int64_t kSettleNs = 2 * kNsPerSecond;

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS hashes("
                                "dev INTEGER NOT NULL, ino INTEGER NOT NULL,"
                                "size INTEGER NOT NULL, mtime INTEGER NOT NULL,"
                                "ctime INTEGER NOT NULL, hash BLOB NOT NULL,"
                                "PRIMARY KEY (dev, ino))";
constexpr const char* kFind = "SELECT size, mtime, ctime, hash FROM hashes WHERE dev=? AND ino=?";
// A replaced row takes a new rowid above every other, so rowids run from the oldest written.
constexpr const char* kKeep = "INSERT OR REPLACE INTO hashes VALUES (?, ?, ?, ?, ?, ?)";
// Rowids are given out one above the largest, so no more than `limit` rows stay at or above
// the largest less `limit`: the table keeps its bound at the cost of an index lookup.
constexpr const char* kTrim =
    "DELETE FROM hashes WHERE rowid <= (SELECT max(rowid) FROM hashes) - ?";

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * kNsPerSecond + time.tv_nsec;
}

sqlite3_int64 AsColumn(std::uint64_t value) {
    return static_cast<sqlite3_int64>(value); // the same 64 bits, read back the same way
}

bool IsDamage(int code) {
    const int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string CacheHome() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.cache";
    }
    const passwd* user = getpwuid(getuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
        return std::string(user->pw_dir) + "/.cache";
    }
    return {};
}

// Makes `folder` and its missing parents (mode 0700); 0 or the errno.
int MakeFolders(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    const std::size_t slash = folder.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int err = MakeFolders(folder.substr(0, slash)); err != 0) {
            return err;
        }
    }
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// One statement to its end; the answer's first column, when it has one, in `first`.
int Execute(sqlite3* db, const char* sql, std::string* first = nullptr) {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (code == SQLITE_OK || code == SQLITE_ROW) {
        code = sqlite3_step(statement);
        if (code == SQLITE_ROW && first != nullptr) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            *first = text != nullptr ? reinterpret_cast<const char*>(text) : "";
        }
    }
    sqlite3_finalize(statement);
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

std::atomic<std::uint64_t> nextCacheId{1};

// One thread's connection for the lookups of one cache.
struct LookupConnection {
    std::uint64_t cache = 0;
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    // Lookups made in the read transaction now open: each transaction takes a lock that every
    // connection of the process shares, which readers side by side would fight for.
    int inTransaction = 0;
};

// Lookups in one read transaction, at most: short, so that it holds back the cache's
// checkpoints (and sees rows written since it began) only for a moment.
constexpr int kLookupsPerTransaction = 256;

// Ends the connection's read transaction, if one is open.
void EndLookups(LookupConnection& connection) {
    if (connection.inTransaction > 0) {
        (void)Execute(connection.db, "COMMIT");
        connection.inTransaction = 0;
    }
}

void Disconnect(LookupConnection& connection) {
    EndLookups(connection);
    sqlite3_finalize(connection.find);
    sqlite3_close(connection.db);
    connection = LookupConnection{};
}

// Closed when their thread ends (the readers of a fill end with it).
struct ThreadConnections {
    std::vector<LookupConnection> all;
    ThreadConnections() = default;
    ThreadConnections(const ThreadConnections&) = delete;
    ThreadConnections& operator=(const ThreadConnections&) = delete;
    ~ThreadConnections() {
        for (LookupConnection& connection : all) {
            Disconnect(connection);
        }
    }
};

thread_local ThreadConnections threadConnections;

// This thread's connection to the cache `id`, opened at its first lookup; null when it could not
// be, with the code and the reason.
LookupConnection* ConnectionOfThisThread(std::uint64_t id, const std::string& path, int& code,
                                         std::string& reason) {
    for (LookupConnection& connection : threadConnections.all) {
        if (connection.cache == id) {
            code = SQLITE_OK;
            return &connection;
        }
    }
    LookupConnection& connection = threadConnections.all.emplace_back();
    connection.cache = id;
    code = sqlite3_open_v2(path.c_str(), &connection.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                           nullptr);
    if (code == SQLITE_OK) {
        sqlite3_busy_timeout(connection.db, kBusyTimeoutMs);
        // Pages read through a mapping of the file, which every thread's connection shares,
        // rather than copied into a page cache of each connection's own.
        code = Execute(connection.db, "PRAGMA mmap_size=1073741824");
    }
    if (code == SQLITE_OK) {
        code = sqlite3_prepare_v3(connection.db, kFind, -1, SQLITE_PREPARE_PERSISTENT,
                                  &connection.find, nullptr);
    }
    if (code == SQLITE_OK) {
        return &connection;
    }
    reason = connection.db != nullptr ? sqlite3_errmsg(connection.db) : sqlite3_errstr(code);
    Disconnect(connection);
    threadConnections.all.pop_back();
    return nullptr;
}

void EndLookupsOfThisThread(std::uint64_t id) {
    for (LookupConnection& connection : threadConnections.all) {
        if (connection.cache == id) {
            EndLookups(connection);
        }
    }
}

void DropConnectionOfThisThread(std::uint64_t id) {
    auto& all = threadConnections.all;
    for (auto connection = all.begin(); connection != all.end(); ++connection) {
        if (connection->cache == id) {
            Disconnect(*connection);
            all.erase(connection);
            return;
        }
    }
}

FileVersion VersionFromStatus(const struct stat& status) {
    FileVersion version;
    version.device = status.st_dev;
    version.inode = status.st_ino;
    version.size = static_cast<std::uint64_t>(status.st_size);
    version.modifiedNs = Nanoseconds(status.st_mtim);
    version.changedNs = Nanoseconds(status.st_ctim);
    return version;
}

} // namespace

bool VersionOf(const FileHandle& file, FileVersion& version) {
    struct stat status {};
    if (fstat(file.Descriptor(), &status) != 0) {
        return false;
    }
    version = VersionFromStatus(status);
    return true;
}

bool VersionOfPath(const std::string& path, FileVersion& version) {
    struct stat status {};
    if (const int err = ConsultPathFault(FaultOp::Stat, path); err != 0) {
        errno = err;
        return false;
    }
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    version = VersionFromStatus(status);
    return true;
}

FileVersionReader::~FileVersionReader() {
    if (folderFd_ >= 0) {
        (void)close(folderFd_); // an O_PATH descriptor: nothing to lose
    }
}

bool FileVersionReader::Read(const std::string& path, FileVersion& version) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return VersionOfPath(path, version);
    }
    if (const int err = ConsultPathFault(FaultOp::Stat, path); err != 0) {
        errno = err;
        return false;
    }
    const std::string_view folder(path.data(), slash + 1);
    if (folderFd_ < 0 || folder != folder_) {
        if (folderFd_ >= 0) {
            (void)close(folderFd_);
            folderFd_ = -1;
        }
        folder_.clear();
        int fd;
        do {
            fd = open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            return false;
        }
        folderFd_ = fd;
        folder_.assign(folder);
    }
    struct stat status {};
    if (fstatat(folderFd_, path.c_str() + slash + 1, &status, 0) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    version = VersionFromStatus(status);
    return true;
}

bool IsSettled(const FileVersion& version) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return version.changedNs < Nanoseconds(now) - kSettleNs;
}

std::string HashCache::DefaultPath() {
    const std::string home = CacheHome();
    return home.empty() ? std::string() : home + "/kestrin/hashes.sqlite";
}

HashCache::HashCache(std::string path, std::int64_t rowLimit, std::string program)
    : path_(std::move(path)), rowLimit_(rowLimit > 0 ? rowLimit : 1), program_(std::move(program)),
      id_(nextCacheId.fetch_add(1)) {}

bool HashCache::Ready() {
    if (tried_) {
        return db_ != nullptr;
    }
    tried_ = true;
    if (path_.empty()) {
        std::fprintf(stderr, "%s: no home folder for the hash cache; going on without it\n",
                     program_.c_str());
        state_ = Failed;
        return false;
    }
    const std::size_t slash = path_.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        if (const int err = MakeFolders(path_.substr(0, slash)); err != 0) {
            std::fprintf(stderr,
                         "%s: the hash cache '%s' cannot be used (%s); going on without it\n",
                         program_.c_str(), path_.c_str(), std::strerror(err));
            state_ = Failed;
            return false;
        }
    }
    if (!Prepare()) {
        return false; // Fail has said why
    }
    state_ = Usable;
    return true;
}

namespace {

int SetUp(sqlite3* db) {
    std::string mode;
    int code = Execute(db, "PRAGMA journal_mode=WAL", &mode);
    if (code == SQLITE_OK && mode != "wal") {
        // WAL needs shared memory beside the file, which a network file system may not give.
        code = Execute(db, "PRAGMA journal_mode=DELETE");
    }
    if (code == SQLITE_OK) {
        code = Execute(db, kSchema);
    }
    return code;
}

} // namespace

// Two runs that meet a new cache at once both turn it to WAL and make its table, and SQLite
// answers one of them "locked" at once, without waiting out the busy timeout: the file is
// changing its journal under it. Tried again for as long as a busy lock is waited for.
int HashCache::SetUpWithRetries() {
    constexpr int kPauseMs = 10;
    int code = SetUp(db_);
    for (int waited = 0; (code & 0xFF) == SQLITE_BUSY && waited < kBusyTimeoutMs;
         waited += kPauseMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
        code = SetUp(db_);
    }
    return code;
}

bool HashCache::Prepare() {
    // SQLite counts its memory under one lock of the whole process unless told not to, which
    // the lookups side by side would fight for. Only before SQLite starts; harmless after.
    static std::once_flag configured;
    std::call_once(configured, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int code = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        Fail("cannot be opened", code);
        return false;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    code = SetUpWithRetries();
    for (const auto& [sql, statement] : {std::pair{kKeep, &keep_}, std::pair{kTrim, &trim_}}) {
        if (code == SQLITE_OK) {
            code = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr);
        }
    }
    if (code != SQLITE_OK) {
        Fail("cannot be opened", code);
        return false;
    }
    return true;
}

HashCache::~HashCache() {
    Flush();
    const std::lock_guard guard(lock_);
    Close();
}

void HashCache::Close() {
    for (sqlite3_stmt* statement : {keep_, trim_}) {
        sqlite3_finalize(statement);
    }
    keep_ = trim_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
}

// Called with the lock held (or before the cache is shared). The cache is closed, a damaged
// file is renamed out of the way (with the journal files that belong to it), and one line says
// so.
void HashCache::Fail(const char* what, int code, std::string reason) {
    if (reason.empty()) {
        reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    }
    const bool damaged = IsDamage(code);
    state_ = Failed;
    Close();
    pending_.clear();
    if (!damaged) {
        std::fprintf(stderr, "%s: the hash cache '%s' %s (%s); going on without it\n",
                     program_.c_str(), path_.c_str(), what, reason.c_str());
        return;
    }
    const std::string aside = path_ + ".damaged";
    const bool moved = std::rename(path_.c_str(), aside.c_str()) == 0;
    if (moved) {
        (void)unlink((path_ + "-wal").c_str());
        (void)unlink((path_ + "-shm").c_str());
    }
    std::fprintf(stderr, "%s: the hash cache '%s' is damaged (%s)%s; going on without it\n",
                 program_.c_str(), path_.c_str(), reason.c_str(),
                 moved ? (", set aside as '" + aside + "'").c_str() : "");
}

bool HashCache::IsUsable() {
    const int state = state_.load(std::memory_order_acquire);
    if (state != Untried) {
        return state == Usable;
    }
    const std::lock_guard guard(lock_);
    return Ready();
}

bool HashCache::Find(const FileVersion& version, HashBytes& hash) {
    if (!IsUsable()) {
        return false;
    }
    int code = SQLITE_OK;
    std::string reason;
    LookupConnection* reader = ConnectionOfThisThread(id_, path_, code, reason);
    bool found = false;
    if (reader != nullptr && reader->inTransaction == 0) {
        code = Execute(reader->db, "BEGIN");
        reader->inTransaction = code == SQLITE_OK ? 1 : 0;
    }
    if (reader != nullptr && code == SQLITE_OK) {
        sqlite3_bind_int64(reader->find, 1, AsColumn(version.device));
        sqlite3_bind_int64(reader->find, 2, AsColumn(version.inode));
        code = sqlite3_step(reader->find);
        if (code == SQLITE_ROW) {
            const void* blob = sqlite3_column_blob(reader->find, 3);
            found = sqlite3_column_int64(reader->find, 0) == AsColumn(version.size) &&
                    sqlite3_column_int64(reader->find, 1) == version.modifiedNs &&
                    sqlite3_column_int64(reader->find, 2) == version.changedNs && blob != nullptr &&
                    sqlite3_column_bytes(reader->find, 3) == static_cast<int>(hash.size());
            if (found) {
                std::memcpy(hash.data(), blob, hash.size());
            }
        }
        if (code != SQLITE_ROW && code != SQLITE_DONE) {
            reason = sqlite3_errmsg(reader->db);
        }
        sqlite3_reset(reader->find);
        if (++reader->inTransaction > kLookupsPerTransaction) {
            EndLookups(*reader);
        }
    }
    const bool failed = code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE &&
                        (code & 0xFF) != SQLITE_BUSY;
    if (failed) {
        const std::lock_guard guard(lock_);
        if (db_ != nullptr) {
            Fail("failed", code, reason);
        }
    }
    if (state_.load(std::memory_order_acquire) != Usable) {
        DropConnectionOfThisThread(id_); // the cache failed meanwhile, or just now
        return false;
    }
    (found ? hits_ : misses_).fetch_add(1, std::memory_order_relaxed);
    return found;
}

void HashCache::Keep(const FileVersion& version, const HashBytes& hash) {
    const std::lock_guard guard(lock_);
    if (!Ready()) {
        return;
    }
    pending_.push_back({version, hash});
    if (pending_.size() >= kBatchRows) {
        (void)WriteBatch();
    }
}

void HashCache::Flush() {
    EndLookupsOfThisThread(id_);
    const std::lock_guard guard(lock_);
    if (db_ != nullptr && !pending_.empty()) {
        (void)WriteBatch();
    }
}

HashCache::Counts HashCache::counts() const {
    const std::lock_guard guard(lock_);
    return {hits_.load(), misses_.load(), written_};
}

bool HashCache::WriteBatch() {
    int code = Execute(db_, "BEGIN IMMEDIATE");
    for (auto row = pending_.begin(); code == SQLITE_OK && row != pending_.end(); ++row) {
        sqlite3_bind_int64(keep_, 1, AsColumn(row->version.device));
        sqlite3_bind_int64(keep_, 2, AsColumn(row->version.inode));
        sqlite3_bind_int64(keep_, 3, AsColumn(row->version.size));
        sqlite3_bind_int64(keep_, 4, row->version.modifiedNs);
        sqlite3_bind_int64(keep_, 5, row->version.changedNs);
        sqlite3_bind_blob(keep_, 6, row->hash.data(), static_cast<int>(row->hash.size()),
                          SQLITE_STATIC);
        code = sqlite3_step(keep_) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
        sqlite3_reset(keep_);
    }
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(trim_, 1, rowLimit_);
        code = sqlite3_step(trim_) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db_);
        sqlite3_reset(trim_);
    }
    if (code == SQLITE_OK) {
        code = Execute(db_, "COMMIT");
    }
    const std::size_t rows = pending_.size();
    pending_.clear();
    if (code == SQLITE_OK) {
        written_ += rows;
        return true;
    }
    (void)Execute(db_, "ROLLBACK");
    if ((code & 0xFF) == SQLITE_BUSY) {
        return false; // another process held the cache too long: these rows are not needed
    }
    Fail("could not be written", code);
    return false;
}

} // namespace platform
