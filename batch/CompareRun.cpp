#include "batch/CompareRun.h"

#include "batch/CompareCommandLine.h"
#include "batch/ComparePlan.h"
#include "batch/CompareReport.h"
#include "batch/CompareSides.h"
#include "core/OutcomeColors.h"
#include "core/Settings.h"
#include "engine/CaseFold.h"
#include "engine/CompareFlags.h"
#include "engine/ContentsReaders.h"
#include "engine/ListingMatch.h"
#include "engine/PairSink.h"
#include "engine/ProgressSink.h"
#include "engine/TimeShift.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/Profile.h"
#include "platform/Thread.h"
#include "state/AppState.h"
#include "workers/AppContext.h"
#include "workers/FileActions.h"
#include "workers/ListBuilder.h"
#include "workers/ManifestSide.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace compare {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFreeSetsAtEnd = true;
#else
constexpr bool kFreeSetsAtEnd = false;
#endif

// ---- interruption: no partial report file is left ----

// The report's temporary file, also its mkstemp template, so that the handler never sees a
// name half written. Only async-signal-safe calls in the handler.
char gTemporary[4096];

extern "C" void OnInterrupt(int) {
    if (gTemporary[0] != '\0') {
        ::unlink(gTemporary);
    }
    _exit(kExitTrouble);
}

void InstallInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

mode_t CreationMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The path of the file that `fd` was opened on, as the kernel resolved it; empty when the
// system cannot tell or the file no longer is at that path.
std::string ReachedPath(int fd, const struct stat& opened) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link.c_str(), path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size() || path[0] != '/') {
        return {};
    }
    path.resize(static_cast<std::size_t>(length));
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !SameFile(status, opened)) {
        return {};
    }
    return path;
}

// ---- the report's destination ----

class ReportOutput {
public:
    ~ReportOutput() { Abort(); }

    // Standard output, or `target`. The target is opened for writing
    // first, as a shell's redirection opens it, so that a link there is followed only where
    // the kernel lets an open follow it. A file that is not regular (a device, a pipe) is then
    // written in place; a regular file or a new name gets a temporary file beside the file
    // that the open reached, renamed over it when the report is complete.
    bool Open(const std::string& target, std::string& error) {
        target_ = target;
        if (target.empty()) {
            if (::fcntl(STDOUT_FILENO, F_GETFD) < 0) {
                error = "cannot write to standard output: " + std::string(std::strerror(errno));
                return false;
            }
            stream_ = stdout;
            return true;
        }
        bool created = false;
        const int fd = OpenTarget(target, created);
        if (fd < 0 || ::fstat(fd, &opened_) != 0) {
            return Refuse(fd, std::strerror(errno), error);
        }
        hasFile_ = true;
        if (!S_ISREG(opened_.st_mode)) {
            stream_ = ::fdopen(fd, "w");
            return stream_ != nullptr || Refuse(fd, std::strerror(errno), error);
        }
        reached_ = ReachedPath(fd, opened_);
        if (reached_.empty()) {
            return Refuse(fd, "cannot tell which file it names", error);
        }
        ::close(fd);
        if (created) {
            // Only the finished report is to appear under the name.
            ::unlink(reached_.c_str());
        }
        return MakeTemporary(created ? CreationMode() : opened_.st_mode & 0777, error);
    }

    std::FILE* stream() const { return stream_; }
    // The file that FILE named when it was opened; null for standard output.
    const struct stat* file() const { return hasFile_ ? &opened_ : nullptr; }
    // The temporary file, for telling it apart in the trees; null when there is none.
    const struct stat* temporary() const { return gTemporary[0] != '\0' ? &temporary_ : nullptr; }

    bool Commit(std::string& error) {
        std::FILE* stream = stream_;
        stream_ = nullptr;
        const bool failed = std::fflush(stream) != 0 || std::ferror(stream) != 0;
        const int err = errno;
        const bool closeFailed = std::fclose(stream) != 0;
        if (failed || closeFailed) {
            error = "cannot write the report" +
                    (target_.empty() ? std::string() : " '" + target_ + "'") + ": " +
                    std::strerror(failed ? err : errno);
            RemoveTemporary();
            return false;
        }
        if (gTemporary[0] != '\0' && ::rename(gTemporary, reached_.c_str()) != 0) {
            error = "cannot write '" + target_ + "': " + std::strerror(errno);
            RemoveTemporary();
            return false;
        }
        gTemporary[0] = '\0';
        return true;
    }

