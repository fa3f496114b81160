#pragma once
// printf-style formatting into a string, for the program's fixed message texts ("About to %s
// %ld files...", "Processed %ld entries"). Nothing fails: a format that cannot be formatted
// gives an empty text. Any thread.

#include <cstdio>
#include <string>

namespace platform {

template <typename... Args> std::string Format(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

} // namespace platform
