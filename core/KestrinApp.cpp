/*
 * Takes the application's data from the stored settings through the run to its release.
 * LoadSettings fills the inherited fields, and option Y on the command line runs it again through
 * a hook. The engine's workers reach file actions and snapshots only through the Hooks filled
 * here. ReleaseObjects undoes the creating methods and empties each pointer it releases, because
 * the destructor calls it again after an explicit call.
 */
#include "core/KestrinApp.h"

#include "core/CommandLine.h"
#include "core/Settings.h"
#include "platform/Profile.h"
#include "snapshot/SnapshotHooks.h"
#include "workers/AppContext.h"
#include "workers/CmdFile.h"
#include "workers/FileActions.h"
#include "workers/KesViewOps.h"

#include <cstdio>
#include <limits>

namespace {
constexpr std::uint32_t kHiddenAndSystem = 0x06;
} // namespace

CKestrinApp::CKestrinApp() = default;

CKestrinApp::~CKestrinApp() {
    ReleaseObjects();
}

void CKestrinApp::LoadSettings() {
    for (const settings::SettingDef& def : settings::SettingsTable()) {
        settings::ReadSetting(*this, def);
    }
    // Only these two bits are derived, after the table has been read; the others stay. With the
    // setting on, a mask of 0x10 becomes 0x16, and with it off 0x16 becomes 0x10.
    if (IncludeHidSys) {
        ScanAttributeMask |= kHiddenAndSystem;
    } else {
        ScanAttributeMask &= ~kHiddenAndSystem;
    }
    // The working switches start from their stored start values, so a reload discards what was
    // changed during the run.
    IncludeSubdirs = IncludeSubdirsAtStart;
    IncludeNetworkDrives = IncludeNetworkAtStart;
}

void CKestrinApp::SaveRunValues() {
    using settings::Section;
    // Counted up to the largest value it can hold, and kept there.
    if (UsageCounter < std::numeric_limits<int>::max()) {
        ++UsageCounter;
    }
    platform::WriteProfileInt(Section, "UsageCounter", UsageCounter);
    platform::WriteProfileInt(Section, "OperationsCounter", OperationsCounter);
    if (!DontSaveDirs) {
        // A side shown from a snapshot holds the snapshot's display form; the directory it had
        // before is what the next start can scan.
        platform::WriteProfileString(Section, "LeftDir",
                                     LeftSnapshotFile.empty() ? LeftDir : LeftDirBeforeSnapshot);
        platform::WriteProfileString(Section, "RightDir",
                                     RightSnapshotFile.empty() ? RightDir : RightDirBeforeSnapshot);
    }
    platform::FlushProfile();
}

void CKestrinApp::ProcessCommandLine(int argc, char** argv) {
    CommandLineHooks hooks;
    // The hooks are plain function pointers, so the lambdas capture nothing and get the object
    // back as an AppState. The downcast is valid because *this is what is passed in below.
    hooks.reloadSettings = [](AppState& app) { static_cast<CKestrinApp&>(app).LoadSettings(); };
    hooks.startCommandFile = [](AppState& app) {
        workers::StartCmdFile(app, workers::CmdFileStarter::CommandLine);
    };
    ::ProcessCommandLine(*this, argc, argv, hooks);
}

void CKestrinApp::CreateObjects() {
    workers::CreateOperationObjects(*this);
}

void CKestrinApp::InstallWorkerHooks() {
    workers::AddFileActionHooks(Hooks.operation);
    // The end code is dropped: EndFileOperation receives only the application, whatever the
    // outcome was.
    Hooks.operation.operationEnded = [](AppState& app, int /*code*/) {
        workers::EndFileOperation(app);
    };
    snapshot::AddSnapshotSaveHooks(Hooks.operation);
    Hooks.loadSnapshot = snapshot::LoadSideSnapshot;
}

void CKestrinApp::StartHashCache() {
    if (HashCacheRows > 0) {
        hashCache_ = std::make_unique<platform::HashCache>(platform::HashCache::DefaultPath(),
                                                           HashCacheRows, ExeName);
        // A plain pointer to the cache that hashCache_ owns; with HashCacheRows at 0 or below it
        // is not set.
        HashCache = hashCache_.get();
    }
}

void CKestrinApp::CreateSyncObjects() {
    CancelEvent = std::make_unique<platform::Event>(/*manualReset=*/true, false);
    FileErrorMutex = std::make_unique<platform::Mutex>();
}

void CKestrinApp::CloseCommandFileAndHandles() {
    // A failed close is not reported at exit.
    CmdFileStream.Close();
    CancelEvent.reset();
    FileErrorMutex.reset();
}

void CKestrinApp::AbandonEntrySets() {
    // release gives up ownership without running a destructor. It has to come before the clear,
    // which would otherwise free the sets.
    for (auto& retired : RetiredEntries) {
        (void)retired.release();
    }
    RetiredEntries.clear();
    (void)LeftEntries.release();
    (void)RightEntries.release();
}

void CKestrinApp::ReleaseObjects() {
    CloseCommandFileAndHandles();
    if (RedirectedStdout) {
        std::fclose(RedirectedStdout);
        RedirectedStdout = nullptr;
    }
    if (RedirectedStderr) {
        std::fclose(RedirectedStderr);
        RedirectedStderr = nullptr;
    }
    // The shared pointer is emptied before its owner, so it does not point at a destroyed cache.
    HashCache = nullptr;
    hashCache_.reset();
    DiskOps.reset();
    MiscOps.reset();
    ViewOps.reset();
    RetiredEntries.clear();
    LeftEntries.reset();
    RightEntries.reset();
    BlankEntry.reset();
    ContextItem.reset();
}