    void Abort() {
        if (stream_ != nullptr) {
            std::fclose(stream_);
            stream_ = nullptr;
        }
        RemoveTemporary();
    }

private:
    // O_CREAT only for a name that does not exist yet, so that the open tells whether it made
    // the file.
    static int OpenTarget(const std::string& target, bool& created) {
        constexpr int kFlags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
        int fd = ::open(target.c_str(), kFlags);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(target.c_str(), kFlags | O_CREAT, 0666);
            created = fd >= 0;
        }
        return fd;
    }

    bool Refuse(int fd, const std::string& reason, std::string& error) {
        if (fd >= 0) {
            ::close(fd);
        }
        error = "cannot write '" + target_ + "': " + reason;
        return false;
    }

    bool MakeTemporary(mode_t mode, std::string& error) {
        const std::string name = FolderOf(reached_) + ".kestrin-report-XXXXXX";
        if (name.size() >= sizeof gTemporary) {
            return Refuse(-1, std::strerror(ENAMETOOLONG), error);
        }
        std::memcpy(gTemporary, name.c_str(), name.size() + 1);
        const int fd = ::mkstemp(gTemporary);
        if (fd < 0) {
            const int err = errno;
            gTemporary[0] = '\0';
            return Refuse(-1, std::strerror(err), error);
        }
        ::fchmod(fd, mode);
        ::fstat(fd, &temporary_);
        stream_ = ::fdopen(fd, "w");
        if (stream_ == nullptr) {
            const int err = errno;
            ::close(fd);
            RemoveTemporary();
            return Refuse(-1, std::strerror(err), error);
        }
        return true;
    }

    static void RemoveTemporary() {
        if (gTemporary[0] != '\0') {
            ::unlink(gTemporary);
            gTemporary[0] = '\0';
        }
    }

    std::string target_;
    std::string reached_; // the regular file the report replaces or makes
    struct stat opened_ {};
    struct stat temporary_ {};
    bool hasFile_ = false;
    std::FILE* stream_ = nullptr;
};

// ---- progress on standard error ----

class ProgressLines : public engine::ProgressSink {
public:
    void SetText(engine::ProgressLine line, std::string text) override {
        std::lock_guard lock(mutex_);
        lines_[static_cast<int>(line)] = std::move(text);
        const auto now = std::chrono::steady_clock::now();
        if (now - shown_ < std::chrono::milliseconds(200)) {
            return;
        }
        shown_ = now;
        // Either line may be empty (a count with no label yet): only two texts get a colon.
        const bool both = !lines_[0].empty() && !lines_[1].empty();
        const std::string out = "\r\033[K" + lines_[0] + (both ? ": " : "") + lines_[1];
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
    }
    void Hide() override {}
    void Show() override {}

