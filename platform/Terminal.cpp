#include "platform/Terminal.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> gTerminalError{-1};

} // namespace

void KeepTerminalError() {
    if (gTerminalError.load() < 0) {
        gTerminalError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    }
}

void WriteErrorLine(const std::string& line) {
    const std::string text = line + "\n";
    if (const int terminal = gTerminalError.load(); terminal >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(terminal, text.data(), text.size());
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace platform
