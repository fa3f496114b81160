/*
 * Compares two files block by block, or hashes one, and returns the result together with notices
 * of what failed or differed. RunContentsTask picks the way by the pair's task. Both ways open
 * through OpenSide, read through ReadBlockOrNote into buffers kept per thread, and take a block
 * shorter than asked as the end of the file. TellOutcome then passes the collected notices on, one
 * by one.
 */
#include "engine/ContentsComparison.h"

#include "engine/CompareFlags.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "engine/Sha256.h"
#include "platform/LastError.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace engine {
namespace {

constexpr unsigned char kCtrlZ = 0x1A;

std::int32_t LastErrorCode() {
    return static_cast<std::int32_t>(platform::LastError());
}

// Call it straight after the failed operation, before another call can replace the last error that
// it stores as the code.
PairNotice FileNotice(PairNotice::Kind kind, PairSide side, const std::string& path) {
    PairNotice notice;
    notice.kind = kind;
    notice.code = LastErrorCode();
    notice.side = side;
    notice.path = path;
    return notice;
}

// When the open fails the notice is already added, so the caller only has to test the handle.
platform::FileHandle OpenSide(const std::string& path, platform::RegularFileOpener* opener,
                              PairSide side, ContentsOutcome& outcome) {
    platform::FileHandle file =
        opener != nullptr ? opener->Open(path) : platform::OpenRegularFile(path);
    if (!file) {
        outcome.notices.push_back(FileNotice(PairNotice::Kind::CannotOpen, side, path));
    }
    return file;
}

// Fills the block unless the file ends first: a file system may hand out less than asked.
bool ReadBlock(platform::FileHandle& file, char* buffer, std::size_t size, std::size_t& count) {
    // True with count below size means the file has ended. A short read alone does not, so the
    // loop asks again until it gets 0 bytes: with size 10, reads of 6, 3 and 0 give count 9.
    count = 0;
    while (count < size) {
        std::size_t got = 0;
        if (!platform::ReadFile(file, buffer + count, size - count, &got)) {
            return false;
        }
        if (got == 0) {
            break;
        }
        count += got;
    }
    return true;
}

bool ReadBlockOrNote(platform::FileHandle& file, const std::string& path, char* buffer,
                     std::size_t size, std::size_t& count, PairSide side,
                     ContentsOutcome& outcome) {
    if (ReadBlock(file, buffer, size, count)) {
        return true;
    }
    outcome.notices.push_back(FileNotice(PairNotice::Kind::CannotRead, side, path));
    return false;
}

// One extra last byte of Ctrl-Z on the longer side, the rest equal.
bool EqualButTrailingCtrlZ(const char* left, std::size_t countLeft, const char* right,
                           std::size_t countRight) {
    // For counts 3 and 2, left[2] must be Ctrl-Z and the first 2 bytes must match. Blocks of equal
    // length always give false here.
    if (countLeft == countRight + 1) {
        return static_cast<unsigned char>(left[countRight]) == kCtrlZ &&
               std::memcmp(left, right, countRight) == 0;
    }
    if (countRight == countLeft + 1) {
        return static_cast<unsigned char>(right[countLeft]) == kCtrlZ &&
               std::memcmp(left, right, countLeft) == 0;
    }
    return false;
}

// The offset is where the block starts, not the first differing byte, and the lengths are the
// bytes read into each block, not the file sizes.
PairNotice BlocksDiffer(const ContentsPair& pair, std::uint64_t offset, std::size_t countLeft,
                        std::size_t countRight) {
    PairNotice notice;
    notice.kind = PairNotice::Kind::BlocksDiffer;
    notice.path = pair.leftPath;
    notice.offset = offset;
    notice.length = countLeft;
    notice.otherLength = countRight;
    notice.otherPath = pair.rightPath;
    return notice;
}

// Each comparing thread keeps its two blocks from pair to pair.
struct CompareBuffers {
    std::vector<char> left;
    std::vector<char> right;
};

// The blocks never shrink, so they may be longer than blockSize and the reads must be given the
// caller's own size. Comparing and hashing share them on one thread: a later call may move them.
CompareBuffers& BuffersOfThread(std::size_t blockSize) {
    thread_local CompareBuffers buffers;
    if (buffers.left.size() < blockSize) {
        buffers.left.resize(blockSize);
        buffers.right.resize(blockSize);
    }
    return buffers;
}

} // namespace

ContentsPair ContentsPair::Of(const FileEntry& left, const FileEntry& right) {
    return {std::string(left.path()), std::string(right.path()), left.size, right.size};
}

ContentsPair ContentsPair::HashOf(std::string path, std::uint64_t size) {
    ContentsPair pair;
    pair.leftPath = std::move(path);
    pair.leftSize = size;
    pair.task = ContentsTask::HashLeft;
    return pair;
}

