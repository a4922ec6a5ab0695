/*
 * Writes the device's playlists as M3U8 files. WritePlaylistFiles runs one TWriter per call, which
 * walks the playlists in order and asks Entry for each track id's lines. Entry builds a track's
 * "#EXTINF" line and relative path once and keeps it in FEntries by track index, or marks the
 * track in FLeftOut. The Playlists folder is made only when the first playlist with at least one
 * entry needs it. Place then picks the file name and writes the content without replacing any
 * existing file.
 */
#include "PlaylistFiles.h"

#include "DevicePaths.h"
#include "FileCopy.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A playlist file larger than this cannot be one we wrote with the same content.
constexpr qint64 CompareMaxBytes = 256 * 1024 * 1024;

// Either character would end the M3U line early and turn the rest of the path into a separate
// entry.
bool HasLineBreak(const QString& text) {
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Control characters (line breaks above all) become blanks, so a text never breaks
// the line it stands on.
QString OneLine(QString text) {
    // Read first: most texts are clean and stay shared, without a copy.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).unicode() < 0x20 || text.at(i).unicode() == 0x7f) text[i] = QLatin1Char(' ');
    return text;
}

// Whether path holds exactly bytes; false for anything that is not a regular file.
bool SameContent(const QString& path, const QByteArray& bytes) {
    // lstat does not follow links, so a symbolic link never counts as the same file. The size is
    // checked before reading, so readAll only runs for a regular file of exactly the expected
    // length.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size != bytes.size() || st.st_size > CompareMaxBytes)
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == bytes;
}

// Any entry counts as taken, including a dangling link or a folder, so Place never writes through
// or over it.
bool Taken(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// The file's base name: cleaned like a track name, never "." or "..".
QString FileBase(const QString& name) {
    // A name that comes out empty, ".", or ".." would name the folder itself or its parent, so it
    // falls back to "Playlist".
    QString base = FileSystemSafe(TIpodMusicDb::CleanNamePart(OneLine(name), QStringLiteral(" Playlist")));
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String(".."))
        base = QStringLiteral("Playlist");
    return base;
}

// Keeps per-run caches (entries by track index, tracks left out, whether the folder exists), so a
// track that appears in several playlists is formatted only once.
class TWriter {
public:
    explicit TWriter(const TIpodMusicDb& db)
        : FDb(db), FById(db.Tracks.FirstIndexById()), FEntries(size_t(db.Tracks.Count())) {
        FFolder = db.DestDir + QStringLiteral("Playlists");
    }

    void Write(TPlaylistFilesResult& result) {
        // Position 0 is never written; only positions 1 and higher become files.
        for (int p = 1; p < FDb.Playlists.Count(); ++p) {
            // Cancelling stops between playlists. Files already written stay and are counted in
            // result.
            if (FDb.Cancelled) return;
            const TPlayListItem& playlist = FDb.Playlists.Items(p);
            QByteArray content("#EXTM3U\n");
            int entries = 0;
            for (qint64 id : playlist.TrackIds) {
                // An id that names no track gives -1, and the empty entry that Entry returns for
                // it is skipped.
                const QByteArray& entry = Entry(FById.value(id, -1), result);
                if (entry.isEmpty()) continue;
                content += entry;
                ++entries;
            }
            // A playlist with no usable entry gets no file and does not cause the folder to be
            // made.
            if (entries == 0) continue;
            if (!FFolderMade) {
                if (!QDir().mkpath(FFolder) || !QFileInfo(FFolder).isDir()) {
                    result.Error = QStringLiteral("cannot create folder ") + FFolder;
                    return;
                }
                FFolderMade = true;
            }
            Place(FFolder + QLatin1Char('/') + FileBase(playlist.Name), content, result);
        }
    }

private:
    // The lines of a track's entry, made once per track; empty when it has no file here.
    const QByteArray& Entry(int index, TPlaylistFilesResult& result) {
        // Entry returns a reference, so the empty result must outlive the call.
        static const QByteArray none;
        if (index < 0) return none;
        const TTrackItem& t = FDb.Tracks[index];
        // A destination that ends in '/' names a folder, not a file, so it cannot be a playlist
        // entry.
        if (t.DestPath.isEmpty() || t.DestPath.endsWith(QLatin1Char('/'))) return none;
        QByteArray& entry = FEntries[size_t(index)];
        // A built entry always starts with "#EXTINF:", so an empty slot that is not in FLeftOut
        // means the entry has not been built yet.
        if (entry.isEmpty() && !FLeftOut.contains(index)) {
            // The file lives in DestDir + "Playlists", so a target under DestDir is reached
            // through "../". For example, DestDir "/m/" and DestPath "/m/A/b.mp3" give
            // "../A/b.mp3".
            const QString relative = t.DestPath.startsWith(FDb.DestDir)
                                         ? QStringLiteral("../") + t.DestPath.mid(FDb.DestDir.size())
                                         : QDir(FFolder).relativeFilePath(t.DestPath);
            if (HasLineBreak(relative)) {
                FLeftOut.insert(index);
                ++result.LeftOut;
                return none;
            }
            // Milliseconds are rounded to the nearest second: 2499 gives 2 and 2500 gives 3. A
            // duration of 0 is written as -1, meaning an unknown length.
            const qint64 seconds = t.Duration == 0 ? -1 : (qint64(t.Duration) + 500) / 1000;
            entry = "#EXTINF:" + QByteArray::number(seconds) + ',' +
                    PlaylistEntryTitle(t.Artist, t.Title).toUtf8() + '\n' + relative.toUtf8() + '\n';
        } else if (FLeftOut.contains(index)) {
            // LeftOut counts each occurrence in each playlist, not each track.
            ++result.LeftOut;
        }
        return entry;
    }

    // base + ".m3u8", or the first numbered name that is free or holds the same content.
    void Place(const QString& base, const QByteArray& content, TPlaylistFilesResult& result) {
        const QString ext = QStringLiteral(".m3u8");
        // n = 0 tries the plain name. Each later n adds its number before ".m3u8", as FitFileName
        // shapes it.
        for (quint64 n = 0;; ++n) {
            const QString name =
                TIpodDevice::FitFileName(base, (n == 0 ? QString() : QString::number(n)) + ext);
            if (Taken(name)) {
                // An identical file is reused and counted in Kept, so a rerun writes nothing new.
                // A different file is skipped and the next number is tried.
                if (SameContent(name, content)) {
                    result.Files.append(name);
                    ++result.Kept;
                    return;
                }
                continue;
            }
            const int error = WriteFileNoOverwrite(
                name, [&content](int fd) { return WriteAll(fd, content.constData(), content.size()); });
            // The name was created after Taken checked it, so the next number is tried.
            if (error == CopyErrorFileExists) continue; // taken meanwhile
            if (error != 0) {
                result.Error = name + QStringLiteral(": Error ") + QString::number(error);
                return;
            }
            result.Files.append(name);
            ++result.Written;
            return;
        }
    }

    // FDb must outlive the writer, because it is held by reference.
    const TIpodMusicDb& FDb;
    QString FFolder;
    bool FFolderMade = false;
    QHash<qint64, int> FById;
    std::vector<QByteArray> FEntries;
    QSet<int> FLeftOut;
};

} // namespace

// Line breaks are flattened and spaces trimmed. An empty artist leaves just the title; ("A", "B")
// gives "A - B".
QString PlaylistEntryTitle(const QString& artist, const QString& title) {
    const QString a = OneLine(artist).trimmed();
    const QString t = OneLine(title).trimmed();
    return a.isEmpty() ? t : a + QStringLiteral(" - ") + t;
}

// A fresh writer per call, so no cached entry or left-out mark carries over from an earlier run.
TPlaylistFilesResult WritePlaylistFiles(const TIpodMusicDb& db) {
    TPlaylistFilesResult result;
    TWriter(db).Write(result);
    return result;
}
