#include "snapshot/SnapshotSave.h"

#include "engine/CompareFlags.h"
#include "platform/ErrorReport.h"
#include "platform/FaultPlan.h"
#include "platform/LastError.h"
#include "platform/Terminal.h"
#include "platform/Thread.h"
#include "snapshot/SnapshotFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace snapshot {
namespace {

constexpr const char* kModule = "KesViewOps";
constexpr int kCreateReportLine = 1201;
constexpr int kWriteReportLine = 1202;
// Rows are written in blocks of about this size.
constexpr std::size_t kFlushThreshold = 256 * 1024;
constexpr int kNameAttempts = 16;
// More formatting threads than this gain little: the lines are written on one thread.
constexpr std::size_t kMostFormatters = 8;
// Files in the readers' hands, per reader, before a row waits for the oldest hash.
constexpr std::size_t kHashAhead = 64;

// Keeps the trailing slash: "/data/week1.kst" gives "/data/", and a bare "week1.kst" gives an
// empty folder, so the temporary file lands in the current directory. It has to share the target's
// folder because rename cannot cross file systems.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RandomSuffix() {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 generator{std::random_device{}()};
    // The array's size is 63 with its terminator, so the highest index drawn is 61, the final '9'.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(6, 'X');
    for (char& c : suffix) {
        c = kLetters[pick(generator)];
    }
    return suffix;
}

// The errno the fault plan asks for, or that of the real call.
int Fault(platform::FaultOp op) {
    return platform::ConsultFault(op);
}

// Created 0666 less the umask, as a file made in place would be; exclusive, so that a name
// another process holds is never reused.
int CreateTemporary(const std::string& folder, std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        name = folder + ".kestrin-snapshot-" + RandomSuffix();
        if (const int err = Fault(platform::FaultOp::Open)) {
            errno = err;
            return -1;
        }
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a name that is already taken is worth another try. After 16 taken names the
        // function answers -1 with errno still EEXIST, which the caller reports.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

constexpr int kBecameRegular = -2;

// The target opened for writing in place, without truncating it; -1 with errno set when it
// cannot be opened, kBecameRegular when a regular file has taken its place since it was looked
// at (that one goes through the temporary file like any other).
int OpenExistingNonRegular(const std::string& target) {
    if (const int err = Fault(platform::FaultOp::Open)) {
        errno = err;
        return -1;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        ::close(fd);
        return kBecameRegular;
    }
    return fd;
}

// A write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset 4
// with 6 left. An interrupted call is repeated from the same offset.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (const int err = Fault(platform::FaultOp::Write)) {
            errno = err;
            return false;
        }
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

SnapshotWriter::~SnapshotWriter() {
    Abort();
}

bool SnapshotWriter::Open(const std::string& target, const SnapshotHeader& header,
                          platform::WindowHandle reportWindow) {
    Abort();
    target_ = target;
    reportWindow_ = reportWindow;
    rowsWritten_ = 0;
    namesLeftOut_ = 0;
    failureText_.clear();
    inPlace_ = false;
    if (target == kStandardOutputName) {
        // The script's own standard output, also when the program's own goes to its file.
        return OpenInPlace(::fcntl(platform::TerminalOutput(), F_DUPFD_CLOEXEC, 3), header);
    }
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
        const int fd = OpenExistingNonRegular(target);
        if (fd != kBecameRegular) {
            return OpenInPlace(fd, header);
        }
        exists = ::stat(target.c_str(), &existing) == 0;
    }
    fd_ = CreateTemporary(FolderOf(target), temporary_);
    if (fd_ < 0) {
        temporary_.clear();
        platform::SetLastErrorFromErrno(errno, target);
        return Fail("create", kCreateReportLine);
    }
    // A snapshot written over an older one keeps its permissions.
    if (exists && S_ISREG(existing.st_mode)) {
        ::fchmod(fd_, existing.st_mode & 07777);
    }
    return StartBody(header);
}

bool SnapshotWriter::OpenInPlace(int fd, const SnapshotHeader& header) {
    fd_ = fd;
    if (fd_ < 0) {
        platform::SetLastErrorFromErrno(errno, target_);
        return Fail("create", kCreateReportLine);
    }
    inPlace_ = true;
    return StartBody(header);
}

