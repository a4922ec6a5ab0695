// The photo window's pages: an album page of the largest page size from 16-bit
// thumbnails in a 20,000-photo library, and a camera-roll page from 12-megapixel
// JPEG files, each built and painted; and the resident memory with that library
// (run with --rss in a fresh process).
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

// 100 camera files: one 12-megapixel JPEG linked under every name, so the files share
// the page cache as one file would on a second look at the page.
void WriteCamera(const QString& root, bool withPreview) {
    const QString folder = root + QStringLiteral("/DCIM/100APPLE/");
    QDir().mkpath(folder);
    const QByteArray jpeg = CameraJpeg(4032, 3024, qRgb(120, 140, 160),
                                       withPreview ? QSize(160, 120) : QSize(), qRgb(90, 90, 90));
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

// A loaded browser the size of the window's content, shown offscreen.
struct TBench {
    QTemporaryDir Dir{BenchFolder()};
    std::unique_ptr<TIpodDevice> Device;
    std::unique_ptr<TPhotoBrowser> Browser;
    std::unique_ptr<TIpodPhotoDb> Db;

    explicit TBench(bool library, bool camera, bool preview) {
        const QString root = Dir.path() + QStringLiteral("/ipod");
        if (library) WriteLibrary(root);
        if (camera) WriteCamera(root, preview);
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
    TBench b(true, false, false);
    for (auto _ : state) {
        b.Browser->ShowAlbumFirstPage(0);
        b.Paint();
    }
    state.counters["tiles"] = b.Browser->PhotoList->TileCount();
}
BENCHMARK(AlbumPage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void CameraPage(benchmark::State& state) {
    TBench b(false, true, state.range(0) != 0);
    for (auto _ : state) {
        b.Browser->ShowCameraFirstPage();
        b.Paint();
    }
    state.counters["tiles"] = b.Browser->PhotoList->TileCount();
    state.SetLabel(state.range(0) ? "camera JPEGs with their EXIF preview" : "JPEGs without a preview");
}
BENCHMARK(CameraPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
