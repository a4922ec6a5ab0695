// The music window with a library of 50,000 tracks, offscreen: arrival to browsing,
// filling "Music", sorting, searching, the check menu and the counts, each followed by
// a paint of the list as the user would see it, and the process's resident memory.
#include "FixtureDevice.h"
#include "IpodQuenlorMusic.h"
#include "SQLiteWrap.h"
#include "TrackModel.h"
#include "TrackView.h"
#include "iPodDev.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>

namespace {

// The generated library's size, also the row count ArrivalToBrowsing expects; a window showing any
// other number of rows skips that run with an error.
constexpr int TrackCount = 50000;

struct TBenchDevice {
    QTemporaryDir Dir;
    // Tree is declared after Dir, so Dir already exists when Tree's initializer asks it for a
    // path; swapping the two members would make that call on an unbuilt folder.
    TFixtureDevice Tree{Dir.filePath(QStringLiteral("ipod"))};
    TBenchDevice() {
        Tree.WriteITunesDb(GeneratedLibrary(TrackCount, 200));
        // Window constructors look for the device at this root, so the variable has to be set
        // before any window is made; every benchmark calls Device() before building one for this
        // reason.
        qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(Tree.Root));
    }
};

// A function-local static, so the 50,000-track database is written once per process and every
// later caller reuses the same folder.
TBenchDevice& Device() {
    static TBenchDevice device;
    return device;
}

// Each service is replaced by a stub so that no dialog, folder picker or browser can block an
// offscreen run; any question is answered No.
TFrameOptions Options() {
    TFrameOptions o;
    o.WatchMounts = false;
    o.SettingsFile = Device().Dir.filePath(QStringLiteral("Quenlor.ini"));
    o.Services.Message = [](QWidget*, TMsgKind, const QString&, QMessageBox::StandardButtons) {
        return QMessageBox::No;
    };
    o.Services.PickFolder = [](QWidget*, const QString&) { return QString(); };
    o.Services.OpenUrl = [](const QUrl&) { return true; };
    o.Services.ShowHelp = [](QWidget*, const QString&) {};
    o.Services.ShowLog = [](QWidget*, const QString&) {};
    return o;
}

// Reads the resident size in kB from the VmRSS line and converts it to MB: "VmRSS:   123456 kB"
// loses its first six characters and its spaces, leaving "123456 kB", whose first word becomes
// 123456 / 1024 ≈ 120.6. Without a readable /proc file, or without the line, it returns 0.
double ResidentMB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// The window all operations run in, opened once.
TIpodQuenlorMFrm& Window() {
    // The lambda runs only on the first call, and the window is never deleted, so every benchmark
    // below shares one window whose state carries over from the one before it.
    static TIpodQuenlorMFrm* window = [] {
        Device();
        auto* w = new TIpodQuenlorMFrm(Options());
        w->show();
        // grab() renders the shown window once, so later timings do not include the first layout
        // and paint.
        w->grab();
        return w;
    }();
    return *window;
}

void Paint(TIpodQuenlorMFrm& w) {
    // repaint() paints right away, unlike update(), so the cost of drawing the list falls inside
    // the timed iteration.
    w.MusicList->viewport()->repaint();
}

void ArrivalToBrowsing(benchmark::State& state) {
    Device();
    double rss = 0;
    // Each iteration builds a whole new window, so creation, loading and the first render are all
    // timed together.
    for (auto _ : state) {
        // Creation finds the iPod at once: load, tree, first fill; then the first paint.
        auto* w = new TIpodQuenlorMFrm(Options());
        w->show();
        w->grab();
        // The row check, the memory reading, close and delete are left out of the time; rss keeps
        // the largest reading over all iterations.
        state.PauseTiming();
        if (w->Model()->Rows() != TrackCount) state.SkipWithError("library not shown");
        rss = std::max(rss, ResidentMB());
        w->close();
        delete w;
        state.ResumeTiming();
    }
    state.counters["rows"] = TrackCount;
    state.counters["resident_MB"] = rss;
}