    void Clear() {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    std::mutex mutex_;
    std::string lines_[2];
    std::chrono::steady_clock::time_point shown_{};
};

// ---- the run ----

constexpr const char* kTakenSettings[] = {
    "CheckFileAttributes", "CheckByteByByte", "CheckDateTimes",        "CheckDirAttributes",
    "CheckDirDateTimes",   "CheckFileSizes",  "CheckIgnoreCtrlZ",      "CheckIgnoreFatNtfs2Sec",
    "UseDateTimeType",     "SortMode",        "FollowLinkedFolders",   "IgnoreNameSpelling",
    "HashCacheRows",       "TimeShiftHours",  "EqualBytesIgnoreDates", "CheckPermissions"};

constexpr const char* kPlanSettings[] = {"DeleteToTrash", "KeepReplacedInTrash",
                                         "IgnoreFileAttributes"};

constexpr const char* kOutcomeColorSettings[] = {
    "ClrNewerFilesText",       "ClrNewerFilesTextBk",   "ClrOlderFilesText",
    "ClrOlderFilesTextBk",     "ClrLargerFilesText",    "ClrLargerFilesTextBk",
    "ClrSmallerFilesText",     "ClrSmallerFilesTextBk", "ClrAttrsDiffFilesText",
    "ClrAttrsDiffFilesTextBk", "ClrBytesDiffFilesText", "ClrBytesDiffFilesTextBk",
    "ClrMovedFilesText",       "ClrMovedFilesTextBk",   "ClrNameDiffFilesText",
    "ClrNameDiffFilesTextBk"};

// The outcome colours as the window draws them in a light palette (the page is black on
// white): a default that reads badly there is made readable as in the lists.
OutcomeColors DrawnOnPage(const AppState& app) {
    using A = AppState;
    const auto drawn = [&app](settings::ColorField text, settings::ColorField background) {
        const outcome::ColorPair pair =
            outcome::Drawn(text, background, {app.*text, app.*background}, /*dark=*/false);
        return OutcomeColor{pair.text, pair.background};
    };
    return {drawn(&A::ClrNewerFilesText, &A::ClrNewerFilesTextBk),
            drawn(&A::ClrOlderFilesText, &A::ClrOlderFilesTextBk),
            drawn(&A::ClrLargerFilesText, &A::ClrLargerFilesTextBk),
            drawn(&A::ClrSmallerFilesText, &A::ClrSmallerFilesTextBk),
            drawn(&A::ClrAttrsDiffFilesText, &A::ClrAttrsDiffFilesTextBk),
            drawn(&A::ClrBytesDiffFilesText, &A::ClrBytesDiffFilesTextBk),
            drawn(&A::ClrMovedFilesText, &A::ClrMovedFilesTextBk),
            drawn(&A::ClrNameDiffFilesText, &A::ClrNameDiffFilesTextBk)};
}

template <std::size_t N> void ReadSettings(AppState& app, const char* const (&names)[N]) {
    for (const char* name : names) {
        if (const settings::SettingDef* def = settings::FindSetting(name)) {
            settings::ReadSetting(app, *def);
        }
    }
}

struct ViewRules {
    int filterMode = view::Different;
    bool excludeLeftUnique = false;
    bool excludeRightUnique = false;
};

ViewRules RulesOf(ShowMode show) {
    switch (show) {
    case ShowMode::Different:
        return {view::Different};
    case ShowMode::Modified:
        return {view::Modified};
    case ShowMode::Unique:
        return {view::Unique};
    case ShowMode::LeftOnly:
        return {view::Unique, false, true};
    case ShowMode::RightOnly:
        return {view::Unique, true, false};
    case ShowMode::Identical:
        return {view::Identical};
    case ShowMode::Similar:
        return {view::Similar};
    case ShowMode::All:
        return {view::All};
    }
    return {};
}

bool IsRegularFile(const engine::FileEntry& entry) {
    using namespace platform::attr;
    return (entry.attributes & (Directory | System)) == 0 && (entry.attributes & Archive) != 0;
}

std::string SideName(const SideSource& source, const FilledSide& filled) {
    switch (source.kind) {
    case SideKind::Directory:
        return source.directory;
    case SideKind::SnapshotFile:
        return filled.root + " (snapshot " + source.operand + ")";
    case SideKind::SnapshotStdin:
        return filled.root + (filled.manifest ? " (manifest on standard input)"
                                              : " (snapshot on standard input)");
    case SideKind::Manifest:
        return filled.root + " (manifest " + source.manifestFile + ")";
    }
    return {};
}

// The run, and the sink of its pairs: each pair is counted and, when the view shows it,
// written to the report.
class BatchCompare : public engine::PairSink {
public:
    BatchCompare(const CompareRequest& request, std::string program, std::string versionText)
        : request_(request), program_(std::move(program)), versionText_(std::move(versionText)) {}

    void TakePairs(std::vector<engine::RowPair> pairs) override {
        for (const engine::RowPair& pair : pairs) {
            // A blank side's partner and flags live only in its slot: a blank side is handed
            // on as its own copy, an entry as the set's own (a copy of every entry would take
            // and give back a reference to its text, pair after pair).
            engine::FileEntry blanks[2];
            Take(SlotEntry(pair.left, blanks[0]), SlotEntry(pair.right, blanks[1]), pair.flags);
        }
    }

    // A file the byte comparison could not open or read makes its row an error, not a pair
    // that happens to be equal; the block lines are for a reader who asked (--verbose).
    void TakeNotice(const engine::PairNotice& notice) override {
        std::string line = program_ + ": ";
        if (notice.kind == engine::PairNotice::Kind::BlocksDiffer) {
            if (request_.verbose) {
                line = engine::NoticeText(notice);
                std::fwrite(line.data(), 1, line.size(), stderr);
            }
            return;
        }
        unreadable_.insert(notice.path);
        line += "contents not compared: " + engine::NoticeText(notice);
        if (notice.code != 0) {
            line += " - " + platform::SystemMessageText(notice.code);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stderr);
        ++troubles_;
    }

