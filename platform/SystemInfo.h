#pragma once
// The running program: its file name and its version resource.

#include <cstdint>
#include <string>

namespace platform {

// Full path of the running program file ("/usr/bin/kestrin"); empty if it cannot be told.
std::string ModuleFileName();

struct VersionInfo {
    // File version as four 16-bit parts: 1.0.2.6 is {1, 0, 2, 6}.
    std::uint16_t fileVersion[4] = {0, 0, 0, 0};
    bool debug = false; // the file flags carry the debug bit
    std::string companyName;
    std::string fileDescription;
    std::string fileVersionText;
    std::string internalName;
    std::string legalCopyright;
    std::string originalFilename;
    std::string productName;
    std::string productVersionText;
};

// The version resource of a program file. The program's own resource is compiled in and
// answered for the program's own file (and for any path, as the program ships one binary);
// false with the last error set when the path names no file.
[[nodiscard]] bool ReadVersionInfo(const std::string& programPath, VersionInfo& info);

} // namespace platform
