// Walking the device's music folders for the media files themselves.
#include "DeviceMusicFiles.h"

#include "IosHelper.h"
#include "iPodDev.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace {

// Index 0 is the only folder disk-mode devices use.
const QString MusicFolders[] = {QStringLiteral("/iPod_Control/Music/"),
                                QStringLiteral("/iTunes_Control/Music/")};

// 'F' or 'f' and one to seven more characters: "F00" and "f12" pass, "F" alone and a
// nine-character name do not.
bool IsMusicSubfolder(const QString& name) {
    return name.size() >= 2 && name.size() <= 8 &&
           (name[0] == QLatin1Char('F') || name[0] == QLatin1Char('f'));
}

// A name we can carry through as a location part: no separators of any kind, no
// control characters, not too long.
bool IsUsableName(const QString& name) {
    // The limit is in UTF-8 bytes: a name of 100 three-byte characters is 300 bytes and is
    // refused.
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.toUtf8().size() > MaxMusicNameBytes)
        return false;
    for (QChar c : name)
        if (c.unicode() < 0x20 || c == QLatin1Char(':') || c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    return true;
}

QString ToLocation(const QString& musicFolder, const QString& sub, const QString& name) {
    QString location = musicFolder + sub + QLatin1Char('/') + name;
    // "/iPod_Control/Music/", "F00" and "x.mp3" give ":iPod_Control:Music:F00:x.mp3".
    location.replace(QLatin1Char('/'), QLatin1Char(':'));
    return location;
}

bool ListDisk(TIpodDevice& device, const QString& musicFolder, QList<TDeviceMusicFile>& files) {
    const QDir music(device.Root + musicFolder);
    if (!music.exists()) return false;
    QStringList subs =
        music.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    subs.erase(
        std::remove_if(subs.begin(), subs.end(), [](const QString& s) { return !IsMusicSubfolder(s); }),
        subs.end());
    // The folders are sorted by name, so the cap keeps the first ones alphabetically.
    if (subs.size() > MaxMusicFolders) subs.resize(MaxMusicFolders);
    for (const QString& sub : subs) {
        const QDir dir(music.filePath(sub));
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
        for (const QFileInfo& info : entries) {
            // Reaching the cap still returns true: a partial list counts as found.
            if (files.size() >= MaxMusicFiles) return true;
            // Files too large for the quint32 Size are left out.
            if (!IsUsableName(info.fileName()) || info.size() > qint64(0xFFFFFFFFu)) continue;
            files.append({ToLocation(musicFolder, sub, info.fileName()), quint32(info.size())});
        }
    }
    return true;
}

bool ListMobile(const QString& musicFolder, QList<TDeviceMusicFile>& files, bool withSizes) {
    TIosHelper* bridge = CurrentIosHelper;
    if (!bridge || !bridge->IsDirectory(musicFolder)) return false;
    QStringList paths;
    // Only musicFolder + "Fxx/name" is wanted: nothing deeper is even listed.
    bridge->ListFilesRecursive(musicFolder, paths, 1);
    // Sorting gives the stable order the listing promises.
    paths.sort();
    QSet<QString> folders;
    for (const QString& path : std::as_const(paths)) {
        if (files.size() >= MaxMusicFiles) break;
        // Only musicFolder + "Fxx/name": nothing deeper, nothing beside the F folders.
        const QStringList parts = path.mid(musicFolder.size()).split(QLatin1Char('/'));
        if (parts.size() != 2 || !IsMusicSubfolder(parts[0]) || !IsUsableName(parts[1])) continue;
        folders.insert(parts[0]);
        // The walk stops at the first file of one folder too many; that file is not added.
        if (folders.size() > MaxMusicFolders) break;
        // A negative size from the bridge becomes 0.
        const qint32 size = withSizes ? bridge->GetFileSize(path) : 0;
        files.append({ToLocation(musicFolder, parts[0], parts[1]), quint32(qMax(0, size))});
    }
    return true;
}

} // namespace

bool ListDeviceMusicFiles(TIpodDevice& device, QList<TDeviceMusicFile>& files, bool withSizes) {
    bool found = false;
    for (const QString& folder : MusicFolders) {
        // Disk-mode iPods keep their music below iPod_Control only.
        if (!device.IsMobile && folder != MusicFolders[0]) continue;
        // A mobile device tries both folders and appends to one list; one found folder is enough.
        found |= device.IsMobile ? ListMobile(folder, files, withSizes) : ListDisk(device, folder, files);
    }
    if (!found) device.AddLog(QStringLiteral("No music folder found on the device"));
    return found;
}

TDeviceFilePieces::TDeviceFilePieces(TIpodDevice& device, const QString& location) {
    TIosHelper* bridge = CurrentIosHelper;
    if (!device.IsMobile || !bridge) return;
    const QString path = TIpodDevice::LocationToMobilePath(location);
    FSize = qMax(0, bridge->GetFileSize(path));
    // When the open fails FOpen stays false, and ReadAt then refuses every read.
    FOpen = bridge->OpenDeviceFile(path);
}

TDeviceFilePieces::~TDeviceFilePieces() {
    TIosHelper* bridge = CurrentIosHelper;
    // The file is closed only when this object opened it.
    if (FOpen && bridge) bridge->CloseDeviceFile();
}

bool TDeviceFilePieces::ReadAt(qint64 offset, char* buffer, qint64 count) {
    TIosHelper* bridge = CurrentIosHelper;
    // Comparing count with FSize - offset rejects a read past the end without adding offset and
    // count: size 100, offset 90, count 20 is refused.
    if (!FOpen || !bridge || offset < 0 || count < 0 || count > FSize - offset || count > 0x7FFFFFFF)
        return false;
    // An empty read succeeds without a call to the bridge.
    return count == 0 || bridge->ReadAt(quint32(count), buffer, offset);
}
