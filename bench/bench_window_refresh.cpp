// A refresh in the real main window (offscreen platform) beside the same refresh without
// windows, over the same two trees: the time from the Refresh command to the end of the list
// fill, the peak resident memory, the memory per row and the longest time the user-interface
// thread was kept from its events while the refresh ran.
//
//     bench_window_refresh LEFT RIGHT [benchmark flags]
//
// Run the two benchmarks in separate processes (--benchmark_filter=Headless, =Window), so
// that each peak is its own. The first refresh of each process is a warm-up and not timed;
// nine timed ones follow, so that the peak after two refreshes can be set beside the peak
// after ten (a refresh holds the old set, whose rows stay shown, and the new one: no more).
#include "core/KestrinApp.h"
#include "engine/ListRows.h"
#include "platform/Memory.h"
#include "platform/Profile.h"
#include "platform/Window.h"
#include "state/UserMessages.h"
#include "ui/KesFilesView.h"
#include "ui/MainFrm.h"
#include "workers/RefreshWorker.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

std::string gLeft;
std::string gRight;

constexpr int kTickMs = 10;

double ResidentMiB() {
    std::ifstream statm("/proc/self/statm");
    long total = 0;
    long resident = 0;
    statm >> total >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

double PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// How late a 10 ms timer fires while the refresh runs: the blocks of the user-interface
// thread, give or take a tick. Every tick's lateness is kept, across the refreshes timed.
class LatenessProbe {
public:
    LatenessProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTickMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double elapsed = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            clock_.restart();
            late_.push_back(std::max(0.0, elapsed - kTickMs));
        });
    }
    void Start() {
        clock_.start();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    // The lateness that `share` of the ticks did not pass (1 for the worst).
    double Quantile(double share) const {
        if (late_.empty()) {
            return 0;
        }
        std::vector<double> sorted = late_;
        std::sort(sorted.begin(), sorted.end());
        const auto index = static_cast<std::size_t>(share * static_cast<double>(sorted.size() - 1));
        return sorted[index];
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    std::vector<double> late_;
};

// When the left list first paints rows after `Arm`: what a person sees first.
class FirstRowsPaint : public QObject {
public:
    FirstRowsPaint(QWidget* viewport, const QAbstractItemModel* model)
        : viewport_(viewport), model_(model) {
        viewport_->installEventFilter(this);
        // The rows before the refresh's clearing of the list are the last refresh's.
        QObject::connect(model_, &QAbstractItemModel::modelReset, this,
                         [this] { cleared_ = true; });
    }
    void Arm(std::chrono::steady_clock::time_point start) {
        start_ = start;
        shownMs_ = -1;
        cleared_ = false;
    }
    double shownMs() const { return shownMs_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport_ && event->type() == QEvent::Paint && shownMs_ < 0 && cleared_ &&
            model_->rowCount() > 0) {
            shownMs_ =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                    .count();
        }
        return false;
    }

private:
    QWidget* viewport_;
    const QAbstractItemModel* model_;
    std::chrono::steady_clock::time_point start_;
    double shownMs_ = 0;
    bool cleared_ = false;
};

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void PrepareApp(CKestrinApp& app) {
    app.ExeName = "kestrin";
    app.CreateObjects();
    app.CreateSyncObjects();
    app.LeftDir = gLeft;
    app.RightDir = gRight;
    app.IncludeSubdirs = 1;
    app.ConfirmExit = 0;
    app.ShowProgress = 1;
    app.DisplayLogo = 0;
}

