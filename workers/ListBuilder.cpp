#include "workers/ListBuilder.h"

#include "engine/CompareFlags.h"
#include "engine/ContentsReaders.h"
#include "engine/EntrySet.h"
#include "engine/KesDiskOps.h"
#include "engine/ListingMatch.h"
#include "engine/MoveDetection.h"
#include "engine/Pairing.h"
#include "engine/ProgressSink.h"
#include "platform/Memory.h"
#include "platform/Thread.h"
#include "resources/CommandTable.h"
#include "state/AppState.h"
#include "state/UserMessages.h"
#include "workers/AppContext.h"
#include "workers/CachedHashes.h"
#include "workers/FolderDifferences.h"
#include "workers/PairStream.h"
#include "workers/RefreshWorker.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace workers {

using namespace engine;

bool IsRowShown(std::uint32_t flags, bool leftBlank, bool rightBlank, int filterMode,
                bool excludeLeftUnique, bool excludeRightUnique) {
    if (IsParentLink(flags)) {
        return true;
    }
    if ((excludeLeftUnique && rightBlank) || (excludeRightUnique && leftBlank)) {
        return false;
    }
    const bool unique = (flags & CmpUnique) != 0;
    flags = CountedFlags(flags);
    switch (filterMode) {
    case view::All:
        return true;
    case view::Similar:
        return !unique;
    case view::Identical:
        return flags == 0;
    case view::Unique:
        return unique;
    case view::Modified:
        return flags != 0 && !unique;
    case view::Different:
        return flags != 0;
    default:
        return false;
    }
}

RowBatches::RowBatches(PairSink& sink, std::size_t batchSize)
    : sink_(sink), batchSize_(batchSize == 0 ? 1 : batchSize) {
    pairs_.reserve(batchSize_);
}

void RowBatches::Add(const FileEntry& left, const FileEntry& right, std::uint32_t flags) {
    pairs_.push_back({RowSlot(left), RowSlot(right), flags});
    if (pairs_.size() >= batchSize_) {
        Post();
    }
}

void RowBatches::Post() {
    if (pairs_.empty()) {
        return;
    }
    std::vector<RowPair> batch;
    batch.reserve(batchSize_);
    std::swap(batch, pairs_);
    sink_.TakePairs(std::move(batch));
}

namespace {

ContentsPair PairFor(const FileEntry& left, const FileEntry& right, ContentsTask task,
                     const CompareOptions& options) {
    ContentsPair pair = ContentsPair::Of(left, right);
    pair.task = task;
    pair.cache = options.hashCache;
    return pair;
}

// What a reader found, told to `sink`: the pair's flags with the contents' verdict. A hashing
// task whose file could not be read leaves its pair not compared by content (counted in
// `uncompared`).
std::uint32_t TakeOutcome(const ContentsOutcome& outcome,
                          const CKesDiskOps::MetadataVerdict& verdict, const FileEntry& left,
                          const FileEntry& right, PairSink& sink, std::atomic<long>& uncompared) {
    for (const PairNotice& notice : outcome.notices) {
        sink.TakeNotice(notice);
    }
    bool compared = true;
    const std::uint32_t flags = verdict.WithContents(outcome, left, right, compared);
    if (!compared) {
        ++uncompared;
    }
    return flags;
}

// The contents of the pair compared (or its live file hashed) on this thread.
std::uint32_t CompareContentsHere(const FileEntry& left, const FileEntry& right,
                                  const CKesDiskOps::MetadataVerdict& verdict,
                                  const CompareOptions& options, PairSink& sink,
                                  std::atomic<long>& uncompared) {
    const ContentsOutcome outcome = RunContentsTask(PairFor(left, right, verdict.task, options),
                                                    options.checkIgnoreCtrlZ, nullptr);
    return TakeOutcome(outcome, verdict, left, right, sink, uncompared);
}

} // namespace

