#pragma once
// The engine's workers call the file actions and the snapshot code through hooks, because the
// snapshot library sits beside the engine, not below it. The start-up installs them once,
// before any worker runs.

void InstallEngineHooks();