bool SnapshotWriter::StartBody(const SnapshotHeader& header) {
    hashes_ = header.hashes;
    hashLiveFiles_ = header.hashes && header.hashLiveFiles;
    hashReaders_ =
        header.hashReaders != 0 ? header.hashReaders : engine::ContentsReaders::DefaultCount();
    hashCache_ = header.hashCache;
    formatThreads_ = std::min<std::size_t>(platform::ProcessorCount(), kMostFormatters);
    buffer_ = FormatHeader(header.exeName, header.versionText, header.takenAt, header.hashes);
    buffer_ += FormatDirectoryLine(header.directoryText);
    return Flush();
}

// Only a regular file is read: a FIFO or a device could block the read for ever.
bool SnapshotWriter::NeedsHashing(const engine::FileEntry& entry) const {
    using namespace platform::attr;
    return hashLiveFiles_ && entry.hash() == nullptr &&
           (entry.attributes & (Directory | System)) == 0 && (entry.attributes & Archive) != 0;
}

bool SnapshotWriter::AppendRow(const engine::FileEntry& entry, bool marked,
                               const engine::ContentHash* hash) {
    path_.clear();
    entry.AppendPath(path_);
    const EntryFields fields{
        path_, entry.nameOffset(), entry.size, entry.time, entry.attributes, marked, hash};
    AppendEntryLine(buffer_, fields);
    ++rowsWritten_;
    return buffer_.size() < kFlushThreshold || Flush();
}

bool SnapshotWriter::WriteHashed(bool all) {
    while (!waiting_.empty()) {
        WaitingRow& oldest = waiting_.front();
        std::optional<engine::ContentsOutcome> outcome;
        if (oldest.by == HashBy::Readers) {
            const bool full = readers_->Outstanding() >= kHashAhead * readers_->ReaderCount();
            if (!all && !full && !readers_->OldestReady()) {
                return true;
            }
            outcome = readers_->TakeOldest();
        } else if (oldest.by == HashBy::ThisThread) {
            engine::ContentsPair pair =
                engine::ContentsPair::HashOf(oldest.entry.path(), oldest.entry.size);
            pair.cache = hashCache_;
            outcome = engine::HashFile(pair, nullptr);
        }
        const engine::ContentHash* hash = hashes_ ? oldest.entry.hash() : nullptr;
        if (outcome) {
            engine::TellOutcome(*outcome, reportWindow_);
            hash = outcome->hash ? &*outcome->hash : nullptr;
        }
        const bool written = AppendRow(oldest.entry, oldest.marked, hash);
        waiting_.pop_front();
        if (!written) {
            return false;
        }
    }
    return true;
}

bool SnapshotWriter::WriteRow(const engine::Row& row) {
    if (!IsOpen()) {
        return false;
    }
    const engine::FileEntry& entry = row.entry;
    if (entry.isBlank() || engine::IsParentLink(entry.flags)) {
        return true;
    }
    path_.clear();
    entry.AppendPath(path_);
    if (path_.find('"') != std::string::npos) {
        ++namesLeftOut_;
        return true;
    }
    const bool marked = (row.state & engine::rowstate::Selected) != 0;
    const engine::ContentHash* own = hashes_ ? entry.hash() : nullptr;
    const bool hashing = NeedsHashing(entry);
    if (!hashing && waiting_.empty()) {
        return AppendRow(entry, marked, own);
    }
    if (hashing && !readers_ && hashReaders_ > 0) {
        // The cache's connections are shared between threads: readers that use it keep the
        // process's one descriptor table.
        const engine::DescriptorTables tables = hashCache_ != nullptr
                                                    ? engine::DescriptorTables::Shared
                                                    : engine::DescriptorTables::Own;
        readers_ = std::make_unique<engine::ContentsReaders>(hashReaders_, false, nullptr, tables);
        if (readers_->ReaderCount() == 0) {
            readers_.reset();
            hashReaders_ = 0;
        }
    }
    // A row that needs no reading only waits for its turn; a file that no reader can take
    // (none could be started) is hashed here when its turn comes.
    HashBy by = HashBy::Own;
    if (hashing) {
        by = readers_ ? HashBy::Readers : HashBy::ThisThread;
    }
    if (by == HashBy::Readers) {
        engine::ContentsPair pair = engine::ContentsPair::HashOf(path_, entry.size);
        pair.cache = hashCache_;
        readers_->Submit(std::move(pair));
    }
    waiting_.push_back({entry, marked, by});
    return WriteHashed(false);
}

