#pragma once
// Whether a relative path, appended to a directory, names something inside that directory.
// The snapshot reader and the file actions both ask, so that no entry reaches outside its
// side: the reader refuses such a file, the actions refuse such a row.
//
// A pure function over bytes on the standard library alone (the snapshot reader's fuzzer
// builds without the engine). Any thread may call it; nothing fails.

#include <string_view>

namespace engine {

// True when `relative` is one or more names separated by "/": not empty, no NUL byte, no
// leading or trailing "/", and no component that is empty, "." or "..".
constexpr bool IsInsideRelativePath(std::string_view relative) {
    if (relative.empty() || relative.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view part = relative.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            return true;
        }
        start = slash + 1;
    }
}

} // namespace engine
