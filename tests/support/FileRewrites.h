#pragma once
// Counts how often a file is written anew from construction on, as QSettings writes it: a
// finished temporary renamed over it (QSettings also opens the file itself for writing to
// read it, so a close after a write would count reads too). Linux inotify, which merges an
// event into an unread identical one: the creation of each temporary (another name every
// time) keeps the renames apart.

#include <cstring>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace testsupport {

class FileRewrites {
public:
    explicit FileRewrites(const std::string& path)
        : name_(path.substr(path.find_last_of('/') + 1)), fd_(::inotify_init1(IN_NONBLOCK)) {
        const std::string folder = path.substr(0, path.find_last_of('/'));
        ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    }
    ~FileRewrites() { ::close(fd_); }
    FileRewrites(const FileRewrites&) = delete;
    FileRewrites& operator=(const FileRewrites&) = delete;

    // The rewrites seen so far (-1 when the folder cannot be watched).
    int Count() {
        if (fd_ < 0) {
            return -1;
        }
        alignas(inotify_event) char buffer[8192];
        for (ssize_t length; (length = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name_ == event->name) {
                    ++count_;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_;
    int count_ = 0;
};

} // namespace testsupport
