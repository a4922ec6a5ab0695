// Fetching device files for the readers and copying them for the transfers.
#include "iPodDev.h"
#include "IosHelper.h"

#include "CopyAhead.h"
#include "FileCopy.h"
#include "Folders.h"
#include "MemoryStream.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Cuts whatever PathExtension reports as the extension from the end of name and appends ext; if
// PathExtension gives ".JPG" for "IMG_0001.JPG", then ".THM" yields "IMG_0001.THM".
QString WithExtension(const QString& name, const QString& ext) {
    const QString current = PathExtension(name);
    return name.left(name.size() - current.size()) + ext;
}

// The current bridge may be null, so each use below checks it before calling it.
TIosHelper* Bridge() { return CurrentIosHelper; }

// Empty when there is no bridge, so a log line then ends right after its prefix.
QString BridgeError() { return Bridge() ? Bridge()->LastErrorText() : QString(); }

} // namespace

// The temporary name is chosen once and then reused by every mobile fetch, so each fetch
// overwrites the previous one's copy unless a distinct suffix keeps them apart.
void TIpodDevice::PrepareWorkFile() {
    if (WorkFile.isEmpty())
        WorkFile = UniqueTempName(QStringLiteral("~ip"));
}

// Leaves path empty on failure. Mobile mode copies the file into WorkFile plus suffix; disk mode
// hands back the file in place below Root, and only when it is a regular file.
void TIpodDevice::FetchLibraryFile(const QString& name, bool inLibraryFolder, QString& path, const QString& suffix) {
    path.clear();
    const QString folder = inLibraryFolder ? Folders().SqliteLibrary : Folders().MusicDatabase;
    if (IsMobile) {
        PrepareWorkFile();
        const QString local = WorkFile + suffix;
        if (Bridge() && Bridge()->CopyToFile(folder + name, local)) {
            path = local;
        } else {
            // Nothing of an earlier fetch may stay under the name (a stale -wal would
            // be applied to the next database).
            QFile::remove(local);
            AddLog(QStringLiteral("Copy itdb failed: ") + BridgeError());
        }
        return;
    }
    const QString local = Root + folder + name;
    if (QFileInfo(local).isFile())
        path = local;
}

// The same pattern as FetchLibraryFile, for the photo data folder; the suffix keeps companion
// files apart under one WorkFile.
void TIpodDevice::FetchPhotoDataFile(const QString& name, const QString& suffix, QString& path) {
    path.clear();
    const QString folder = Folders().PhotoData;
    if (IsMobile) {
        PrepareWorkFile();
        const QString local = WorkFile + suffix;
        if (Bridge() && Bridge()->CopyToFile(folder + name, local)) {
            path = local;
        } else {
            QFile::remove(local);
            AddLog(QStringLiteral("Copy photodb failed: ") + BridgeError());
        }
        return;
    }
    const QString local = Root + folder + name;
    if (QFileInfo(local).isFile())
        path = local;
}

// The books plists are only fetched in mobile mode; in disk mode path stays empty. The copy goes
// to WorkFile without a suffix, the same name FetchPlayableFile uses.
void TIpodDevice::FetchBooksPlist(bool purchased, QString& path) {
    path.clear();
    if (!IsMobile)
        return;
    PrepareWorkFile();
    const QString device = purchased ? QStringLiteral("Books/Purchases/Purchases.plist") : QStringLiteral("Books/Books.plist");
    if (!Bridge() || !Bridge()->CopyToFile(device, WorkFile)) {
        QFile::remove(WorkFile);
        AddLog((purchased ? QStringLiteral("Copy puchased bookplist failed: ") : QStringLiteral("Copy bookplist failed: ")) +
               BridgeError());
        return;
    }
    // Source and destination are the same file, so a binary plist is converted in place.
    if (EnsureXmlPlist(WorkFile, WorkFile)) {
        path = WorkFile;
    } else {
        // The reason belongs in the log, and the unreadable copy goes.
        QFile::remove(WorkFile);
        AddLog(QStringLiteral("Convert bookplist failed: ") + BridgeError());
    }
}

// Only the first six bytes are checked. A file that does not start with "bplist", including one
// shorter than six bytes, counts as XML already: it returns true and dest is left unwritten even
// when dest differs from fileName.
bool TIpodDevice::EnsureXmlPlist(const QString& fileName, const QString& dest) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(6);
    file.close();
    if (head != "bplist")
        return true;
    return Bridge() && Bridge()->ConvertPlistToXml(fileName, dest);
}

