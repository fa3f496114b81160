// Feeds arbitrary bytes to the batch compare's two readers of outside input. As arguments
// (split at NUL bytes): an accepted command line names operands that are arguments given, byte
// for byte, and never two standard inputs, and keeps a clock shift in a form that reads back
// as itself; a refused one says why. As a file operand: the
// side is taken for a snapshot exactly when the snapshot reader accepts the file and the line
// it takes for the directory is a quoted path, with the root the reader read, whether the
// file comes at once or in pieces of three bytes.

#include "batch/CompareCommandLine.h"
#include "batch/CompareSides.h"
#include "engine/TimeShift.h"
#include "snapshot/SnapshotFormat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

void CheckCommandLine(const std::vector<std::string>& arguments) {
    compare::CompareRequest request;
    std::string error;
    if (!compare::ParseCompareCommandLine(arguments, request, error)) {
        Check(!error.empty());
        return;
    }
    if (request.help || request.version) {
        return;
    }
    const auto given = [&arguments](const std::string& operand) {
        return std::find(arguments.begin(), arguments.end(), operand) != arguments.end();
    };
    Check(given(request.left) && given(request.right));
    Check(request.left != "-" || request.right != "-");
    // A clock shift is kept in its stored form, which reads back as itself.
    if (request.checks.timeShift) {
        engine::TimeShiftHours hours = 0;
        std::string reason;
        Check(engine::ParseTimeShiftHours(*request.checks.timeShift, hours, reason));
        Check(engine::TimeShiftText(hours) == *request.checks.timeShift);
    }
}

// The line the reader takes for the directory line: the first that is not blank and does
// not begin with "*" or a space, without its line end.
std::string_view DirectoryLine(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\n'), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        while (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (!line.empty() && line[0] != '*' && line[0] != ' ') {
            return line;
        }
    }
    return {};
}

bool ReaderAccepts(std::string_view bytes, bool includeSubdirs, std::string& root) {
    const snapshot::ByteSource source = [&bytes](char* buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, bytes.size());
        std::copy_n(bytes.data(), n, buffer);
        bytes.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    };
    const snapshot::ReadResult result =
        snapshot::ReadSnapshot(source, snapshot::ReadOptions{includeSubdirs},
                               [](const snapshot::EntryFields&) { return true; });
    root = result.root;
    return result.status == snapshot::ReadStatus::Ok;
}

struct Outcome {
    bool accepted = false;
    compare::FilledSide filled;
    std::vector<std::string> entries;
};

// Fills a side from `fd` as the batch compare fills a file operand.
Outcome Fill(int fd, bool includeSubdirs) {
    compare::SideSource source;
    source.kind = compare::SideKind::SnapshotFile;
    source.operand = "operand";
    source.fd = fd;
    const CKesDiskOps diskOps;
    engine::ScanOptions options;
    options.includeSubdirs = includeSubdirs;
    options.showProgressInterval = 0;
    platform::Event cancel(true);
    std::atomic<long> processed{0};
    int cancelRequested = 0;
    engine::OperationContext operation{cancel, processed, cancelRequested};
    engine::EntrySet set;
    set.Clear(engine::SortOrder{});
    engine::SideCounters counters;
    Outcome outcome;
    std::string error;
    outcome.accepted = compare::FillSide(source, {diskOps, options, operation}, set, counters,
                                         outcome.filled, error);
    Check(outcome.accepted == error.empty());
    for (const engine::FileEntry& entry : set) {
        outcome.entries.push_back(entry.path());
    }
    return outcome;
}

// A socket of messages hands the reader one piece per read, as a slow pipe might.
Outcome FillInPieces(std::string_view bytes, bool includeSubdirs) {
    int ends[2];
    Check(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0);
    std::thread writer([&bytes, end = ends[1]] {
        for (std::size_t at = 0; at < bytes.size(); at += 3) {
            const std::string_view piece = bytes.substr(at, 3);
            if (::write(end, piece.data(), piece.size()) < 0) {
                break;
            }
        }
        ::close(end);
    });
    Outcome outcome = Fill(ends[0], includeSubdirs);
    // Whatever the reader left unread is drained, so that the writer ends.
    writer.join();
    return outcome;
}

std::string TemporaryFile(std::string_view bytes) {
    static const std::string path = [] {
        std::string name = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/kestrin-fuzz-operand-XXXXXX";
        const int fd = ::mkstemp(name.data());
        Check(fd >= 0);
        ::close(fd);
        return name;
    }();
    // Registered after the name's destructor, so it runs before it.
    static const bool removed = std::atexit([] { ::unlink(path.c_str()); }) == 0;
    Check(removed);
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
    return path;
}

void CheckSnapshotOperand(std::string_view bytes) {
    compare::SideSource source;
    std::string error;
    Check(compare::ResolveSide(TemporaryFile(bytes), source, error));
    Check(source.kind == compare::SideKind::SnapshotFile);
    for (bool includeSubdirs : {false, true}) {
        const int fd = ::dup(source.fd);
        ::lseek(fd, 0, SEEK_SET);
        const Outcome once = Fill(fd, includeSubdirs);
        std::string root;
        const bool reader = ReaderAccepts(bytes, includeSubdirs, root);
        const std::string_view line = DirectoryLine(bytes);
        const bool quoted = line.size() >= 3 && line.front() == '"' && line.back() == '"';
        Check(once.accepted == (reader && quoted));
        if (once.accepted) {
            Check(once.filled.root == root && once.filled.rootLength == root.size());
            Check(once.filled.fromTreecast == bytes.starts_with(compare::kTreecastHeader));
        }
        const Outcome split = FillInPieces(bytes, includeSubdirs);
        Check(split.accepted == once.accepted && split.entries == once.entries &&
              split.filled.root == once.filled.root &&
              split.filled.fromTreecast == once.filled.fromTreecast);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start <= bytes.size();) {
        const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
        arguments.emplace_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    CheckCommandLine(arguments);
    CheckSnapshotOperand(bytes);
    return 0;
}