int AddRow(const CKesDiskOps& diskOps, const RowRules& rules, RowBatches& rows, FileEntry& left,
           FileEntry& right, FileEntry* movedCounterpart) {
    const CKesDiskOps::MetadataVerdict verdict =
        diskOps.CompareMetadata(left, right, rules.compare);
    std::uint32_t flags = verdict.flags;
    std::atomic<long> uncompared{0};
    if (verdict.readContents) {
        flags = CompareContentsHere(left, right, verdict, rules.compare, rows.sink(), uncompared);
    }
    return PlaceRow(rules, rows, left, right, flags, movedCounterpart);
}

int PlaceRow(const RowRules& rules, RowBatches& rows, FileEntry& left, FileEntry& right,
             std::uint32_t flags, FileEntry* movedCounterpart) {
    if (movedCounterpart != nullptr) {
        flags |= CmpMoved;
    }
    if (!IsRowShown(flags, left.isBlank(), right.isBlank(), rules.filterMode,
                    rules.excludeLeftUnique, rules.excludeRightUnique)) {
        return 0;
    }
    left.flags = flags;
    left.partner = &right;
    right.flags = MirrorFlags(flags);
    right.partner = &left;
    if (movedCounterpart != nullptr) {
        (left.isBlank() ? right : left).partner = movedCounterpart;
    }
    rows.Add(left, right, flags);
    return 1;
}

namespace {

std::string ProcessedText(long steps) {
    char text[64];
    std::snprintf(text, sizeof text, CKesDiskOps::kProcessedFormat, steps);
    return text;
}

void SetProgress(AppState& app, ProgressLine line, std::string text) {
    if (ProgressSink* progress = app.ProgressDialog.load(); progress != nullptr) {
        progress->SetText(line, std::move(text));
    }
}

// One fill: the walk over both sets and the rows it makes.
class Filler {
public:
    Filler(AppState& app, EntrySet& left, EntrySet& right, FileEntry& blank, PairSink& sink,
           std::size_t readerLimit)
        : app_(app), left_(left), right_(right), blank_(blank),
          leftRoot_(static_cast<std::size_t>(std::max(app.LeftRootLength, 0))),
          rightRoot_(static_cast<std::size_t>(std::max(app.RightRootLength, 0))),
          key_(static_cast<SortMode>(app.SortMode), app.SortDirection == 1),
          rules_{MakeCompareOptions(app), app.FilterMode, app.ExcludeLeftUnique != 0,
                 app.ExcludeRightUnique != 0},
          rows_(sink), interval_(app.ShowProgressInterval), readerLimit_(readerLimit),
          folderRule_(FolderRuleOf(app)) {}

    // The shown rows whose names are spelled otherwise, and the folder rows that hold
    // differences.
    std::uint64_t nameRows() const { return nameRows_; }
    std::uint64_t insideRows() const { return insideRows_; }

    void Run() {
        const bool moves = LooksForMoves();
        const bool cached = LooksUpCachedHashes();
        if (!moves && !cached) {
            // The walk and the metadata's verdicts need no row before them: they run a step
            // ahead on a thread of their own, and only what follows the list order runs here.
            PairStream stream(left_, leftRoot_, right_, rightRoot_, key_, blank_,
                              [this](const FileEntry& left, const FileEntry& right) {
                                  return app_.DiskOps->CompareMetadata(left, right, rules_.compare);
                              });
            stream.ForEach(
                [this](JudgedPair& pair) { Step(*pair.left, *pair.right, pair.verdict); },
                [this] { return Cancelled(); });
            return Finish();
        }
        // The rows of a move are known only once every one-sided file is, and the files to
        // look up in the hash cache once every pair is: the walk's pairs are kept, the moves
        // found among them and the cache asked, and then the pairs are placed.
        std::vector<RunPair> pairs;
        pairs.reserve(std::max(left_.size(), right_.size()));
        const bool walked = Walk([&pairs](FileEntry& left, FileEntry& right) {
            pairs.push_back({&left, &right});
        });
        if (walked && moves) {
            FindMovesAmong(pairs);
        }
        if (walked && cached) {
            LookUpCachedHashes(pairs);
        }
        for (const RunPair& pair : pairs) {
            if (Cancelled()) {
                break;
            }
            Step(*pair.left, *pair.right);
        }
        Finish();
    }

private:
    bool Cancelled() const { return app_.CancelEvent && app_.CancelEvent->IsSignaled(); }

