/*
 * Runs the command-line copy: parses its options, opens the device, loads the music database (or
 * rescues it from the files), may add unlisted files, reticks tracks by --kind, --playlist and
 * --search, and checks the target folder. A dry run ends in DryRunCopy. Otherwise a
 * TMusicCopyThread copies while a local event loop waits; its progress callback parses the
 * engine's "n/m  Title" text for TCliProgress, and its status callback ends the loop. The
 * namespace-level CancelTarget lets the Ctrl+C handler reach the thread and is emptied once it
 * finishes. Copies are then counted from destination paths and reported as text or JSON, with an
 * exit code.
 */
#include "CliCopy.h"

#include "CliList.h"
#include "CliOptions.h"
#include "CliProgress.h"
#include "CliSummary.h"
#include "MusicCopyThread.h"
#include "MusicLog.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <atomic>
#include <memory>

namespace {

// The description is built once, on the first call, by the immediately invoked lambda that
// initialises the static local; later calls return the same object.
const TCliCommand& CopyCommand() {
    static const TCliCommand command = [] {
        QString naming = QStringLiteral("file names (default 1):");
        // Lists naming schemes 0 to 6 through SaveTypeText, the same range RunCopy accepts for
        // --naming.
        for (int i = 0; i <= 6; ++i)
            naming += QStringLiteral("\n  %1  %2").arg(i).arg(SaveTypeText(i));
        return TCliCommand{
            QStringLiteral("copy"),
            QStringLiteral("copy --to DIR [options]"),
            QStringLiteral(
                "Copies the ticked music of the connected device into DIR; never writes to the device."),
            {{{QStringLiteral("t"), QStringLiteral("to")},
              QStringLiteral("DIR"),
              QStringLiteral("target folder (created when missing)")},
             {{QStringLiteral("naming")}, QStringLiteral("N"), naming},
             {{QStringLiteral("kind")},
              QStringLiteral("KINDS"),
              QStringLiteral("only these kinds, comma-separated: music,movies,books,ringtones")},
             {{QStringLiteral("playlist")},
              QStringLiteral("NAME"),
              QStringLiteral("only the tracks of this playlist (case-insensitive)")},
             {{QStringLiteral("search")},
              QStringLiteral("TEXT"),
              QStringLiteral("only tracks whose title, artist, album or genre contains TEXT")},
             {{QStringLiteral("n"), QStringLiteral("dry-run")},
              {},
              QStringLiteral("show what would be written where; write nothing")},
             {{QStringLiteral("rescue")},
              {},
              QStringLiteral("read the music files themselves (their own tags) instead of the\n"
                             "device's database, for a database that is missing or damaged")},
             {{QStringLiteral("orphans")},
              {},
              QStringLiteral("also copy the music files that the database does not list")},
             {{QStringLiteral("add-to-library")},
              {},
              QStringLiteral("afterwards hand the copies over to the music library: the music\n"
                             "player daemon (MPD_HOST, MPD_PORT) adds them with ratings, play\n"
                             "counts and playlists; the device's playlists become M3U8 files in\n"
                             "DIR/Playlists; ratings and play counts go into the copies' tags")},
             {{QStringLiteral("playlists")}, {}, QStringLiteral("afterwards write only the playlist files")}},
            QStringLiteral(
                "Without --kind, --playlist and --search the device's own ticks are copied.\n"
                "Ctrl+C stops the copy; the track being copied is abandoned. Files already in DIR are\n"
                "never overwritten; copies keep the device files' modification times.\n\n"
                "Exit codes: 0 every ticked track copied, 1 some failed, the copy was stopped or\n"
                "nothing matched, 2 bad usage or a target folder that cannot be used, 3 no device or\n"
                "unreadable database.\n")};
    }();
    return command;
}

// A case-insensitive substring test over four fields; one hit is enough. ApplySelection calls it
// only when the search text is not empty.
bool Contains(const TTrackItem& t, const QString& text) {
    return t.Title.contains(text, Qt::CaseInsensitive) || t.Artist.contains(text, Qt::CaseInsensitive) ||
           t.Album.contains(text, Qt::CaseInsensitive) || t.Genre.contains(text, Qt::CaseInsensitive);
}

// "3/12  Title" as the engine reports it.
void ParseProgress(const QString& text, int& number, int& count, QString& title) {
    // Traced on "3/12  Title": slash is 1 and the double space is found at 4, so number is 3,
    // count is the two characters "12", and title is "Title". Without a double space, title stays
    // empty.
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const qsizetype gap = text.indexOf(QStringLiteral("  "), slash + 1);
    number = text.left(slash).toInt();
    count = text.mid(slash + 1, gap - slash - 1).toInt();
    title = gap >= 0 ? text.mid(gap + 2) : QString();
}

// The "error" key is added only when the hand-over reported an error, so its absence means none.
QJsonObject LibraryJson(const TLibraryResult& r) {
    QJsonObject library{{QStringLiteral("inLibrary"), r.InLibrary},
                        {QStringLiteral("added"), r.Added},
                        {QStringLiteral("found"), r.Found},
                        {QStringLiteral("playlists"), r.Playlists},
                        {QStringLiteral("playlistFiles"), QJsonArray::fromStringList(r.PlaylistFiles)},
                        {QStringLiteral("tagged"), r.Tagged}};
    if (!r.LibraryError.isEmpty()) library.insert(QStringLiteral("error"), r.LibraryError);
    return library;
}

// Only ticked tracks are listed, but "index" is the track's position in the whole list, which
// matches the "index" field that list --json prints.
QJsonObject CopyJson(const TIpodMusicDb& db, int copied, const QString& log) {
    QJsonArray tracks;
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        if (!t.Checked) continue;
        tracks.append(QJsonObject{{QStringLiteral("index"), i},
                                  {QStringLiteral("title"), t.Title},
                                  {QStringLiteral("copyState"), t.CopyState},
                                  {QStringLiteral("destPath"), t.DestPath}});
    }
    return QJsonObject{{QStringLiteral("copied"), copied},
                       {QStringLiteral("checked"), db.Tracks.CheckedCount},
                       {QStringLiteral("log"), log},
                       {QStringLiteral("tracks"), tracks}};
}

