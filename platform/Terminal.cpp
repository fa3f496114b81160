/*
 * Keeps the process's original standard streams usable: it fills missing standard descriptors,
 * then holds duplicates of output and error that outlast a later redirection. The duplicates live
 * in two atomics, where -1 means none is kept.
 */
#include "platform/Terminal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<int> gTerminalError{-1};
std::atomic<int> gTerminalOutput{-1};

} // namespace

void OpenStandardDescriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        // The lower numbers are open by now, so the lowest free number is this one.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void KeepTerminalError() {
    if (gTerminalError.load() < 0) {
        // The 3 is the lowest number the copy may take, which keeps it off the standard
        // descriptors. A failure stores -1, so a later call tries again.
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
    // Without a kept copy the line goes to standard error alone.
    if (const int terminal = gTerminalError.load(); terminal >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(terminal, text.data(), text.size());
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace platform
