/*
 * Helpers for tests: reading and writing whole files, a snapshot of a folder tree for comparing
 * before and after, locating optional real device data, waiting while events are served, and
 * running a program with the device roots variable removed from its environment.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

QByteArray ReadAll(const QString& fileName) {
    QFile f(fileName);
    // A file that cannot be opened reads as an empty array.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void WriteAll(const QString& fileName, const QByteArray& bytes) {
    // Parent folders are created first; a failed open writes nothing and reports nothing.
    QDir().mkpath(QFileInfo(fileName).path());
    QFile f(fileName);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QMap<QString, QByteArray> TreeSnapshot(const QString& folder) {
    QMap<QString, QByteArray> map;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString rel = QDir(folder).relativeFilePath(path);
        // Folders map to their path with a trailing slash and no data; files map to a SHA-1 digest
        // followed by the modification time in milliseconds, so changed content or timestamps
        // alter the value.
        if (info.isDir())
            map.insert(rel + QLatin1Char('/'), QByteArray());
        else
            map.insert(rel, QCryptographicHash::hash(ReadAll(path), QCryptographicHash::Sha1) +
                                QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    }
    return map;
}

QString RealData(const QString& relative) {
    const QString path = QStringLiteral(QUENLOR_REALDATA "/") + relative;
    // An empty result means the data is absent, which callers use to skip.
    return QFileInfo::exists(path) ? path : QString();
}

std::string RealDataMissing(const QString& relative) {
    return "real device data not available (" + std::string(QUENLOR_REALDATA) + "/" + relative.toStdString() +
           "); the test runs where that folder exists";
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        // Each pass serves events for at most 20 ms, then sleeps briefly so the loop does not
        // spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // The condition is checked once more, so success right at the deadline still counts.
    return done();
}

TProgramRun RunProgram(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child does not inherit the caller's device roots setting.
    env.remove(QStringLiteral("QUENLOR_DEVICE_ROOTS"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}