    int Run() {
        start_ = std::chrono::steady_clock::now();
        InstallInterruptHandlers();
        InstallReportSink();
        SetUpApplication();
        std::string error;
        if (!ResolveSide(request_.left, sources_[0], error) ||
            !ResolveSide(request_.right, sources_[1], error)) {
            return Trouble(error);
        }
        const bool writeReport = !request_.quiet || !request_.output.empty();
        if (writeReport && !output_.Open(request_.output, error)) {
            return Trouble(error);
        }
        if (const char* operand = OperandWrittenTo(output_.file())) {
            output_.Abort();
            return Trouble("the report '" + request_.output + "' would replace the operand '" +
                           operand + "'");
        }
        if (!FillBothSides(error)) {
            output_.Abort();
            return Trouble(error);
        }
        PrepareComparison();
        OpenHashCache();
        if (request_.plan) {
            return RunPlan(writeReport);
        }
        if (writeReport) {
            writer_ = MakeWriter(output_.stream());
        }
        TakeEarlyContents();
        workers::FillLists(app_, nullptr, engine::ContentsReaders::DefaultCount(), *this);
        summary_.notComparedByContent =
            static_cast<std::uint64_t>(app_.PairsNotComparedByContent.load());
        summary_.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        if (writer_) {
            writer_->End(summary_);
            writer_.reset();
            if (!output_.Commit(error)) {
                return Trouble(error);
            }
        }
        EndProgress();
        if (!request_.quiet) {
            std::fprintf(stderr, "%s\n", SummaryLine(summary_).c_str());
        }
        if (troubles_ > 0 || !unlistedFolders_[0].empty() || !unlistedFolders_[1].empty() ||
            summary_.errors > 0) {
            return kExitTrouble;
        }
        const bool differs =
            summary_.modified + summary_.leftOnly + summary_.rightOnly + summary_.moved > 0;
        return differs ? kExitDifferent : kExitSame;
    }

    // The process ends in a moment, as the scripted save-and-exit run does: a million entries
    // a side need not be freed one by one on the way out. The sanitizer build frees them, so
    // that a leak still shows.
    void AbandonEntrySets() {
        if (kFreeSetsAtEnd) {
            return;
        }
        for (auto& retired : app_.RetiredEntries) {
            (void)retired.release();
        }
        app_.RetiredEntries.clear();
        (void)app_.LeftEntries.release();
        (void)app_.RightEntries.release();
    }

private:
    // The plan instead of the report: written whole once every pair has come, since its
    // deletes follow all of its copies.
    int RunPlan(bool write) {
        plan_.emplace(engine::SyncPlan{*request_.plan, request_.planToRight});
        TakeEarlyContents();
        workers::FillLists(app_, nullptr, engine::ContentsReaders::DefaultCount(), *this);
        std::string error;
        if (write) {
            const bool trash = app_.DeleteToTrash != 0 && !request_.noTrash;
            const std::string text =
                plan_->Text({program_, versionText_, workers::SideDirectory(filled_[0].root, 0),
                             workers::SideDirectory(filled_[1].root, 0), filled_[0].rootLength,
                             filled_[1].rootLength, trash, app_.KeepReplacedInTrash != 0,
                             app_.IgnoreFileAttributes != 0});
            if (std::fwrite(text.data(), 1, text.size(), output_.stream()) != text.size() ||
                !output_.Commit(error)) {
                output_.Abort();
                return Trouble(error.empty() ? "the plan could not be written" : error);
            }
        }
        EndProgress();
        if (troubles_ > 0 || !unlistedFolders_[0].empty() || !unlistedFolders_[1].empty() ||
            summary_.errors > 0) {
            return kExitTrouble;
        }
        return plan_->Lines() > 0 ? kExitDifferent : kExitSame;
    }

    int Trouble(const std::string& reason) {
        EndProgress();
        std::fprintf(stderr, "%s: %s\n", program_.c_str(), reason.c_str());
        return kExitTrouble;
    }

