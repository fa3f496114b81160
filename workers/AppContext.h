#pragma once
// The aggregates that the scanner, the comparison and the cancel confirmation are given,
// built from the application's data at the moment a worker needs them.
//
// Nothing here fails. Threads: a refresh or operation worker calls these while the busy state
// holds the settings still; the OperationContext refers to the application's own cancel
// event, processed count and cancel flag, so `app` (and its CancelEvent) must outlive it.

#include "engine/EntrySet.h"
#include "engine/ScanContext.h"

struct AppState;

namespace workers {

engine::ScanOptions MakeScanOptions(const AppState& app);

// Call after both sides' file-system names are known: the two-second rule reads them.
engine::CompareOptions MakeCompareOptions(const AppState& app);

// The progress sink is the dialog shown now (null when none is). `app.CancelEvent` must exist.
engine::OperationContext MakeOperationContext(AppState& app);

// The order of both sides' sets, from SortMode and SortDirection (any direction but 1 is
// ascending).
engine::SortOrder SortOrderOf(const AppState& app);

// Makes what the workers use of the application's objects: the three operation objects, the
// two empty sets and the blank entry, replacing any made before. Fails only for want of memory.
void CreateOperationObjects(AppState& app);

} // namespace workers
