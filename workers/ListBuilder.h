#pragma once
// List building: the two scanned sets become a stream of row pairs, one per shown pair, the
// left entry and the right entry (or the blank entry), handed in batches to a sink
// (engine/PairSink.h). The window's sink puts them at the same index of the two file lists.
//
// Pairing: entries whose relative paths are equal without regard to case share a row, by the
// rule of engine/Pairing.h; no entry is hidden and no row shows a stranger opposite. With
// DetectMoves on, one-sided files of the same content (told by a snapshot side's content
// hashes) are then found as moves (engine/MoveDetection.h): their rows stay where they are and
// carry CmpMoved.
//
// A row refers to its set's entry, whose `partner` points into the other set (or at the blank
// entry). The sets a refresh replaces stay alive until the fill has cleared both lists, so no
// row outlives its entry; a copy of a row taken from a list (Rows()) keeps the texts but not
// the partner, which dangles once those sets have gone. The row's partner is the row of the
// same index in the other list; read that instead.
//
// Error contract: nothing fails; a cancel stops the fill between two pairs and leaves the rows
// made so far, still aligned. Threads: the refresh worker, after both scans have ended (the
// sets are read without a lock); the lists are reached only by their requests and the main
// window only by messages. The pairs whose contents are read are compared by a pool of
// reader threads that see copies of their paths and sizes, never the entries; the flags are
// stored, the rows added and the comparison's notices handed to the sink by the refresh
// worker alone, in the walk's order.

#include "engine/FileEntry.h"
#include "engine/ListControl.h"
#include "engine/PairSink.h"
#include "engine/ScanContext.h"
#include "state/AppState.h"
#include "workers/RefreshWorker.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CKesDiskOps;

namespace workers {

// Rows handed to the lists per request. Both lists' batches go out together.
constexpr std::size_t kRowBatchSize = 4096;

// Whether a pair with comparison flags `flags` is shown. `leftBlank` / `rightBlank` tell a
// one-sided pair; `filterMode` is the view command (6016 to 6021; any other shows nothing).
bool IsRowShown(std::uint32_t flags, bool leftBlank, bool rightBlank, int filterMode,
                bool excludeLeftUnique, bool excludeRightUnique);

// The shown pairs on their way to a sink, a batch at a time, and what the comparison tells.
class RowBatches {
public:
    explicit RowBatches(engine::PairSink& sink, std::size_t batchSize = kRowBatchSize);
    void Add(const engine::FileEntry& left, const engine::FileEntry& right, std::uint32_t flags);
    // Hands the sink what is waiting.
    void Post();
    engine::PairSink& sink() { return sink_; }

private:
    engine::PairSink& sink_;
    std::size_t batchSize_;
    std::vector<engine::RowPair> pairs_;
};

// What AddRow reads besides the pair.
struct RowRules {
    engine::CompareOptions compare;
    int filterMode = view::All;
    bool excludeLeftUnique = false;
    bool excludeRightUnique = false;
};

// Compares the pair (either may be the blank entry, never both), telling the batches' sink
// what the byte comparison finds, and, when the view shows it, stores the flags and partners
// in both entries (the right entry's flags mirrored) and adds the row. 1 when a row was
// added, 0 when the view hides the pair. `movedCounterpart`: as for PlaceRow.
int AddRow(const CKesDiskOps& diskOps, const RowRules& rules, RowBatches& rows,
           engine::FileEntry& left, engine::FileEntry& right,
           engine::FileEntry* movedCounterpart = nullptr);

// The second half of AddRow, for a pair whose flags are already known. For a one-sided pair
// whose entry moved, `movedCounterpart` is the other side's entry of the move: the flags gain
// CmpMoved, and the entry names the counterpart as its partner.
int PlaceRow(const RowRules& rules, RowBatches& rows, engine::FileEntry& left,
             engine::FileEntry& right, std::uint32_t flags,
             engine::FileEntry* movedCounterpart = nullptr);

// Rebuilds both lists from the application's two sets, then ends the refresh: the lists are
// cleared with their redraw off, which comes on again once the first rows have been handed
// over (the first screen shows while the rest is placed); then it resets both lists' mark
// counters, delivers every pending row, sends the main window UWM_BUSY(1) and
// posts it UWM_LISTS_FILLED, also after a cancel. Frees the request. The lists are reached
// through the window's sink (ListPairSink), which also tells what the comparison found.
void FillLists(AppState& app, std::unique_ptr<ScanRequest> request);

// The same with the byte comparisons spread over at most `readers` reader threads (the one
// above takes ContentsReaders::DefaultCount()), which are started only when some pair's contents
// are read. The rows, the flags, the lines on standard output and the warnings are those, and in
// the order, of comparing pair after pair on the filling thread, which `readers` 0 does; a cancel
// still stops the fill between two pairs of that order.
void FillLists(AppState& app, std::unique_ptr<ScanRequest> request, std::size_t readers);

// The same with the pairs and notices handed to `sink` instead of the window's sink. The
// application's lists, when it has any, are still cleared, reset and flushed.
void FillLists(AppState& app, std::unique_ptr<ScanRequest> request, std::size_t readers,
               engine::PairSink& sink);

} // namespace workers
