// Scanning and comparing two real trees the way a refresh does: both sides scanned at once,
// one thread per side, then every pair compared while the two sets are walked in step.
//
//     bench_scan LEFT RIGHT [benchmark flags]
//
// Reports entries per second (both sides together), the time of each phase, the bytes read by
// the byte comparison and the peak resident memory of the process. BM_Walk/N walks both sides
// alone with N walkers a side (0: the default count), for choosing that count.
#include "engine/CompareFlags.h"
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "engine/ScanContext.h"
#include "platform/Sync.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <thread>

namespace {

// Set by main before the benchmarks run and only read after that. Both end in "/", and
// ComparePairs passes their lengths on as the start of the relative paths.
std::string gLeft;
std::string gRight;

struct Side {
    explicit Side(const std::string& directory) : root(directory) {}

    std::string root;
    engine::EntrySet entries;
    engine::SideCounters counters;
};

struct Totals {
    std::uint64_t identical = 0;
    std::uint64_t modified = 0;
    std::uint64_t unique = 0;
    std::uint64_t bytesCompared = 0;
};

void ScanSide(const CKesDiskOps& ops, Side& side, engine::OperationContext& context,
              const engine::ScanOptions& options) {
    // The same Side serves every iteration, so the last run's entries and counters are dropped
    // first; otherwise the set would grow with each run.
    side.entries.Clear({});
    side.counters.Reset();
    engine::SideScan scan{options, context, side.entries, side.counters};
    ops.ScanDirectory(scan, side.root, 0x31, true, 0);
}

void Count(std::uint32_t flags, Totals& totals) {
    switch (engine::OutcomeOf(flags)) {
    case engine::Outcome::Identical:
        ++totals.identical;
        break;
    case engine::Outcome::Modified:
        ++totals.modified;
        break;
    case engine::Outcome::Unique:
        ++totals.unique;
        break;
    }
}

// A plain merge by relative path; both sets are in the same order.
Totals ComparePairs(const CKesDiskOps& ops, Side& left, Side& right,
                    const engine::CompareOptions& options) {
    Totals totals;
    // Stands in for the absent partner of an entry found on one side only, so that unique entries
    // go through the same CompareEntries call as pairs do.
    const engine::FileEntry blank;
    auto l = left.entries.begin();
    auto r = right.entries.begin();
    while (l != left.entries.end() || r != right.entries.end()) {
        // Negative takes the left entry alone, positive the right one, zero both. With a and c on
        // the left, b and c on the right: a meets the blank, b meets the blank, then c meets c. A
        // side at its end forces the other's turn, so its iterator is not dereferenced.
        int order = 0;
        if (l == left.entries.end()) {
            order = 1;
        } else if (r == right.entries.end()) {
            order = -1;
        } else {
            // Each root's own length is handed over because the two roots may differ in length
            // while the paths below them match.
            order = engine::CompareSortKeys(*l, left.root.size(), *r, right.root.size(),
                                            engine::SortMode::FullPath);
        }
        if (order < 0) {
            Count(ops.CompareEntries(*l++, blank, options), totals);
        } else if (order > 0) {
            Count(ops.CompareEntries(blank, *r++, options), totals);
        } else {
            const std::uint32_t flags = ops.CompareEntries(*l, *r, options);
            // Only a pair of files that comes back with no flag set counts here, with both sizes:
            // two equal files of 1,000 bytes add 2,000. Pairs with a flag are left out, so the
            // figure is the volume of the files found equal.
            if (options.checkByteByByte && flags == 0 && !l->isDirectory()) {
                totals.bytesCompared += l->size + r->size;
            }
            Count(flags, totals);
            ++l;
            ++r;
        }
    }
    return totals;
}

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

double PeakResidentMiB() {
    rusage usage{};
    // The kernel keeps this as a high-water mark for the whole process: it does not fall, so a
    // later benchmark also shows the peak of those before it.
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

void BM_ScanAndCompare(benchmark::State& state, bool byteByByte) {
    const CKesDiskOps ops;
    Side left(gLeft);
    Side right(gRight);
    const engine::ScanOptions scanOptions{.includeSubdirs = true};
    engine::CompareOptions compareOptions;
    compareOptions.checkByteByByte = byteByByte;
    compareOptions.leftFileSystem = compareOptions.rightFileSystem = "EXT4";
    Totals totals;
    double scanSeconds = 0;
    double compareSeconds = 0;
    for (auto _ : state) {
        platform::Event cancel(true);
        std::atomic<long> processed{0};
        int cancelRequested = 0;
        engine::OperationContext context{cancel, processed, cancelRequested};
        const auto start = std::chrono::steady_clock::now();
        // Both threads hold these locals by reference and share one context, so they must be
        // joined before the iteration ends. The joins also keep ComparePairs from reading a set
        // that is still being filled.
        std::thread leftThread([&] { ScanSide(ops, left, context, scanOptions); });
        std::thread rightThread([&] { ScanSide(ops, right, context, scanOptions); });
        leftThread.join();
        rightThread.join();
        const auto scanned = std::chrono::steady_clock::now();
        totals = ComparePairs(ops, left, right, compareOptions);
        const auto compared = std::chrono::steady_clock::now();
        scanSeconds += Seconds(scanned - start);
        compareSeconds += Seconds(compared - scanned);
    }
    const double iterations = static_cast<double>(state.iterations());
    const auto entries = static_cast<double>(left.entries.size() + right.entries.size());
    state.counters["entries"] = entries;
    // kIsRate divides by the elapsed time of the whole run, so one iteration's entries are first
    // multiplied by the iterations: 200,000 entries, 5 iterations and 2 s give 500,000 a second.
    state.counters["entries_per_s"] =
        benchmark::Counter(entries * iterations, benchmark::Counter::kIsRate);
    state.counters["scan_s"] = scanSeconds / iterations;
    state.counters["compare_s"] = compareSeconds / iterations;
    state.counters["identical"] = static_cast<double>(totals.identical);
    state.counters["modified"] = static_cast<double>(totals.modified);
    state.counters["unique"] = static_cast<double>(totals.unique);
    if (byteByByte) {
        state.counters["bytes_compared"] = static_cast<double>(totals.bytesCompared);
        // The bytes of the last iteration over the average time of one comparison phase: 1 GiB in
        // 2 s gives 512 MiB/s.
        state.counters["compare_MiB_per_s"] =
            static_cast<double>(totals.bytesCompared) / (1 << 20) / (compareSeconds / iterations);
    }
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
}

// Both sides' walks at once, nothing compared: the walk's own time for a walker count.
void BM_Walk(benchmark::State& state) {
    const CKesDiskOps ops;
    Side left(gLeft);
    Side right(gRight);
    const engine::ScanOptions options{.includeSubdirs = true,
                                      .walkerThreads = static_cast<int>(state.range(0))};
    for (auto _ : state) {
        platform::Event cancel(true);
        std::atomic<long> processed{0};
        int cancelRequested = 0;
        engine::OperationContext context{cancel, processed, cancelRequested};
        std::thread leftThread([&] { ScanSide(ops, left, context, options); });
        std::thread rightThread([&] { ScanSide(ops, right, context, options); });
        leftThread.join();
        rightThread.join();
    }
    state.counters["entries"] = static_cast<double>(left.entries.size() + right.entries.size());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken its own flags out of argv by now, so just the two directories should be
    // left; an unrecognised flag stays in and leads to the usage line.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LEFT RIGHT [benchmark flags]\n", argv[0]);
        return 2;
    }
    gLeft = std::string(argv[1]) + "/";
    gRight = std::string(argv[2]) + "/";
    // The scans run in threads of their own, so real time decides how many iterations are run, and
    // CPU time is taken for the whole process instead of the main thread alone.
    benchmark::RegisterBenchmark("BM_ScanAndCompare", BM_ScanAndCompare, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
    benchmark::RegisterBenchmark("BM_ScanAndCompareBytes", BM_ScanAndCompare, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
    // One run with 0, then 2, 4, 6, 8, 10, 12 and 14 walkers a side. The number reaches BM_Walk as
    // state.range(0).
    benchmark::RegisterBenchmark("BM_Walk", BM_Walk)
        ->ArgName("walkers")
        ->Arg(0)
        ->DenseRange(2, 14, 2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MeasureProcessCPUTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