    bool LooksForMoves() const { return app_.DetectMoves != 0; }

    // A live side hashed against a snapshot's or a manifest's hashes, with readers to share
    // the lookups: a file the cache holds is then no reader's job.
    bool LooksUpCachedHashes() const {
        const CompareOptions& options = rules_.compare;
        const bool manifest = options.leftIsManifest || options.rightIsManifest;
        return options.hashCache != nullptr && readerLimit_ > 0 &&
               options.leftIsSnapshot != options.rightIsSnapshot &&
               (options.checkByteByByte || manifest);
    }

    // The live file of each pair that Step will hash, looked up in the cache at once.
    void LookUpCachedHashes(const std::vector<RunPair>& pairs) {
        std::vector<const FileEntry*> files;
        for (const RunPair& pair : pairs) {
            const CKesDiskOps::MetadataVerdict verdict =
                app_.DiskOps->CompareMetadata(*pair.left, *pair.right, rules_.compare);
            if (verdict.readContents && verdict.task != ContentsTask::Compare) {
                files.push_back(verdict.task == ContentsTask::HashLeft ? pair.left : pair.right);
            }
        }
        cached_.LookUp(std::move(files), *rules_.compare.hashCache, readerLimit_,
                       [this] { return Cancelled(); });
    }

    // A hashing verdict whose live file's hash the cache held is decided here, unread.
    void TakeCachedHash(const FileEntry& left, const FileEntry& right,
                        CKesDiskOps::MetadataVerdict& verdict) {
        if (!verdict.readContents || verdict.task == ContentsTask::Compare) {
            return;
        }
        const ContentHash* known =
            cached_.Find(verdict.task == ContentsTask::HashLeft ? left : right);
        if (known == nullptr) {
            return;
        }
        ContentsOutcome outcome;
        outcome.hash = *known;
        std::uint32_t flags = 0;
        if (!CKesDiskOps::HashOutcomeFlags(outcome, verdict.task, left, right, flags)) {
            ++app_.PairsNotComparedByContent;
        }
        verdict.flags |= flags;
        verdict.readContents = false;
    }

    // Moves are told by content: a live side's bytes, a snapshot side's content hashes. A
    // snapshot entry without a hash takes no part, so against a snapshot that carries none no
    // move is found and no live file is read for one.
    void FindMovesAmong(const std::vector<RunPair>& pairs) {
        const bool snapshot[2] = {!app_.LeftSnapshotFile.empty(), !app_.RightSnapshotFile.empty()};
        const auto tellable = [&snapshot](const FileEntry& entry, int side) {
            return !snapshot[side] || entry.hash() != nullptr;
        };
        OneSidedEntries oneSided;
        for (const RunPair& pair : pairs) {
            if (pair.right->isBlank() && tellable(*pair.left, 0)) {
                oneSided.left.push_back(pair.left);
            } else if (pair.left->isBlank() && tellable(*pair.right, 1)) {
                oneSided.right.push_back(pair.right);
            }
        }
        MoveContent content =
            snapshot[0] || snapshot[1] ? MoveContent::OfHashes() : MoveContent::OfLiveFiles();
        content.cancelled = [this] { return Cancelled(); };
        moves_ = FindMoves(oneSided, leftRoot_, rightRoot_, content);
    }

    // The pairing walk over both sets: each pair, in list order, to `visit` (the blank entry on
    // the missing side). False when a cancel stopped it.
    template <typename Visit> bool Walk(Visit visit) {
        return WalkPairs(left_.begin(), left_.end(), leftRoot_, right_.begin(), right_.end(),
                         rightRoot_, key_, blank_, visit, [this] { return Cancelled(); });
    }

    // The other entry of the move that the one-sided pair's entry is part of; null when none.
    FileEntry* MovedCounterpart(const FileEntry& left, const FileEntry& right) const {
        if (moves_.empty() || left.isBlank() == right.isBlank()) {
            return nullptr;
        }
        return moves_.CounterpartOf(left.isBlank() ? right : left);
    }