template <typename Predicate> void RunEventsUntil(Predicate done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

double BytesPerRow(double fromMiB, double toMiB, std::size_t rowsPerSide) {
    return rowsPerSide == 0
               ? 0
               : (toMiB - fromMiB) * 1024.0 * 1024.0 / (2.0 * static_cast<double>(rowsPerSide));
}

// Memory per row counts both lists' rows and the two sets they were filled from: the growth
// of the resident set from before the first refresh, after it and after the timed ones.
void ReportCounters(benchmark::State& state, std::size_t rows, double rssBefore,
                    double rssFirstFill, double peakAfterTwo, const LatenessProbe& lateness) {
    state.counters["rows_per_side"] = static_cast<double>(rows);
    state.counters["peak_rss_MiB"] = PeakResidentMiB();
    state.counters["peak_after_2_MiB"] = peakAfterTwo;
    state.counters["peak_after_10_MiB"] = PeakResidentMiB();
    state.counters["peak_10_over_2"] = peakAfterTwo > 0 ? PeakResidentMiB() / peakAfterTwo : 0;
    state.counters["bytes_per_row"] = BytesPerRow(rssBefore, rssFirstFill, rows);
    state.counters["bytes_per_row_after_runs"] = BytesPerRow(rssBefore, ResidentMiB(), rows);
    state.counters["worst_ui_block_ms"] = lateness.Quantile(1);
    state.counters["p99_ui_block_ms"] = lateness.Quantile(0.99);
}

// The peak resident set after the second refresh: the warm-up and the first timed one.
void NotePeakAfterTwo(int timedRefreshes, double& peak) {
    if (timedRefreshes == 1) {
        peak = PeakResidentMiB();
    }
}

// The frame's busy protocol in the small: what the refresh workers need from a main window.
struct StandInFrame {
    explicit StandInFrame(AppState& app) : app_(app) {
        handle = platform::RegisterWindow(&owner, [this](const platform::Message& message) {
            if (message.id == UWM_BUSY) {
                if (message.wParam == 0) {
                    ++app_.BusyCount;
                } else if (app_.BusyCount > 0) {
                    --app_.BusyCount;
                }
            } else if (message.id == UWM_LISTS_FILLED) {
                ++fills;
            }
            return std::intptr_t{0};
        });
    }
    AppState& app_;
    QObject owner;
    platform::WindowHandle handle;
    int fills = 0;
};

void BM_HeadlessRefresh(benchmark::State& state) {
    CKestrinApp app;
    PrepareApp(app);
    StandInFrame frame(app);
    app.MainWnd = frame.handle;
    engine::MemoryListControl left;
    engine::MemoryListControl right(&left);
    left.SetOther(&right);
    app.LeftList = &left;
    app.RightList = &right;
    auto refresh = [&] {
        const int before = frame.fills;
        workers::StartRefreshWorker(app, workers::MakeScanRequest(app, Side::Both));
        RunEventsUntil([&] { return frame.fills > before && app.BusyCount == 0; });
    };
    malloc_trim(0);
    const double rssBefore = ResidentMiB();
    refresh();
    const double rssFilled = ResidentMiB();
    LatenessProbe probe;
    double peakAfterTwo = 0;
    int timed = 0;
    for (auto _ : state) {
        probe.Start();
        const auto start = std::chrono::steady_clock::now();
        refresh();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        probe.Stop();
        NotePeakAfterTwo(++timed, peakAfterTwo);
    }
    ReportCounters(state, left.RowCount(), rssBefore, rssFilled, peakAfterTwo, probe);
    app.LeftList = nullptr;
    app.RightList = nullptr;
    workers::WaitForWorkers(10000);
}

void BM_WindowRefresh(benchmark::State& state) {
    CKestrinApp app;
    PrepareApp(app);
    malloc_trim(0);
    const double rssBefore = ResidentMiB();
    auto frame = std::make_unique<CMainFrame>(app);
    int fills = 0;
    QObject::connect(frame.get(), &CMainFrame::listsFilled, [&fills] { ++fills; });
    frame->show(); // the first refresh starts with the window
    RunEventsUntil([&] { return fills >= 1 && app.BusyCount == 0; });
    const double rssFilled = ResidentMiB();
    LatenessProbe probe;
    double peakAfterTwo = 0;
    int timed = 0;
    // The first rows a refresh shows: the first paint of the left list with rows in it after
    // its start (the rows' insertion may come earlier, but shows nothing while the list's
    // redraw is off).
    FirstRowsPaint firstRows(frame->FilesView(Side::Left)->viewport(),
                             frame->FilesView(Side::Left)->model());
    std::vector<double> firstRowsMs;
    for (auto _ : state) {
        const int before = fills;
        probe.Start();
        const auto start = std::chrono::steady_clock::now();
        firstRows.Arm(start);
        frame->Execute(8038);
        RunEventsUntil([&] { return fills > before && app.BusyCount == 0; });
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Where the rows show only with the fill's end, their paint is still to come.
        const QDeadlineTimer paintDeadline(2000);
        RunEventsUntil([&] { return firstRows.shownMs() >= 0 || paintDeadline.hasExpired(); });
        probe.Stop();
        firstRowsMs.push_back(firstRows.shownMs());
        NotePeakAfterTwo(++timed, peakAfterTwo);
    }
    const std::size_t rows = frame->FilesView(Side::Left)->rows().RowCount();
    ReportCounters(state, rows, rssBefore, rssFilled, peakAfterTwo, probe);
    state.counters["slowest_first_rows_ms"] =
        firstRowsMs.empty() ? 0 : *std::max_element(firstRowsMs.begin(), firstRowsMs.end());
    state.counters["median_first_rows_ms"] = Median(firstRowsMs);
    workers::WaitForWorkers(10000);
    frame.reset();
}

BENCHMARK(BM_HeadlessRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_WindowRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

std::string WithSlash(std::string directory) {
    if (directory.empty() || directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

} // namespace

int main(int argc, char** argv) {
    platform::KeepLargeBlocksOutOfTheHeap(); // as the program's own main does
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LEFT RIGHT [benchmark flags]\n", argv[0]);
        return 2;
    }
    gLeft = WithSlash(argv[1]);
    gRight = WithSlash(argv[2]);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir configHome;
    setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    int qtArgc = 1;
    QApplication qtApp(qtArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetRegistryKey("Brenvale");
    argv[2] = argv[0];
    int benchArgc = argc - 2;
    benchmark::Initialize(&benchArgc, argv + 2);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
