/*
 * Compares two files block by block and collects what there is to tell instead of telling it.
 * CompareFiles opens both sides, fills a block from each and goes on until a difference, a failed
 * read or a block that is not full. OpenSide, ReadBlockOrNote and the mismatch branch append their
 * notices to the outcome, which TellOutcome later prints or reports in the same order. The block
 * buffers belong to the calling thread and are used again for its next pair.
 */
#include "engine/ContentsComparison.h"

#include "engine/CompareFlags.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "platform/ErrorReport.h"
#include "platform/LastError.h"
#include "platform/TextFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace engine {
namespace {

constexpr std::string_view kModule = "KesDiskOps";
// These numbers travel in a warning's notice and reach ReportEvent together with kModule, so a
// report tells which side failed and whether at opening or reading.
constexpr int kLineOpenLeft = 452;
constexpr int kLineOpenRight = 460;
constexpr int kLineReadLeft = 468;
constexpr int kLineReadRight = 471;
constexpr unsigned char kCtrlZ = 0x1A;

using platform::Format;

std::int32_t LastErrorCode() {
    return static_cast<std::int32_t>(platform::LastError());
}

platform::FileHandle OpenSide(const std::string& path, platform::RegularFileOpener* opener,
                              int reportLine, ContentsOutcome& outcome) {
    platform::FileHandle file =
        opener != nullptr ? opener->Open(path) : platform::OpenRegularFile(path);
    if (!file) {
        // The braces evaluate from left to right, so the error code is fetched before Format runs
        // and could change it.
        outcome.notices.push_back({ContentsNotice::Kind::Warning, LastErrorCode(),
                                   Format(CKesDiskOps::kUnableToOpenFormat, path.c_str()),
                                   reportLine});
    }
    return file;
}

// Fills the block unless the file ends first: a file system may hand out less than asked.
bool ReadBlock(platform::FileHandle& file, char* buffer, std::size_t size, std::size_t& count) {
    // A count below size therefore means the end of the file, not a short read. CompareFiles
    // relies on this twice: it compares the counts of the two sides, and it ends its loop on a
    // block that is not full. After a failure count covers only the bytes read before it.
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
                     std::size_t size, std::size_t& count, int reportLine,
                     ContentsOutcome& outcome) {
    if (ReadBlock(file, buffer, size, count)) {
        return true;
    }
    outcome.notices.push_back({ContentsNotice::Kind::Warning, LastErrorCode(), path, reportLine});
    return false;
}

// One extra last byte of Ctrl-Z on the longer side, the rest equal.
bool EqualButTrailingCtrlZ(const char* left, std::size_t countLeft, const char* right,
                           std::size_t countRight) {
    // With "ab" and Ctrl-Z on the left and "ab" on the right, the counts are 3 and 2: left[2] must
    // be Ctrl-Z and the first 2 bytes must match. Two extra bytes make the counts differ by 2,
    // which is never accepted.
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

// The counts are the bytes read in the block that differed, not the sizes of the files.
std::string MismatchLine(std::size_t countLeft, const std::string& left, std::size_t countRight,
                         const std::string& right) {
    return Format(CKesDiskOps::kBlockMismatchFormat, static_cast<int>(countLeft), left.c_str(),
                  static_cast<int>(countRight), right.c_str());
}

// Each comparing thread keeps its two blocks from pair to pair.
struct CompareBuffers {
    std::vector<char> left;
    std::vector<char> right;
};

CompareBuffers& BuffersOfThread(std::size_t blockSize) {
    thread_local CompareBuffers buffers;
    // The blocks only grow, so they may be larger than blockSize after an earlier pair; callers
    // must go by blockSize, not by the vectors' sizes.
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

ContentsOutcome CompareFiles(const ContentsPair& pair, bool ignoreCtrlZ, FileOpeners* openers) {
    ContentsOutcome outcome;
    // The recorded sizes only choose the block size: the larger of the two, up to the limit. How
    // far the files are read depends on the reads themselves.
    const std::size_t blockSize = static_cast<std::size_t>(
        std::min(std::max(pair.leftSize, pair.rightSize), CKesDiskOps::kCompareBlockLimit));
    // With a block size of 0 every read would count 0 bytes and the loop condition countLeft ==
    // blockSize would hold for ever.
    if (blockSize == 0) {
        return outcome;
    }
    platform::FileHandle leftFile = OpenSide(
        pair.leftPath, openers != nullptr ? &openers->left : nullptr, kLineOpenLeft, outcome);
    platform::FileHandle rightFile = OpenSide(
        pair.rightPath, openers != nullptr ? &openers->right : nullptr, kLineOpenRight, outcome);
    // Tested only after both openings, so that two files that cannot be opened give two warnings.
    // The flags stay 0.
    if (!leftFile || !rightFile) {
        return outcome;
    }
    CompareBuffers& buffers = BuffersOfThread(blockSize);
    char* const leftBlock = buffers.left.data();
    char* const rightBlock = buffers.right.data();
    std::size_t countLeft = 0;
    do {
        std::size_t countRight = 0;
        // A failed read on the left skips the read on the right, so one pair gives at most one
        // read warning.
        if (!ReadBlockOrNote(leftFile, pair.leftPath, leftBlock, blockSize, countLeft,
                             kLineReadLeft, outcome) ||
            !ReadBlockOrNote(rightFile, pair.rightPath, rightBlock, blockSize, countRight,
                             kLineReadRight, outcome)) {
            outcome.flags = CmpBytes;
            return outcome;
        }
        // In a do loop continue goes to the condition below, not to the top. Equal full blocks go
        // round again; equal short ones end the loop. Files of exactly blockSize bytes take a
        // second round, which reads 0 bytes on both sides.
        if (countLeft == countRight && std::memcmp(leftBlock, rightBlock, countLeft) == 0) {
            continue;
        }
        if (ignoreCtrlZ && EqualButTrailingCtrlZ(leftBlock, countLeft, rightBlock, countRight)) {
            return outcome;
        }
        outcome.flags = CmpBytes;
        // The two zeros fill code and line, which TellOutcome does not use for a mismatch.
        outcome.notices.push_back(
            {ContentsNotice::Kind::Mismatch, 0,
             MismatchLine(countLeft, pair.leftPath, countRight, pair.rightPath), 0});
    } while (outcome.flags == 0 && countLeft == blockSize);
    return outcome;
}

void TellOutcome(const ContentsOutcome& outcome, platform::WindowHandle mainWindow) {
    for (const ContentsNotice& notice : outcome.notices) {
        if (notice.kind == ContentsNotice::Kind::Mismatch) {
            // One fwrite per line, so that no other writer's text lands inside it.
            std::fwrite(notice.text.data(), 1, notice.text.size(), stdout);
        } else {
            ReportEvent(SeverityWarning, notice.code, mainWindow, notice.text, kModule,
                        notice.line);
        }
    }
}

} // namespace engine