    // With readers the pair goes into the queue of pairs waiting for their place, behind
    // any whose contents are still being read; without, it is compared and placed now.
    void Step(FileEntry& left, FileEntry& right) {
        Step(left, right, app_.DiskOps->CompareMetadata(left, right, rules_.compare));
    }

    void Step(FileEntry& left, FileEntry& right, CKesDiskOps::MetadataVerdict verdict) {
        if (abandoned_) {
            return;
        }
        if (verdict.uncompared) {
            ++app_.PairsNotComparedByContent;
        }
        TakeCachedHash(left, right, verdict);
        const ContentsOutcome* early = EarlyOutcome(left, right, verdict);
        if (early != nullptr && waiting_.empty()) {
            return Settle(left, right,
                          TakeOutcome(*early, verdict, left, right, rows_.sink(),
                                      app_.PairsNotComparedByContent));
        }
        if (!verdict.readContents && waiting_.empty()) {
            return Settle(left, right, verdict.flags);
        }
        const bool reads = verdict.readContents && early == nullptr;
        ContentsReaders* readers = reads && readerLimit_ > 0 ? Readers() : nullptr;
        std::uint32_t flags = verdict.flags;
        if (reads && readers == nullptr) {
            flags = CompareContentsHere(left, right, verdict, rules_.compare, rows_.sink(),
                                        app_.PairsNotComparedByContent);
        }
        if (readers != nullptr) {
            readers->Submit(PairFor(left, right, verdict.task, rules_.compare));
        }
        waiting_.push_back({&left, &right, flags, readers != nullptr, verdict.task,
                            verdict.yieldToEqualBytes, early});
        PlaceReady(false);
    }

    // What was read of the pair while the walks went on, if it is this very pair.
    const ContentsOutcome* EarlyOutcome(const FileEntry& left, const FileEntry& right,
                                        const CKesDiskOps::MetadataVerdict& verdict) const {
        const ListingMatch* early = rules_.compare.earlyContents;
        return early != nullptr && verdict.readContents && verdict.task == ContentsTask::Compare
                   ? early->Find(left, right)
                   : nullptr;
    }

    // Hashing a live side against a snapshot's hashes goes through the hash cache, whose
    // connections are shared between threads; comparing two live files opens nothing else.
    DescriptorTables TablesOfReaders() const {
        const CompareOptions& options = rules_.compare;
        const bool hashing = options.leftIsSnapshot != options.rightIsSnapshot;
        return hashing && options.hashCache != nullptr ? DescriptorTables::Shared
                                                       : DescriptorTables::Own;
    }

    // The pool, started for the first pair whose contents are read; null when no reader
    // could be started.
    ContentsReaders* Readers() {
        if (!readers_ && !readersFailed_) {
            readers_ =
                std::make_unique<ContentsReaders>(readerLimit_, rules_.compare.checkIgnoreCtrlZ,
                                                  app_.CancelEvent.get(), TablesOfReaders());
            if (readers_->ReaderCount() == 0) {
                readers_.reset();
                readersFailed_ = true;
            }
        }
        return readers_.get();
    }

    // Places the waiting pairs from the oldest on, as far as their contents have been read;
    // waits for the oldest when `all` is set or too many are waiting. A cancel ends the
    // fill before the next pair to place, as does a pair a reader skipped after a cancel.
    void PlaceReady(bool all) {
        while (!waiting_.empty() && !abandoned_) {
            // Looked at before each pair is placed, as the walk without readers looks before
            // each pair is compared: the rows end at the same kind of point.
            if (Cancelled()) {
                abandoned_ = true;
                break;
            }
            WaitingPair& oldest = waiting_.front();
            if (oldest.early != nullptr) {
                CKesDiskOps::MetadataVerdict verdict{oldest.flags, true, oldest.task};
                verdict.yieldToEqualBytes = oldest.yield;
                oldest.flags = TakeOutcome(*oldest.early, verdict, *oldest.left, *oldest.right,
                                           rows_.sink(), app_.PairsNotComparedByContent);
            } else if (oldest.reading) {
                const bool full = readers_->Outstanding() >= kReadAhead * readers_->ReaderCount() ||
                                  waiting_.size() >= kWaitingLimit;
                if (!all && !full && !readers_->OldestReady()) {
                    return;
                }
                std::optional<ContentsOutcome> outcome = readers_->TakeOldest();
                if (!outcome) {
                    abandoned_ = true;
                    break;
                }
                CKesDiskOps::MetadataVerdict verdict{oldest.flags, true, oldest.task};
                verdict.yieldToEqualBytes = oldest.yield;
                oldest.flags = TakeOutcome(*outcome, verdict, *oldest.left, *oldest.right,
                                           rows_.sink(), app_.PairsNotComparedByContent);
            }
            Settle(*oldest.left, *oldest.right, oldest.flags);
            waiting_.pop_front();
        }
        if (abandoned_) {
            waiting_.clear();
        }
    }

