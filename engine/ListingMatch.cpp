#include "engine/ListingMatch.h"

#include "engine/KesDiskOps.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace engine {
namespace {

// A pair read early whose contents were equal: nothing to tell, no flags.
const ContentsOutcome kEqualOutcome{};

// Only what the list building would take as it is: a verdict, or a finding to tell in its
// turn. A file that could not be opened or read is left for the list building to meet.
bool IsVerdict(const ContentsOutcome& outcome) {
    return std::all_of(
        outcome.notices.begin(), outcome.notices.end(),
        [](const PairNotice& notice) { return notice.kind == PairNotice::Kind::BlocksDiffer; });
}

const char* IdentityOf(const FileEntry& entry) {
    return entry.name().data();
}

} // namespace

ListingMatch::ListingMatch(const CKesDiskOps& diskOps, CompareOptions options, std::string leftRoot,
                           std::string rightRoot, std::size_t readers, platform::Event* cancel)
    : diskOps_(diskOps),
      options_(std::move(options)), roots_{std::move(leftRoot), std::move(rightRoot)},
      cancel_(cancel) {
    readers_.reserve(readers);
    for (std::size_t i = 0; i < readers; ++i) {
        platform::ThreadHandle reader =
            platform::StartThread("Early reader", [this] { ReadShares(); });
        if (!reader) {
            break; // the readers that did start are enough, and none is no harm
        }
        readers_.push_back(std::move(reader));
    }
}

ListingMatch::~ListingMatch() {
    {
        const std::lock_guard guard(lock_);
        ending_ = true;
        stopping_.store(true, std::memory_order_relaxed);
    }
    work_.notify_all();
    for (const platform::ThreadHandle& reader : readers_) {
        (void)reader.Wait(); // with no timeout it answers only when the reader has ended
    }
}

void ListingMatch::TakeListing(int side, std::string_view folder,
                               std::span<const FileEntry> listing) {
    const std::string& root = roots_[side];
    if (readers_.empty() || !folder.starts_with(root)) {
        return;
    }
    std::string relative(folder.substr(root.size()));
    Listing files;
    for (const FileEntry& entry : listing) {
        if (!entry.isBlank() && !entry.isDirectory()) {
            files.push_back(entry);
        }
    }
    Listing other;
    {
        const std::lock_guard guard(lock_);
        if (walksEnded_) {
            return;
        }
        const auto found = waiting_[1 - side].find(relative);
        if (found == waiting_[1 - side].end()) {
            if (!files.empty()) {
                waiting_[side].emplace(std::move(relative), std::move(files));
            }
            return;
        }
        other = std::move(found->second);
        waiting_[1 - side].erase(found);
    }
    if (side == 0) {
        Match(std::move(relative), std::move(files), std::move(other));
    } else {
        Match(std::move(relative), std::move(other), std::move(files));
    }
}

// The two listings' files of equal names, each pair whose contents the comparison would read
// at all: of one size, as a pair of different sizes is seldom read and then mostly short.
void ListingMatch::Match(std::string relative, Listing left, Listing right) {
    const auto byName = [](const FileEntry& a, const FileEntry& b) { return a.name() < b.name(); };
    std::sort(left.begin(), left.end(), byName);
    std::sort(right.begin(), right.end(), byName);
    std::vector<std::pair<FileEntry, FileEntry>> found;
    for (auto l = left.begin(), r = right.begin(); l != left.end() && r != right.end();) {
        const int order = l->name().compare(r->name());
        if (order == 0) {
            const CKesDiskOps::MetadataVerdict verdict = diskOps_.CompareMetadata(*l, *r, options_);
            if (l->size == r->size && verdict.readContents &&
                verdict.task == ContentsTask::Compare) {
                found.emplace_back(std::move(*l), std::move(*r));
            }
        }
        l += order <= 0 ? 1 : 0;
        r += order >= 0 ? 1 : 0;
    }
    if (found.empty()) {
        return;
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::less<const char*>()(IdentityOf(a.first), IdentityOf(b.first));
    });
    auto folder = std::make_unique<FolderVerdicts>();
    folder->pairs.reserve(found.size());
    for (const auto& [l, r] : found) {
        folder->pairs.push_back({IdentityOf(l), IdentityOf(r), l.size});
    }
    folder->states = std::make_unique<std::atomic<State>[]>(found.size());
    folder->relative = std::move(relative);
    folder->rightFolder = found.front().second.directoryPart();
    const char* key = found.front().first.directoryPart().data();
    std::vector<Share> shares;
    for (std::size_t first = 0; first < found.size(); first += kShare) {
        const std::size_t last = std::min(found.size(), first + kShare);
        shares.push_back({folder.get(), first, {}});
        shares.back().lefts.reserve(last - first);
        for (std::size_t i = first; i < last; ++i) {
            shares.back().lefts.push_back(std::move(found[i].first));
        }
    }
    {
        const std::lock_guard guard(lock_);
        if (walksEnded_ || !folders_.emplace(key, std::move(folder)).second) {
            return;
        }
        shares_.insert(shares_.end(), std::make_move_iterator(shares.begin()),
                       std::make_move_iterator(shares.end()));
    }
    if (shares.size() == 1) {
        work_.notify_one();
    } else {
        work_.notify_all();
    }
}

