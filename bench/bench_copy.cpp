// Copying marked rows from left to right the way the operation workers do: the directory
// pass one directory at a time, then the file pass with five item tasks at once, each one
// CopyEntryAction; once more through the side worker itself (its row loop and item task
// threads, on lists without a window); beside it `cp -a` of the same files.
//
//     bench_copy [FOLDER] [benchmark flags]
//
// FOLDER (default: a new folder under $TMPDIR or /tmp) receives the source trees on first
// use: 10,000 small files (1 to 8 KiB) in 100 directories, and one large file of
// KESTRIN_BENCH_LARGE_MIB MiB (default 2048). Each run copies into an empty target; the
// target is removed and the page cache's dirty pages written back (sync) outside the timing.
// Reports wall time, bytes per second and the peak resident memory (of this process for the
// actions, of the child for cp).
#include "engine/FileEntry.h"
#include "engine/ListRows.h"
#include "platform/CompilerQuirks.h"
#include "platform/Sync.h"
#include "resources/OperationCodes.h"
#include "state/AppState.h"
#include "workers/FileActions.h"
#include "workers/KesViewOps.h"
#include "workers/RefreshWorker.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 10000;
constexpr int kSmallDirectories = 100;
constexpr int kTasksPerSide = 5;

std::string gFolder;

std::string SourceOf(const char* which) {
    return gFolder + "/src-" + which + "/";
}
std::string TargetOf(const char* which) {
    return gFolder + "/dst-" + which + "/";
}

std::uint64_t LargeBytes() {
    const char* mib = std::getenv("KESTRIN_BENCH_LARGE_MIB");
    return (mib != nullptr ? std::strtoull(mib, nullptr, 10) : 2048) << 20;
}