// The hash is set only on a cache hit or once the file has been read to its end; a failed open or
// read returns a notice without it.
ContentsOutcome HashFile(const ContentsPair& pair, FileOpeners* openers) {
    ContentsOutcome outcome;
    const bool left = pair.task != ContentsTask::HashRight;
    const std::string& path = left ? pair.leftPath : pair.rightPath;
    const PairSide side = left ? PairSide::Left : PairSide::Right;
    platform::RegularFileOpener* opener =
        openers == nullptr ? nullptr : (left ? &openers->left : &openers->right);
    platform::FileVersion version;
    ContentHash known;
    // A file the cache knows is not even opened.
    if (pair.cache != nullptr && platform::VersionOfPath(path, version) &&
        pair.cache->Find(version, known.bytes)) {
        outcome.hash = known;
        return outcome;
    }
    platform::FileHandle file = OpenSide(path, opener, side, outcome);
    if (!file) {
        return outcome;
    }
    // The version of what is read, which the path may no longer name.
    const bool cached = pair.cache != nullptr && platform::VersionOf(file, version);
    // Judged before the read: a write during it then changes the time the row is kept under.
    const bool keep = cached && platform::IsSettled(version);
    // The whole file, however its size has changed since the scan: the hash is of what it holds.
    const std::size_t blockSize = static_cast<std::size_t>(CKesDiskOps::kCompareBlockLimit);
    char* const block = BuffersOfThread(blockSize).left.data();
    thread_local Sha256 digest;
    for (;;) {
        std::size_t count = 0;
        if (!ReadBlockOrNote(file, path, block, blockSize, count, side, outcome)) {
            (void)digest.Finish(); // the next file starts afresh
            return outcome;
        }
        digest.Add(block, count);
        // A file whose length is an exact multiple of the block takes one more round, which adds 0
        // bytes and ends here.
        if (count < blockSize) {
            break;
        }
    }
    outcome.hash = digest.Finish();
    if (keep) {
        pair.cache->Keep(version, outcome.hash->bytes);
    }
    return outcome;
}

ContentsOutcome RunContentsTask(const ContentsPair& pair, bool ignoreCtrlZ, FileOpeners* openers) {
    return pair.task == ContentsTask::Compare ? CompareFiles(pair, ignoreCtrlZ, openers)
                                              : HashFile(pair, openers);
}

ContentsOutcome CompareFiles(const ContentsPair& pair, bool ignoreCtrlZ, FileOpeners* openers) {
    ContentsOutcome outcome;
    // Both sides read with one block size, which keeps their offsets in step. It comes from the
    // larger scanned size, up to the limit.
    const std::size_t blockSize = static_cast<std::size_t>(
        std::min(std::max(pair.leftSize, pair.rightSize), CKesDiskOps::kCompareBlockLimit));
    if (blockSize == 0) {
        return outcome;
    }
    platform::FileHandle leftFile = OpenSide(
        pair.leftPath, openers != nullptr ? &openers->left : nullptr, PairSide::Left, outcome);
    platform::FileHandle rightFile = OpenSide(
        pair.rightPath, openers != nullptr ? &openers->right : nullptr, PairSide::Right, outcome);
    // Both opens are tried before this test, so two failures give two notices. CmpBytes is not set
    // here, unlike after a failed read.
    if (!leftFile || !rightFile) {
        return outcome;
    }
    CompareBuffers& buffers = BuffersOfThread(blockSize);
    char* const leftBlock = buffers.left.data();
    char* const rightBlock = buffers.right.data();
    std::size_t countLeft = 0;
    std::uint64_t offset = 0;
    for (;; offset += countLeft) {
        std::size_t countRight = 0;
        if (!ReadBlockOrNote(leftFile, pair.leftPath, leftBlock, blockSize, countLeft,
                             PairSide::Left, outcome) ||
            !ReadBlockOrNote(rightFile, pair.rightPath, rightBlock, blockSize, countRight,
                             PairSide::Right, outcome)) {
            outcome.flags = CmpBytes;
            return outcome;
        }
        if (countLeft == countRight && std::memcmp(leftBlock, rightBlock, countLeft) == 0) {
            // Equal short blocks mean that both files ended together. Equal full blocks need
            // another round: two 10-byte files with 10-byte blocks end on a second one that reads
            // 0 and 0.
            if (countLeft < blockSize) {
                return outcome;
            }
            continue;
        }
        if (ignoreCtrlZ && EqualButTrailingCtrlZ(leftBlock, countLeft, rightBlock, countRight)) {
            return outcome;
        }
        outcome.flags = CmpBytes;
        outcome.notices.push_back(BlocksDiffer(pair, offset, countLeft, countRight));
        return outcome;
    }
}

void TellOutcome(const ContentsOutcome& outcome, platform::WindowHandle mainWindow) {
    for (const PairNotice& notice : outcome.notices) {
        TellNotice(notice, mainWindow);
    }
}

} // namespace engine
