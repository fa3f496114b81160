#pragma once
// The one list row that a context-menu command applies to. It holds copies, never pointers
// into an entry set, because the next refresh frees the sets while the command may still run.

#include "platform/Window.h"

#include <cstdint>
#include <string>

struct ContextItemRecord {
    platform::WindowHandle list; // the list the row belongs to
    int rowIndex = -1;
    std::uint32_t rowState = 0;
    std::string path;
    std::uint64_t size = 0;
    std::uint32_t attributes = 0;
    std::uint32_t flags = 0;
    std::string partnerPath; // empty when the row has no partner
};
