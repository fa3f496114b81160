#include "workers/ListBuilder.h"

#include "engine/CompareFlags.h"
#include "engine/ContentsReaders.h"
#include "engine/EntrySet.h"
#include "engine/KesDiskOps.h"
#include "engine/Pairing.h"
#include "engine/ProgressSink.h"
#include "platform/Thread.h"
#include "resources/CommandTable.h"
#include "state/AppState.h"
#include "state/UserMessages.h"
#include "workers/AppContext.h"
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

// The contents of two regular files compared on this thread; what was found goes to `sink`.
// Answers the pair's flags with the contents' verdict.
std::uint32_t CompareContentsHere(const FileEntry& left, const FileEntry& right,
                                  const CKesDiskOps::MetadataVerdict& verdict, bool ignoreCtrlZ,
                                  PairSink& sink) {
    const ContentsOutcome outcome =
        CompareFiles(ContentsPair::Of(left, right), ignoreCtrlZ, nullptr);
    for (const PairNotice& notice : outcome.notices) {
        sink.TakeNotice(notice);
    }
    return verdict.WithContents(outcome);
}

} // namespace

int AddRow(const CKesDiskOps& diskOps, const RowRules& rules, RowBatches& rows, FileEntry& left,
           FileEntry& right) {
    const CKesDiskOps::MetadataVerdict verdict =
        diskOps.CompareMetadata(left, right, rules.compare);
    const std::uint32_t flags =
        verdict.readContents
            ? CompareContentsHere(left, right, verdict, rules.compare.checkIgnoreCtrlZ, rows.sink())
            : verdict.flags;
    return PlaceRow(rules, rows, left, right, flags);
}