// Device paths over the bridge use forward slashes; disk mode cleans the path and looks below
// Root.
bool TIpodDevice::FileExistsOnDevice(const QString& path) {
    if (IsMobile) {
        QString p = path;
        p.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return Bridge() && Bridge()->DeviceFileExists(p);
    }
    return QFileInfo::exists(Root + CleanDevicePath(path));
}

// devicePath is in the ":" location form and is turned into a device path or a path below Root,
// depending on the mode.
int TIpodDevice::CopyFromDevice(const QString& devicePath, const QString& destFile) {
    if (IsMobile)
        return CopyDeviceFile(LocationToMobilePath(devicePath), destFile);
    return CopyDeviceFile(LocationToDiskPath(devicePath), destFile);
}

// Returns 0, CopyErrorFileExists, an errno value, or 2 for a mobile failure that is neither a stop
// nor a full target.
int TIpodDevice::CopyDeviceFile(const QString& path, const QString& destFile) {
    // A trial run treats a name an earlier trial item took as taken, checks only that the source
    // can be read, and records the name for the items after it.
    if (DryRun) {
        if (PlannedNames.contains(destFile) || QFileInfo::exists(destFile)) return CopyErrorFileExists;
        bool there = false;
        if (!IsMobile)
            there = ::access(QFile::encodeName(path).constData(), R_OK) == 0;
        else
            // Asked as such: an empty file or one of 2 GiB or more has no usable size here.
            there = Bridge() && Bridge()->DeviceFileExists(path);
        // In disk mode the errno set by access is returned, with ENOENT when errno is 0.
        if (!there) return IsMobile ? 2 : (errno != 0 ? errno : ENOENT);
        PlannedNames.insert(destFile, path);
        return 0;
    }
    if (!IsMobile) {
        // A file the copy-ahead thread has already prepared for this source is given the target
        // name, and result carries that outcome; otherwise the file is copied directly, never over
        // an existing file.
        if (int result = 0; CopyAhead && CopyAhead->Publish(QFile::encodeName(path), destFile, result))
            return result;
        return CopyFileNoOverwrite(path, destFile, StopCheck);
    }
    if (QFileInfo::exists(destFile))
        return CopyErrorFileExists;
    // Written beside the target and given its name only when complete, never over an
    // existing file.
    bool copied = false;
    int targetError = 0;
    // The callback returns an errno-style code. targetError from the bridge tells a failure on the
    // local side, such as a full disk, apart from a device-side failure, which becomes EIO.
    const int error = WriteFileNoOverwrite(destFile, [&](int fd) {
        copied = Bridge() && Bridge()->CopyToDescriptor(path, fd, StopCheck, &targetError);
        if (!copied) return targetError != 0 ? targetError : EIO;
        // The copy keeps the device file's modification time, as cp -p does.
        if (const qint64 ns = Bridge()->GetModifiedNs(path); ns >= 0) {
            // UTIME_OMIT leaves the access time alone. The nanoseconds are split into whole
            // seconds and a remainder: 1500000000123 ns gives 1500 s and 123 ns. A failure of
            // futimens is ignored.
            const struct timespec times[2] = {{0, UTIME_OMIT},
                                              {time_t(ns / 1000000000), long(ns % 1000000000)}};
            ::futimens(fd, times);
        }
        return 0;
    });
    if (error == 0)
        return 0;
    // A stop, and a target that takes no more files, are the transfer's to report.
    if (error == ECANCELED || IsTargetFullError(error)) return error;
    // copied is true when the bridge delivered every byte but the write-and-rename step still
    // failed, so its error number is logged instead of the bridge's text.
    AddLog(QStringLiteral("Copy fail: ") + (copied ? QStringLiteral("Exp! ") + QString::number(error) : BridgeError()));
    return 2;
}

// Gives 0 for a missing path or a folder, the same as for an empty file.
qint64 TIpodDevice::LocalFileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

// Without a bridge the size is 0, the same as an empty or missing file.
qint64 TIpodDevice::DeviceFileSize(const QString& devicePath) {
    if (IsMobile)
        return Bridge() ? Bridge()->GetFileSize(LocationToMobilePath(devicePath)) : 0;
    return LocalFileSize(LocationToDiskPath(devicePath));
}