void FillMusic(benchmark::State& state) {
    TIpodQuenlorMFrm& w = Window();
    for (auto _ : state) {
        // Refills from node 0 on every iteration, so each one times a full fill followed by a
        // paint.
        w.FillForNode(0);
        Paint(w);
    }
    state.counters["rows"] = w.Model()->Rows();
}

void SortColumn(benchmark::State& state) {
    TIpodQuenlorMFrm& w = Window();
    // Filled once before the loop, so every click sorts the full list rather than what an earlier
    // benchmark left behind.
    w.FillForNode(0);
    const int column = int(state.range(0));
    for (auto _ : state) {
        // Alternates the direction, so every run really reorders the rows.
        w.MusicListColumnClick(column);
        Paint(w);
    }
}

void Search(benchmark::State& state) {
    TIpodQuenlorMFrm& w = Window();
    int found = 0;
    for (auto _ : state) {
        // The refill and the search text are set outside the timing, so only the search started by
        // Return and the paint are measured; found keeps the row count of the last iteration.
        state.PauseTiming();
        w.FillForNode(0);
        w.SrEdt->setText(QStringLiteral("number 4711"));
        state.ResumeTiming();
        w.SrEdtKeyPress(Qt::Key_Return);
        Paint(w);
        found = w.Model()->Rows();
    }
    state.counters["found"] = found;
}

void CheckAll(benchmark::State& state) {
    TIpodQuenlorMFrm& w = Window();
    w.FillForNode(0);
    for (auto _ : state) {
        // Unchecking first gives the check-all step something to change on every iteration.
        w.UncheckAllMnuClick();
        w.CheckAllMnuClick();
        Paint(w);
    }
    state.SetLabel("uncheck all + check all");
}

void Invert(benchmark::State& state) {
    TIpodQuenlorMFrm& w = Window();
    w.FillForNode(0);
    for (auto _ : state) {
        w.InvertMnuClick();
        Paint(w);
    }
}

void Counts(benchmark::State& state) {
    TIpodQuenlorMFrm& w = Window();
    // No fill comes first: the counts are taken over whatever the shared window currently shows.
    for (auto _ : state)
        w.RefreshCounts();
    state.counters["resident_MB"] = ResidentMB();
}

} // namespace

// Five fixed iterations, because each one builds a whole window; real time is reported because
// painting and loading are not purely CPU-bound work.
BENCHMARK(ArrivalToBrowsing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(FillMusic)->Unit(benchmark::kMillisecond)->UseRealTime();
// One run per column constant, each reported under the argument name "column".
BENCHMARK(SortColumn)
    ->ArgName("column")
    ->Arg(ColName)
    ->Arg(ColTime)
    ->Arg(ColArtist)
    ->Arg(ColSize)
    ->Arg(ColState)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(Search)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CheckAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Invert)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Counts)->Unit(benchmark::kMicrosecond)->UseRealTime();

// --fresh: one window in this fresh process, as a user opens it: the time from the
// window's creation (which finds the iPod) to its first paint, and the resident memory.
int FreshWindow() {
    // Writing the library and setting the device root happen before the timer starts, so they are
    // not counted in the arrival time.
    Device();
    QElapsedTimer timer;
    timer.start();
    // std::clock gives the process's CPU time, so the printed line can set CPU milliseconds beside
    // wall-clock ones.
    const std::clock_t cpu = std::clock();
    auto* w = new TIpodQuenlorMFrm(Options());
    w->show();
    w->grab();
    const qint64 ms = timer.elapsed();
    const double cpuMs = double(std::clock() - cpu) * 1000 / CLOCKS_PER_SEC;
    std::printf("arrival to browsing: %lld ms (%.0f ms of CPU), %d rows, resident %.1f MB\n",
                static_cast<long long>(ms), cpuMs, w->Model()->Rows(), ResidentMB());
    w->close();
    delete w;
    return 0;
}

int main(int argc, char** argv) {
    // Falls back to the offscreen platform only when the caller chose none; this has to come
    // before QApplication is built.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSQLiteLibrary sqlite;
    // --fresh is checked before benchmark::Initialize, so the benchmark library's flag parsing
    // never sees it.
    if (argc > 1 && qstrcmp(argv[1], "--fresh") == 0) return FreshWindow();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
