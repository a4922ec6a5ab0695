// The photo window's pages: an album page of the largest page size from 16-bit
// thumbnails in a 20,000-photo library, and a camera-roll page from 12-megapixel
// JPEG files, each built and painted; and the resident memory with that library
// (run with --rss in a fresh process). --camera-page [preview|shaded|textured] builds one
// camera page in a fresh process and prints its wall and processor time.
#include "CameraRollWriter.h"
#include "IpodQuenlorPhoto.h"
#include "PhotoBrowser.h"
#include "PhotoDbWriter.h"
#include "PhotoTileBox.h"
#include "SQLiteWrap.h"
#include "iPodDev.h"
#include "iPodPhoto.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int LibraryPhotos = 20000;
// Display format 1036: 50 x 41 pixels of 16 bits, 400 tiles a page.
constexpr quint32 DisplayFormat = 1036;
constexpr quint32 DisplaySize = 50 * 41 * 2;
// Distinct thumbnails in the file; the photos cycle through them.
constexpr int Distinct = 2000;

QString BenchFolder() {
    return QDir::tempPath() + QStringLiteral("/quenlor-photoui-bench-XXXXXX");
}

std::unique_ptr<TIpodDevice> DiskDevice(const QString& root) {
    auto device = std::make_unique<TIpodDevice>(nullptr, nullptr, false);
    device->Root = root;
    device->Connected = true;
    device->IsMobile = false;
    return device;
}

// root/Photos: the library, every photo with a display thumbnail and a small copy-format
// entry (the copy pictures are not read here).
void WriteLibrary(const QString& root) {
    QDir().mkpath(root + QStringLiteral("/Photos/Thumbs"));
    QDir().mkpath(root + QStringLiteral("/iPod_Control/iTunes"));
    QFile thumbs(root + QStringLiteral("/Photos/Thumbs/F%1_1.ithmb").arg(DisplayFormat));
    thumbs.open(QIODevice::WriteOnly);
    for (int i = 0; i < Distinct; ++i)
        thumbs.write(Rgb16Fill(50, 41, Rgb565(i % 256, (i * 7) % 256, 90)));
    thumbs.close();
    TPhotoDbContent c;
    c.Images.reserve(LibraryPhotos);
    TFixtureAlbum all;
    for (int i = 0; i < LibraryPhotos; ++i) {
        TFixtureImage image;
        image.ImageId = quint32(1000 + i);
        image.Pictures = {{1024, 0, 16, 320, 240, 0, 0, QStringLiteral(":Thumbs:F1024_1.ithmb"), false},
                          {DisplayFormat, quint32(i % Distinct) * DisplaySize, DisplaySize, 50, 41, 0, 0,
                           QStringLiteral(":Thumbs:F%1_1.ithmb").arg(DisplayFormat), false}};
        c.Images.append(image);
        all.ImageIds.append(image.ImageId);
    }
    all.Name = QStringLiteral("Library");
    c.Albums = {all};
    QFile db(root + QStringLiteral("/Photos/Photo Database"));
    db.open(QIODevice::WriteOnly);
    db.write(BuildPhotoDatabase(c));
}

// What the camera files carry: the camera's EXIF preview, which covers a tile; a shaded
// picture with fine grain and no preview (2.7 MB); a detailed photo-like picture with no
// preview (3.6 MB), whose decoding costs what a real photograph's does.
enum TCameraFixture { cfPreview = 1, cfShaded = 0, cfTextured = 2 };

const char* CameraLabel(int fixture) {
    switch (fixture) {
    case cfPreview:
        return "camera JPEGs with their EXIF preview";
    case cfTextured:
        return "detailed JPEGs without a preview";
    default:
        return "shaded JPEGs without a preview";
    }
}

