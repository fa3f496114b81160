#pragma once
// List filling and the workers of the marking and action commands. The application owns one.

#include "platform/Sync.h"

class CKesViewOps {
public:
    CKesViewOps() = default;
    CKesViewOps(const CKesViewOps&) = delete;
    CKesViewOps& operator=(const CKesViewOps&) = delete;

    // Lets one confirmation question serve both side workers of an operation.
    platform::Mutex ConfirmMutex;
};
