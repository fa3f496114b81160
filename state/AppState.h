#pragma once
// The application's data: every setting, each as a field named after its stored value, and
// the run-time state that the frame, the views, the dialogs and the workers share. The
// workers read it through this header alone; CKestrinApp (core/KestrinApp.h) adds the operations.
//
// Threads: settings and switches are written on the user-interface thread and only read by
// workers; the per-operation fields are written by a command before it starts its worker and
// cleared by that worker; ProcessedCount is atomic; CancelEvent is the only stop signal.
// No field is guarded by a lock, which is why commands that start work are disabled while
// BusyCount is not 0.

#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "engine/KesMiscOps.h"
#include "engine/ScanContext.h"
#include "engine/SyncPlan.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"
#include "platform/LineFile.h"
#include "platform/Sync.h"
#include "platform/Window.h"
#include "state/ContextItem.h"
#include "state/WorkerHooks.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class CKesViewOps;

namespace engine {
class ListControl;
class ProgressSink;
} // namespace engine
class CKesFilesView;
class CKesDriveView;
class CStatsDlg;

// Side codes of scan requests and tree messages.
enum class Side : int { Left = 0, Right = 1, Both = 2 };

// The view commands, which are also the stored FilterMode values.
namespace view {
constexpr int All = 6016;
constexpr int Similar = 6017;
constexpr int Identical = 6018;
constexpr int Unique = 6019;
constexpr int Modified = 6020;
constexpr int Different = 6021;
} // namespace view

// The sort-dialog buttons, which are also the stored SortMode values.
namespace sortmode {
constexpr int FullPath = 8288;
constexpr int FilesFirst = 8289;
constexpr int DateTime = 8290;
constexpr int FileSize = 8291;
} // namespace sortmode

struct AppState;

// The fields of one side, for the algorithms that are the same for both sides.
struct SideFields {
    std::string& Dir;
    std::string& SnapshotFile;
    std::string& DirBeforeSnapshot;
    int& RootLength;
    std::string& FileSystem;
    std::unique_ptr<engine::EntrySet>& Entries;
    CKesFilesView*& FilesView;
    engine::ListControl*& List;
    CKesDriveView*& DriveView;
    platform::WindowHandle& ListWnd;
    engine::SideCounters& Counters;
    int& ExcludeUnique;
    int& SnapshotFromCmdLine;
    int& SaveSnapshotAndExit;
};

struct AppState {
    AppState() = default;
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    SideFields SideOf(Side side);

    // The main frame's window, which workers and reports send their messages to.
    platform::WindowHandle MainWnd;

    // Program identity.
    std::string ExePath;
    std::string ExeName;
    std::string VersionText;
    std::FILE* RedirectedStdout = nullptr;
    std::FILE* RedirectedStderr = nullptr;

    // Values of the last run.
    int UsageCounter = 0;
    int OperationsCounter = 0;
    std::string LeftDir;
    std::string RightDir;
    int FilterMode = view::All;
    int SortMode = sortmode::FilesFirst;
    int SortDirection = 0;
    // The side's last folders, newest first, one per line (core/DirHistory.h).
    std::string LeftDirHistory;
    std::string RightDirHistory;

    // Comparison checks.
    int CheckFileAttributes = 1;
    int CheckByteByByte = 0;
    int CheckDateTimes = 1;
    int CheckDirDateTimes = 0;
    int CheckFileSizes = 1;
    int CheckIgnoreCtrlZ = 0;
    int CheckIgnoreFatNtfs2Sec = 1;
    int CheckDirAttributes = 0;
    // Clocks an hour apart, equal bytes over dates, permission bits (engine/TimeShift.h).
    std::string TimeShiftHours; // "1h,2h"; empty: no shift
    int EqualBytesIgnoreDates = 0;
    int CheckPermissions = 0;

    // External programs.
    std::string ComparitorProgram;
    std::string ComparitorProgramOptions;
    std::string ComparitorProgram2;
    std::string ComparitorProgram2Options;
    std::string EditorProgram;
    std::string EditorProgramOptions;
    std::string RunProgram;
    int RunProgramUseGenCmd = 0;
    std::string RunProgramOptions;
    std::string RunProgram2;
    int RunProgram2UseGenCmd = 0;
    std::string RunProgram2Options;

    // Confirmations, filters, marking, behaviour, display and start-up.
    int ConfirmCopy = 1;
    int ConfirmDelete = 1;
    int ConfirmEsc = 1;
    int ConfirmExit = 1;
    int ConfirmMove = 1;
    // Deletes send files and empty folders to the desktop's trash instead of removing them.
    int DeleteToTrash = 1;
    std::string IncludeMasks = "*.*";
    std::string ExcludeMasks;
    std::string IncludeList;
    int FollowLinkedFolders = 1;
    int MarkAllOn = 0;
    int ClearAllOn = 0;
    int IgnoreFileAttributes = 1;
    int MoveIsCopyDelete = 1;
    int DisableAutoRefresh = 0;
    int HilightIdentical = 0;
    int IncludeHidSys = 1;
    int IndicateArchived = 0;
    int ShowActivity = 1;
    int ShowProgress = 1;
    int ShowProgressInterval = 50;
    int UseDateTimeType = 2;
    int DisplayLogo = 1;
    int IncludeSubdirsAtStart = 0;
    int IncludeNetworkAtStart = 0;
    // A file that a plan's copy replaces is kept in the trash (with DeleteToTrash on).
    int KeepReplacedInTrash = 1;
    int SnapshotHashes = 0; // a saved snapshot carries each file's content hash
    // After pairing, a left-only and a right-only file of the same content are one move.
    int DetectMoves = 0;
    // Names spelled differently (case, Unicode normalisation) count as equal; still flagged.
    int IgnoreNameSpelling = 0;
    // The most rows the cache of live files' hashes keeps; 0: no cache.
    int HashCacheRows = 1000000;