// Any earlier thumbnail file is closed first. In mobile mode this opens the bridge's single device
// file and allocates a zeroed buffer of bufferSize bytes (none if negative) for ReadThumb to read
// into.
bool TIpodDevice::OpenThumbFile(const QString& name, int bufferSize) {
    CloseThumbFile();
    if (IsMobile) {
        TIosHelper* b = Bridge();
        if (b && (b->OpenDeviceFile(QStringLiteral("/Photos/Thumbs/") + name + QStringLiteral(".ithmb")) ||
                  b->OpenDeviceFile(QStringLiteral("/PhotoData/Thumbnails/") + name))) {
            ThumbBuffer = std::make_unique<QByteArray>(qMax(0, bufferSize), '\0');
            return true;
        }
        AddLog(BridgeError());
        return false;
    }
    // As in mobile mode, the iOS library's thumbnail file is found by its own name in
    // the PhotoData folder when the Photos folder has no such file.
    const QString safe = CleanDevicePath(name).mid(1);
    auto file = std::make_unique<QFile>(Root + DiskFolders().Thumbnails + safe + QStringLiteral(".ithmb"));
    // The PhotoData path is tried only when the first open failed and the cleaned name is not
    // empty.
    if (!file->open(QIODevice::ReadOnly) && !safe.isEmpty())
        file = std::make_unique<QFile>(Root + DiskFolders().PhotoData + QStringLiteral("Thumbnails/") + safe);
    // When the first open succeeded, isOpen is already true; otherwise this opens the replacement,
    // or tries the first path again when no replacement was made.
    if (!file->isOpen() && !file->open(QIODevice::ReadOnly)) {
        AddLog(QStringLiteral("File not found: ") + name);
        return false;
    }
    ThumbStream = std::move(file);
    return true;
}

bool TIpodDevice::ReadThumb(int count, TMemoryStream& stream, qint64 offset) {
    if (count < 0 || offset < 0)
        return false;
    if (IsMobile) {
        // Never read more than the buffer the caller sized.
        if (!ThumbBuffer || count > ThumbBuffer->size() || !Bridge() ||
            !Bridge()->ReadAt(quint32(count), ThumbBuffer->data(), offset)) {
            AddLog(BridgeError());
            return false;
        }
        stream.Write(ThumbBuffer->constData(), count);
        stream.Position = 0;
        return true;
    }
    // The position check confirms that the seek really landed at offset.
    if (!ThumbStream || !ThumbStream->seek(offset) || ThumbStream->pos() != offset) {
        AddLog(QStringLiteral("Seek error"));
        return false;
    }
    // Never ask for more than the file holds: a damaged offset or size from the
    // database must not make us allocate what is not there.
    const qint64 available = qMax<qint64>(0, ThumbStream->size() - offset);
    const QByteArray bytes = ThumbStream->read(qMin<qint64>(count, available));
    stream.Write(bytes);
    stream.Position = 0;
    return bytes.size() == count;
}

// The bridge's device file is closed only when a mobile thumbnail buffer exists, so a call with
// nothing open leaves the bridge's file alone. The bridge is closed before the buffer is released.
void TIpodDevice::CloseThumbFile() {
    if (IsMobile && ThumbBuffer && Bridge())
        Bridge()->CloseDeviceFile();
    ThumbStream.reset();
    ThumbBuffer.reset();
}

// Prefers a .THM preview, first in folder's .MISC subfolder and then beside the file, and reports
// it as ".JPG". A .mov, .wav or .aac without one returns true with an empty stream; any other file
// is loaded whole. The name is cleaned, and an empty result fails.
bool TIpodDevice::FetchCameraPreview(const QString& folder, const QString& name, TMemoryStream& stream, QString& ext) {
    stream.Clear();
    const QString safeName = CleanDevicePath(name).mid(1);
    if (safeName.isEmpty())
        return false;
    const QString thm = WithExtension(safeName, QStringLiteral(".THM"));
    auto load = [&](const QString& path) {
        if (IsMobile)
            return ReadFileToStream(path, stream);
        stream.Clear();
        if (!QFileInfo(path).isFile()) {
            AddLog(QStringLiteral("Not found: ") + path);
            return false;
        }
        if (!stream.LoadFromFile(path)) {
            AddLog(QStringLiteral("iPod not found, connect iPod to try again."));
            return false;
        }
        return true;
    };
    if (load(folder + QStringLiteral(".MISC/") + thm) || load(folder + thm)) {
        ext = QStringLiteral(".JPG");
        stream.Position = 0;
        return true;
    }
    ext = PathExtension(safeName);
    const QString lower = ext.toLower();
    if (lower == QLatin1String(".mov") || lower == QLatin1String(".wav") || lower == QLatin1String(".aac")) {
        stream.Clear();
        return true;
    }
    const bool ok = load(folder + safeName);
    stream.Position = 0;
    return ok;
}