// 100 camera files: one 12-megapixel JPEG linked under every name, so the files share
// the page cache as one file would on a second look at the page.
void WriteCamera(const QString& root, int fixture) {
    const QString folder = root + QStringLiteral("/DCIM/100APPLE/");
    QDir().mkpath(folder);
    const QByteArray jpeg =
        fixture == cfTextured
            ? TexturedCameraJpeg(4032, 3024)
            : CameraJpeg(4032, 3024, qRgb(120, 140, 160), fixture == cfPreview ? QSize(160, 120) : QSize(),
                         qRgb(90, 90, 90));
    const QString first = folder + QStringLiteral("IMG_0000.JPG");
    QFile f(first);
    f.open(QIODevice::WriteOnly);
    f.write(jpeg);
    f.close();
    for (int i = 1; i < 100; ++i)
        QFile::link(first, folder + QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))) ||
            ::link(QFile::encodeName(first).constData(),
                   QFile::encodeName(folder + QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'))));
}

// Processor time of the whole process, the decoding workers included.
double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A loaded browser the size of the window's content, shown offscreen.
struct TBench {
    QTemporaryDir Dir{BenchFolder()};
    std::unique_ptr<TIpodDevice> Device;
    std::unique_ptr<TPhotoBrowser> Browser;
    std::unique_ptr<TIpodPhotoDb> Db;

    // camera: a TCameraFixture, or -1 for no camera roll.
    explicit TBench(bool library, int camera) {
        const QString root = Dir.path() + QStringLiteral("/ipod");
        if (library) WriteLibrary(root);
        if (camera >= 0) WriteCamera(root, camera);
        QDir().mkpath(root);
        Device = DiskDevice(root);
        Browser = std::make_unique<TPhotoBrowser>();
        Browser->resize(798, 470);
        Browser->show();
        Db = std::make_unique<TIpodPhotoDb>(Device.get(), true, Browser->PhotoList);
        Browser->SetPhotoDb(Db.get());
        Db->LoadPhotos();
        Browser->FillTree();
        QApplication::processEvents();
    }
    ~TBench() { Browser->SetPhotoDb(nullptr); }
    void Paint() {
        Browser->repaint();
        QApplication::processEvents();
    }
};

void AlbumPage(benchmark::State& state) {
    TBench b(true, -1);
    for (auto _ : state) {
        b.Browser->ShowAlbumFirstPage(0);
        b.Paint();
    }
    state.counters["tiles"] = b.Browser->PhotoList->TileCount();
}
BENCHMARK(AlbumPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void CameraPage(benchmark::State& state) {
    TBench b(false, int(state.range(0)));
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuMs();
        b.Browser->ShowCameraFirstPage();
        b.Paint();
        cpu += ProcessCpuMs() - before;
    }
    state.counters["tiles"] = b.Browser->PhotoList->TileCount();
    // The CPU column counts this thread only; the decoding runs on workers.
    state.counters["process_cpu_ms"] = cpu / double(state.iterations());
    state.SetLabel(CameraLabel(int(state.range(0))));
}
BENCHMARK(CameraPage)
    ->Arg(cfPreview)
    ->Arg(cfShaded)
    ->Arg(cfTextured)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// One camera page in a fresh process, as a user meets it: the JPEG plug-in and the
// workers start cold. A child process writes the files.
int FreshCameraPage(int fixture) {
    QTemporaryDir dir(BenchFolder());
    const QString root = dir.path() + QStringLiteral("/ipod");
    const pid_t child = fork();
    if (child == 0) {
        WriteCamera(root, fixture);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    auto device = DiskDevice(root);
    TPhotoBrowser browser;
    browser.resize(798, 470);
    browser.show();
    TIpodPhotoDb db(device.get(), true, browser.PhotoList);
    browser.SetPhotoDb(&db);
    db.LoadPhotos();
    browser.FillTree();
    QApplication::processEvents();
    QElapsedTimer wall;
    const double before = ProcessCpuMs();
    wall.start();
    browser.ShowCameraFirstPage();
    browser.repaint();
    QApplication::processEvents();
    const qint64 wallMs = wall.elapsed();
    const double cpuMs = ProcessCpuMs() - before;
    std::printf("camera page (%s): tiles %d wall %lld ms process cpu %.0f ms\n", CameraLabel(fixture),
                browser.PhotoList->TileCount(), qint64(wallMs), cpuMs);
    browser.SetPhotoDb(nullptr);
    return 0;
}

long StatusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSQLiteLibrary sqlite;
    if (argc > 1 && qstrcmp(argv[1], "--rss") == 0) {
        // The whole photo window on the library, which a child process writes, so this
        // one holds only what the window holds.
        QTemporaryDir dir(BenchFolder());
        const QString root = dir.path() + QStringLiteral("/ipod");
        const pid_t child = fork();
        if (child == 0) {
            WriteLibrary(root);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(root));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
        TFrameOptions options;
        options.WatchMounts = false;
        options.SettingsFile = dir.path() + QStringLiteral("/config/Quenlor.ini");
        options.Services.Message = [](QWidget*, TMsgKind, const QString&, QMessageBox::StandardButtons) {
            return QMessageBox::No;
        };
        QElapsedTimer opened;
        opened.start();
        TIpodQuenlorPFrm window(options);
        window.show();
        QApplication::processEvents();
        const qint64 openMs = opened.elapsed();
        std::printf("photos %d tiles %d window open %lld ms VmRSS %ld kB VmHWM %ld kB\n",
                    window.Database() ? window.Database()->Photos.Count() : 0, window.PhotoList->TileCount(),
                    qint64(openMs), StatusKb("VmRSS:"), StatusKb("VmHWM:"));
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "--camera-page") == 0) {
        const QByteArray kind = argc > 2 ? QByteArray(argv[2]) : QByteArray("textured");
        const int rc = FreshCameraPage(kind == "preview"  ? cfPreview
                                       : kind == "shaded" ? cfShaded
                                                          : cfTextured);
        std::printf("VmHWM %ld kB\n", StatusKb("VmHWM:"));
        return rc;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
