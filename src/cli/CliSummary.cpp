/*
 * Builds the end-of-run report from what a transfer left behind. A file in the target counts as
 * written by this run when its status time is later than startNs, which callers take from
 * FileClockNs before the transfer starts. MusicSummary walks the ticked tracks in order and puts
 * each in one class: copied, already there, cancelled, not started or failed. FailureReason finds
 * a failed item's reason in the transfer log through a cursor the caller keeps, so successive
 * failures use successive log lines. PhotoSummary adds up bytes from the target folder and builds
 * its failures from the log's error lines, and SummaryText turns a summary into text.
 */
#include "CliSummary.h"

#include "CliCommon.h"
#include "FileCopy.h"
#include "iPodDev.h"
#include "iPodMusic.h"
#include "iPodPhoto.h"

#include <QDir>
#include <QFileInfo>

#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <time.h>

QString SummaryText(const TRunSummary& s) {
    QString text = QStringLiteral("Copied %1, already there %2, failed %3, cancelled %4; %5 in %6 s\n")
                       .arg(s.Copied)
                       .arg(s.AlreadyThere)
                       .arg(s.Failed)
                       .arg(s.Cancelled)
                       .arg(TIpodDevice::SizeText(s.Bytes))
                       .arg(s.Seconds, 0, 'f', 1);
    // Title and device path go through Printable; the reason is appended as it is.
    for (const TFailedItem& f : s.Failures)
        text += QStringLiteral("  failed: %1 (%2): %3\n")
                    .arg(Printable(f.Title), Printable(f.DevicePath), f.Reason);
    return text;
}

qint64 FileClockNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // One scale for the clock and for st_ctim: 5 s and 250 ns give 5000000250.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One stat for both answers: a summary of thousands of small copies feels every call.
qint64 SizeIfWrittenSince(const QString& path, qint64 startNs) {
    struct stat st {};
    // A file that cannot be stat'ed counts as not written by this run.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    // Giving the copy its name changes its status time, whatever modification time it keeps.
    if (qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec < startNs) return -1;
    // Something other than a regular file that changed after the start counts as written but adds
    // no bytes.
    return S_ISREG(st.st_mode) ? qint64(st.st_size) : 0;
}

QString FailureReason(const QStringList& lines, int& from, const QString& title, bool mobile) {
    const QString own = title + QStringLiteral(": ");
    const QString stopped = QStringLiteral("[X] Copy stopped at: ") + title;
    // The search starts at from; a stop line for this title or the first line beginning "title: "
    // decides, and from moves only on a match, so lines for other titles stay for later calls.
    for (int i = from; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(stopped)) {
            from = i + 1;
            // For "[X] Copy stopped at: Song: Error 28, the target disk is full." rest is ": Error
            // 28, the target disk is full.", and the reason returned is "the target disk is full"
            // with the final dot dropped.
            const QString rest = line.mid(stopped.size());
            // ": Error 28, the target disk is full."
            if (const qsizetype comma = rest.indexOf(QStringLiteral(", "));
                rest.startsWith(QLatin1String(": Error ")) && comma > 0)
                return rest.mid(comma + 2).chopped(rest.endsWith(QLatin1Char('.')) ? 1 : 0);
            // A stop line without error text may be followed by the folder that could not be made;
            // from skips that line too, so no later search matches it.
            if (i + 1 < lines.size() &&
                lines[i + 1].startsWith(QLatin1String(" Program cannot create folder: "))) {
                from = i + 2;
                // 31 is the length of " Program cannot create folder: ".
                return QStringLiteral("the folder %1 cannot be created").arg(lines[i + 1].mid(31));
            }
            return QStringLiteral("the transfer stopped");
        }
        if (!line.startsWith(own)) continue;
        from = i + 1;
        const QString rest = line.mid(own.size());
        if (rest == QLatin1String("Error park"))
            return QStringLiteral("the book's folder could not be packed into one file");
        if (rest.contains(QLatin1String("not on the device")))
            return QStringLiteral("the file is not on the device");
        if (rest.startsWith(QLatin1String("Cancelled")))
            return QStringLiteral("cancelled, nothing kept of it");
        if (rest.startsWith(QLatin1String("Error "))) {
            bool ok = false;
            // "Error 28, text" gives mid(6) "28, text", then the part before the comma, 28; text
            // that is not a number is returned as it stands.
            const int code = rest.mid(6).section(QLatin1Char(','), 0, 0).toInt(&ok);
            if (!ok) return rest;
            if (mobile && code == 2) return QStringLiteral("the device did not deliver the file (error 2)");
            return QStringLiteral("%1 (error %2)").arg(ErrorText(code)).arg(code);
        }
        return rest;
    }
    // No matching line from from on: from is left as it was.
    return QStringLiteral("not copied");
}

