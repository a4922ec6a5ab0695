// Rescue reading of 10,000 tagged files on a local disk, warm and cold, beside loading
// a database of the same tracks; in this process (model size on the heap) and as the
// tool runs it (a fresh quenlor-cli with its output to a pipe: wall time, peak memory).
#include "MediaFiles.h"
#include "RescueTree.h"
#include "TaggedMedia.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int FileCount = 10000;

struct TBenchTree {
    QTemporaryDir Dir{QDir::tempPath() + QStringLiteral("/quenlor-rescue-bench-XXXXXX")};
    TFixtureDevice Tree{Dir.filePath(QStringLiteral("ipod"))};
    QStringList Paths;
};

// Ten thousand files as a synced iPod holds them: fifty F folders, four in five MP3
// with ID3v2 tags, the rest AAC in MP4, with a database that lists them all.
TBenchTree& Tree() {
    static TBenchTree tree;
    static bool written = false;
    if (written) return tree;
    written = true;
    const QByteArray mp3 = SilentMp3(500);
    const QByteArray m4a = Mp4Audio("mp4a", 500);
    QList<TRescueFile> files;
    for (int i = 0; i < FileCount; ++i) {
        const bool aac = i % 5 == 4;
        const QString location = QStringLiteral(":iPod_Control:Music:F%1:%2.%3")
                                     .arg(i % 50, 2, 10, QLatin1Char('0'))
                                     .arg(QStringLiteral("Q%1").arg(i, 5, 10, QLatin1Char('0')))
                                     .arg(aac ? QStringLiteral("m4a") : QStringLiteral("mp3"));
        TFixtureTags tags{QStringLiteral("Song number %1 of the bench").arg(i),
                          QStringLiteral("Artist %1").arg(i % 200),
                          QStringLiteral("Album %1").arg(i % 1000),
                          QStringLiteral("Genre %1").arg(i % 20),
                          i % 12 + 1,
                          1990 + i % 30,
                          i % 256,
                          i % 40};
        const QString path = tree.Tree.PathOf(location);
        QDir().mkpath(QFileInfo(path).path());
        if (aac)
            WriteTaggedMp4(path, m4a, tags);
        else
            WriteTaggedMp3(path, mp3, tags, TMp3Tags::Id3v24);
        files.append({location, tags.Title, tags.Artist, tags.Album});
        tree.Paths.append(path);
    }
    TITunesDbContent db = DatabaseListing(files);
    for (int i = 0; i < db.Tracks.size(); ++i) {
        db.Tracks[i].Title = files[i].Title;
        db.Tracks[i].Genre = QStringLiteral("Genre %1").arg(i % 20);
        db.Tracks[i].Size = quint32(QFileInfo(tree.Paths[i]).size());
        db.Tracks[i].DurationMs = 500;
    }
    tree.Tree.WriteITunesDb(db);
    return tree;
}

// Drops the files' pages from the page cache (no privileges needed, unlike
// drop_caches); directory and inode caches stay.
void EvictFiles(const QStringList& paths) {
    ::sync();
    for (const QString& p : paths) {
        const int fd = ::open(QFile::encodeName(p).constData(), O_RDONLY);
        if (fd < 0) continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// Model bytes of a database load of the same tracks, measured once.
double DatabaseModelBytes(TIpodDevice& session) {
    static double bytes = 0;
    if (bytes == 0) {
        const size_t before = HeapInUse();
        TIpodMusicDb db(&session);
        db.Load(true);
        bytes = double(HeapInUse() - before);
    }
    return bytes;
}

void RescueRead(benchmark::State& state, bool cold) {
    TBenchTree& t = Tree();
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(t.Tree.Root));
    TIpodDevice session(nullptr, nullptr, false);
    if (!session.ScanDrives()) {
        state.SkipWithError("device not found");
        return;
    }
    const double dbBytes = DatabaseModelBytes(session);
    size_t modelBytes = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            EvictFiles(t.Paths);
            state.ResumeTiming();
        }
        const size_t before = HeapInUse();
        TIpodMusicDb db(&session);
        if (!db.ReadMusicFiles() || db.Tracks.Count() != FileCount) {
            state.SkipWithError("rescue read failed");
            return;
        }
        modelBytes = HeapInUse() - before;
        benchmark::DoNotOptimize(db.Tracks.CheckedBytes);
    }
    state.counters["files"] = FileCount;
    state.counters["model_MB"] = double(modelBytes) / (1 << 20);
    state.counters["db_model_MB"] = dbBytes / (1 << 20);
    state.counters["model_vs_db"] = double(modelBytes) / dbBytes;
}

// quenlor-cli in a fresh process, its output drained through a pipe.
// The child's peak memory comes from GNU time: a child spawned straight from this
// process would report this process's peak too (the kernel carries it across exec).
bool RunCli(const QStringList& args, double& seconds, double& peakMb) {
    QTemporaryDir dir;
    const QByteArray peakFile = QFile::encodeName(dir.filePath(QStringLiteral("peak")));
    QList<QByteArray> bytes{"/usr/bin/time", "-f", "%M", "-o", peakFile, QByteArray(QUENLOR_CLI)};
    for (const QString& a : args)
        bytes.append(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    char buffer[65536];
    while (rc == 0 && ::read(pipeFds[0], buffer, sizeof buffer) > 0) {
    }
    ::close(pipeFds[0]);
    int status = 0;
    struct rusage usage {};
    if (rc != 0 || ::wait4(pid, &status, 0, &usage) != pid) return false;
    seconds = double(timer.nsecsElapsed()) / 1e9;
    QFile peak(QString::fromLocal8Bit(peakFile));
    peakMb = peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().toDouble() / 1024 : 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void CliList(benchmark::State& state, bool rescue, bool cold) {
    TBenchTree& t = Tree();
    QStringList args{QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--device"),
                     t.Tree.Root};
    if (rescue) args.append(QStringLiteral("--rescue"));
    double peak = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            EvictFiles(t.Paths);
            state.ResumeTiming();
        }
        double seconds = 0;
        if (!RunCli(args, seconds, peak)) {
            state.SkipWithError("quenlor-cli failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_RSS_MB"] = peak;
}

} // namespace

BENCHMARK_CAPTURE(RescueRead, Warm_10k, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(RescueRead, Cold_10k, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(CliList, Database_10k, false, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(CliList, RescueWarm_10k, true, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(CliList, RescueCold_10k, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
