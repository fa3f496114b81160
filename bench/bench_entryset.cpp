// Filling and walking one side's entry set at the scale of a large tree.
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "platform/Types.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Generates one repeatable list of a million paths and measures how long an engine::EntrySet takes
// to fill and to walk, and how much memory it needs per entry. Tree builds the list on first use
// and keeps it for the whole run; MakeEntry turns a path into an entry, and Fill inserts them all
// into a set sorted files first. BM_MakeEntries builds the entries alone, so its time can be set
// against BM_FilesFirstInsert to see what the set adds.
constexpr std::size_t EntryCount = 1'000'000;
constexpr int FilesPerDirectory = 20;
constexpr int SubdirectoriesPerDirectory = 9;
// A directory at depth 0 to 4 gets 9 subdirectories and one at depth 5 only files, so the full
// tree would have 66,430 directories of 20 files each, 1,395,029 entries without the root. That is
// above EntryCount, so the walk is cut off at 1,000,000; smaller values here can leave the list
// short of it.
constexpr int Depth = 5;

struct Found {
    std::string path;
    bool directory;
};

// A deterministic tree walked depth first, each directory's children in a shuffled order the
// way a directory listing returns them: ~60-byte paths, capitals in a third of the file names
// and a fifth of the directory names, an accent in a tenth of the file names.
class TreeGenerator {
public:
    std::vector<Found> Walk() {
        Visit("/srv/share/data", 0);
        return std::move(found_);
    }

private:
    std::string FileName() {
        static const char* const stems[] = {"report", "IMG",  "notes", "Budget", "draft",
                                            "scan",   "café", "data",  "thumb",  "log"};
        static const char* const types[] = {".txt", ".jpg", ".pdf", ".cpp", ".PNG", ".c"};
        std::string name = stems[random_() % 10];
        name += '_' + std::to_string(random_() % 10000);
        name += types[random_() % 6];
        return name;
    }

    std::string DirectoryName(int index) {
        static const char* const stems[] = {"src", "photos", "lib", "Backup", "doc"};
        // The index goes last and no stem has a digit, so the nine subdirectories of one directory
        // differ even when they draw the same stem, as src0 and src3.
        return stems[random_() % 5] + std::to_string(index);
    }

    void Visit(const std::string& directory, int depth) {
        std::vector<Found> children;
        for (int i = 0; i < FilesPerDirectory; ++i) {
            children.push_back({directory + '/' + FileName(), false});
        }
        if (depth < Depth) {
            for (int i = 0; i < SubdirectoriesPerDirectory; ++i) {
                children.push_back({directory + '/' + DirectoryName(i), true});
            }
        }
        // The shuffle draws from the same generator as the names, so one draw more or less before
        // it changes the rest of the tree. The algorithm of std::shuffle is left to the standard
        // library, so another library may give another list.
        std::shuffle(children.begin(), children.end(), random_);
        for (const Found& child : children) {
            // Tested before the push, so the list stops at the exact count. The return ends this
            // level alone; each caller meets the same test at its next child, or runs out of
            // children.
            if (found_.size() == EntryCount) {
                return;
            }
            found_.push_back(child);
            if (child.directory) {
                // The path is taken from this call's own children, not from found_, whose elements
                // can move as the recursion makes it grow.
                Visit(child.path, depth + 1);
            }
        }
    }

    std::mt19937 random_{20240611};
    std::vector<Found> found_;
};

const std::vector<Found>& Tree() {
    static const std::vector<Found> tree = TreeGenerator().Walk();
    return tree;
}

engine::FileEntry MakeEntry(const Found& found, std::size_t index) {
    const std::uint32_t attributes =
        found.directory ? platform::attr::Directory : platform::attr::Archive;
    // The size follows from the index: a file at index 100 gets 3,700 bytes, a directory 0.
    return engine::FileEntry(found.path, engine::FileEntry::NameOffsetOf(found.path),
                             found.directory ? 0 : index * 37, attributes,
                             133'000'000'000'000'000ull + index);
}

void Fill(engine::EntrySet& set) {
    // Clearing first lets one set be filled again and again. In BM_FilesFirstInsert this runs
    // inside the timed loop, so emptying the set of the round before counts too.
    set.Clear({engine::SortMode::FilesFirst, engine::SortDirection::Ascending});
    const std::vector<Found>& tree = Tree();
    for (std::size_t i = 0; i < tree.size(); ++i) {
        set.Insert(MakeEntry(tree[i], i));
    }
}

std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // uordblks covers the blocks in use in malloc's arenas, hblkhd those it maps separately;
    // without the second, large allocations would be missed.
    return info.uordblks + info.hblkhd;
}

