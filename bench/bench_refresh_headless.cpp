// The refresh without a window, the way the Refresh command runs it: both sides scanned at
// once (one thread per side), both file-system names read, then both lists filled in batches
// into headless lists.
//
//     bench_refresh_headless LEFT RIGHT [benchmark flags]
//
// BM_Refresh times the whole refresh; BM_FillLists only the list filling of the sets that a
// refresh left (the part a window adds its cost to). Reports entries per second (both sides
// together), the rows of each list and the peak resident memory of the process.
#include "engine/EntrySet.h"
#include "engine/FileEntry.h"
#include "engine/KesDiskOps.h"
#include "engine/KesMiscOps.h"
#include "engine/ListRows.h"
#include "platform/Memory.h"
#include "state/AppState.h"
#include "workers/AppContext.h"
#include "workers/KesViewOps.h"
#include "workers/ListBuilder.h"
#include "workers/RefreshWorker.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/resource.h>

namespace {

std::string gLeft;
std::string gRight;

double PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

// The application as a refresh sees it, with two headless lists and no main window.
struct HeadlessApp {
    HeadlessApp() {
        left.SetOther(&right);
        right.SetOther(&left);
        app.LeftList = &left;
        app.RightList = &right;
        app.CancelEvent = std::make_unique<platform::Event>(true);
        workers::CreateOperationObjects(app);
        app.LeftDir = gLeft;
        app.RightDir = gRight;
        app.IncludeSubdirs = 1;
    }

    void Refresh() { workers::RefreshWorker(app, workers::MakeScanRequest(app, Side::Both)); }

    void Report(benchmark::State& state, double seconds) {
        const auto entries =
            static_cast<double>(app.LeftEntries->size() + app.RightEntries->size());
        const double iterations = static_cast<double>(state.iterations());
        state.counters["entries"] = entries;
        state.counters["rows"] = static_cast<double>(left.RowCount());
        state.counters["entries_per_s"] = entries * iterations / seconds;
        state.counters["peak_rss_MiB"] = PeakResidentMiB();
    }

    AppState app;
    engine::MemoryListControl left;
    engine::MemoryListControl right;
};

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void BM_Refresh(benchmark::State& state) {
    HeadlessApp headless;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        headless.Refresh();
        seconds += Seconds(std::chrono::steady_clock::now() - start);
    }
    headless.Report(state, seconds);
}

void BM_FillLists(benchmark::State& state) {
    HeadlessApp headless;
    headless.Refresh();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        workers::FillLists(headless.app, nullptr);
        seconds += Seconds(std::chrono::steady_clock::now() - start);
    }
    headless.Report(state, seconds);
}

} // namespace

int main(int argc, char** argv) {
    platform::KeepLargeBlocksOutOfTheHeap(); // as the program's own main does
    benchmark::Initialize(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LEFT RIGHT [benchmark flags]\n", argv[0]);
        return 2;
    }
    gLeft = std::string(argv[1]) + "/";
    gRight = std::string(argv[2]) + "/";
    for (auto* bench : {benchmark::RegisterBenchmark("BM_Refresh", BM_Refresh),
                        benchmark::RegisterBenchmark("BM_FillLists", BM_FillLists)}) {
        bench->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
