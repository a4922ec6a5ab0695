/*
 * Builds, once per process, the disk-mode device tree that the fuzz targets write into: a
 * temporary folder holding the device root and a target folder, a device session pointing at that
 * root, and the application and SQLite objects the loaders need. Get hands out one function-local
 * static, so every input of a run reuses the same tree and session. Write and Remove change files
 * below Root between inputs, and EmptyTarget clears away what an export left.
 */
#include "FuzzDevice.h"

#include "SQLiteWrap.h"
#include "iPodDev.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// Members are destroyed in reverse order, so the session goes first, then the folder, the SQLite
// library and the application.
struct TFuzzDevice::TState {
    std::unique_ptr<QCoreApplication> App;
    std::unique_ptr<TSQLiteLibrary> Sqlite;
    QTemporaryDir Dir;
    std::unique_ptr<TIpodDevice> Session;
};

TFuzzDevice& TFuzzDevice::Get() {
    static TFuzzDevice device;
    return device;
}

TFuzzDevice::TFuzzDevice() : FState(std::make_shared<TState>()) {
    // argc and argv are static because QCoreApplication keeps references to them for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "quenlor-fuzz";
    static char* argv[] = {name, nullptr};
    qputenv("QT_NO_GLIB", "1");
    // An application object is made only when none exists yet, so a host that already built one
    // does not get a second.
    if (!QCoreApplication::instance()) FState->App = std::make_unique<QCoreApplication>(argc, argv);
    FState->Sqlite = std::make_unique<TSQLiteLibrary>();
    Root = FState->Dir.filePath(QStringLiteral("ipod"));
    Target = FState->Dir.filePath(QStringLiteral("target")) + QLatin1Char('/');
    QDir().mkpath(Root + QStringLiteral("/iPod_Control/iTunes"));
    QDir().mkpath(Target);
    FState->Session = std::make_unique<TIpodDevice>(nullptr, nullptr, false);
    Session = FState->Session.get();
    Session->Root = Root;
    Session->Connected = true;
    Session->IsMobile = false;
}

void TFuzzDevice::Write(const QString& relative, const QByteArray& bytes) {
    const QString path = Root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

void TFuzzDevice::Write(const QString& relative, const uint8_t* data, size_t size) {
    // fromRawData does not copy, which is fine here: the bytes are only read during the inner
    // Write, while the caller's buffer is still alive.
    Write(relative, QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
}

void TFuzzDevice::Remove(const QString& relative) {
    QFile::remove(Root + QLatin1Char('/') + relative);
}

void TFuzzDevice::EmptyTarget() {
    // removeRecursively deletes the folder itself too, so mkpath recreates it empty for the next
    // input.
    QDir(Target).removeRecursively();
    QDir().mkpath(Target);
}