    // When a folder row's `inside` flag is known: the rows below it decide it.
    enum class FolderRule {
        None,         // not recursive: nothing lies below a folder
        AtOnce,       // descending path order: the rows below a folder come before it
        AfterSubtree, // ascending path order: once the walk has passed the folder's subtree
        AtEnd,        // date/time or size order: the subtree is anywhere in the walk
    };
    static FolderRule FolderRuleOf(const AppState& app) {
        if (app.IncludeSubdirs == 0) {
            return FolderRule::None;
        }
        const auto mode = static_cast<SortMode>(app.SortMode);
        if (mode == SortMode::DateTime || mode == SortMode::FileSize) {
            return FolderRule::AtEnd;
        }
        return app.SortDirection == 1 ? FolderRule::AtOnce : FolderRule::AfterSubtree;
    }

    // A pair whose flags are known. A row that must wait for a folder row before it waits
    // with it; the rest are placed now.
    void Settle(FileEntry& left, FileEntry& right, std::uint32_t flags) {
        ++steps_;
        if (interval_ > 0 && steps_ % interval_ == 0) {
            SetProgress(app_, ProgressLine::Second, ProcessedText(steps_));
        }
        // Most pairs are identical files with nothing held before them.
        if (folderRule_ == FolderRule::None || (CountedFlags(flags) == 0 && held_.empty() &&
                                                !left.isDirectory() && !right.isDirectory())) {
            return Place(left, right, flags);
        }
        const bool differs = CountedFlags(flags) != 0 && IsDifferenceRow(left, right, flags);
        if (differs) {
            differences_.NoteDifference(left, right);
        }
        const bool folder = IsFolderPair(left, right, flags);
        if (folderRule_ == FolderRule::AtOnce || (!folder && held_.empty())) {
            return Place(left, right, InsideFlagged(left, right, flags));
        }
        held_.push_back({&left, &right, flags, folder});
        if (folderRule_ != FolderRule::AfterSubtree) {
            return;
        }
        if (folder) {
            // Every key of the subtree begins with the folder's key and '/': the first key
            // from its key and '0' ('/' + 1) on is past it.
            boundaries_.push_back(SortKeyText(left, leftRoot_, key_.mode()) + '0');
        }
        // A decision may come late, never wrong (a row outside a folder's subtree never marks
        // it): so the held rows are looked at only when something may have changed, a
        // difference noted or the walk in another folder.
        const FileEntry& reached = left.isBlank() ? right : left;
        if (differs || folder || !reached.sharesFolderWith(lastLooked_)) {
            lastLooked_ = reached;
            PlaceDecided(reached, left.isBlank() ? rightRoot_ : leftRoot_, differs);
        }
    }

    // Places the rows held from the front on, up to the first folder row still undecided:
    // one that holds no difference so far (looked up only when one was just noted) while the
    // walk, now at `reached`, is not past its subtree.
    void PlaceDecided(const FileEntry& reached, std::size_t root, bool differenceNoted) {
        while (!held_.empty()) {
            const HeldPair front = held_.front();
            if (front.folder) {
                if (CompareSortKeyWith(reached, root, boundaries_.front(), key_.mode()) < 0 &&
                    !(differenceNoted && differences_.HoldsDifference(*front.left, *front.right))) {
                    return;
                }
                boundaries_.pop_front();
            }
            held_.pop_front();
            Place(*front.left, *front.right, InsideFlagged(*front.left, *front.right, front.flags));
        }
    }

