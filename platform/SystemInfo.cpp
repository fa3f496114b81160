/*
 * Tells the running program where its own binary lies and which version data it carries. The path
 * comes from the kernel's link to the executable. The version data is built from build-time
 * constants, not read from the file that the caller names; that path is only checked to lead to a
 * regular file.
 */
#include "platform/SystemInfo.h"

#include "platform/LastError.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// The program's version resource, compiled in. The shipped program is a release build
// whatever the build type, so the debug flag stays clear.
VersionInfo CompiledVersionInfo() {
    VersionInfo info;
    info.fileVersion[0] = KESTRIN_VERSION_MAJOR;
    info.fileVersion[1] = KESTRIN_VERSION_MINOR;
    info.fileVersion[2] = KESTRIN_VERSION_PATCH;
    info.fileVersion[3] = KESTRIN_VERSION_TWEAK;
    info.debug = false;
    const std::string versionText =
        std::to_string(KESTRIN_VERSION_MAJOR) + '.' + std::to_string(KESTRIN_VERSION_MINOR) + '.' +
        std::to_string(KESTRIN_VERSION_PATCH) + '.' + std::to_string(KESTRIN_VERSION_TWEAK);
    info.companyName = "Brenvale";
    info.fileDescription = "WinNT/95 Directory Matching Utility";
    info.fileVersionText = versionText;
    info.internalName = "Kestrin";
    info.legalCopyright = "Copyright \xC2\xA9 Brenvale";
    info.originalFilename = "KESTRIN.EXE";
    info.productName = "Kestrin";
    info.productVersionText = versionText;
    return info;
}

} // namespace

std::string ModuleFileName() {
    std::vector<char> buffer(256);
    for (;;) {
        // readlink neither ends the text with a null nor reports that it cut it. A length equal to
        // the buffer size may therefore be a cut path: 256 bytes in the first buffer count as too
        // long, and the loop tries again with 512.
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool ReadVersionInfo(const std::string& programPath, VersionInfo& info) {
    struct stat status {};
    if (programPath.empty() || stat(programPath.c_str(), &status) != 0) {
        // An empty path never reaches stat, so errno would hold some earlier call's value; ENOENT
        // stands in for it.
        const int err = programPath.empty() ? ENOENT : errno;
        if (err == ENOENT || err == ENOTDIR) {
            SetLastError(error::FileNotFound);
        } else {
            SetLastErrorFromErrno(err, programPath);
        }
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        SetLastError(error::FileNotFound);
        return false;
    }
    // The only write to info, so a failed call leaves the caller's record as it was.
    info = CompiledVersionInfo();
    return true;
}

} // namespace platform