// What the interrupt handler reaches; it outlives the command, so it holds no references.
struct TCancelTarget {
    // A QPointer empties itself when the thread object is destroyed, so the handler can test it
    // instead of following a dangling pointer.
    QPointer<TMusicCopyThread> Thread;
    TCliProgress* Progress = nullptr;
};
// Lives at namespace scope because the handler installed in RunCopy is a lambda without captures.
// RunCopy fills it just before the copy and resets it after the thread has ended.
TCancelTarget CancelTarget;

// "source -> target" for every ticked track, or why it has no target.
QString ItemLines(const TIpodMusicDb& db) {
    QString text;
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        if (!t.Checked) continue;
        text += Printable(t.Location) + QStringLiteral(" -> ") +
                (t.DestPath.isEmpty() ? QStringLiteral("(not copied)") : Printable(t.DestPath)) +
                QLatin1Char('\n');
    }
    return text;
}

// The same selection, checks and naming as a copy, with nothing written: the engine
// runs with the device session's trial flag and hands out the names it would use.
int DryRunCopy(TIpodMusicDb& db, TMusicLog& log, const TCliOptions& options) {
    // Clears the log left by loading, so log.Complete at the end receives only the entries of this
    // planning run.
    db.Log.clear();
    const int planned = db.CopySelected();
    // For example, 12 ticked tracks with 10 named give "Copy files: t12, c10".
    db.AddLog(QStringLiteral("Copy files: t") + QString::number(db.Tracks.CheckedCount) +
              QStringLiteral(", c") + QString::number(planned));
    log.Complete(db.Log);
    if (options.Json) {
        QJsonObject json = CopyJson(db, planned, log.Text);
        json.insert(QStringLiteral("dryRun"), true);
        Out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
        Out(ItemLines(db));
        if (options.Verbose) Out(LogText(log.Text) + QLatin1Char('\n'));
        Err(QStringLiteral("Dry run: %1 of %2 tracks would be written into %3; nothing was written.\n")
                .arg(planned)
                .arg(db.Tracks.CheckedCount)
                .arg(db.DestDir));
    }
    // Every ticked track must have received a name: 10 planned of 12 ticked gives ExitItemsFailed.
    return planned == db.Tracks.CheckedCount ? ExitOk : ExitItemsFailed;
}

} // namespace

