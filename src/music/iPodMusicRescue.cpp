// Rescue reading: the tracks from the media files themselves, for a device whose
// database is missing, damaged or out of step with its files. Only reads.
#include "iPodMusic.h"

#include "DeviceTagStream.h"
#include "MusicFileTags.h"
#include "iPodDev.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

bool MediaKindOfBook(const QString& ext) {
    return TIpodMusicDb::MediaKindOf(ext) == MediaBooks;
}

struct TFoundFile {
    const TDeviceMusicFile* File;
    TMusicFileTags Tags;
};

TMusicFileTags ReadTagsOf(TIpodDevice& device, const TDeviceMusicFile& file) {
    const QString ext = PathExtension(file.Location);
    const bool book = MediaKindOfBook(ext);
    if (device.IsMobile && !book) {
        // Only the pieces TagLib asks for cross the connection, not the whole file.
        TDeviceFilePieces pieces(device, file.Location);
        if (pieces.IsOpen()) {
            TDeviceTagStream stream(pieces,
                                    file.Location.mid(file.Location.lastIndexOf(QLatin1Char(':')) + 1));
            return ReadMusicStreamTags(stream, ext);
        }
    }
    QString path;
    // Disk mode reads the file where it lies; mobile mode copies it into the work file.
    device.FetchPlayableFile(file.Location, path);
    if (path.isEmpty()) return {};
    return ReadMusicFileTags(path, PathExtension(file.Location));
}

// Albums together and in their order: artist, album, disc, track, then the location.
bool ComesBefore(const TFoundFile& a, const TFoundFile& b) {
    if (const int c = a.Tags.Artist.compare(b.Tags.Artist, Qt::CaseInsensitive)) return c < 0;
    if (const int c = a.Tags.Album.compare(b.Tags.Album, Qt::CaseInsensitive)) return c < 0;
    if (a.Tags.DiscNumber != b.Tags.DiscNumber) return a.Tags.DiscNumber < b.Tags.DiscNumber;
    if (a.Tags.TrackNumber != b.Tags.TrackNumber) return a.Tags.TrackNumber < b.Tags.TrackNumber;
    return a.File->Location < b.File->Location;
}

QString NameWithoutExtension(const QString& location) {
    const QString name = location.mid(location.lastIndexOf(QLatin1Char(':')) + 1);
    const QString ext = PathExtension(name);
    return CleanTagText(name.left(name.size() - ext.size()));
}

QString LocationKey(const QString& location) {
    return CleanDevicePath(location).toCaseFolded();
}

} // namespace

void TIpodMusicDb::AddFileTracks(const QList<TDeviceMusicFile>& files, qint64 firstId) {
    std::vector<TFoundFile> found;
    found.reserve(size_t(files.size()));
    for (const TDeviceMusicFile& f : files)
        found.push_back({&f, ReadTagsOf(*Device, f)});
    if (Device->IsMobile && !Device->WorkFile.isEmpty()) QFile::remove(Device->WorkFile);
    std::stable_sort(found.begin(), found.end(), ComesBefore);

    Tracks.Reserve(Tracks.Count() + int(found.size()));
    qint64 id = firstId;
    for (const TFoundFile& f : found) {
        TTrackItem& t = Tracks.Add();
        t.CopyState = -1;
        t.ITunesSourceId = -1;
        t.Id = id++;
        t.Location = f.File->Location;
        t.Size = f.File->Size;
        TotalBytes += t.Size;
        t.MediaKind = MediaKindOf(PathExtension(t.Location));
        // A file TagLib cannot read, or one without a title, is known by its name.
        t.Title = f.Tags.Title.isEmpty() ? NameWithoutExtension(t.Location) : f.Tags.Title;
        t.Artist = Shared(f.Tags.Artist);
        t.Album = Shared(f.Tags.Album);
        t.Genre = Shared(f.Tags.Genre);
        t.Duration = f.Tags.DurationMs;
        t.Rating = f.Tags.Rating;
        t.PlayCount = f.Tags.PlayCount;
        if (t.MediaKind != MediaBooks) {
            t.Checked = true;
            Tracks.CountChecked(t);
        }
        FinishTrack(t);
    }
}

bool TIpodMusicDb::ReadMusicFiles() {
    QList<TDeviceMusicFile> files;
    if (!ListDeviceMusicFiles(*Device, files)) {
        AddLog(QStringLiteral("Music files, ") + Device->Log);
        return false;
    }
    Tracks.Clear();
    Playlists.Clear();
    Tracks.CheckedCount = 0;
    Tracks.CheckedBytes = 0;
    TotalBytes = 0;
    FOrphans.clear();
    AddFileTracks(files, 1);

    // The device itself, as the databases name it in their first playlist.
    TPlayListItem& master = Playlists.Add();
    master.Name =
        Device->IsMobile ? QString() : CleanTagText(QFileInfo(QDir::cleanPath(Device->Root)).fileName());
    if (master.Name.isEmpty()) master.Name = QStringLiteral("iPod");
    master.TrackIds.reserve(Tracks.Count());
    for (int i = 0; i < Tracks.Count(); ++i)
        master.AddTrackId(Tracks[i].Id);

    Source = QStringLiteral("Music files");
    Rescued = true;
    AddLog(QStringLiteral("Read %1 music files without a database").arg(Tracks.Count()));
    return true;
}

int TIpodMusicDb::FindOrphans() {
    FOrphans.clear();
    QList<TDeviceMusicFile> files;
    // Sizes are asked for only when the orphans are added.
    if (!ListDeviceMusicFiles(*Device, files, false)) return 0;
    QSet<QString> named;
    named.reserve(Tracks.Count());
    for (int i = 0; i < Tracks.Count(); ++i)
        named.insert(LocationKey(Tracks[i].Location));
    for (const TDeviceMusicFile& f : std::as_const(files))
        if (!named.contains(LocationKey(f.Location))) FOrphans.append(f);
    return int(FOrphans.size());
}

int TIpodMusicDb::AddOrphans() {
    if (FOrphans.isEmpty()) return 0;
    qint64 maxId = 0;
    for (int i = 0; i < Tracks.Count(); ++i)
        maxId = qMax(maxId, Tracks[i].Id);
    QList<TDeviceMusicFile> orphans = std::move(FOrphans);
    FOrphans.clear();
    for (TDeviceMusicFile& f : orphans)
        if (f.Size == 0)
            f.Size = quint32(qBound<qint64>(0, Device->DeviceFileSize(f.Location), 0xFFFFFFFFLL));
    AddFileTracks(orphans, maxId + 1);
    AddLog(QStringLiteral("Added %1 music files that the database does not list").arg(orphans.size()));
    return int(orphans.size());
}