    // Colours (0x00BBGGRR). Until LoadSettings runs they hold the fixed defaults, or 0 for
    // the system-colour defaults, which are read from the palette when the settings are read.
    platform::ColorRef ClrSelectedDriveText = 0;
    platform::ColorRef ClrSelectedDriveTextBk = 0;
    platform::ColorRef ClrLeftDriveBk = 0;
    platform::ColorRef ClrLeftDriveText = 0;
    platform::ColorRef ClrLeftDriveTextBk = 0;
    platform::ColorRef ClrRightDriveBk = 0;
    platform::ColorRef ClrRightDriveText = 0;
    platform::ColorRef ClrRightDriveTextBk = 0;
    platform::ColorRef ClrSelectedFilesText = 0;
    platform::ColorRef ClrSelectedFilesTextBk = 0;
    platform::ColorRef ClrLeftFilesBk = 0;
    platform::ColorRef ClrLeftFilesText = 0;
    platform::ColorRef ClrLeftFilesTextBk = 0;
    platform::ColorRef ClrRightFilesBk = 0;
    platform::ColorRef ClrRightFilesText = 0;
    platform::ColorRef ClrRightFilesTextBk = 0;
    platform::ColorRef ClrNewerFilesText = platform::Rgb(0, 0, 255);
    platform::ColorRef ClrNewerFilesTextBk = platform::Rgb(192, 192, 192);
    platform::ColorRef ClrOlderFilesText = 0;
    platform::ColorRef ClrOlderFilesTextBk = 0;
    platform::ColorRef ClrLargerFilesText = platform::Rgb(0, 255, 0);
    platform::ColorRef ClrLargerFilesTextBk = platform::Rgb(192, 192, 192);
    platform::ColorRef ClrSmallerFilesText = 0;
    platform::ColorRef ClrSmallerFilesTextBk = 0;
    platform::ColorRef ClrAttrsDiffFilesText = platform::Rgb(0, 0, 127);
    platform::ColorRef ClrAttrsDiffFilesTextBk = 0;
    platform::ColorRef ClrBytesDiffFilesText = platform::Rgb(0, 127, 0);
    platform::ColorRef ClrBytesDiffFilesTextBk = 0;
    platform::ColorRef ClrMovedFilesText = platform::Rgb(128, 0, 128);
    platform::ColorRef ClrMovedFilesTextBk = 0;
    platform::ColorRef ClrNameDiffFilesText = platform::Rgb(128, 0, 128);
    platform::ColorRef ClrNameDiffFilesTextBk = 0;

    // Fonts of the two file lists; an empty face name keeps the system font.
    platform::LogFont FntLeftFiles;
    platform::LogFont FntRightFiles;

    // The two sides.
    std::string LeftSnapshotFile;
    std::string RightSnapshotFile;
    std::string LeftDirBeforeSnapshot;
    std::string RightDirBeforeSnapshot;
    // The side's snapshot file is a sha256sum manifest: its pairs are compared by content alone.
    bool LeftSnapshotIsManifest = false;
    bool RightSnapshotIsManifest = false;
    // The cache of live files' hashes, owned by the program's run; none: every file is read.
    platform::HashCache* HashCache = nullptr;
    // The pairs read while the two walks went on, owned by the program's run; none: every pair
    // is read when the list building reaches it.
    const engine::ListingMatch* EarlyContents = nullptr;
    int LeftRootLength = 0;
    int RightRootLength = 0;
    std::string LeftFileSystem;
    std::string RightFileSystem;
    std::unique_ptr<engine::EntrySet> LeftEntries;
    std::unique_ptr<engine::EntrySet> RightEntries;
    // Sets that a refresh has replaced while the lists' rows still refer to their entries:
    // the next list fill frees them once it has cleared both lists.
    std::vector<std::unique_ptr<engine::EntrySet>> RetiredEntries;
    CKesFilesView* LeftFilesView = nullptr;
    CKesFilesView* RightFilesView = nullptr;
    CKesDriveView* LeftDriveView = nullptr;
    CKesDriveView* RightDriveView = nullptr;
    platform::WindowHandle LeftListWnd;
    platform::WindowHandle RightListWnd;
    // What the workers may ask of each file list (set with the list's window handle).
    engine::ListControl* LeftList = nullptr;
    engine::ListControl* RightList = nullptr;
    // The side's file count and byte total, filled by its scan or snapshot load and shown by
    // the statistics window. Kept here rather than in the list so that a run without windows
    // has them too.
    engine::SideCounters LeftSideCounters;
    engine::SideCounters RightSideCounters;
    // The rows of the last fill whose names are spelled otherwise, and its folder rows that
    // hold differences below them: shown by the statistics window.
    std::atomic<std::uint64_t> NameRowCount{0};
    std::atomic<std::uint64_t> InsideRowCount{0};