int PlaceRow(const RowRules& rules, RowBatches& rows, FileEntry& left, FileEntry& right,
             std::uint32_t flags) {
    if (!IsRowShown(flags, left.isBlank(), right.isBlank(), rules.filterMode,
                    rules.excludeLeftUnique, rules.excludeRightUnique)) {
        return 0;
    }
    left.flags = flags;
    left.partner = &right;
    right.flags = MirrorFlags(flags);
    right.partner = &left;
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
          rows_(sink), interval_(app.ShowProgressInterval), readerLimit_(readerLimit) {}

    void Run() {
        auto a = left_.begin();
        auto b = right_.begin();
        while (a != left_.end()) {
            if (Cancelled()) {
                return Finish();
            }
            const int c = b == right_.end() ? -1 : Order(*a, leftRoot_, *b, rightRoot_);
            if (c < 0) {
                Step(*a, blank_);
                ++a;
            } else if (c > 0) {
                Step(blank_, *b);
                ++b;
            } else if (!PairRuns(a, b)) {
                return Finish();
            }
        }
        while (b != right_.end()) {
            if (Cancelled()) {
                return Finish();
            }
            Step(blank_, *b);
            ++b;
        }
        Finish();
    }

private:
    bool Cancelled() const { return app_.CancelEvent && app_.CancelEvent->IsSignaled(); }

    int Order(const FileEntry& a, std::size_t rootA, const FileEntry& b, std::size_t rootB) const {
        return key_.Compare(a, rootA, b, rootB);
    }

    // With readers the pair goes into the queue of pairs waiting for their place, behind
    // any whose contents are still being read; without, it is compared and placed now.
    void Step(FileEntry& left, FileEntry& right) {
        if (readerLimit_ == 0) {
            Placed(AddRow(*app_.DiskOps, rules_, rows_, left, right));
            return;
        }
        if (abandoned_) {
            return;
        }
        const CKesDiskOps::MetadataVerdict verdict =
            app_.DiskOps->CompareMetadata(left, right, rules_.compare);
        if (!verdict.readContents && waiting_.empty()) {
            Placed(PlaceRow(rules_, rows_, left, right, verdict.flags));
            return;
        }
        ContentsReaders* readers = verdict.readContents ? Readers() : nullptr;
        std::uint32_t flags = verdict.flags;
        if (verdict.readContents && readers == nullptr) {
            flags = CompareContentsHere(left, right, verdict, rules_.compare.checkIgnoreCtrlZ,
                                        rows_.sink());
        }
        if (readers != nullptr) {
            readers->Submit(ContentsPair::Of(left, right));
        }
        waiting_.push_back({&left, &right, flags, readers != nullptr, verdict.yieldToEqualBytes});
        PlaceReady(false);
    }

    // The pool, started for the first pair whose contents are read; null when no reader
    // could be started.
    ContentsReaders* Readers() {
        if (!readers_ && !readersFailed_) {
            readers_ = std::make_unique<ContentsReaders>(
                readerLimit_, rules_.compare.checkIgnoreCtrlZ, app_.CancelEvent.get());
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
            if (oldest.reading) {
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
                for (const PairNotice& notice : outcome->notices) {
                    rows_.sink().TakeNotice(notice);
                }
                oldest.flags =
                    CKesDiskOps::MetadataVerdict{oldest.flags, true, oldest.yield}.WithContents(
                        *outcome);
            }
            Placed(PlaceRow(rules_, rows_, *oldest.left, *oldest.right, oldest.flags));
            waiting_.pop_front();
        }
        if (abandoned_) {
            waiting_.clear();
        }
    }

    void Placed(int added) {
        row_ += added;
        ++steps_;
        if (interval_ > 0 && steps_ % interval_ == 0) {
            SetProgress(app_, ProgressLine::Second, ProcessedText(steps_));
        }
    }

    // Whether the entry after `it` has the same pairing key as `it`.
    bool StartsRun(EntrySet::iterator it, EntrySet::iterator end, std::size_t root) const {
        const EntrySet::iterator next = std::next(it);
        return next != end && Order(*next, root, *it, root) == 0;
    }

    // The entries from `it` on whose pairing keys equal its own; `it` moves past them.
    template <typename Iterator>
    std::vector<FileEntry*> TakeRun(Iterator& it, Iterator end, std::size_t root) {
        std::vector<FileEntry*> run{&*it};
        for (++it; it != end && Order(*it, root, *run.front(), root) == 0; ++it) {
            run.push_back(&*it);
        }
        return run;
    }

    // Pairs the runs of equal keys that begin at a and b (Pairing.h). False when cancelled.
    bool PairRuns(EntrySet::iterator& a, EntrySet::iterator& b) {
        // Almost every pair is alone with its key on both sides: pair it without collecting.
        if (!StartsRun(a, left_.end(), leftRoot_) && !StartsRun(b, right_.end(), rightRoot_) &&
            SamePathNoCase(*a, leftRoot_, *b, rightRoot_)) {
            Step(*a++, *b++);
            return true;
        }
        const std::vector<FileEntry*> lefts = TakeRun(a, left_.end(), leftRoot_);
        const std::vector<FileEntry*> rights = TakeRun(b, right_.end(), rightRoot_);
        for (const RunPair& pair : PairRun(lefts, leftRoot_, rights, rightRoot_)) {
            if (Cancelled()) {
                return false;
            }
            Step(pair.left != nullptr ? *pair.left : blank_,
                 pair.right != nullptr ? *pair.right : blank_);
        }
        return true;
    }

    void Finish() {
        PlaceReady(true);
        readers_.reset();
        rows_.Post();
    }

    // A pair met by the walk and not yet placed: its flags so far, and whether a reader is
    // still to add what its contents show.
    struct WaitingPair {
        FileEntry* left;
        FileEntry* right;
        std::uint32_t flags;
        bool reading;
        std::uint32_t yield; // the verdict's yieldToEqualBytes, for the contents read later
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
    bool abandoned_ = false; // a cancel skipped a pair: nothing more is placed
    std::deque<WaitingPair> waiting_;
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
    if (!platform::StartThread("kes-free-sets", [retired] { retired->clear(); })) {
        retired->clear();
    }
}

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
    FillLists(app, std::move(request), platform::ProcessorCount());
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
    SetProgress(app, ProgressLine::First, std::string(res::String(res::str::FillingLists)));
    SetProgress(app, ProgressLine::Second, std::string());

    Filler(app, *app.LeftEntries, *app.RightEntries, *app.BlankEntry, sink, readers).Run();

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
