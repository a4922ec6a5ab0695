// The hand-over after a transfer: tags in the copies, the playlist files, and the music
// player daemon, in that order, so the daemon reads the copies with their final tags.
#include "LibrarySync.h"

#include "DeviceSizeMark.h"
#include "PlaylistFiles.h"
#include "TrackTags.h"
#include "iPodMusic.h"

#include <QFileInfo>
#include <QMap>

// Result is reset first, so a reused object reports only this run. The steps run in a fixed order,
// and the return value is the daemon's count of tracks in the library, or 0 when the daemon part
// is switched off, even if tags or playlist files were written.
int TLibrarySync::Run() {
    Result = {};
    FDb.AddLog(QStringLiteral("Sync begin..."));
    if (FParts.Tags) WriteTags();
    if (FParts.PlaylistFiles) WritePlaylistFiles();
    return FParts.Mpd ? SyncToMpd() : 0;
}

void TLibrarySync::WriteTags() {
    int kept = 0;
    QMap<QString, int> unsupported; // extension -> files
    QList<TDeviceSizeEntry> sizeList;
    for (int i = 0; i < FDb.Tracks.Count(); ++i) {
        // A cancel stops at the next track; tracks tagged before it stay counted in Result.Tagged.
        if (FDb.Cancelled) break;
        const TTrackItem& t = FDb.Tracks[i];
        // This is the same filter SyncToMpd applies: only ticked tracks copied in this run
        // (CopyState 1) that have a destination.
        if (!t.Checked || t.CopyState != 1 || t.DestPath.isEmpty()) continue;
        QString error;
        bool needsSizeList = false;
        switch (WriteTrackTags({t.DestPath, t.Rating, t.PlayCount, t.Size}, error, needsSizeList)) {
        case TTagOutcome::Written:
            ++Result.Tagged;
            // This pairs the device size (t.Size) with the copy's size after tagging, so a rerun
            // can still match the changed copy to the device file.
            if (needsSizeList) sizeList.append({t.DestPath, t.Size, QFileInfo(t.DestPath).size()});
            break;
        case TTagOutcome::AlreadySet:
            ++kept;
            break;
        case TTagOutcome::Unsupported:
            // Counted per lower-case extension and logged once per extension after the loop. For
            // example, two ".FLAC" files and one ".flac" file give one line, "(3 files)".
            ++unsupported[QFileInfo(t.DestPath).suffix().toLower()];
            break;
        case TTagOutcome::Failed:
            FDb.AddLog(QStringLiteral("[!]") + t.Title + QStringLiteral(": tags not written, ") + error);
            break;
        case TTagOutcome::NothingToWrite:
            break;
        }
    }
    // The sizes are remembered once for the whole run, only if at least one written copy asked for
    // it.
    if (!sizeList.isEmpty() && !RememberDeviceSizes(sizeList))
        FDb.AddLog(
            QStringLiteral("[!]Device sizes of tagged copies not remembered: a rerun copies them again"));
    for (auto it = unsupported.cbegin(); it != unsupported.cend(); ++it)
        FDb.AddLog(QStringLiteral("[!]Tags skipped, format not supported: ") +
                   (it.key().isEmpty() ? QStringLiteral("no extension") : QLatin1Char('.') + it.key()) +
                   QStringLiteral(" (") + QString::number(it.value()) + QStringLiteral(" files)"));
    FDb.AddLog(QStringLiteral("Tags: w") + QString::number(Result.Tagged) + QStringLiteral(", k") +
               QString::number(kept));
}

void TLibrarySync::WritePlaylistFiles() {
    // The global ::WritePlaylistFiles does the work, not this member of the same name.
    const TPlaylistFilesResult files = ::WritePlaylistFiles(FDb);
    Result.PlaylistFiles = files.Files;
    if (files.LeftOut > 0)
        FDb.AddLog(QStringLiteral("[!]Playlist entries left out, a file name holds a line break: ") +
                   QString::number(files.LeftOut));
    if (!files.Error.isEmpty()) FDb.AddLog(QStringLiteral("[X]Playlist files: ") + files.Error);
    FDb.AddLog(QStringLiteral("Playlist files: w") + QString::number(files.Written) + QStringLiteral(", k") +
               QString::number(files.Kept));
}
