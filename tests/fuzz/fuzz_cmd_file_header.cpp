// Feeds arbitrary bytes to the reader of a command file's header, which decides whether a file
// appended to keeps its header. It must end on every input without reading past it, and a
// header this program writes, for any drives and roots, must read back with its drives and
// roots (which decide whether it is kept), whatever lines follow it.

#include "workers/CmdFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

// The next field of `rest`, up to a NUL byte.
std::string Field(std::string_view& rest) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    std::string field(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return field;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string left;
    std::string right;
    workers::ReadCmdFileHeaderDrives(bytes, left, right);
    workers::CmdFileSides anything;
    workers::ReadCmdFileHeader(bytes, anything);

    // The program's name and version come from the program itself and hold no line end.
    std::string_view rest = bytes;
    workers::CmdFileSides sides;
    sides.leftDrive = Field(rest);
    sides.rightDrive = Field(rest);
    sides.leftRoot = Field(rest);
    sides.rightRoot = Field(rest);
    const std::string header = workers::CmdFileHeader("kestrin", "1.0", sides);
    for (const std::string& text : {header, header + std::string(rest)}) {
        left = right = "unread";
        Check(workers::ReadCmdFileHeaderDrives(text, left, right));
        Check(left == sides.leftDrive && right == sides.rightDrive);
        workers::CmdFileSides read;
        Check(workers::ReadCmdFileHeader(text, read));
        Check(read == sides);
    }
    // A header cut short is not one.
    Check(!workers::ReadCmdFileHeaderDrives(std::string_view(header).substr(0, header.size() - 1),
                                            left, right));
    return 0;
}