void WriteFile(const std::string& path, std::uint64_t size, std::mt19937_64& random) {
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    while (size > 0) {
        for (auto& word : block) {
            word = random();
        }
        const std::uint64_t chunk = std::min<std::uint64_t>(size, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
        size -= chunk;
    }
}

// The marked rows of the left list: directories first in list order, then the files.
struct Rows {
    std::vector<engine::FileEntry> directories;
    std::vector<engine::FileEntry> files;
    std::uint64_t bytes = 0;
};

engine::FileEntry EntryOf(const fs::path& path, bool directory, std::uint64_t size) {
    const std::string text = path.string();
    return engine::FileEntry(text, engine::FileEntry::NameOffsetOf(text), size,
                             directory ? platform::attr::Directory : platform::attr::Archive, 0);
}

Rows MakeSources() {
    Rows rows;
    std::mt19937_64 random(20261222);
    const std::string small = SourceOf("small");
    const bool made = fs::exists(small);
    for (int d = 0; d < kSmallDirectories; ++d) {
        const fs::path dir = small + "d" + std::to_string(d);
        fs::create_directories(dir);
        rows.directories.push_back(EntryOf(dir, true, 0));
        for (int f = 0; f < kSmallFiles / kSmallDirectories; ++f) {
            KESTRIN_BEGIN_STRING_RESTRICT_FALSE_POSITIVE
            const fs::path file = dir / ("f" + std::to_string(f) + ".dat");
            KESTRIN_END_STRING_RESTRICT_FALSE_POSITIVE
            const std::uint64_t size = 1024 + random() % (7 * 1024);
            if (!made) {
                WriteFile(file.string(), size, random);
            }
            rows.files.push_back(EntryOf(file, false, fs::file_size(file)));
            rows.bytes += rows.files.back().size;
        }
    }
    const std::string large = SourceOf("large");
    fs::create_directories(large);
    const std::string big = large + "big.bin";
    if (!fs::exists(big) || fs::file_size(big) != LargeBytes()) {
        WriteFile(big, LargeBytes(), random);
    }
    return rows;
}

struct Copier {
    Copier(const std::string& source, const std::string& target) {
        app.LeftDir = source;
        app.RightDir = target;
        app.LeftRootLength = static_cast<int>(source.size());
        app.RightRootLength = static_cast<int>(target.size());
        app.FileErrorMutex = std::make_unique<platform::Mutex>();
        app.IgnoreAttributesNow = 1;
    }

    std::unique_ptr<workers::FileActionContext> Context() {
        return workers::MakeFileActionContext(app, operation);
    }

    AppState app;
    platform::Event cancel{true};
    std::atomic<long> processed{0};
    int cancelRequested = 0;
    engine::OperationContext operation{cancel, processed, cancelRequested, nullptr, {}, {}};
};

// Up to five item tasks at once, each taking the next row.
bool CopyInParallel(workers::FileActionContext& context, const std::vector<engine::FileEntry>& rows,
                    int tasks) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < tasks; ++t) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < rows.size(); i = next++) {
                if (workers::CopyEntryAction(context, op::CopyMarked, Side::Left, rows[i]) !=
                    workers::ActionOutcome::Done) {
                    failed = true;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return !failed;
}

// The left list of an operation and its right partner: the marked rows of `rows`, directories
// first, each opposite a blank row, with the application's file action hooks, so that the side
// worker copies them as the Copy command does.
struct SideWorkerCopier {
    SideWorkerCopier(const std::string& source, const std::string& target, const Rows& rows)
        : copier(source, target) {
        AppState& app = copier.app;
        left.SetOther(&right);
        right.SetOther(&left);
        app.LeftList = &left;
        app.RightList = &right;
        app.CancelEvent = std::make_unique<platform::Event>(true);
        app.IncludeSubdirs = 1;
        app.ConfirmCopy = 0;
        workers::AddFileActionHooks(app.Hooks.operation);
        std::vector<engine::FileEntry> entries = rows.directories;
        entries.insert(entries.end(), rows.files.begin(), rows.files.end());
        std::vector<engine::StateChange> marks;
        for (std::size_t row = 0; row < entries.size(); ++row) {
            marks.push_back({row, engine::rowstate::Selected, engine::rowstate::Selected});
        }
        right.AppendRows(std::vector<engine::FileEntry>(entries.size()));
        left.AppendRows(std::move(entries));
        marks_ = std::move(marks);
    }

    // Marks every row again, clearing the states the run before left.
    void MarkAll() {
        std::vector<engine::StateChange> changes = marks_;
        for (engine::StateChange& change : changes) {
            change.mask |= engine::ROWSTATE_BUSY | engine::ROWSTATE_DONE;
        }
        left.SetRowStates(std::move(changes));
    }

    bool Copy() {
        AppState& app = copier.app;
        ++app.OperationsCounter; // a new operation: new file action contexts
        platform::Event done(false);
        auto request = std::make_unique<workers::ActionRequest>();
        request->app = &app;
        request->viewOps = &viewOps;
        request->code = op::CopyMarked;
        request->list = app.LeftListWnd;
        request->side = Side::Left;
        request->done = &done;
        workers::SideOperationWorker(std::move(request));
        workers::EndFileOperation(app);
        const std::vector<std::uint32_t> states = left.RowStates();
        return std::all_of(states.begin(), states.end(), [](std::uint32_t state) {
            return (state & engine::ROWSTATE_DONE) != 0;
        });
    }

    Copier copier;
    CKesViewOps viewOps;
    engine::MemoryListControl left;
    engine::MemoryListControl right;

private:
    std::vector<engine::StateChange> marks_;
};

void ResetTarget(const std::string& target) {
    fs::remove_all(target);
    fs::create_directories(target);
    sync();
}

double PeakResidentMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// cp's own peak, as /usr/bin/time reports it: a child's rusage would count the pages of
// this process that the fork copied before the exec.
void RunCp(benchmark::State& state, const std::string& from, const std::string& to,
           std::uint64_t bytes) {
    const std::string peakFile = gFolder + "/cp-peak";
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    const std::string prefix = timed ? "/usr/bin/time -f %M -o '" + peakFile + "' " : "";
    double peakMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetTarget(TargetOf("cp"));
        state.ResumeTiming();
        const std::string command = prefix + "cp -a '" + from + "' '" + to + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cp failed");
        }
        state.PauseTiming();
        double kib = 0;
        std::ifstream(peakFile) >> kib;
        peakMiB = std::max(peakMiB, kib / 1024.0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
    if (timed) {
        state.counters["peak_rss_MiB"] = peakMiB;
    }
}

void BM_CopySmallFiles(benchmark::State& state) {
    const Rows rows = MakeSources();
    Copier copier(SourceOf("small"), TargetOf("small"));
    for (auto _ : state) {
        state.PauseTiming();
        ResetTarget(TargetOf("small"));
        auto context = copier.Context();
        state.ResumeTiming();
        if (!CopyInParallel(*context, rows.directories, 1) ||
            !CopyInParallel(*context, rows.files, static_cast<int>(state.range(0)))) {
            state.SkipWithError("a copy failed");
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(rows.files.size() * state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(rows.bytes * state.iterations()));
    state.counters["peak_rss_MiB"] = PeakResidentMiB(RUSAGE_SELF);
}

void BM_CopySmallFilesSideWorker(benchmark::State& state) {
    const Rows rows = MakeSources();
    SideWorkerCopier copier(SourceOf("small"), TargetOf("small"), rows);
    for (auto _ : state) {
        state.PauseTiming();
        ResetTarget(TargetOf("small"));
        copier.MarkAll();
        state.ResumeTiming();
        if (!copier.Copy()) {
            state.SkipWithError("a copy failed");
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(rows.files.size() * state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(rows.bytes * state.iterations()));
    state.counters["peak_rss_MiB"] = PeakResidentMiB(RUSAGE_SELF);
}

void BM_CpSmallFiles(benchmark::State& state) {
    const Rows rows = MakeSources();
    RunCp(state, SourceOf("small") + ".", TargetOf("cp"), rows.bytes);
    state.SetItemsProcessed(static_cast<std::int64_t>(rows.files.size() * state.iterations()));
}

void BM_CopyLargeFile(benchmark::State& state) {
    MakeSources();
    const std::string source = SourceOf("large");
    Copier copier(source, TargetOf("large"));
    const engine::FileEntry big = EntryOf(source + "big.bin", false, LargeBytes());
    for (auto _ : state) {
        state.PauseTiming();
        ResetTarget(TargetOf("large"));
        auto context = copier.Context();
        state.ResumeTiming();
        if (workers::CopyEntryAction(*context, op::CopyMarked, Side::Left, big) !=
            workers::ActionOutcome::Done) {
            state.SkipWithError("the copy failed");
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(LargeBytes() * state.iterations()));
    state.counters["peak_rss_MiB"] = PeakResidentMiB(RUSAGE_SELF);
}

void BM_CpLargeFile(benchmark::State& state) {
    MakeSources();
    RunCp(state, SourceOf("large") + "big.bin", TargetOf("cp") + "big.bin", LargeBytes());
}

BENCHMARK(BM_CopySmallFiles)
    ->Arg(kTasksPerSide)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_CopySmallFilesSideWorker)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpSmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] != '-') {
        gFolder = argv[1];
        --argc;
        ++argv;
        argv[0] = argv[-1];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        gFolder = std::string(tmp != nullptr ? tmp : "/tmp") + "/kestrin-bench-copy";
    }
    fs::create_directories(gFolder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
