/*
 * Keeps duplicates of the start-up output descriptors in two process-wide atomics, where -1 means
 * none is kept, so that later writes still reach them after a redirection.
 */
#include "platform/Terminal.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> gTerminalError{-1};
std::atomic<int> gTerminalOutput{-1};

} // namespace

void KeepTerminalError() {
    if (gTerminalError.load() < 0) {
        // The floor of 3 keeps the copy off the standard descriptors. A failure stores -1 again,
        // so a later call tries once more.
        gTerminalError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    }
}

void KeepTerminalOutput() {
    if (gTerminalOutput.load() < 0) {
        gTerminalOutput = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    }
}

int TerminalOutput() {
    const int kept = gTerminalOutput.load();
    return kept >= 0 ? kept : STDOUT_FILENO;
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
