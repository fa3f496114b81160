/*
 * Gives a test a folder of its own, fills it with files, links, pipes and folders, and deletes it
 * at the end. Paths are given relative to that folder, and the creating methods make missing
 * parents first and return the full path. A failed step is reported as a test failure without an
 * exception, so the test goes on.
 */
#include "support/TempTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::test {
namespace {

std::string ErrnoText() {
    return std::strerror(errno);
}

// Makes every folder below `path` writable again, so that the removal cannot stop at a
// write-protected folder when the tests do not run as root.
void UnprotectFolders(const std::string& path) {
    std::error_code ignored;
    // Entering a folder happens at the increment, after the loop body, so a folder without any
    // permissions is opened up just before it is read.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // chmod follows links, so a link to a folder is left out; otherwise the mode of a folder
        // outside the tree could change.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            chmod(it->path().c_str(), 0700);
        }
    }
    chmod(path.c_str(), 0700);
}

} // namespace

TempTree::TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestrin-test-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the writable string, which afterwards holds
    // the real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp " << pattern << ": " << ErrnoText();
        return;
    }
    root_ = pattern;
}

TempTree::~TempTree() {
    // Empty only when the constructor could not make the folder, so there is nothing to remove.
    if (root_.empty()) {
        return;
    }
    UnprotectFolders(root_);
    std::error_code ignored;
    // Links are removed without touching their targets. The form with an error code keeps the
    // destructor from throwing.
    std::filesystem::remove_all(root_, ignored);
}

std::string TempTree::Path(std::string_view relative) const {
    // An empty name gives the root itself, without a slash at the end.
    return relative.empty() ? root_ : root_ + "/" + std::string(relative);
}

void TempTree::MakeParents(std::string_view relative) {
    // For "a/b/c.txt" this creates "a/b"; a name without a slash needs no parents.
    const auto slash = relative.rfind('/');
    if (slash == std::string_view::npos) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(Path(relative.substr(0, slash)), error);
    if (error) {
        ADD_FAILURE() << "create_directories " << relative << ": " << error.message();
    }
}

std::string TempTree::File(std::string_view relative, std::string_view content) {
    MakeParents(relative);
    const std::string path = Path(relative);
    // The stream is closed on return, so the caller finds the content in the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        ADD_FAILURE() << "write " << path;
    }
    return path;
}

std::string TempTree::SizedFile(std::string_view relative, std::uint64_t size) {
    MakeParents(relative);
    const std::string path = Path(relative);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Sets the length without writing data, so even huge sizes are quick; the content reads as
    // zeros.
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ADD_FAILURE() << "ftruncate " << path << ": " << ErrnoText();
    }
    if (fd >= 0) {
        close(fd);
    }
    return path;
}

std::string TempTree::Dir(std::string_view relative) {
    const std::string path = Path(relative);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) {
        ADD_FAILURE() << "create_directories " << path << ": " << error.message();
    }
    return path;
}

std::string TempTree::Symlink(std::string_view relative, std::string_view target) {
    MakeParents(relative);
    const std::string path = Path(relative);
    // The target is stored as given and need not exist, and a relative one counts from the link's
    // own folder.
    if (symlink(std::string(target).c_str(), path.c_str()) != 0) {
        ADD_FAILURE() << "symlink " << path << ": " << ErrnoText();
    }
    return path;
}

std::string TempTree::Fifo(std::string_view relative) {
    MakeParents(relative);
    const std::string path = Path(relative);
    if (mkfifo(path.c_str(), 0644) != 0) {
        ADD_FAILURE() << "mkfifo " << path << ": " << ErrnoText();
    }
    return path;
}

void TempTree::SetTimes(std::string_view relative, timespec lastAccess, timespec lastWrite) {
    const timespec times[2] = {lastAccess, lastWrite};
    // Sets the times of a link itself, not those of its target.
    if (utimensat(AT_FDCWD, Path(relative).c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        ADD_FAILURE() << "utimensat " << relative << ": " << ErrnoText();
    }
}

void TempTree::SetMode(std::string_view relative, unsigned mode) {
    if (chmod(Path(relative).c_str(), static_cast<mode_t>(mode)) != 0) {
        ADD_FAILURE() << "chmod " << relative << ": " << ErrnoText();
    }
}

std::string TempTree::Read(std::string_view relative) const {
    return FileContents(Path(relative));
}

std::vector<std::string> TempTree::ReadLines(std::string_view relative) const {
    std::vector<std::string> lines;
    std::istringstream in(Read(relative));
    // Splits at line feeds only: "a\r\nb\r\n" gives two lines, each still ending in its carriage
    // return.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool TempTree::Exists(std::string_view relative) const {
    struct stat st {};
    // lstat does not follow links, so a link with a missing target still exists.
    return lstat(Path(relative).c_str(), &st) == 0;
}

std::vector<std::string> TempTree::List(std::string_view relative) const {
    std::vector<std::string> names;
    DIR* dir = opendir(Path(relative).c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Other names with a leading dot are kept, so hidden leftovers show up.
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    closedir(dir);
    // readdir promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string FileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string, the same as an empty file; use Exists to
    // tell them apart.
    content << in.rdbuf();
    return content.str();
}

} // namespace kestrin::test