// Mobile mode removes the old WorkFile first, so a failed copy leaves no stale file behind. Disk
// mode returns the device path without checking that the file exists.
void TIpodDevice::FetchPlayableFile(const QString& devicePath, QString& path) {
    path.clear();
    if (IsMobile) {
        PrepareWorkFile();
        QFile::remove(WorkFile);
        if (Bridge() && Bridge()->CopyToFile(LocationToMobilePath(devicePath), WorkFile))
            path = WorkFile;
        return;
    }
    path = LocationToDiskPath(devicePath);
}

QString TIpodDevice::CameraRollFolder() const {
    return IsMobile ? MobileFolders().CameraRoll : Root + DiskFolders().CameraRoll;
}

// Appends to list without clearing it and returns the number added; .THM previews are left out.
// Disk mode lists only regular files matching IMG*.*, unsorted, while mobile mode takes every name
// the bridge lists.
int TIpodDevice::ListCameraRoll(QStringList& list) {
    int count = 0;
    auto isThm = [](const QString& n) { return PathExtension(n).compare(QLatin1String(".THM"), Qt::CaseInsensitive) == 0; };
    if (IsMobile) {
        QStringList names;
        if (Bridge())
            Bridge()->ListFiles(MobileFolders().CameraRoll, names);
        for (const QString& n : names)
            if (!isThm(n)) {
                list.append(n);
                ++count;
            }
        return count;
    }
    QDir dir(Root + DiskFolders().CameraRoll);
    const QStringList names = dir.entryList({QStringLiteral("IMG*.*")}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QString& n : names)
        if (!isThm(n)) {
            list.append(n);
            ++count;
        }
    return count;
}

// True only while the device itself still answers. Mobile mode needs the device root to exist;
// disk mode needs Root/iPod_Control. A dangling link counts as present, and an empty cleaned path
// is never missing.
bool TIpodDevice::MissingOnDevice(const QString& location) {
    const QString path = CleanDevicePath(location);
    if (path.isEmpty()) return false;
    if (IsMobile) {
        TIosHelper* b = Bridge();
        return b && !b->DeviceFileExists(path) && b->DeviceFileExists(QStringLiteral("/"));
    }
    if (Root.isEmpty() || !QFileInfo(Root + QStringLiteral("/iPod_Control")).isDir()) return false;
    const QFileInfo info(Root + path);
    return !info.exists() && !info.isSymLink();
}

// For a size of 102400, the head is bytes 0 to 65535 and the tail starts at 36864, so the two
// ranges overlap. For a size of 10000, both cover the whole file. A size of 0 matches an empty
// local file or a missing one.
bool TIpodDevice::SameFileEnds(const QString& location, const QString& localFile, qint64 size) {
    constexpr qint64 End = 64 * 1024;
    if (size <= 0) return LocalFileSize(localFile) == size;
    const qint64 head = qMin(End, size);
    const qint64 tailAt = size - qMin(End, size);
    QFile local(localFile);
    // The local file must have exactly the expected size before any bytes are compared.
    if (!local.open(QIODevice::ReadOnly) || local.size() != size) return false;
    const QByteArray localHead = local.read(head);
    const QByteArray localTail = local.seek(tailAt) ? local.read(size - tailAt) : QByteArray();
    QByteArray deviceHead, deviceTail;
    if (IsMobile) {
        // The bridge's one open file: the music transfer has no thumbnail file open.
        TIosHelper* b = Bridge();
        // Opening a file here replaces whatever file the bridge had open; once opened, it is
        // closed whether or not the reads succeed.
        if (!b || !b->OpenDeviceFile(LocationToMobilePath(location))) return false;
        deviceHead.resize(head);
        deviceTail.resize(size - tailAt);
        const bool ok = b->ReadAt(quint32(head), deviceHead.data(), 0) &&
                        b->ReadAt(quint32(deviceTail.size()), deviceTail.data(), tailAt);
        b->CloseDeviceFile();
        if (!ok) return false;
    } else {
        QFile device(LocationToDiskPath(location));
        if (!device.open(QIODevice::ReadOnly)) return false;
        deviceHead = device.read(head);
        deviceTail = device.seek(tailAt) ? device.read(size - tailAt) : QByteArray();
    }
    // The length checks catch short reads, since a device file shorter than size yields shorter
    // arrays.
    return localHead.size() == head && localHead == deviceHead && localTail.size() == size - tailAt &&
           localTail == deviceTail;
}
