// Treecast: writes a snapshot file of a directory, optionally with all its subdirectories,
// on machines where Kestrin does not run. Kestrin loads its output like its own snapshots.
//
//   treecast directory filename [/S] [/H]
//
// The filename "-" writes the snapshot to standard output. /H gives each file line the
// SHA-256 of the file's bytes (a header line says so), read by a few threads at once.
//
// Exit code 0, also after printing the usage text; 1 when the snapshot could not be written
// (the directory does not exist or its path holds a double quote, the file cannot be created
// or written), with the reason on standard error. A snapshot that could not be written leaves
// an older one of the same name as it was (SnapshotFile.h).
//
// The format has no escape for a double quote inside a path, and Kestrin refuses a whole file
// that holds one; so, as Kestrin's own writer does, entries whose path holds one are left
// out, and their count goes to standard error.

#include "treecast/DosServices.h"
#include "treecast/FileHasher.h"
#include "treecast/SnapshotFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Read-only, archive and directory entries; hidden, system and volume entries are not found.
constexpr std::uint8_t kSearchMask = 0x31;

// The build date as "Mmm dd yyyy" with the day zero-padded (the compiler pads it with a space).
std::string BuildDate() {
    std::string date = __DATE__;
    if (date.size() > 4 && date[4] == ' ') {
        date[4] = '0';
    }
    return date;
}

void PrintUsage() {
    std::printf("\n"
                "TREECAST  compiled %s  %s\n"
                "  Usage:  TREECAST <directory> <filename> [/S]\n"
                " Creates a snapshot file compatible with Orvanel.\n"
                "  Treecast runs on Linux and other POSIX systems.\n"
                "  (Use 'Orvan [/Q] [/R] /C <filename>' for OS/2.)\n"
                "  Long file names are written as they are.\n"
                "\n",
                BuildDate().c_str(), __TIME__);
}

// A switch is told by its first two characters: "/" or "-", then the letter in either case.
bool IsSwitch(const char* argument, char letter) {
    return (argument[0] == '/' || argument[0] == '-') &&
           (argument[1] == letter || argument[1] == letter - 'A' + 'a');
}

// Any argument after the file name may be either switch, in either order.
bool HasSwitch(int argc, char** argv, char letter) {
    for (int i = 3; i < argc; ++i) {
        if (IsSwitch(argv[i], letter)) {
            return true;
        }
    }
    return false;
}

constexpr const char* kHashesMarker = "* Hashes: SHA-256";
// Files whose lines wait for their hashes before they are written together.
constexpr std::size_t kHashBatch = 16384;

