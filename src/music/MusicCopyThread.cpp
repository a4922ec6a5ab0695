/*
 * Runs the copy and the optional library hand-over on a worker thread. The constructor hooks the
 * database's progress callback to RelayProgress, which forwards each report through FHandOver in
 * the chosen mode. run copies the selected tracks, then runs TLibrarySync only when something was
 * copied and SyncToITunes is set. Before each status (stage 1, library; stage 2, done) pending
 * progress is drained, so the status always arrives after it.
 */
#include "MusicCopyThread.h"

#include "iPodMusic.h"

TMusicCopyThread::TMusicCopyThread(bool syncToITunes, TIpodMusicDb* db)
    : SyncToITunes(syncToITunes), FDb(db ? db : MusicDb) {
    if (FDb) {
        FDb->OnProgress = [this](const QString& text) { RelayProgress(text); };
        FDb->Log.clear();
    }
}

TMusicCopyThread::~TMusicCopyThread() {
    // The database may outlive the thread; it must not call into a freed object.
    if (FDb) FDb->OnProgress = nullptr;
}

void TMusicCopyThread::RelayProgress(const QString& text) {
    // A stop request is seen at each progress report and passed on as the database's Cancelled
    // flag, which both copying and the hand-over check.
    if (isInterruptionRequested() && FDb) FDb->Cancelled = true;
    ProgressText = text;
    Reported.fetch_add(1);
    FHandOver.Report(this, HandOver, text, OnProgress);
}

void TMusicCopyThread::run() {
    // The connection is made in run, so FreeOnTerminate can still be changed after construction.
    // UniqueConnection keeps a restarted thread from connecting twice.
    if (FreeOnTerminate) connect(this, &QThread::finished, this, &QObject::deleteLater, Qt::UniqueConnection);
    if (FDb) {
        Copied = FDb->CopySelected();
        FDb->AddLog(QStringLiteral("Copy files: t") + QString::number(FDb->Tracks.CheckedCount) +
                    QStringLiteral(", c") + QString::number(Copied));
    }
    if (FDb && Copied > 0 && SyncToITunes) {
        StatusText = QStringLiteral("Adding selected music and playlists to music library ...");
        Stage = 1;
        FHandOver.Drain(this);
        if (OnStatus) TProgressHandOver::Synchronize(this, [this] { OnStatus(StatusText, Stage); });
        TLibrarySync sync(*FDb, LibraryParts);
        // From here on, Copied holds the number of tracks in the library, not the number copied.
        Copied = sync.Run();
        LibraryResult = sync.Result;
        FDb->AddLog(QStringLiteral("Sync: ") + QString::number(Copied));
    }
    StatusText = QStringLiteral("Done.");
    Stage = 2;
    FHandOver.Drain(this);
    if (OnStatus) TProgressHandOver::Synchronize(this, [this] { OnStatus(StatusText, Stage); });
}
