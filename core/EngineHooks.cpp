/*
 * Gathers the file actions, the end-of-operation step and snapshot saving into one hook set, hands
 * it to the engine, then installs the snapshot loader.
 */
#include "core/EngineHooks.h"

#include "workers/FileActions.h"
#include "workers/KesViewOps.h"
#include "snapshot/SnapshotHooks.h"

void InstallEngineHooks() {
    engine::OperationHooks hooks;
    engine::AddFileActionHooks(hooks);
    hooks.operationEnded = [](AppState& app, int /*code*/) { engine::EndFileOperation(app); };
    snapshot::AddSnapshotSaveHooks(hooks);
    engine::SetOperationHooks(std::move(hooks));
    snapshot::InstallSnapshotLoader();
}