TRunSummary MusicSummary(const TIpodMusicDb& db, int reached, qint64 startNs, double seconds) {
    TRunSummary s;
    s.Seconds = seconds;
    const QStringList lines = db.Log.split(QStringLiteral("\r\n"));
    int from = 0;
    // ordinal numbers only the ticked tracks from 1, the scale reached is given in.
    int ordinal = 0;
    const bool mobile = db.Device && db.Device->IsMobile;
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        if (!t.Checked) continue;
        ++ordinal;
        // A track with a DestPath has a file in the target; it counts as copied when that file's
        // status changed after startNs, otherwise as already there.
        if (!t.DestPath.isEmpty()) {
            if (const qint64 written = SizeIfWrittenSince(t.DestPath, startNs); written >= 0) {
                ++s.Copied;
                s.Bytes += written;
            } else {
                ++s.AlreadyThere;
            }
            continue;
        }
        // With reached 5 and a cancel, ticked tracks 5, 6 and later that have no DestPath are
        // cancelled; without a cancel, tracks 6 and later are failures that never started and
        // track 5 takes its reason from the log.
        if (ordinal > reached || (db.Cancelled && ordinal == reached)) {
            if (db.Cancelled) {
                ++s.Cancelled;
                continue;
            }
            ++s.Failed;
            s.Failures.append(
                {t.Title, t.Location, QStringLiteral("not started: the transfer stopped before it")});
            continue;
        }
        ++s.Failed;
        // from is shared by all tracks, so reasons are taken in log order as the failed tracks
        // come in table order.
        s.Failures.append({t.Title, t.Location, FailureReason(lines, from, t.Title, mobile)});
    }
    return s;
}

TRunSummary PhotoSummary(const TIpodDevice& device, const TIpodPhotoDb& db, int reported, int total,
                         bool cancelled, qint64 startNs, double seconds) {
    TRunSummary s;
    s.Seconds = seconds;
    // The photo transfers write straight into the target folder: what this run wrote is
    // what changed there since it began.
    const QFileInfoList files = QDir(db.DestDir).entryInfoList(QDir::Files | QDir::Hidden);
    // Files from before the run give -1, clamped to 0, so only files written by this run add
    // bytes.
    for (const QFileInfo& f : files)
        s.Bytes += qMax<qint64>(0, SizeIfWrittenSince(f.absoluteFilePath(), startNs));
    const QStringList lines = db.Log.split(QStringLiteral("\r\n"));
    // A stop line, an "item: Error" line and a "Cannot open" line mark a failure; any other line
    // is passed over.
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        QString item;
        if (line.startsWith(QLatin1String("[X] Copy stopped at: "))) {
            // mid(21) skips "[X] Copy stopped at: "; the item is the text before ": Error ".
            item = line.mid(21).section(QStringLiteral(": Error "), 0, 0);
        } else if (const qsizetype at = line.indexOf(QStringLiteral(": Error ")); at > 0) {
            item = line.left(at);
        } else if (line.startsWith(QLatin1String("Cannot open "))) {
            // Title and path are both the text after the first ": "; this entry is listed among
            // the failures without raising Failed.
            s.Failures.append(
                {line.section(QStringLiteral(": "), 1), line.section(QStringLiteral(": "), 1),
                 QStringLiteral("the thumbnail file cannot be opened; its photos are left out")});
            continue;
        } else {
            continue;
        }
        // The search starts at this very line, which matches item either as a stop line or as
        // "item: ".
        int from = i;
        const QString reason = FailureReason(lines, from, item, device.IsMobile);
        ++s.Failed;
        // The title is the last ':' part of the item's file name: "Photos:Thumbs:x.ithmb" gives
        // "x.ithmb".
        s.Failures.append({QFileInfo(item).fileName().section(QLatin1Char(':'), -1), item, reason});
    }
    // total 10, reported 7 and a cancel give 3 cancelled.
    s.Cancelled = cancelled ? qMax(0, total - reported) : 0;
    // Copied is set by the caller from the transfer's own counts; the rest were there.
    return s;
}

QString WrittenFiles(const QString& folder, qint64 startNs) {
    QString text;
    // Sorted by name, so the list comes out in a stable order.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& f : files)
        if (SizeIfWrittenSince(f.absoluteFilePath(), startNs) >= 0)
            text += Printable(f.absoluteFilePath()) + QLatin1Char('\n');
    return text;
}
