#pragma once
// Where the list building's row pairs go: the window's two file lists, or a batch compare's
// report. The list building hands a sink the shown pairs in batches, in list order, and tells
// it what the byte comparison found on the way (a file it could not open or read, a block
// that differs), each notice before the pair it concerns, also when the view hides that pair.
//
// Error contract: nothing fails. Threads: a sink is called by the thread that builds the
// lists, one call at a time.

#include "engine/ListControl.h"
#include "platform/Window.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// One shown row: the left entry, the right entry (either may be blank, never both) and the
// pair's comparison flags from the left entry's point of view.
struct RowPair {
    RowSlot left;
    RowSlot right;
    std::uint32_t flags = 0;
};

enum class PairSide : int { Left = 0, Right = 1 };

// One thing the byte comparison of a pair has to tell.
struct PairNotice {
    enum class Kind {
        CannotOpen,   // the pair counts as equal in bytes
        CannotRead,   // the pair differs in bytes
        BlocksDiffer, // the first pair of blocks that differ
    };
    Kind kind = Kind::BlocksDiffer;
    std::int32_t code = 0;          // the system's error number; 0 for BlocksDiffer
    PairSide side = PairSide::Left; // whose file could not be opened or read
    std::string path;               // that file; for BlocksDiffer the left file
    // BlocksDiffer only: where both blocks begin, the bytes read into each, the right file.
    std::uint64_t offset = 0;
    std::size_t length = 0;
    std::size_t otherLength = 0;
    std::string otherPath;
};

// The text of a notice: "Unable to open %s; may be in use", the path of a file that could
// not be read, or the whole "Block of length ..." line with its line break.
std::string NoticeText(const PairNotice& notice);

class PairSink {
public:
    virtual ~PairSink() = default;
    virtual void TakePairs(std::vector<RowPair> pairs) = 0;
    virtual void TakeNotice(const PairNotice& notice) = 0;
};

// The window's sink: each batch split into the two lists (either may be null), the block
// lines on standard output and the files that could not be compared reported as warnings to
// `reportWindow`.
class ListPairSink : public PairSink {
public:
    ListPairSink(ListControl* left, ListControl* right, platform::WindowHandle reportWindow)
        : left_(left), right_(right), reportWindow_(reportWindow) {}
    void TakePairs(std::vector<RowPair> pairs) override;
    void TakeNotice(const PairNotice& notice) override;

private:
    ListControl* left_;
    ListControl* right_;
    platform::WindowHandle reportWindow_;
};

// What the window's sink does with a notice.
void TellNotice(const PairNotice& notice, platform::WindowHandle reportWindow);

} // namespace engine
