/*
 * Narrows the one-sided files down in stages, so that contents are read as late as possible.
 * FindMoves keeps the candidates whose size occurs on the other side, groups them by size, lets
 * ReadKeys fill the keys of the crowded sizes and hands each size to MatchSize, which splits it by
 * key into ContentGroups that record the confirmed pairs. The stages share the Candidate objects
 * by pointer: their keys must be complete before matching starts, and `taken` keeps an entry out
 * of a second move. All reading and comparing goes through MoveContent, so live files and hashes
 * run through the same search.
 */
#include "engine/MoveDetection.h"

#include "engine/CaseFold.h"
#include "engine/ContentsComparison.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"

#include <QCryptographicHash>
#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_set>

namespace engine {
namespace {

// Only a regular file's content can be told without blocking, and a file that a link stands
// for, or one that lies below a linked folder, is not the side's to rename.
bool IsCandidate(const FileEntry& entry) {
    using namespace platform::attr;
    return !entry.isBlank() && entry.size > 0 && !entry.isLinked() &&
           (entry.attributes & (Directory | System)) == 0 && (entry.attributes & Archive) != 0;
}

struct Candidate {
    // Borrowed from the caller's lists; not const, because MoveMatches hands out a mutable
    // counterpart.
    FileEntry* entry;
    std::string relative;
    std::optional<std::string> key{}; // read only where its size has several candidates
    // Set on both candidates of a recorded move, which later passes then skip.
    bool taken = false;
};

// The order of `entries` is kept: on the left it decides who chooses first, on the right it
// settles equal distances.
std::vector<Candidate> CandidatesOf(const std::vector<FileEntry*>& entries, std::size_t root,
                                    const std::unordered_set<std::uint64_t>& otherSizes) {
    std::vector<Candidate> candidates;
    for (FileEntry* entry : entries) {
        if (IsCandidate(*entry) && otherSizes.count(entry->size) != 0) {
            candidates.push_back({entry, entry->relativePath(root)});
        }
    }
    return candidates;
}

// The sizes of the candidates among `entries`.
std::unordered_set<std::uint64_t> SizesOf(const std::vector<FileEntry*>& entries) {
    std::unordered_set<std::uint64_t> sizes;
    for (const FileEntry* entry : entries) {
        if (IsCandidate(*entry)) {
            sizes.insert(entry->size);
        }
    }
    return sizes;
}

// 'a/b/c.txt' gives 'a/b'; a path without a slash lies in the root and gives an empty view. The
// result points into the argument's text.
std::string_view FolderOf(std::string_view relative) {
    const std::size_t slash = relative.find_last_of('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view NameOf(std::string_view relative) {
    const std::size_t slash = relative.find_last_of('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

bool SameRelativePath(const Candidate& left, const Candidate& right) {
    return CompareNoCase(left.relative, right.relative) == 0;
}

// Candidates that may hold one content: one size, and one key where keys were read.
class ContentGroup {
public:
    // `keyed`: the candidates share a key; `known`: that key is the content itself.
    ContentGroup(std::vector<Candidate*> lefts, std::vector<Candidate*> rights,
                 const MoveContent& content, bool keyed, bool known = false)
        : lefts_(std::move(lefts)), rights_(std::move(rights)), content_(content), keyed_(keyed),
          known_(known) {}

    // Two passes over all left candidates, so that a same-named pair wins before another name can
    // use up its partner. With a/x.txt and b/y.txt on the left and c/y.txt on the right, the first
    // pass gives c/y.txt to b/y.txt, although a/x.txt comes first in the list.
    void Match(MoveMatches& matches) {
        for (const bool sameNameOnly : {true, false}) {
            for (Candidate* left : lefts_) {
                if (!left->taken && !Stopped()) {
                    MatchOne(*left, sameNameOnly, matches);
                }
            }
        }
    }

private:
    // `cancelled` may be empty, and calling an empty std::function would throw.
    bool Stopped() const { return content_.cancelled && content_.cancelled(); }

    // The nearest right candidate, confirmed; the next nearest when a confirmation fails.
    void MatchOne(Candidate& left, bool sameNameOnly, MoveMatches& matches) {
        std::vector<Candidate*> options;
        for (Candidate* right : rights_) {
            // Names are compared byte by byte here, so 'A.txt' and 'a.txt' in different folders
            // can meet only in the second pass, while the test for the same relative path ignores
            // case.
            if (right->taken || SameRelativePath(left, *right) ||
                (sameNameOnly && NameOf(left.relative) != NameOf(right->relative))) {
                continue;
            }
            options.push_back(right);
        }
        // A stable sort keeps right candidates of equal distance in their list order, so the
        // choice is the same on every run.
        std::stable_sort(options.begin(), options.end(), [&left](Candidate* a, Candidate* b) {
            return PathDistance(left.relative, a->relative) <
                   PathDistance(left.relative, b->relative);
        });
        for (Candidate* right : options) {
            if (Stopped()) {
                return;
            }
            if (known_ || content_.same(*left.entry, *right->entry)) {
                left.taken = right->taken = true;
                matches.Add(*left.entry, *right->entry);
                return;
            }
            // Without keys the one candidate was all there was to compare.
            if (!keyed_) {
                return;
            }
        }
    }

    // These point into the vectors of FindMoves; a group lives only for the one Match call.
    std::vector<Candidate*> lefts_;
    std::vector<Candidate*> rights_;
    const MoveContent& content_;
    bool keyed_;
    bool known_;
};

// The candidates of one size: one on each side is settled by the byte comparison alone; more
// are split by their keys first, so that each is read once before the confirmations.
void MatchSize(std::vector<Candidate*> lefts, std::vector<Candidate*> rights,
               const MoveContent& content, MoveMatches& matches) {
    if (lefts.size() == 1 && rights.size() == 1) {
        ContentGroup(std::move(lefts), std::move(rights), content, false).Match(matches);
        return;
    }
    // The right candidates open the groups and a left one only joins an existing group, so each
    // group has a right side. A candidate without a key, unreadable or skipped by a cancel, joins
    // none and stays one-sided.
    std::map<std::string, std::pair<std::vector<Candidate*>, std::vector<Candidate*>>> byKey;
    for (Candidate* candidate : rights) {
        if (candidate->key) {
            byKey[*candidate->key].second.push_back(candidate);
        }
    }
    for (Candidate* candidate : lefts) {
        if (candidate->key) {
            if (const auto it = byKey.find(*candidate->key); it != byKey.end()) {
                it->second.first.push_back(candidate);
            }
        }
    }
    for (auto& [key, group] : byKey) {
        if (!group.first.empty()) {
            const bool known = content.keyIsContent && content.keyIsContent(key);
            ContentGroup(std::move(group.first), std::move(group.second), content, true, known)
                .Match(matches);
        }
    }
}

// The keys of the candidates that need one, read by several threads at once: reading many
// small files is mostly waiting for the system, which threads do side by side.
void ReadKeys(const std::vector<Candidate*>& keyed, const MoveContent& content) {
    constexpr std::size_t kPerThread = 256;
    // One thread for each 256 keys begun, at most one per processor: 600 keys on 8 processors give
    // (600 + 255) / 256 = 3, the caller and two helpers. The max keeps a processor count of 0 from
    // giving no threads.
    const std::size_t threads = std::min<std::size_t>(std::max(1u, platform::ProcessorCount()),
                                                      (keyed.size() + kPerThread - 1) / kPerThread);
    // Hands out each index once, so each key is written by a single thread and needs no lock.
    std::atomic<std::size_t> next{0};
    const auto read = [&] {
        for (std::size_t i = next++; i < keyed.size(); i = next++) {
            if (content.cancelled && content.cancelled()) {
                return;
            }
            keyed[i]->key = content.key(*keyed[i]->entry);
        }
    };
    std::vector<platform::ThreadHandle> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        if (platform::ThreadHandle helper = platform::StartThread("Move keys", read)) {
            helpers.push_back(std::move(helper));
        }
    }
    read();
    // The helpers use `next` and `keyed` by reference, so they must end before this function
    // returns; MatchSize also relies on the keys being complete.
    for (const platform::ThreadHandle& helper : helpers) {
        (void)helper.Wait();
    }
}

} // namespace

// Leaves `cancelled` empty, which the search takes as never stopping.
MoveContent MoveContent::OfLiveFiles() {
    MoveContent content;
    content.key = ContentKey;
    content.keyIsContent = IsWholeContentKey;
    content.same = SameContent;
    return content;
}

MoveContent MoveContent::OfHashes() {
    MoveContent content;
    // A snapshot entry carries its hash; only a live file (which has none) is read.
    content.key = HashKey;
    content.keyIsContent = [](const std::string&) { return true; };
    // Still needed although each key counts as content: a size with one candidate on each side
    // gets no keys and is settled by this call alone.
    content.same = [](const FileEntry& left, const FileEntry& right) {
        const std::optional<std::string> key = HashKey(left);
        // Without the test of `key`, two unreadable files would count as equal, since two empty
        // optionals compare equal.
        return key && HashKey(right) == key;
    };
    return content;
}

std::optional<std::string> HashKey(const FileEntry& entry) {
    std::optional<ContentHash> hash;
    if (const ContentHash* carried = entry.hash(); carried != nullptr) {
        hash = *carried;
    } else {
        hash = HashFile(ContentsPair::HashOf(std::string(entry.path()), entry.size), nullptr).hash;
    }
    if (!hash) {
        return std::nullopt;
    }
    // The raw hash bytes, with their length given so that a zero byte does not end the text.
    return std::string(reinterpret_cast<const char*>(hash->bytes.data()), hash->bytes.size());
}

std::optional<std::string> ContentKey(const FileEntry& entry) {
    platform::FileHandle file = platform::OpenRegularFile(entry.path());
    if (!file) {
        return std::nullopt;
    }
    const bool whole = entry.size <= kWholeContentKeyLimit;
    // The first character marks the kind of key for IsWholeContentKey: 'W' before the bytes
    // themselves, 'H' before a SHA-1 digest. Files of one size get the same kind.
    std::string key(1, whole ? 'W' : 'H');
    QCryptographicHash digest(QCryptographicHash::Sha1);
    // One byte more than the limit, so that a 4096-byte file that has grown can show it within a
    // single read.
    std::vector<char> block(whole ? kWholeContentKeyLimit + 1 : 64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        std::size_t count = 0;
        if (!platform::ReadFile(file, block.data(), block.size(), &count)) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        total += count;
        // Ends the reading of a file that keeps growing; the size check below then rejects it.
        if (total > entry.size) {
            break;
        }
        if (whole) {
            key.append(block.data(), count);
        } else {
            digest.addData(QByteArrayView(block.data(), static_cast<qsizetype>(count)));
        }
    }
    // A file that changed its size since the scan is not the entry that was listed.
    if (total != entry.size) {
        return std::nullopt;
    }
    if (!whole) {
        const QByteArray result = digest.result();
        key.append(result.constData(), static_cast<std::size_t>(result.size()));
    }
    return key;
}

// Means something only for keys made by ContentKey; the raw bytes of a HashKey may begin with the
// same character.
bool IsWholeContentKey(const std::string& key) {
    return !key.empty() && key.front() == 'W';
}

bool SameContent(const FileEntry& left, const FileEntry& right) {
    if (left.size != right.size) {
        return false;
    }
    const ContentsOutcome outcome = CompareFiles(ContentsPair::Of(left, right), false, nullptr);
    // The notices count too: a file that cannot be opened leaves the pair equal in bytes, so the
    // flags alone would report a match.
    return outcome.flags == 0 && outcome.notices.empty();
}

MoveMatches FindMoves(const OneSidedEntries& entries, std::size_t leftRoot, std::size_t rightRoot,
                      const MoveContent& content) {
    MoveMatches matches;
    std::vector<Candidate> lefts = CandidatesOf(entries.left, leftRoot, SizesOf(entries.right));
    if (lefts.empty()) {
        return matches;
    }
    std::vector<Candidate> rights = CandidatesOf(entries.right, rightRoot, SizesOf(entries.left));
    // Holds pointers into `lefts` and `rights`, so neither vector may grow from here on.
    std::map<std::uint64_t, std::pair<std::vector<Candidate*>, std::vector<Candidate*>>> groups;
    for (Candidate& candidate : lefts) {
        groups[candidate.entry->size].first.push_back(&candidate);
    }
    for (Candidate& candidate : rights) {
        groups[candidate.entry->size].second.push_back(&candidate);
    }
    std::vector<Candidate*> keyed;
    for (auto& [size, group] : groups) {
        if (!group.first.empty() && !group.second.empty() &&
            (group.first.size() > 1 || group.second.size() > 1)) {
            keyed.insert(keyed.end(), group.first.begin(), group.first.end());
            keyed.insert(keyed.end(), group.second.begin(), group.second.end());
        }
    }
    // All sizes are read in one call, so the threads share one long list instead of being started
    // for each size.
    ReadKeys(keyed, content);
    for (auto& [size, group] : groups) {
        if (content.cancelled && content.cancelled()) {
            break;
        }
        MatchSize(std::move(group.first), std::move(group.second), content, matches);
    }
    return matches;
}

// From 'a/b/x.txt' to 'a/c/d/x.txt' the folders are 2 and 3 deep and share 'a', so the distance is
// 1 + 2 = 3. Folder names are compared with regard to case.
std::size_t PathDistance(std::string_view from, std::string_view to) {
    const std::string_view a = FolderOf(from);
    const std::string_view b = FolderOf(to);
    const auto depth = [](std::string_view folder) {
        return folder.empty()
                   ? std::size_t{0}
                   : static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/')) + 1;
    };
    // The folders both lie in: whole components only.
    std::size_t shared = 0;
    for (std::size_t i = 0;; ++i) {
        // The end of a path closes a component as a slash does. 'ab' and 'abc' end at different
        // places, so they share nothing.
        const bool endA = i == a.size() || a[i] == '/';
        const bool endB = i == b.size() || b[i] == '/';
        if (endA && endB) {
            ++shared;
            if (i == a.size() || i == b.size()) {
                break;
            }
            continue;
        }
        if (endA || endB || a[i] != b[i]) {
            break;
        }
    }
    // Two files in the root have empty folders that end together at once, which counts one shared
    // folder at depth 0; the unsigned subtraction would then wrap.
    if (a.empty() || b.empty()) {
        shared = 0;
    }
    return depth(a) - shared + depth(b) - shared;
}

} // namespace engine