    // A one-sided folder holds nothing but one-sided rows: the flag would tell nothing.
    static bool IsFolderPair(const FileEntry& left, const FileEntry& right, std::uint32_t flags) {
        return (flags & (CmpUnique | CmpParentLink)) == 0 &&
               (left.isDirectory() || right.isDirectory());
    }

    std::uint32_t InsideFlagged(const FileEntry& left, const FileEntry& right,
                                std::uint32_t flags) const {
        return IsFolderPair(left, right, flags) && differences_.HoldsDifference(left, right)
                   ? flags | CmpInside
                   : flags;
    }

    void Place(FileEntry& left, FileEntry& right, std::uint32_t flags) {
        if (PlaceRow(rules_, rows_, left, right, flags, MovedCounterpart(left, right)) == 0) {
            return;
        }
        ++row_;
        nameRows_ += IsSpelledOtherwise(flags) ? 1 : 0;
        insideRows_ += (flags & CmpInside) != 0 ? 1 : 0;
    }

    bool IsDifferenceRow(const FileEntry& left, const FileEntry& right, std::uint32_t flags) const {
        return !IsParentLink(flags) &&
               IsRowShown(flags, left.isBlank(), right.isBlank(), view::Different,
                          rules_.excludeLeftUnique, rules_.excludeRightUnique);
    }

    // What is still held once the walk has ended (or was cancelled): decided by what is known.
    void PlaceHeld() {
        for (const HeldPair& pair : held_) {
            Place(*pair.left, *pair.right, InsideFlagged(*pair.left, *pair.right, pair.flags));
        }
        held_.clear();
        boundaries_.clear();
    }

    void Finish() {
        PlaceReady(true);
        readers_.reset();
        PlaceHeld();
        rows_.Post();
    }

    // A pair met by the walk and not yet placed: its flags so far, and whether a reader is
    // still to add what its contents show.
    struct WaitingPair {
        FileEntry* left;
        FileEntry* right;
        std::uint32_t flags;
        bool reading;
        ContentsTask task;
        std::uint32_t yield; // the verdict's yieldToEqualBytes, for the contents read later
        const ContentsOutcome* early; // what was read while the walks went on, or null
    };
    // Pairs in the readers' hands, per reader, before the walk waits for the oldest: enough
    // that no reader runs dry while the oldest pair is being read.
    static constexpr std::size_t kReadAhead = 64;
    // Pairs waiting for their place, whether read or not, so that one long file among many
    // pairs that need no reading does not hold them all in memory.
    static constexpr std::size_t kWaitingLimit = 65536;