void ListingMatch::ReadShares() {
    // A reader refused a table of its own reads through the shared one.
    (void)platform::UseOwnDescriptorTable();
    // Declared after the table is taken, so that they open and close in the same one.
    FileOpeners openers;
    for (;;) {
        Share share;
        {
            std::unique_lock lock(lock_);
            work_.wait(lock, [this] { return ending_ || !shares_.empty(); });
            if (ending_) {
                return;
            }
            share = std::move(shares_.front());
            shares_.pop_front();
        }
        ReadShare(share, openers);
    }
}

// The cancel is looked at before the share and then before each pair once a mebibyte has been
// read since the last look, as the fill's readers look at it. A pair left unread then has no
// verdict, so that no one waits for it.
void ListingMatch::ReadShare(Share& share, FileOpeners& openers) {
    FolderVerdicts& folder = *share.folder;
    std::uint64_t readSinceLook = kReadBetweenLooks;
    ContentsPair pair;
    for (std::size_t i = 0; i < share.lefts.size(); ++i) {
        const std::size_t index = share.first + i;
        if (Stopping(readSinceLook)) {
            Decide(folder, index, State::None);
            continue;
        }
        const FileEntry& left = share.lefts[i];
        readSinceLook += left.size;
        ContentsOutcome outcome;
        try {
            pair.leftPath.clear();
            left.AppendPath(pair.leftPath);
            pair.rightPath.assign(folder.rightFolder).append(left.name());
            pair.leftSize = pair.rightSize = left.size;
            outcome = CompareFiles(pair, options_.checkIgnoreCtrlZ, &openers);
        } catch (...) {
            // Out of memory: the list building reads the pair and meets it there.
            Decide(folder, index, State::None);
            continue;
        }
        if (!IsVerdict(outcome)) {
            Decide(folder, index, State::None);
            continue;
        }
        verdicts_.fetch_add(1, std::memory_order_relaxed);
        if (outcome.flags == 0) {
            Decide(folder, index, State::Equal);
            continue;
        }
        {
            const std::lock_guard guard(lock_);
            folder.differing.emplace(index, std::move(outcome));
        }
        Decide(folder, index, State::Differs);
    }
}

// Both sides of the hand-over are sequentially consistent: either Find sees the state, or this
// reader sees Find waiting for it and wakes it.
void ListingMatch::Decide(FolderVerdicts& folder, std::size_t index, State state) {
    folder.states[index].store(state, std::memory_order_seq_cst);
    if (waitedFor_.load(std::memory_order_seq_cst) == &folder.states[index]) {
        const std::lock_guard guard(lock_);
        ready_.notify_one();
    }
}

bool ListingMatch::Stopping(std::uint64_t& readSinceLook) {
    if (stopping_.load(std::memory_order_relaxed)) {
        return true;
    }
    if (readSinceLook < kReadBetweenLooks) {
        return false;
    }
    readSinceLook = 0;
    if (cancel_ != nullptr && cancel_->IsSignaled()) {
        stopping_.store(true, std::memory_order_relaxed); // the other readers need not look
        return true;
    }
    return false;
}

void ListingMatch::EndWalks() {
    std::unordered_map<std::string, Listing> unmatched[2];
    {
        const std::lock_guard guard(lock_);
        walksEnded_ = true;
        unmatched[0].swap(waiting_[0]);
        unmatched[1].swap(waiting_[1]);
        std::stable_sort(shares_.begin(), shares_.end(), [](const Share& a, const Share& b) {
            return a.folder->relative < b.folder->relative;
        });
    }
}

const ContentsOutcome* ListingMatch::Find(const FileEntry& left, const FileEntry& right) const {
    const char* folderKey = left.directoryPart().data();
    if (folderKey != lastFolderKey_) {
        const auto found = folders_.find(folderKey);
        lastFolderKey_ = folderKey;
        lastFolder_ = found == folders_.end() ? nullptr : found->second.get();
    }
    if (lastFolder_ == nullptr) {
        return nullptr;
    }
    const std::vector<FolderVerdicts::Pair>& pairs = lastFolder_->pairs;
    const char* identity = IdentityOf(left);
    const auto pair = std::lower_bound(pairs.begin(), pairs.end(), identity,
                                       [](const FolderVerdicts::Pair& p, const char* id) {
                                           return std::less<const char*>()(p.left, id);
                                       });
    if (pair == pairs.end() || pair->left != identity || pair->right != IdentityOf(right) ||
        pair->size != left.size || pair->size != right.size) {
        return nullptr;
    }
    const std::atomic<State>& state = lastFolder_->states[pair - pairs.begin()];
    if (state.load(std::memory_order_acquire) == State::Unread) {
        std::unique_lock lock(lock_);
        waitedFor_.store(&state, std::memory_order_seq_cst);
        ready_.wait(lock,
                    [&state] { return state.load(std::memory_order_seq_cst) != State::Unread; });
        waitedFor_.store(nullptr, std::memory_order_relaxed);
    }
    const ContentsOutcome* outcome = nullptr;
    switch (state.load(std::memory_order_acquire)) {
    case State::Unread:
    case State::None:
        return nullptr;
    case State::Equal:
        outcome = &kEqualOutcome;
        break;
    case State::Differs: {
        const std::lock_guard guard(lock_);
        outcome = &lastFolder_->differing.at(static_cast<std::size_t>(pair - pairs.begin()));
        break;
    }
    }
    ++taken_;
    return outcome;
}

} // namespace engine