bool SnapshotWriter::WriteRows(const std::vector<engine::Row>& rows,
                               const std::function<bool()>& cancelled) {
    if (!IsOpen()) {
        return false;
    }
    const bool anyHashing = std::any_of(rows.begin(), rows.end(), [this](const engine::Row& row) {
        return NeedsHashing(row.entry);
    });
    if (waiting_.empty() && !anyHashing) {
        return WriteFormatted(rows);
    }
    for (const engine::Row& row : rows) {
        if (!WriteRow(row) || (cancelled && cancelled())) {
            return false;
        }
    }
    return true;
}

// The helpers are started with the first window that has more than one chunk, and stay
// until the save ends.
bool SnapshotWriter::WriteFormatted(const std::vector<engine::Row>& rows) {
    if (!formatters_ && rows.size() > LineFormatters::kRowsPerChunk) {
        formatters_ = std::make_unique<LineFormatters>(formatThreads_ - 1);
    }
    std::vector<FormattedChunk> alone;
    if (!formatters_) {
        alone.resize(1);
        FormatChunk(rows.data(), rows.data() + rows.size(), hashes_, alone[0]);
    }
    const std::vector<FormattedChunk>& formatted =
        formatters_ ? formatters_->Format(rows, hashes_) : alone;
    for (const FormattedChunk& chunk : formatted) {
        rowsWritten_ += chunk.written;
        namesLeftOut_ += chunk.leftOut;
        if (!WriteText(chunk.text)) {
            return false;
        }
    }
    return true;
}

// A text as large as a block goes to the file at once, without a copy into the buffer.
bool SnapshotWriter::WriteText(const std::string& text) {
    if (text.size() < kFlushThreshold) {
        buffer_ += text;
        return buffer_.size() < kFlushThreshold || Flush();
    }
    if (!Flush()) {
        return false;
    }
    if (!WriteAll(fd_, text)) {
        platform::SetLastErrorFromErrno(errno, target_);
        return Fail("write", kWriteReportLine);
    }
    return true;
}

bool SnapshotWriter::Commit() {
    if (!IsOpen() || !WriteHashed(true) || !Flush()) {
        return false;
    }
    readers_.reset();
    formatters_.reset();
    if (hashCache_ != nullptr) {
        hashCache_->Flush(); // a scripted save may end the program without tearing down
    }
    if (inPlace_) {
        // A pipe or a device has nothing to put in place, nor a disk to sync: what was
        // written is the snapshot.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            platform::SetLastErrorFromErrno(errno, target_);
            return Fail("write", kWriteReportLine);
        }
        return true;
    }
    if (const int err = Fault(platform::FaultOp::Fsync); err != 0 || ::fsync(fd_) != 0) {
        platform::SetLastErrorFromErrno(err != 0 ? err : errno, target_);
        return Fail("write", kWriteReportLine);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        platform::SetLastErrorFromErrno(errno, target_);
        return Fail("write", kWriteReportLine);
    }
    if (const int err = Fault(platform::FaultOp::Rename);
        err != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        platform::SetLastErrorFromErrno(err != 0 ? err : errno, target_);
        return Fail("write", kWriteReportLine);
    }
    temporary_.clear();
    if (namesLeftOut_ > 0) {
        std::fprintf(stderr,
                     "Kestrin: %zu entries whose path holds a double quote were left out of "
                     "snapshot file '%s'\n",
                     namesLeftOut_, target_.c_str());
        std::fflush(stderr);
    }
    return true;
}

void SnapshotWriter::Abort() {
    waiting_.clear();
    readers_.reset();
    formatters_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    RemoveTemporary();
    buffer_.clear();
}

bool SnapshotWriter::Flush() {
    if (buffer_.empty()) {
        return true;
    }
    if (!WriteAll(fd_, buffer_)) {
        platform::SetLastErrorFromErrno(errno, target_);
        return Fail("write", kWriteReportLine);
    }
    buffer_.clear();
    return true;
}

// Always answers false, so callers can return its result directly. The error code is read first
// and set again last, because the cleanup and the report in between may change it. Abort leaves
// target_ alone, so the text can still name the file.
bool SnapshotWriter::Fail(const char* verb, int reportLine) {
    const platform::ErrorCode code = platform::LastError();
    Abort();
    std::string text = std::string("Unable to ") + verb + " snapshot file '" + target_ + "'";
    const std::string system = platform::SystemMessageText(code);
    if (!system.empty()) {
        text += " - " + system;
    }
    failureText_ = text;
    ReportEvent(SeverityError, static_cast<std::int32_t>(code), reportWindow_, text, kModule,
                reportLine);
    platform::SetLastError(code);
    return false;
}

void SnapshotWriter::RemoveTemporary() {
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace snapshot