std::string Trimmed(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

struct DirectoryId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Opens /dev/null on each of standard input, output and error that the program was started
// without, so that the snapshot file never takes one of their numbers and receives what is
// meant for them.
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

class Walker {
public:
    Walker(treecast::SnapshotFile& out, bool recursive, bool hashes)
        : out_(out), recursive_(recursive), hashes_(hashes) {}

    // Writes the lines still waiting for their hashes.
    void Finish() {
        StartHashing();
        WriteHashedBatch();
    }

    void Walk(const std::string& directory, DirectoryId id) {
        path_.push_back(id);
        std::string buffer = directory;
        if (buffer.empty() || buffer.back() != '/') {
            buffer += '/';
        }
        const std::size_t nameAt = buffer.size();
        dos::Search search;
        dos::FindRecord record;
        for (bool found = search.FindFirst(buffer + "*", kSearchMask, record); found;
             found = search.FindNext(record)) {
            buffer.resize(nameAt);
            buffer += record.name;
            if (record.attribute & dos::kDirectory) {
                if (recursive_ && record.name != "." && record.name != ".." && !OnPath(record)) {
                    Walk(buffer, {record.device, record.inode});
                }
                continue;
            }
            // The snapshot being written, when it lies in the tree, is not part of it: its
            // temporary name is gone once the run has ended.
            if (IsOutput(record)) {
                continue;
            }
            // The whole path: below a directory whose name holds a quote, every path holds one.
            if (buffer.find('"') != std::string::npos) {
                ++leftOut_;
                continue;
            }
            WriteLine(buffer, nameAt, record);
        }
        path_.pop_back();
    }

    std::size_t LeftOut() const { return leftOut_; }

private:
    // A linked directory that leads back to one being walked is not entered again.
    bool OnPath(const dos::FindRecord& record) const {
        for (const DirectoryId& id : path_) {
            if (id.device == record.device && id.inode == record.inode) {
                return true;
            }
        }
        return false;
    }

    bool IsOutput(const dos::FindRecord& record) const {
        return out_.Inode() != 0 && record.device == out_.Device() && record.inode == out_.Inode();
    }

    void WriteLine(const std::string& path, std::size_t nameOffset, const dos::FindRecord& r) {
        char fields[128];
        std::snprintf(fields, sizeof fields, ",%zu,%llu,%04u/%02u/%02u,%02u:%02u:%02u,%u,0,N",
                      nameOffset, static_cast<unsigned long long>(r.size), 1980u + (r.date >> 9),
                      (r.date >> 5) & 0x0Fu, r.date & 0x1Fu, static_cast<unsigned>(r.time >> 11),
                      (r.time >> 5) & 0x3Fu, 2u * (r.time & 0x1Fu),
                      static_cast<unsigned>(r.attribute));
        line_.assign(1, '"');
        line_ += path;
        line_ += '"';
        line_ += fields;
        if (!hashes_) {
            line_ += "\r\n";
            out_.Write(line_);
            return;
        }
        waitingLines_.push_back(line_);
        waitingPaths_.push_back(path);
        if (waitingPaths_.size() >= kHashBatch) {
            StartHashing();
        }
    }

    // The walk goes on while a batch is hashed: the walk alone takes about as long as the
    // hashing. The batch before is written first, so the lines keep the walk's order.
    void StartHashing() {
        WriteHashedBatch();
        hashingLines_ = std::move(waitingLines_);
        hashingPaths_ = std::move(waitingPaths_);
        waitingLines_.clear();
        waitingPaths_.clear();
        try {
            hashing_ =
                std::async(std::launch::async, [this] { return hasher_.HashAll(hashingPaths_); });
        } catch (const std::system_error&) {
            // No thread to spare: this one hashes the batch.
            std::promise<std::vector<std::string>> done;
            done.set_value(hasher_.HashAll(hashingPaths_));
            hashing_ = done.get_future();
        }
    }

    // A file that cannot be read keeps its line without a hash.
    void WriteHashedBatch() {
        if (!hashing_.valid()) {
            return;
        }
        const std::vector<std::string> hashes = hashing_.get();
        for (std::size_t i = 0; i < hashes.size(); ++i) {
            std::string& line = hashingLines_[i];
            if (!hashes[i].empty()) {
                line += ',';
                line += hashes[i];
            }
            line += "\r\n";
            out_.Write(line);
        }
        hashingLines_.clear();
        hashingPaths_.clear();
    }

    treecast::SnapshotFile& out_;
    std::string line_;
    bool recursive_;
    bool hashes_;
    treecast::FileHasher hasher_;
    std::vector<std::string> waitingLines_;
    std::vector<std::string> waitingPaths_;
    std::vector<std::string> hashingLines_;
    std::vector<std::string> hashingPaths_;
    std::future<std::vector<std::string>> hashing_;
    std::vector<DirectoryId> path_;
    std::size_t leftOut_ = 0;
};

int Fail(const std::string& subject, int err) {
    std::fprintf(stderr, "treecast: %s: %s\n", subject.c_str(), std::strerror(err));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    OpenStandardDescriptors();
    if (argc < 3) {
        PrintUsage();
        return 0;
    }
    const bool recursive = HasSwitch(argc, argv, 'S');
    const bool hashes = HasSwitch(argc, argv, 'H');
    const std::string argument = Trimmed(argv[1]);
    std::string root;
    if (!dos::FullPath(argument, root)) {
        return Fail(argv[1], errno);
    }
    if (root.find('"') != std::string::npos) {
        std::fprintf(stderr,
                     "treecast: %s: a directory whose path holds a double quote cannot "
                     "be recorded\n",
                     root.c_str());
        return 1;
    }
    DirectoryId rootId;
    if (!dos::IsDirectory(root, &rootId.device, &rootId.inode)) {
        return Fail(root, errno);
    }
    // "-" is standard output, so that a snapshot can travel through a pipe (ssh host treecast
    // /srv - /S | ...); a file of that name is given as "./-".
    treecast::SnapshotFile out;
    if (!out.Open(argv[2])) {
        return Fail(argv[2], errno);
    }
    out.Write("* Snapshot created by TREECAST, " + BuildDate() + " " + __TIME__ + "\r\n");
    if (hashes) {
        out.Write(std::string(kHashesMarker) + "\r\n");
    }
    out.Write("\r\n");
    out.Write("\"" + root + (root.back() == '/' ? "" : "/") + "\"\r\n");
    Walker walker(out, recursive, hashes);
    walker.Walk(root, rootId);
    walker.Finish();
    if (!out.Commit()) {
        return Fail(argv[2], errno);
    }
    if (walker.LeftOut() > 0) {
        std::fprintf(stderr,
                     "treecast: %zu entries whose path holds a double quote were left out of "
                     "'%s'\n",
                     walker.LeftOut(), argv[2]);
    }
    return 0;
}