// Names are trimmed and lower-cased, singular forms are accepted and empty pieces are skipped, so
// " Music,,book " yields music and books. An unknown name returns false at once. The set is only
// ever added to, and ",," leaves it empty, which also returns false.
bool ParseKinds(const QString& text, QSet<int>& kinds) {
    for (const QString& raw : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = raw.trimmed().toLower();
        if (name == QLatin1String("music"))
            kinds.insert(MediaMusic);
        else if (name == QLatin1String("movies") || name == QLatin1String("movie"))
            kinds.insert(MediaMovies);
        else if (name == QLatin1String("books") || name == QLatin1String("book"))
            kinds.insert(MediaBooks);
        else if (name == QLatin1String("ringtones") || name == QLatin1String("ringtone"))
            kinds.insert(MediaRingtones);
        else
            return false;
    }
    return !kinds.isEmpty();
}

bool ApplySelection(TIpodMusicDb& db, const TTrackSelection& selection, QString& error) {
    // With no filter given, the ticks stored in the device's database are left as they are.
    if (!selection.IsSet()) return true;
    QSet<qint64> inPlaylist;
    if (!selection.Playlist.isEmpty()) {
        // The master playlist (0) is the device itself, not a playlist.
        int found = -1;
        // Two passes: an exact-case match wins, and only if none exists does a case-insensitive
        // one count. Within each pass the first playlist in order is taken. Starting at 1 skips
        // the master playlist.
        for (int pass = 0; pass < 2 && found < 0; ++pass)
            for (int i = 1; i < db.Playlists.Count() && found < 0; ++i)
                if (db.Playlists.Items(i).Name.compare(
                        selection.Playlist, pass == 0 ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0)
                    found = i;
        if (found < 0) {
            error = QStringLiteral("No playlist named \"%1\" on the device.").arg(selection.Playlist);
            return false;
        }
        const TPlayListItem& p = db.Playlists.Items(found);
        // Membership is tested by track Id, so a track listed twice in the playlist is still
        // ticked once.
        inPlaylist = QSet<qint64>(p.TrackIds.cbegin(), p.TrackIds.cend());
    }
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        // An empty field matches everything, and every field given must match.
        const bool match = (selection.Kinds.isEmpty() || selection.Kinds.contains(t.MediaKind)) &&
                           (selection.Playlist.isEmpty() || inPlaylist.contains(t.Id)) &&
                           (selection.Search.isEmpty() || Contains(t, selection.Search));
        // Each track is either ticked or unticked here, so the database's earlier ticks are
        // replaced entirely.
        if (match)
            db.Tracks.CheckItem(i);
        else
            db.Tracks.UncheckItem(i);
    }
    return true;
}