std::size_t ResidentBytes() {
    std::ifstream status("/proc/self/statm");
    std::size_t total = 0;
    std::size_t resident = 0;
    status >> total >> resident;
    // statm counts in pages, so the factor holds for 4 KiB pages. If the file can't be read, the
    // result is 0.
    return resident * 4096;
}

// Builds each entry from its path (folding it, as a scan does), without a set.
void BM_MakeEntries(benchmark::State& state) {
    const std::vector<Found>& tree = Tree();
    std::vector<engine::FileEntry> entries(tree.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < tree.size(); ++i) {
            entries[i] = MakeEntry(tree[i], i);
        }
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree.size()));
}
BENCHMARK(BM_MakeEntries)->Unit(benchmark::kMillisecond);

// Builds each entry from its path and inserts it.
void BM_FilesFirstInsert(benchmark::State& state) {
    // Generates the tree before the timing starts; otherwise the first Fill would pay for it.
    Tree();
    engine::EntrySet set;
    for (auto _ : state) {
        Fill(set);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Tree().size()));
}
BENCHMARK(BM_FilesFirstInsert)->Unit(benchmark::kMillisecond);

void BM_FilesFirstWalk(benchmark::State& state) {
    engine::EntrySet set;
    Fill(set);
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        for (engine::FileEntry& entry : set) {
            entry.flags = 0;
            bytes += entry.size + entry.name().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * set.size()));
}
BENCHMARK(BM_FilesFirstWalk)->Unit(benchmark::kMillisecond);

// One fill, measured by the heap in use (mallinfo2) and the resident set before and after.
void BM_FilesFirstMemory(benchmark::State& state) {
    const std::vector<Found>& tree = Tree();
    std::size_t pathBytes = 0;
    for (const Found& found : tree) {
        pathBytes += found.path.size();
    }
    for (auto _ : state) {
        // Gives free heap pages left by earlier work back to the system. If the set reused pages
        // that are still resident, the resident set would grow by less than the set takes.
        malloc_trim(0);
        const std::size_t heapBefore = HeapInUse();
        const std::size_t residentBefore = ResidentBytes();
        engine::EntrySet set;
        Fill(set);
        const double count = static_cast<double>(set.size());
        std::size_t separateKeys = 0;
        for (const engine::FileEntry& entry : set) {
            // Adds 1 for an entry whose folded name lies in other storage than its name; 250,000
            // of these in 1,000,000 entries give an own_key_share of 0.25.
            separateKeys += entry.foldedName().data() != entry.name().data();
        }
        state.counters["heap_B_per_entry"] = (HeapInUse() - heapBefore) / count;
        state.counters["rss_B_per_entry"] = (ResidentBytes() - residentBefore) / count;
        state.counters["path_B_per_entry"] = pathBytes / count;
        state.counters["own_key_share"] = separateKeys / count;
        state.counters["entry_sizeof"] = sizeof(engine::FileEntry);
    }
}
// One round, since the counters are the result and another round would overwrite them.
BENCHMARK(BM_FilesFirstMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The tree's listings as walkers append them: each folder's entries together, in the order
// listed, the folders dealt out to eight runs in the order the walk meets them.
std::vector<std::vector<std::size_t>> Listings() {
    const std::vector<Found>& tree = Tree();
    std::vector<std::vector<std::size_t>> listings;
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const std::string folder =
            tree[i].path.substr(0, engine::FileEntry::NameOffsetOf(tree[i].path));
        const auto [at, added] = index.try_emplace(folder, listings.size());
        if (added) {
            listings.emplace_back();
        }
        listings[at->second].push_back(i);
    }
    return listings;
}

// Sorts eight walkers' runs and settles the set from them, in the order of the argument
// (8288 full path, 8289 files first, 8290 time, 8291 size): what a scan does after its walk,
// on one thread here (a scan sorts each run on its walker's thread).
void BM_SettleRuns(benchmark::State& state) {
    const std::vector<Found>& tree = Tree();
    const std::vector<std::vector<std::size_t>> listings = Listings();
    const engine::SortOrder order{static_cast<engine::SortMode>(state.range(0)),
                                  engine::SortDirection::Ascending};
    engine::EntrySet set;
    for (auto _ : state) {
        state.PauseTiming();
        set.Clear(order);
        std::vector<engine::EntrySet::Run*> runs;
        for (int i = 0; i < 8; ++i) {
            runs.push_back(&set.OpenRun());
        }
        for (std::size_t folder = 0; folder < listings.size(); ++folder) {
            for (const std::size_t i : listings[folder]) {
                runs[folder % runs.size()]->Append(MakeEntry(tree[i], i));
            }
        }
        state.ResumeTiming();
        for (engine::EntrySet::Run* run : runs) {
            run->Sort();
        }
        set.Settle();
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * tree.size()));
}
BENCHMARK(BM_SettleRuns)->Arg(8288)->Arg(8289)->Arg(8290)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
