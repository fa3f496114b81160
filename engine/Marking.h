#pragma once
// The marking operations on one side's list: mark all, mark newer, mark unique, clear all and
// invert. A pass reads the list's rows once, decides every row, and sends the changes in
// batches; the list applies them under its marking rules (no mark on a blank row or opposite
// a marked row), so a mark the rules refuse simply does not appear.
//
// Error contract: nothing fails; a cancel ends a pass between two rows, after the changes
// decided so far have been sent. Threads: the side operation worker of the list; two workers
// may mark the two lists at the same time (inversion runs on one side only, so the other
// list's marks it reads do not change meanwhile).

#include "engine/ListControl.h"
#include "platform/Sync.h"
#include "resources/OperationCodes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine {

// Changes handed to a list per request.
constexpr std::size_t kMarkBatchSize = 4096;

// The change that the marking `code` (op::IsMarkingCode) makes to row `index`, or none.
// `otherMarked`: the same row of the other list is marked (read by inversion only).
std::optional<StateChange> MarkingChange(int code, std::size_t index, const Row& row,
                                         bool otherMarked);

// One pass of `code` over `list`; `other` is the other side's list (inversion reads its marks;
// may be null). False when the cancel event ended the pass early.
bool RunMarkingPass(int code, ListControl& list, ListControl* other, platform::Event* cancel,
                    std::size_t batchSize = kMarkBatchSize);

} // namespace engine