    // Switches and modes that are not stored.
    int IncludeSubdirs = 0;
    int IncludeNetworkDrives = 0;
    int ExcludeLeftUnique = 0;
    int ExcludeRightUnique = 0;
    std::uint32_t ScanAttributeMask = 0x21;
    int GenerateCmdFile = 0;
    std::string CmdFileName;
    platform::LineFile CmdFileStream;
    // The two drive values written in the command file's header, which its action lines
    // replace by the drive variables, and the code of its first failed write (0 while none
    // failed). See engine/CmdFile.h.
    std::string CmdFileLeftDrive;
    std::string CmdFileRightDrive;
    // The header that this run wrote at the end of the command file while no action line
    // follows it (empty otherwise): the first line's sides may still replace it.
    std::string CmdFileOpenHeader;
    platform::ErrorCode CmdFileError = 0;
    int QuietMode = 0;
    int DontSaveDirs = 0;
    int LeftSnapshotFromCmdLine = 0;
    int RightSnapshotFromCmdLine = 0;
    int SaveLeftSnapshotAndExit = 0;
    int SaveRightSnapshotAndExit = 0;
    std::string CmdLineSnapshotFile;
    int ExitAfterSnapshot = 0;
    // The exit code of a run from a script that could not do what it was asked (1), else 0.
    std::atomic<int> ScriptExitCode{0};
    // The program runs without a display (on the offscreen platform): nobody would see a
    // progress dialog, so none is made.
    bool WithoutDisplay = false;

    // Operation state.
    std::unique_ptr<platform::Event> CancelEvent;
    int CancelRequested = 0;
    std::unique_ptr<platform::Mutex> FileErrorMutex;
    int BusyCount = 0;
    // The progress dialog while it is shown, seen through what workers may ask of it. Atomic:
    // workers test it while the user-interface thread shows and removes the dialog; the frame
    // points it at a sink that outlives every worker, so a worker never calls a freed dialog.
    std::atomic<engine::ProgressSink*> ProgressDialog{nullptr};
    std::atomic<long> ProcessedCount{0};
    // Pairs of the last fill that the byte check could not compare by content (a snapshot
    // side's entry without a hash); written by the fill, read by the statistics.
    std::atomic<long> PairsNotComparedByContent{0};
    platform::WindowHandle TargetListWnd;
    std::unique_ptr<ContextItemRecord> ContextItem;
    int IgnoreAttributesNow = 1;
    std::string SnapshotSaveFile;
    std::unique_ptr<engine::FileEntry> BlankEntry;
    int StatusPanesReady = 0;
    CStatsDlg* StatsDialog = nullptr;
    // The statistics dialog's window, which workers ask to repaint (a stale handle is harmless).
    platform::WindowHandle StatsWnd;
    int LogoTimeLeft = -1;
    // The logo's four animation frames are images of the About box; here only whether each
    // has been loaded, so that they load on first paint in any order.
    bool LogoFrameLoaded[4] = {false, false, false, false};

    // Operation objects.
    std::unique_ptr<CKesDiskOps> DiskOps;
    std::unique_ptr<CKesMiscOps> MiscOps;
    // Shared only so that this floor can hold the workers' object without knowing it: a
    // shared pointer deletes through the deleter its maker stored. It has one owner.
    std::shared_ptr<CKesViewOps> ViewOps;
    // What the workers call above their own library, filled by the application at start-up.
    WorkerHooks Hooks;
    // The plan whose marks the lists show (kind None until one was made): Plan > Run reads
    // what each side's marks mean from it. PlanRunning is 1 while Plan > Run carries it out.
    engine::SyncPlan LastPlan;
    int PlanRunning = 0;
};

inline SideFields AppState::SideOf(Side side) {
    if (side == Side::Right) {
        return {RightDir,
                RightSnapshotFile,
                RightDirBeforeSnapshot,
                RightRootLength,
                RightFileSystem,
                RightEntries,
                RightFilesView,
                RightList,
                RightDriveView,
                RightListWnd,
                RightSideCounters,
                ExcludeRightUnique,
                RightSnapshotFromCmdLine,
                SaveRightSnapshotAndExit};
    }
    return {LeftDir,
            LeftSnapshotFile,
            LeftDirBeforeSnapshot,
            LeftRootLength,
            LeftFileSystem,
            LeftEntries,
            LeftFilesView,
            LeftList,
            LeftDriveView,
            LeftListWnd,
            LeftSideCounters,
            ExcludeLeftUnique,
            LeftSnapshotFromCmdLine,
            SaveLeftSnapshotAndExit};
}
