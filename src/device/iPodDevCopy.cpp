// Copies of the music transfer: device files to unique local names, book folders.
#include "IosHelper.h"
#include "iPodDev.h"

#include "CopyAhead.h"
#include "DeviceSizeMark.h"
#include "FileCopy.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Longest file name the file systems we write to accept, in bytes.
constexpr int NameMaxBytes = 255;
// An extension longer than this is not a real one; it is cut so the name still fits.
constexpr int ExtensionMaxBytes = 32;

// A name is taken by a file, a folder or a link, even a dangling one.
bool Taken(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

int Utf8Length(QStringView text) {
    return int(text.toUtf8().size());
}

// The longest start of text (whole characters) whose UTF-8 form has at most maxBytes.
QString CutToBytes(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype step =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const int b = Utf8Length(QStringView(text).mid(i, step));
        if (bytes + b > maxBytes) break;
        bytes += b;
        i += step;
    }
    return text.left(i);
}

} // namespace

QString TIpodDevice::LocalExtension(const QString& location) {
    return CutToBytes(FileSystemSafe(PathExtension(location)), ExtensionMaxBytes);
}

QString TIpodDevice::FitFileName(const QString& path, const QString& tail) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const int room = NameMaxBytes - Utf8Length(tail);
    if (Utf8Length(name) <= room) return path + tail;
    return folder + CutToBytes(name, qMax(0, room)) + tail;
}

void TIpodDevice::BeginCopyAhead(const QStringList& locations, const QString& folder) {
    CopyAhead.reset();
    // Over the mobile device bridge every file is a round trip on one connection; a trial
    // run writes nothing.
    if (IsMobile || DryRun || locations.isEmpty()) return;
    std::vector<QByteArray> sources;
    sources.reserve(size_t(locations.size()));
    for (const QString& location : locations)
        sources.push_back(QFile::encodeName(LocationToDiskPath(location)));
    CopyAhead = std::make_unique<TCopyAhead>(folder, std::move(sources));
}

void TIpodDevice::EndCopyAhead() {
    CopyAhead.reset();
}

int TIpodDevice::CopyToUniqueName(const QString& location, QString& target, quint32 size) {
    const QString ext = LocalExtension(location);
    QString name = FitFileName(target, ext);
    // The same size is only a hint: another file of that size would keep the track
    // from ever being written. The ends are what an interrupted earlier run differs in.
    // A tagged copy differs from the device file in its tag bytes by design; its
    // remembered size was written for this track alone.
    auto sameTrack = [&](const QString& path) {
        const int match = CopyOfSizeKind(path, size);
        return match == 2 || (match == 1 && SameFileEnds(location, path, size));
    };
    const auto taken = [this](const QString& path) { return Taken(path) || PlannedNames.contains(path); };
    if (taken(name)) {
        if (sameTrack(name)) {
            target = name;
            return 0;
        }
        // Ends: every number gives another name and a folder holds finitely many.
        for (quint64 c = 1;; ++c) {
            const QString candidate = FitFileName(target, QString::number(c) + ext);
            if (!taken(candidate)) {
                name = candidate;
                break;
            }
            if (sameTrack(candidate)) {
                target = candidate;
                return 0;
            }
        }
    }
    target = name;
    return CopyFromDevice(location, target);
}

int TIpodDevice::CopyItemOrFolder(const QString& location, QString& target, bool& isFolder, quint32 size) {
    isFolder = false;
    if (!IsMobile) {
        // On a disk-mode iPod a book is a file, or a folder that is packed as on a
        // mobile device; links are not followed out of the device.
        const QFileInfo info(LocationToDiskPath(location));
        if (info.isDir() && !info.isSymLink()) {
            isFolder = true;
            return CopyDeviceFolder(CleanDevicePath(location) + QLatin1Char('/'), target);
        }
        return CopyToUniqueName(location, target, size);
    }
    const QString devicePath = LocationToMobilePath(location);
    if (CurrentIosHelper && CurrentIosHelper->IsDirectory(devicePath)) {
        isFolder = true;
        return CopyDeviceFolder(devicePath + QLatin1Char('/'), target);
    }
    return CopyToUniqueName(location, target, size);
}

int TIpodDevice::CopyDeviceFolder(const QString& deviceDir, QString& target) {
    QString folder = target;
    for (int n = 1; Taken(folder) || PlannedNames.contains(folder); ++n)
        folder = target + QStringLiteral("_") + QString::number(n);
    target = folder + QLatin1Char('/');
    if (DryRun) {
        PlannedNames.insert(folder, deviceDir);
        return 0;
    }
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) return 5;
    // Mobile mode lists device paths, disk mode the files' own paths below Root.
    const QString base = IsMobile ? deviceDir : Root + CleanDevicePath(deviceDir) + QLatin1Char('/');
    QStringList files;
    if (IsMobile) {
        if (CurrentIosHelper) CurrentIosHelper->ListFilesRecursive(deviceDir, files);
    } else {
        // Regular files only: a pipe or device node on the device would never end.
        QDirIterator it(base, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort();
    }
    if (files.isEmpty()) return 2;
    int result = 0;
    for (const QString& file : files) {
        // The part below the book folder, cleaned so no device name leaves the target.
        const qsizetype at = file.indexOf(base, 0, Qt::CaseInsensitive);
        const QString relative = CleanDevicePath(at >= 0 ? file.mid(at + base.size()) : file);
        if (relative.isEmpty()) continue;
        const QString local = target + relative.mid(1);
        if (!QDir().mkpath(QFileInfo(local).path())) {
            result = 5;
            continue;
        }
        const int code = CopyDeviceFile(file, local);
        if (code != 0) {
            // A stop and a full target are reported as such; any other failure is 2.
            result = code == ECANCELED || IsTargetFullError(code) ? code : 2;
            break;
        }
    }
    return result;
}
