// Photo export and photo database reading speed.
#include "ImageLib.h"
#include "PhotoDbWriter.h"
#include "iPodDev.h"
#include "iPodPhoto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// A device tree of count photos of one copy format (see WriteCyclingPhotoDevice) in
// memory where the machine has a RAM disk.
struct TBenchDevice {
    // Created in the member initializer, so it exists before Root and Target are derived from its
    // path; the whole tree goes away when the struct is destroyed.
    QTemporaryDir Dir;
    QString Root, Target;
    std::unique_ptr<TIpodDevice> Device;

    TBenchDevice(quint32 format, quint16 width, quint16 height, int count, int distinct,
                 const QByteArray& picture)
        : Dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                  ? QStringLiteral("/dev/shm/quenlor-bench-XXXXXX")
                  : QDir::tempPath() + QStringLiteral("/quenlor-bench-XXXXXX")) {
        Root = Dir.path() + QStringLiteral("/ipod");
        Target = Dir.path() + QStringLiteral("/out/");
        // The tree is written before the device object exists, so the device sees a complete
        // Photos folder from the start.
        WriteCyclingPhotoDevice(Root, format, width, height, count, distinct, picture);
        Device = std::make_unique<TIpodDevice>(nullptr, nullptr, false);
        // Root and Connected are set by hand instead of scanning drives, so the device points
        // straight at the temporary tree.
        Device->Root = Root;
        Device->Connected = true;
    }
};

// The database is read and every photo selected once, outside the timed loop; each iteration times
// only CopySelected.
void RunExport(benchmark::State& state, TBenchDevice& d) {
    TIpodPhotoDb db(d.Device.get(), false);
    if (!db.ReadPhotoDatabase()) {
        state.SkipWithError("database not read");
        return;
    }
    for (int i = 0; i < db.Photos.Count(); ++i)
        db.Photos.SelectItem(i);
    db.DestDir = d.Target;
    int written = 0;
    for (auto _ : state) {
        // Clearing and recreating the target is untimed, so every iteration writes every photo
        // into an empty folder.
        state.PauseTiming();
        QDir(d.Target).removeRecursively();
        QDir().mkpath(d.Target);
        state.ResumeTiming();
        written = db.CopySelected();
    }
    // Only the last iteration's count is checked.
    if (written != db.Photos.Count()) state.SkipWithError("not every photo was written");
    // With Iterations(1) and 1000 photos, this reports 1000 items per repetition.
    state.SetItemsProcessed(state.iterations() * db.Photos.Count());
}

void BM_Export1024(benchmark::State& state) {
    // The scaling maps x from 0..319 and y from 0..239 onto 0..255, giving a gradient across the
    // frame.
    TBenchDevice d(1024, 320, 240, 1000, 50, Rgb16Frame(320, 240, [](int x, int y) {
                       return Rgb565(x * 255 / 319, y * 255 / 239, (x + y) % 256);
                   }));
    RunExport(state, d);
}

quint8 Luma(int row, int col) {
    // Stays within 16..235: the modulo wraps, so row 219, col 1 gives 16 again.
    return quint8(16 + (row + col) % 220);
}

void BM_Export1019(benchmark::State& state) {
    TBenchDevice d(1019, 720, 480, 1000, 20, UyvyFrame(Luma, 100, 160));
    RunExport(state, d);
}

void BM_ReadPhotoDatabase20000(benchmark::State& state) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/ipod");
    QDir().mkpath(root + QStringLiteral("/Photos"));
    TPhotoDbContent c;
    TFixtureAlbum all, some;
    all.Name = QStringLiteral("Library");
    some.Name = QStringLiteral("Every tenth");
    for (int i = 0; i < 20000; ++i) {
        TFixtureImage image;
        image.ImageId = quint32(1000 + i);
        // The 1024 pictures are 153600 bytes each, 100 to a file: photo 250 sits in F1024_3 at
        // offset 50 × 153600 = 7,680,000. The other two formats share one file each, at i × size.
        image.Pictures = {
            {1024, quint32(i % 100) * 153600, 153600, 320, 240, 0, 0,
             QStringLiteral(":Thumbs:F1024_%1.ithmb").arg(i / 100 + 1), false},
            {1036, quint32(i) * 4100, 4100, 50, 41, 0, 0, QStringLiteral(":Thumbs:F1036_1.ithmb"), false},
            {1009, quint32(i) * 2520, 2520, 42, 30, 0, 0, QStringLiteral(":Thumbs:F1009_1.ithmb"), false}};
        c.Images.append(image);
        all.ImageIds.append(image.ImageId);
        // This gives the second album 2000 of the 20,000 ids.
        if (i % 10 == 0) some.ImageIds.append(image.ImageId);
    }
    c.Albums = {all, some};
    QFile f(root + QStringLiteral("/Photos/Photo Database"));
    f.open(QIODevice::WriteOnly);
    const QByteArray bytes = BuildPhotoDatabase(c);
    f.write(bytes);
    f.close();
    // QUENLOR_BENCH_KEEP=DIR keeps the tree there, to time the command-line tool on it
    // in a fresh process.
    const QString keep = qEnvironmentVariable("QUENLOR_BENCH_KEEP");
    // The existing copy is removed first because QFile::copy does not overwrite an existing file.
    if (!keep.isEmpty()) {
        QDir().mkpath(keep + QStringLiteral("/Photos"));
        QDir().mkpath(keep + QStringLiteral("/iPod_Control/iTunes"));
        QFile::remove(keep + QStringLiteral("/Photos/Photo Database"));
        QFile::copy(root + QStringLiteral("/Photos/Photo Database"),
                    keep + QStringLiteral("/Photos/Photo Database"));
    }
    TIpodDevice device(nullptr, nullptr, false);
    device.Root = root;
    device.Connected = true;
    int photos = 0;
    for (auto _ : state) {
        // A new reader each iteration, so every read starts from an empty photo list.
        TIpodPhotoDb db(&device, false);
        db.ReadPhotoDatabase();
        photos = db.Photos.Count();
        benchmark::DoNotOptimize(photos);
    }
    // Only the last read's count is checked; the byte counter reports the database's size.
    if (photos != 20000) state.SkipWithError("not every photo was read");
    state.counters["bytes"] = double(bytes.size());
}

// Our libjpeg-turbo encoder against Qt's writer, at quality 80.
void JpegEncode(benchmark::State& state, bool qt) {
    // Width and height come from the Args pairs registered below.
    const int w = int(state.range(0)), h = int(state.range(1));
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    for (auto _ : state)
        benchmark::DoNotOptimize(qt ? EncodeJpegWithQt(image, 80) : EncodeJpeg(image, 80));
}
void BM_JpegLibjpeg(benchmark::State& state) {
    JpegEncode(state, false);
}
void BM_JpegQt(benchmark::State& state) {
    JpegEncode(state, true);
}

} // namespace

// One export per repetition, five repetitions, with only their mean, median and spread reported.
BENCHMARK(BM_Export1024)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Iterations(1);
BENCHMARK(BM_Export1019)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Iterations(1);
// No fixed iteration count here, so the library chooses how many reads each repetition runs.
BENCHMARK(BM_ReadPhotoDatabase20000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Each encoder runs at two frame sizes, 320 × 240 and 640 × 480, so their costs can be compared at
// both.
BENCHMARK(BM_JpegLibjpeg)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JpegQt)->Args({320, 240})->Args({640, 480})->Unit(benchmark::kMicrosecond);