    AppState& app_;
    EntrySet& left_;
    EntrySet& right_;
    FileEntry& blank_;
    std::size_t leftRoot_;
    std::size_t rightRoot_;
    PairingKey key_;
    RowRules rules_;
    RowBatches rows_;
    long interval_;
    long row_ = 0;
    long steps_ = 0;
    std::size_t readerLimit_;
    std::unique_ptr<ContentsReaders> readers_;
    bool readersFailed_ = false;
    CachedHashes cached_;    // the live files' hashes the cache held before the walk
    bool abandoned_ = false; // a cancel skipped a pair: nothing more is placed
    std::deque<WaitingPair> waiting_;
    MoveMatches moves_;
    // A settled pair waiting for a folder row before it, or a folder row waiting for a
    // difference below it or for the walk to pass its subtree.
    struct HeldPair {
        FileEntry* left;
        FileEntry* right;
        std::uint32_t flags;
        bool folder;
    };
    FolderRule folderRule_;
    FolderDifferences differences_{leftRoot_, rightRoot_};
    std::deque<HeldPair> held_;
    std::deque<std::string> boundaries_; // of the folder rows held, in their order
    FileEntry lastLooked_;               // where the walk was when the held rows were looked at
    std::uint64_t nameRows_ = 0;
    std::uint64_t insideRows_ = 0;
};

template <typename Action> void ForBothLists(AppState& app, Action action) {
    for (ListControl* list : {app.LeftList, app.RightList}) {
        if (list != nullptr) {
            action(*list);
        }
    }
}

// Frees the sets a refresh replaced, now that no row refers to them, on a thread of their
// own: a million entries take a while to release and the fill need not wait for it.
void FreeRetiredSets(AppState& app) {
    if (app.RetiredEntries.empty()) {
        return;
    }
    // Until the lists have let go of their rows, the user-interface thread may still read the
    // entries that the fill is about to change or free.
    ForBothLists(app, [](ListControl& list) { list.Flush(); });
    auto retired = std::make_shared<std::vector<std::unique_ptr<EntrySet>>>();
    retired->swap(app.RetiredEntries);
    const auto release = [retired] {
        retired->clear();
        platform::ReturnFreedMemory();
    };
    if (!platform::StartThread("kes-free-sets", release)) {
        release();
    }
}

// The lists repaint again once their first rows are there, so that the first screen shows
// while the rest is still being placed: a row once handed over stays as it is, and the lists
// refuse marks by hand until the fill has reset their counters.
class ShowingFirstRows : public PairSink {
public:
    ShowingFirstRows(AppState& app, PairSink& sink) : app_(app), sink_(sink) {}
    void TakePairs(std::vector<RowPair> pairs) override {
        sink_.TakePairs(std::move(pairs));
        if (!shown_) {
            shown_ = true;
            ForBothLists(app_, [](ListControl& list) { list.SetRedraw(true); });
        }
    }
    void TakeNotice(const PairNotice& notice) override { sink_.TakeNotice(notice); }

private:
    AppState& app_;
    PairSink& sink_;
    bool shown_ = false;
};

void EnsureSets(AppState& app) {
    for (auto* entries : {&app.LeftEntries, &app.RightEntries}) {
        if (!*entries) {
            *entries = std::make_unique<EntrySet>();
        }
    }
    if (!app.BlankEntry) {
        app.BlankEntry = std::make_unique<FileEntry>();
    }
}

} // namespace

void FillLists(AppState& app, std::unique_ptr<ScanRequest> request) {
    FillLists(app, std::move(request), ContentsReaders::DefaultCount());
}

void FillLists(AppState& app, std::unique_ptr<ScanRequest> request, std::size_t readers) {
    ListPairSink lists(app.LeftList, app.RightList, app.MainWnd);
    FillLists(app, std::move(request), readers, lists);
}

void FillLists(AppState& app, std::unique_ptr<ScanRequest> request, std::size_t readers,
               PairSink& sink) {
    SetProgress(app, ProgressLine::First, std::string(res::String(res::str::FreeingMemory)));
    ForBothLists(app, [](ListControl& list) {
        list.SetRedraw(false);
        list.ClearRows();
    });
    FreeRetiredSets(app);
    EnsureSets(app);
    app.BlankEntry->clear();
    app.PairsNotComparedByContent = 0;
    SetProgress(app, ProgressLine::First, std::string(res::String(res::str::FillingLists)));
    SetProgress(app, ProgressLine::Second, std::string());

    ShowingFirstRows showing(app, sink);
    Filler filler(app, *app.LeftEntries, *app.RightEntries, *app.BlankEntry, showing, readers);
    filler.Run();
    app.NameRowCount = filler.nameRows();
    app.InsideRowCount = filler.insideRows();
    if (app.HashCache != nullptr) {
        app.HashCache->Flush(); // the hashes of this fill, kept whatever ends the program
    }

    ForBothLists(app, [](ListControl& list) { list.ResetMarkCounters(); });
    ForBothLists(app, [](ListControl& list) { list.Flush(); });
    platform::WindowHandle mainWindow = app.MainWnd;
    if (request && request->halves[0].mainWindow) {
        mainWindow = request->halves[0].mainWindow;
    }
    platform::SendMessage(mainWindow, UWM_BUSY, 1);
    (void)platform::PostMessage(mainWindow, UWM_LISTS_FILLED); // a closed frame needs no news
    ForBothLists(app, [](ListControl& list) { list.SetRedraw(true); });
    request.reset();
}

} // namespace workers