    // The operand that is the file the report goes to (the same device and inode), if any.
    const char* OperandWrittenTo(const struct stat* output) const {
        if (output == nullptr) {
            return nullptr;
        }
        for (const SideSource& source : sources_) {
            struct stat status {};
            const bool known =
                source.kind == SideKind::Directory ? ::stat(source.directory.c_str(), &status) == 0
                : source.kind == SideKind::Manifest
                    ? ::stat(source.manifestFile.c_str(), &status) == 0
                : source.kind == SideKind::SnapshotFile ? ::fstat(source.fd, &status) == 0
                                                        : ::fstat(STDIN_FILENO, &status) == 0;
            if (known && SameFile(status, *output)) {
                return source.operand.c_str();
            }
        }
        return nullptr;
    }

    // The report's own temporary file, which a scan of its folder may have met: it was not
    // there before the run and is gone after it.
    bool IsReportTemporary(const engine::FileEntry& entry) const {
        const struct stat* temporary = output_.temporary();
        if (temporary == nullptr || entry.isBlank() || entry.isDirectory() ||
            !entry.name().starts_with(".kestrin-report-")) {
            return false;
        }
        struct stat status {};
        return ::lstat(entry.path().c_str(), &status) == 0 && SameFile(status, *temporary);
    }

    void EndProgress() {
        if (progress_) {
            progress_->Clear();
            app_.ProgressDialog = nullptr;
            progress_.reset();
        }
    }

