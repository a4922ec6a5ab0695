#pragma once

#include "HandOver.h"

#include "LibrarySync.h"
#include <atomic>

#include <QString>
#include <QThread>
#include <functional>

class TIpodMusicDb;

// Runs the music transfer of one database on a worker thread. Progress and the final
// status reach the receiver through synchronised calls: they run on the thread this
// object belongs to (the one that created it, unless moved) and the worker waits until
// they have run. That thread must keep an event loop running until the final status
// (stage 2) has arrived; waiting for the worker with wait() before then would block both.
// A stop request (requestInterruption) abandons the track being copied (nothing of it
// is kept) and starts no further track.
// HandOver chooses how progress is handed over (see THandOverMode): synchronised by
// default, coalesced for windows, direct on the worker for the command-line tool; the
// final status is always a synchronised call.
class TMusicCopyThread : public QThread {
    Q_OBJECT
public:
    using TProgressEvent = std::function<void(const QString& text)>;
    using TStatusEvent = std::function<void(const QString& text, quint8 stage)>;

    // Attaches the thread to db (the current MusicDb when none is given) and empties
    // its log. The thread starts with start().
    explicit TMusicCopyThread(bool syncToITunes, TIpodMusicDb* db = nullptr);
    ~TMusicCopyThread() override;

    // Whether the copied tracks are handed over to the music library afterwards
    // (LibraryParts says which hand-overs; all three unless changed before start()).
    bool SyncToITunes = false;
    TLibraryParts LibraryParts;
    // What the hand-over did; read it after the thread has finished.
    TLibraryResult LibraryResult;
    int Copied = 0;
    quint8 Stage = 0;
    QString ProgressText;
    // Progress reports made so far, one per track reached; readable on any thread, so a
    // receiver of coalesced progress still knows how far the copy got.
    std::atomic<int> Reported{0};
    QString StatusText;
    TProgressEvent OnProgress;
    THandOverMode HandOver = THandOverMode::Blocking;
    TStatusEvent OnStatus;
    // The thread deletes itself (deleteLater on its own thread) once it has finished.
    bool FreeOnTerminate = true;

    // Called by CopySelected on the worker thread.
    void RelayProgress(const QString& text);

protected:
    void run() override;

private:
    TIpodMusicDb* FDb;
    TProgressHandOver FHandOver;
};