int RunCopy(const QStringList& args) {
    const TCliCommand& command = CopyCommand();
    QCommandLineParser parser;
    TCliOptions options;
    // A non-negative result from ParseCommand is the exit code to end with right away; a negative
    // one means carry on.
    if (const int code = ParseCommand(command, args, parser, options); code >= 0) return code;
    const QString to = parser.value(QStringLiteral("to"));
    if (to.isEmpty()) return UsageError(command, QStringLiteral("copy needs --to DIR."));
    // 1 is the default named in the --naming help text.
    int saveType = 1;
    if (parser.isSet(QStringLiteral("naming"))) {
        bool number = false;
        saveType = parser.value(QStringLiteral("naming")).toInt(&number);
        // toInt fails on text such as "two", and values such as 7 or -1 are out of range; both are
        // usage errors.
        if (!number || saveType < 0 || saveType > 6)
            return UsageError(command, QStringLiteral("--naming takes a number from 0 to 6."));
    }
    TTrackSelection selection;
    if (parser.isSet(QStringLiteral("kind")) &&
        !ParseKinds(parser.value(QStringLiteral("kind")), selection.Kinds))
        return UsageError(
            command, QStringLiteral("--kind takes music, movies, books and ringtones, separated by commas."));
    selection.Playlist = parser.value(QStringLiteral("playlist"));
    selection.Search = parser.value(QStringLiteral("search"));
    const bool rescue = parser.isSet(QStringLiteral("rescue"));
    const bool orphans = parser.isSet(QStringLiteral("orphans"));
    const bool addToLibrary = parser.isSet(QStringLiteral("add-to-library"));
    const bool playlistFiles = parser.isSet(QStringLiteral("playlists"));
    const bool dryRun = parser.isSet(QStringLiteral("dry-run"));
    // Both hand-over options write files, which a dry run promises not to do, so the combination
    // is refused before the device is opened.
    if (dryRun && (addToLibrary || playlistFiles))
        return UsageError(command, QStringLiteral("--dry-run writes nothing, so it cannot hand anything over "
                                                  "(--add-to-library, --playlists)."));

    QString deviceLog;
    const std::unique_ptr<TIpodDevice> device = OpenDevice(options, deviceLog);
    if (!device) {
        Err(QStringLiteral("No iPod found. Connect the iPod, or name its folder with --device DIR.\n"));
        if (!deviceLog.isEmpty()) Err(LogText(deviceLog) + QLatin1Char('\n'));
        return ExitNoDevice;
    }
    TIpodMusicDb db(device.get());
    MusicDb = &db;
    QString error;
    if (!LoadMusic(db, error, rescue)) {
        Err(error + QLatin1Char('\n'));
        return ExitNoDevice;
    }
    // A rescue read the files directly, so it has no unlisted files to add. Orphans are added
    // before ApplySelection, so the filters apply to them too.
    if (orphans && !db.Rescued && db.FindOrphans() > 0) {
        const int added = db.AddOrphans();
        if (!options.Quiet)
            Err(QStringLiteral("Also copying %1 files that the database does not list\n").arg(added));
    }
    if (!ApplySelection(db, selection, error)) {
        Err(error + QLatin1Char('\n'));
        return ExitUsage;
    }
    // For example, --search with no hit unticks every track and ends here with exit code 1.
    if (db.Tracks.CheckedCount == 0) {
        // Before the target check: a selection of nothing creates no folder either.
        Err(QStringLiteral("Nothing to transfer.\n"));
        return ExitItemsFailed;
    }
    // Set before CheckDestDir and the copy engine are reached, so both run with the session's
    // trial flag.
    device->DryRun = dryRun;
    // Relative and dotted paths become absolute: "out/../music" taken from /home/u gives
    // /home/u/music.
    QString folder = QDir::cleanPath(QDir(to).absolutePath());
    // On failure, the text left in folder is printed as the message.
    if (!db.CheckDestDir(folder)) {
        Err(LogText(folder) + QLatin1Char('\n'));
        return ExitUsage;
    }
    // The range check at parsing keeps the value within 0 to 6, so it fits the byte.
    db.SaveType = quint8(saveType);
    TMusicLog log;
    log.Begin(saveType, device->IsMobile);

    if (dryRun) return DryRunCopy(db, log, options);

    // The database's sizes for the progress, as the header line above counts them: asking
    // the device per file costs a round trip on a mobile device and two lookups per track on
    // a disk, which a transfer of many small files feels.
    QVector<qint64> sizes;
    // Sizes are taken in track order for ticked tracks only, the same order in which the engine
    // numbers them in its progress.
    sizes.reserve(db.Tracks.CheckedCount);
    for (int i = 0; i < db.Tracks.Count(); ++i)
        if (db.Tracks[i].Checked) sizes.append(qint64(db.Tracks[i].Size));
    TCliProgress progress(sizes, options.Quiet);
    // The start time and progress.Seconds() feed the summary at the end.
    const qint64 startNs = FileClockNs();
    // Atomic because OnProgress runs on the worker thread while the summary reads the value on
    // this thread.
    std::atomic<int> reached{0};
    QEventLoop loop;
    TMusicCopyThread thread(addToLibrary || playlistFiles, &db);
    // The thread object lives in this stack frame and is destroyed when RunCopy returns.
    thread.FreeOnTerminate = false;
    // Each track's line is written by the worker itself: a thread switch per track would
    // cost more than copying a small file.
    thread.HandOver = THandOverMode::Direct;
    // Without --add-to-library, this copy was asked to hand over only for --playlists, so only the
    // second of the three parts is switched on.
    if (!addToLibrary) thread.LibraryParts = {false, true, false};
    // Called on the worker thread for each track, because the hand-over mode is Direct.
    thread.OnProgress = [&progress, &reached](const QString& text) {
        int number = 0, count = 0;
        QString title;
        ParseProgress(text, number, count, title);
        reached = number;
        progress.Update(number, count, title);
    };
    // Stage 1 carries a status line for the progress display. Stage 2 ends the local loop, letting
    // RunCopy go on to wait for the thread. Other stages are ignored.
    thread.OnStatus = [&loop, &progress](const QString& text, quint8 stage) {
        if (stage == 1) progress.Status(text);
        if (stage == 2) loop.quit();
    };
    CancelTarget.Thread = &thread;
    CancelTarget.Progress = &progress;
    // The handler only asks the thread to stop and writes a status line; it returns early once
    // CancelTarget has been emptied.
    InstallInterruptHandler([] {
        if (!CancelTarget.Thread) return;
        CancelTarget.Thread->requestInterruption();
        if (CancelTarget.Progress)
            CancelTarget.Progress->Status(
                QStringLiteral("Stopping; the track being copied is abandoned ..."));
    });
    if (!options.Quiet)
        Err(QStringLiteral("Copying %1 tracks (%2) from %3 into %4\n")
                .arg(db.Tracks.CheckedCount)
                .arg(TIpodDevice::SizeText(db.Tracks.CheckedBytes), Printable(DeviceName(db)), db.DestDir));
    thread.start();
    // Runs until the status callback reports stage 2.
    loop.exec();
    // Waiting for the thread before reading db or finishing the progress keeps the worker from
    // touching them afterwards.
    thread.wait();
    progress.Finish();
    // Emptied so that a Ctrl+C after the copy finds no thread to stop.
    CancelTarget = {};

    log.Complete(db.Log);
    // After a hand-over the thread's count is the library's; the copies are counted here.
    int copied = 0;
    // For example, 12 ticked tracks of which 2 have no destination give copied 10, and the exit
    // code becomes 1.
    for (int i = 0; i < db.Tracks.Count(); ++i)
        copied += db.Tracks[i].Checked && !db.Tracks[i].DestPath.isEmpty();
    const int checked = db.Tracks.CheckedCount;
    if (options.Json) {
        QJsonObject json = CopyJson(db, copied, log.Text);
        // The "library" key appears only when the thread did a hand-over.
        if (thread.SyncToITunes) json.insert(QStringLiteral("library"), LibraryJson(thread.LibraryResult));
        Out(QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
        if (options.Verbose) Out(ItemLines(db));
        if (!options.Quiet) Out(LogText(log.Text) + QLatin1Char('\n'));
        if (!options.Quiet)
            Err(QStringLiteral("%1 of %2 tracks are in %3%4\n")
                    .arg(copied)
                    .arg(checked)
                    .arg(db.DestDir, db.Cancelled ? QStringLiteral(" (stopped)") : QString()));
    }
    // Written even with --quiet or --json, on standard error, so JSON on standard output stays
    // unmixed.
    Err(SummaryText(MusicSummary(db, reached, startNs, progress.Seconds())));
    return copied == checked ? ExitOk : ExitItemsFailed;
}