    // What the engine reports goes to standard error, and makes the run's exit code 2.
    void InstallReportSink() {
        SetReportSink([this](const EventReport& report) {
            std::string line = program_ + ": ";
            line.append(report.message);
            if (report.code != 0) {
                line += " - " + platform::SystemMessageText(report.code);
            }
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), stderr);
            ++troubles_;
        });
    }

    static const engine::FileEntry& SlotEntry(const engine::RowSlot& slot,
                                              engine::FileEntry& blank) {
        if (const engine::FileEntry* entry = slot.shown()) {
            return *entry;
        }
        blank = slot.ToRow().entry;
        return blank;
    }

    // Most runs meet no unreadable file: no path is put together to look for one.
    bool IsUnreadable(const engine::FileEntry& entry) const {
        return !unreadable_.empty() && !entry.isBlank() &&
               unreadable_.count(std::string(entry.path())) != 0;
    }

    void SetUpApplication() {
        if (!request_.checks.noSettings) {
            platform::SetRegistryKey(settings::Company);
            ReadSettings(app_, kTakenSettings);
            if (request_.plan) {
                ReadSettings(app_, kPlanSettings);
            }
            if (request_.format == ReportFormat::Html) {
                ReadSettings(app_, kOutcomeColorSettings);
            }
        }
        const CheckOverrides& checks = request_.checks;
        if (checks.bytes) {
            app_.CheckByteByByte = 1;
        }
        if (checks.ignoreTimes) {
            app_.CheckDateTimes = 0;
            app_.CheckDirDateTimes = 0;
        }
        if (checks.ignoreSizes) {
            app_.CheckFileSizes = 0;
        }
        if (checks.ignoreAttributes) {
            app_.CheckFileAttributes = 0;
            app_.CheckDirAttributes = 0;
        }
        if (checks.fat2s) {
            app_.CheckIgnoreFatNtfs2Sec = 1;
        }
        if (checks.ignoreNameSpelling) {
            app_.IgnoreNameSpelling = 1;
        }
        ApplyDifferenceRuleOptions(checks);
        // Every pair is classified, whatever is shown: the exit code is the Different view's.
        app_.FilterMode = view::All;
        app_.SortDirection = 0;
        app_.IncludeSubdirs = request_.recursive ? 1 : 0;
        app_.DetectMoves = request_.moves ? 1 : 0;
        app_.IncludeMasks = request_.includeMasks;
        app_.ExcludeMasks = request_.excludeMasks;
        app_.ConfirmEsc = 0;
        app_.CancelEvent = std::make_unique<platform::Event>(true);
        workers::CreateOperationObjects(app_);
        const bool showProgress = request_.progress.value_or(::isatty(STDERR_FILENO) != 0);
        if (showProgress && !request_.quiet) {
            progress_ = std::make_unique<ProgressLines>();
            app_.ProgressDialog = progress_.get();
        }
        rules_ = RulesOf(request_.show);
    }

    void ApplyDifferenceRuleOptions(const CheckOverrides& checks) {
        if (checks.timeShift) {
            app_.TimeShiftHours = *checks.timeShift;
        }
        engine::TimeShiftHours hours = 0;
        std::string reason;
        if (!engine::ParseTimeShiftHours(app_.TimeShiftHours, hours, reason)) {
            // Only a stored value can be refused here: the option was checked when parsed.
            std::fprintf(stderr, "%s: the stored TimeShiftHours is ignored: %s\n", program_.c_str(),
                         reason.c_str());
            app_.TimeShiftHours.clear();
        }
        if (checks.bytesWin) {
            app_.EqualBytesIgnoreDates = 1;
        }
        if (checks.permissions) {
            app_.CheckPermissions = 1;
        }
    }

    bool FillBothSides(std::string& error) {
        const engine::ScanOptions options = workers::MakeScanOptions(app_);
        const engine::OperationContext shared = workers::MakeOperationContext(app_);
        // Each side its own context, so that a folder passed over is known by its side even
        // when one side's tree holds the other's.
        engine::OperationContext contexts[2] = {shared, shared};
        for (int side : {0, 1}) {
            contexts[side].folderPassedOver = [this, side](const std::string& folder) {
                std::lock_guard lock(unlistedMutex_);
                unlistedFolders_[side].push_back(folder);
            };
        }
        engine::EntrySet* sets[2] = {app_.LeftEntries.get(), app_.RightEntries.get()};
        engine::SideCounters* counters[2] = {&app_.LeftSideCounters, &app_.RightSideCounters};
        StartEarlyContents(contexts);
        std::string errors[2];
        bool filled[2] = {false, false};
        const auto fillSide = [&](int side) {
            sets[side]->Clear(workers::SortOrderOf(app_));
            const FillContext fill{*app_.DiskOps, options, contexts[side]};
            filled[side] = FillSide(sources_[side], fill, *sets[side], *counters[side],
                                    filled_[side], errors[side]);
        };
        std::thread right(fillSide, 1);
        fillSide(0);
        right.join();
        for (int side : {0, 1}) {
            if (!filled[side]) {
                error = errors[side];
                return false;
            }
        }
        KeyUnlistedFolders();
        return true;
    }

    // Two live sides compared byte by byte: the pairs of each folder that both walks have
    // listed are read while the walks go on, and the list building takes what was found.
    void StartEarlyContents(engine::OperationContext (&contexts)[2]) {
        if (app_.CheckByteByByte == 0 || sources_[0].kind != SideKind::Directory ||
            sources_[1].kind != SideKind::Directory) {
            return;
        }
        early_ = std::make_unique<engine::ListingMatch>(
            *app_.DiskOps, workers::MakeCompareOptions(app_), sources_[0].directory,
            sources_[1].directory, engine::ContentsReaders::DefaultCount(), app_.CancelEvent.get());
        for (int side : {0, 1}) {
            contexts[side].folderListed = [this, side](const std::string& folder,
                                                       std::span<const engine::FileEntry> listing) {
                early_->TakeListing(side, folder, listing);
            };
        }
    }

    // The walks have ended: the list building takes what was read and waits for what is yet to
    // be.
    void TakeEarlyContents() {
        if (early_) {
            early_->EndWalks();
            app_.EarlyContents = early_.get();
        }
    }

    // The folders passed over, as keys of their relative paths ("/" at the end, empty for the
    // root itself) folded as the pairing folds names.
    void KeyUnlistedFolders() {
        for (int side : {0, 1}) {
            const std::string& root = filled_[side].root;
            for (const std::string& folder : unlistedFolders_[side]) {
                std::string_view relative = folder;
                if (relative.starts_with(root)) {
                    relative.remove_prefix(root.size());
                }
                unlisted_[side].insert(engine::MakeFoldedKey(relative));
            }
        }
    }

    // A row the comparison cannot tell: the folder that could not be listed, or an entry of
    // the other side below such a folder, which may or may not have its partner there.
    bool IsUnknown(const engine::FileEntry& left, const engine::FileEntry& right) const {
        const engine::FileEntry* entries[2] = {&left, &right};
        for (int side : {0, 1}) {
            const engine::FileEntry& entry = *entries[side];
            if (entry.isBlank() || (unlisted_[0].empty() && unlisted_[1].empty())) {
                continue;
            }
            std::string key = engine::MakeFoldedKey(entry.relativePath(filled_[side].rootLength));
            if (entry.isDirectory()) {
                key += '/';
                if (unlisted_[side].count(key) != 0) {
                    return true;
                }
            }
            const std::unordered_set<std::string>& other = unlisted_[1 - side];
            if (other.count(std::string()) != 0) {
                return true;
            }
            for (std::size_t slash = key.find('/'); slash != std::string::npos;
                 slash = key.find('/', slash + 1)) {
                if (other.count(key.substr(0, slash + 1)) != 0) {
                    return true;
                }
            }
        }
        return false;
    }

    void PrepareComparison() {
        const bool snapshot[2] = {sources_[0].kind != SideKind::Directory,
                                  sources_[1].kind != SideKind::Directory};
        engine::EntrySet* sets[2] = {app_.LeftEntries.get(), app_.RightEntries.get()};
        const engine::ScanOptions options = workers::MakeScanOptions(app_);
        for (int side : {0, 1}) {
            if (snapshot[side]) {
                ApplyMasks(*sets[side], filled_[side].rootLength, options);
            }
            if (filled_[1 - side].fromTreecast && !filled_[side].fromTreecast) {
                AdaptForTreecast(*sets[side], filled_[side].rootLength);
            }
            if (IsManifest(1 - side) && !IsManifest(side)) {
                workers::AdaptForManifest(*sets[side], filled_[side].rootLength,
                                          sources_[1 - side].manifestFile);
            }
        }
        app_.LeftSnapshotIsManifest = IsManifest(0);
        app_.RightSnapshotIsManifest = IsManifest(1);
        summary_.manifestSide = IsManifest(0) || IsManifest(1);
        app_.LeftRootLength = static_cast<int>(filled_[0].rootLength);
        app_.RightRootLength = static_cast<int>(filled_[1].rootLength);
        app_.LeftDir = filled_[0].root;
        app_.RightDir = filled_[1].root;
        // The comparison tells a snapshot side by its file name: a snapshot has no contents.
        app_.LeftSnapshotFile = snapshot[0] ? sources_[0].operand : std::string();
        app_.RightSnapshotFile = snapshot[1] ? sources_[1].operand : std::string();
        if (!snapshot[0]) {
            app_.DiskOps->GetFileSystemName(app_.LeftDir, app_.LeftFileSystem);
        }
        if (!snapshot[1]) {
            app_.DiskOps->GetFileSystemName(app_.RightDir, app_.RightFileSystem);
        }
        bytesRead_ = app_.CheckByteByByte != 0 && !snapshot[0] && !snapshot[1];
        summary_.permissionsNotCompared =
            app_.CheckPermissions != 0 && (snapshot[0] || snapshot[1]);
    }

    // Known once the side is filled: standard input may hold a snapshot or a manifest.
    bool IsManifest(int side) const { return filled_[side].manifest; }

    // Only a run that hashes live files opens the cache: a live side against a snapshot with
    // the byte check, or against a manifest.
    void OpenHashCache() {
        const bool live[2] = {sources_[0].kind == SideKind::Directory,
                              sources_[1].kind == SideKind::Directory};
        const bool hashing =
            live[0] != live[1] && (app_.CheckByteByByte != 0 || IsManifest(0) || IsManifest(1));
        if (!hashing || request_.noCache || app_.HashCacheRows <= 0) {
            return;
        }
        cache_ = std::make_unique<platform::HashCache>(platform::HashCache::DefaultPath(),
                                                       app_.HashCacheRows, program_);
        app_.HashCache = cache_.get();
    }

    ReportColumns Columns() const { return {app_.CheckPermissions != 0}; }

    std::unique_ptr<ReportWriter> MakeWriter(std::FILE* out) {
        switch (request_.format) {
        case ReportFormat::Text:
            return MakeTextWriter(out);
        case ReportFormat::Csv:
            return MakeCsvWriter(out, Columns());
        case ReportFormat::Json:
            return MakeJsonWriter(out, Columns());
        case ReportFormat::Html:
            break;
        }
        ReportHeading heading{
            SideName(sources_[0], filled_[0]), SideName(sources_[1], filled_[1]), {}};
        return MakeHtmlWriter(out, heading, DrawnOnPage(app_));
    }

    // One pair from the list building: counted, then reported when the view shows it.
    // A move is reported once, on its left file's row, with the right file it moved to.
    void Take(const engine::FileEntry& left, const engine::FileEntry& right, std::uint32_t flags) {
        if (IsReportTemporary(left) || IsReportTemporary(right)) {
            return;
        }
        const bool moved = (flags & engine::CmpMoved) != 0;
        if (moved && left.isBlank()) {
            // Not reported, but the plan deletes it where it does not rename it.
            if (plan_ && !IsUnreadable(right)) {
                plan_->Take(left, right);
            }
            return;
        }
        const engine::FileEntry* reported = &right;
        if (moved && left.partner != nullptr) {
            reported = left.partner;
        }
        ReportRow row;
        row.left = {&left, filled_[0].rootLength, sources_[0].kind != SideKind::Directory,
                    IsManifest(0)};
        row.right = {reported, filled_[1].rootLength, sources_[1].kind != SideKind::Directory,
                     IsManifest(1)};
        row.flags = flags;
        row.error = IsUnreadable(left) || IsUnreadable(right) || IsUnknown(left, right);
        summary_.Count(row);
        if (plan_ && !row.error) {
            plan_->Take(left, right);
        }
        if (!row.error) {
            CountBytesRead(left, right, row.flags);
        }
        // An error is shown as a pair that differs, never as a one-sided entry.
        const std::uint32_t viewFlags =
            row.error ? ((row.flags & ~engine::CmpUnique) | engine::CmpBytes) : row.flags;
        if (!workers::IsRowShown(viewFlags, left.isBlank() && !row.error,
                                 right.isBlank() && !row.error, rules_.filterMode,
                                 rules_.excludeLeftUnique, rules_.excludeRightUnique)) {
            return;
        }
        ++summary_.rows;
        if (writer_) {
            writer_->Row(row);
        }
    }

    // The pairs whose contents the comparison reads: two regular files whose sizes did not
    // already tell them apart.
    void CountBytesRead(const engine::FileEntry& left, const engine::FileEntry& right,
                        std::uint32_t flags) {
        if (bytesRead_ && !left.isBlank() && !right.isBlank() && IsRegularFile(left) &&
            IsRegularFile(right) && (flags & (engine::CmpLarger | engine::CmpSmaller)) == 0) {
            summary_.bytesCompared += std::max(left.size, right.size);
        }
    }

    const CompareRequest& request_;
    std::string program_;
    std::string versionText_;
    std::optional<PlanScript> plan_;
    AppState app_;
    SideSource sources_[2];
    FilledSide filled_[2];
    ReportOutput output_;
    std::unique_ptr<ReportWriter> writer_;
    std::unique_ptr<ProgressLines> progress_;
    std::unique_ptr<platform::HashCache> cache_;
    std::unique_ptr<engine::ListingMatch> early_;
    ReportSummary summary_;
    ViewRules rules_;
    bool bytesRead_ = false;
    std::atomic<int> troubles_{0};
    std::mutex unlistedMutex_;
    std::vector<std::string> unlistedFolders_[2]; // as the walks told them
    std::unordered_set<std::string> unlisted_[2]; // their keys (KeyUnlistedFolders)
    std::unordered_set<std::string> unreadable_;  // the files the byte comparison could not read
    std::chrono::steady_clock::time_point start_;
};

std::string ProgramName(const char* argv0) {
    const std::string path = argv0 != nullptr ? argv0 : "kestrin";
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int RunCompare(int argc, char** argv, const std::string& versionText) {
    const std::string program = ProgramName(argc > 0 ? argv[0] : nullptr);
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    CompareRequest request;
    std::string error;
    if (!ParseCompareCommandLine(arguments, request, error)) {
        // The whole usage would bury the one line that says what is wrong.
        std::fprintf(stderr, "%s: %s\nTry '%s --compare --help'.\n", program.c_str(), error.c_str(),
                     program.c_str());
        return kExitTrouble;
    }
    if (request.help) {
        std::fputs(CompareUsageText(program).c_str(), stdout);
        return kExitSame;
    }
    if (request.version) {
        std::printf("%s %s\n", program.c_str(), versionText.c_str());
        return kExitSame;
    }
    BatchCompare run(request, program, versionText);
    const int code = run.Run();
    run.AbandonEntrySets();
    return code;
}

} // namespace compare
