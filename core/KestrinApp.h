#pragma once
// The application object: the application's data (AppState) with the operations that load
// and save the settings and create and release what the run needs.
// User-interface thread only.

#include "platform/HashCache.h"
#include "state/AppState.h"

#include <memory>

class CKestrinApp : public AppState {
public:
    CKestrinApp();
    ~CKestrinApp();
    CKestrinApp(const CKestrinApp&) = delete;
    CKestrinApp& operator=(const CKestrinApp&) = delete;

    // Reads every stored general setting into its field, with the derived fields
    // (ScanAttributeMask, IncludeSubdirs, IncludeNetworkDrives, the fonts).
    void LoadSettings();

    // The end-of-run values that belong to the application rather than a window: the usage
    // counter raised by one, the operations counter, and the two directories unless
    // DontSaveDirs. The frame writes its layout after this.
    void SaveRunValues();

    // Applies the command line's options and directories in their order (option Y reloads
    // the settings; option G starts the command file once that lands).
    void ProcessCommandLine(int argc, char** argv);

    // Creates the operation objects, the two entry sets and the blank entry.
    void CreateObjects();
    // Fills Hooks with what the workers call: the file actions, the snapshot save and the
    // snapshot loader. Before any worker runs.
    void InstallWorkerHooks();
    void CreateSyncObjects();
    void CloseCommandFileAndHandles();
    // Releases what the start created, in its fixed order; tolerates parts never created.
    void ReleaseObjects();
    // Lets go of both entry sets (and any a refresh replaced) without freeing them, for a
    // process that is about to end.
    void AbandonEntrySets();
    // The cache of live files' hashes, unless HashCacheRows is 0; its file is made only when
    // a live file is first hashed. After the settings and the command line.
    void StartHashCache();

private:
    std::unique_ptr<platform::HashCache> hashCache_;
};
