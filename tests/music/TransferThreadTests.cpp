// The transfer thread: synchronised progress, stop requests, the final status, the log.
#include "TransferTestSupport.h"

#include "MusicCopyThread.h"
#include "MusicLog.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// What a receiver saw, and on which thread.
struct TReceived {
    QStringList Progress;
    QStringList Status;
    bool AllOnReceiver = true;
    bool Ended = false;
};

void Attach(TMusicCopyThread& thread, TReceived& seen, QThread* receiver,
            std::function<void(const QString&)> onProgress = nullptr) {
    thread.OnProgress = [&seen, receiver, onProgress](const QString& text) {
        seen.AllOnReceiver = seen.AllOnReceiver && QThread::currentThread() == receiver;
        seen.Progress.append(text);
        if (onProgress) onProgress(text);
    };
    thread.OnStatus = [&seen, receiver](const QString& text, quint8 stage) {
        seen.AllOnReceiver = seen.AllOnReceiver && QThread::currentThread() == receiver;
        seen.Status.append(text + QLatin1Char(' ') + QString::number(stage));
        seen.Ended = stage == 2;
    };
}

} // namespace

class TransferThreadTest : public TTransferTest {
protected:
    void AddTracks(int count) {
        for (int i = 0; i < count; ++i)
            AddTrack(QStringLiteral("Track %1").arg(i + 1), {}, {}, QStringLiteral("%1.mp3").arg(i),
                     QByteArray(i + 1, 'x'));
    }
};

TEST_F(TransferThreadTest, ProgressAndStatusRunOnTheReceiverWhileTheWorkerWaits) {
    AddTracks(3);
    Db->Log = QStringLiteral("\r\nleft from loading");
    TReceived seen;
    TMusicCopyThread thread(false);
    thread.FreeOnTerminate = false;
    EXPECT_FALSE(thread.SyncToITunes);
    EXPECT_TRUE(Db->Log.isEmpty());
    int copiedWhenReported = -1;
    // While the receiver runs, the worker has not gone on to copy the track.
    Attach(thread, seen, QThread::currentThread(), [&](const QString& text) {
        if (text.startsWith(QLatin1String("2/")))
            copiedWhenReported = int(QFileInfo::exists(Dest + QStringLiteral("Track 2.mp3")));
    });
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return seen.Ended; }));
    thread.wait();
    EXPECT_TRUE(seen.AllOnReceiver);
    EXPECT_EQ(copiedWhenReported, 0);
    EXPECT_EQ(seen.Progress, QStringList({QStringLiteral("1/3  Track 1"), QStringLiteral("2/3  Track 2"),
                                          QStringLiteral("3/3  Track 3")}));
    EXPECT_EQ(seen.Status, QStringList({QStringLiteral("Done. 2")}));
    EXPECT_EQ(thread.Copied, 3);
    EXPECT_EQ(thread.ProgressText, QStringLiteral("3/3  Track 3"));
    EXPECT_EQ(Db->Log, QStringLiteral("\r\nCopy files: t3, c3"));
}

TEST_F(TransferThreadTest, AStopRequestStartsNoFurtherTrack) {
    AddTracks(5);
    TReceived seen;
    TMusicCopyThread thread(false);
    thread.FreeOnTerminate = false;
    Attach(thread, seen, QThread::currentThread(), [&](const QString& text) {
        if (text.startsWith(QLatin1String("2/"))) thread.requestInterruption();
    });
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return seen.Ended; }));
    thread.wait();
    // Made while track 2 is reported: track 2 is not started, nor any after it.
    EXPECT_EQ(seen.Progress.size(), 2);
    EXPECT_EQ(thread.Copied, 1);
    EXPECT_EQ(Db->Tracks[0].CopyState, 1);
    EXPECT_EQ(Db->Tracks[1].CopyState, -1);
    EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("Track 2.mp3")));
    EXPECT_EQ(Db->Log, QStringLiteral("\r\nCopy files: t5, c1"));
    EXPECT_EQ(seen.Status, QStringList({QStringLiteral("Done. 2")}));
}

// A stop during a large item abandons it: its temporary goes, nothing appears under its
// name, it is logged as cancelled and no further item is started. The device file is a
// pipe fed slowly and without end, so only the stop can end this copy.
TEST_F(TransferThreadTest, AStopDuringALargeItemAbandonsIt) {
    const QString pipe = DevicePath(QStringLiteral("MOVIE.m4v"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    TTrackItem& movie =
        AddTrack(QStringLiteral("Long Movie"), {}, {}, QStringLiteral("MOVIE.m4v"), {}, false);
    movie.Size = 1500u * 1024 * 1024;
    AddTrack(QStringLiteral("After"), {}, {}, QStringLiteral("AFTER.mp3"), "after");
    std::atomic<bool> feeding{true};
    std::atomic<qint64> fed{0};
    // A reader that goes away must not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    std::thread feeder([&] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);
        const QByteArray piece(64 * 1024, 'm');
        while (fd >= 0 && feeding) {
            if (::write(fd, piece.constData(), size_t(piece.size())) <= 0) break;
            fed += piece.size();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (fd >= 0) ::close(fd);
    });
    TReceived seen;
    TMusicCopyThread thread(false);
    thread.FreeOnTerminate = false;
    Attach(thread, seen, QThread::currentThread());
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return fed > 2 * 1024 * 1024; }, 20000));
    QElapsedTimer timer;
    timer.start();
    thread.requestInterruption();
    const bool ended = WaitFor([&] { return seen.Ended; }, 20000);
    const qint64 stopMs = timer.elapsed();
    feeding = false;
    // The feeder may wait for a reader that never comes: give it one.
    const int unblock = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    feeder.join();
    if (unblock >= 0) ::close(unblock);
    ASSERT_TRUE(ended);
    thread.wait();
    std::printf("the stop took %lld ms\n", static_cast<long long>(stopMs));
    EXPECT_EQ(thread.Copied, 0);
    EXPECT_TRUE(Db->Cancelled);
    EXPECT_EQ(Db->Log, QStringLiteral("\r\nLong Movie: Cancelled, nothing kept of it\r\nCopy files: t2, c0"));
    EXPECT_EQ(Db->Tracks[0].CopyState, 0);
    EXPECT_EQ(Db->Tracks[1].CopyState, -1);
    EXPECT_EQ(seen.Progress.size(), 1);
    // No final name, no temporary, no file of the next track.
    EXPECT_EQ(FilesOutsideDevice(), QStringList({QStringLiteral("out")}));
}

// Windows take progress coalesced: the worker never waits for a repaint, at most one
// call is queued at a time, and the last text, then the status, reach the receiver.
TEST_F(TransferThreadTest, CoalescedProgressNeverHoldsTheWorkerAndEndsWithTheLastText) {
    AddTracks(20);
    TReceived seen;
    TMusicCopyThread thread(false);
    thread.FreeOnTerminate = false;
    thread.HandOver = THandOverMode::Coalesced;
    qsizetype copiedDuringFirstCall = -1;
    const auto copied = [&] { return QDir(Dest).entryList(QDir::Files).size(); };
    Attach(thread, seen, QThread::currentThread(), [&](const QString&) {
        if (seen.Progress.size() != 1) return;
        // A slow first repaint: no events are served meanwhile.
        for (int i = 0; i < 2000 && copied() < 20; ++i)
            QThread::msleep(5);
        copiedDuringFirstCall = copied();
    });
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return seen.Ended; }));
    thread.wait();
    EXPECT_TRUE(seen.AllOnReceiver);
    EXPECT_EQ(copiedDuringFirstCall, 20);
    // Everything reported during the first call was folded into one further call.
    ASSERT_GE(seen.Progress.size(), 1);
    EXPECT_LE(seen.Progress.size(), 2);
    EXPECT_EQ(seen.Progress.last(), QStringLiteral("20/20  Track 20"));
    EXPECT_EQ(seen.Status, QStringList({QStringLiteral("Done. 2")}));
    EXPECT_EQ(thread.Copied, 20);
}

// The command-line tool takes progress directly on the worker, every item in order;
// the final status is still synchronised to the receiver.
TEST_F(TransferThreadTest, DirectProgressRunsOnTheWorkerForEveryTrack) {
    AddTracks(3);
    TReceived seen;
    TMusicCopyThread thread(false);
    thread.FreeOnTerminate = false;
    thread.HandOver = THandOverMode::Direct;
    bool onWorker = true;
    Attach(thread, seen, QThread::currentThread(),
           [&](const QString&) { onWorker = onWorker && QThread::currentThread() == &thread; });
    thread.start();
    ASSERT_TRUE(WaitFor([&] { return seen.Ended; }));
    thread.wait();
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(seen.Progress, QStringList({QStringLiteral("1/3  Track 1"), QStringLiteral("2/3  Track 2"),
                                          QStringLiteral("3/3  Track 3")}));
    EXPECT_EQ(seen.Status, QStringList({QStringLiteral("Done. 2")}));
}

// The receiver may be any thread with an event loop, not only the main one.
TEST_F(TransferThreadTest, WorksWithAReceiverOnAnotherThread) {
    AddTracks(2);
    QThread receiver;
    receiver.start();
    TReceived seen;
    std::atomic<bool> ended{false};
    std::atomic<bool> freed{false};
    auto* thread = new TMusicCopyThread(false);
    QObject::connect(
        thread, &QObject::destroyed, thread, [&freed] { freed = true; }, Qt::DirectConnection);
    thread->moveToThread(&receiver);
    Attach(*thread, seen, &receiver);
    thread->OnStatus = [&, inner = thread->OnStatus](const QString& text, quint8 stage) {
        inner(text, stage);
        ended = true;
    };
    thread->start();
    // The thread frees itself on its receiver's thread once it has finished.
    ASSERT_TRUE(WaitFor([&] { return ended.load() && freed.load(); }));
    receiver.quit();
    receiver.wait();
    EXPECT_TRUE(seen.AllOnReceiver);
    EXPECT_EQ(seen.Progress.size(), 2);
    EXPECT_EQ(Db->Log, QStringLiteral("\r\nCopy files: t2, c2"));
}

TEST(MusicLog, HeaderEngineLinesAndDone) {
    const struct {
        const char* Label;
        int SaveType;
        bool Mobile;
        QString Engine;
        QString Expected;
    } cases[] = {
        {"disk-mode iPod", 1, false, QStringLiteral("\r\nCopy files: t12, c12"),
         QStringLiteral("Quenlor 2.7, 1\r\n[iPod]\r\n\r\nCopy files: t12, c12\r\nDone.")},
        {"mobile device", 4, true, QStringLiteral("\r\nA: Error 2\r\nCopy files: t2, c1"),
         QStringLiteral("Quenlor 2.7, 4\r\n\r\nA: Error 2\r\nCopy files: t2, c1\r\nDone.")},
        {"no naming option, empty engine log", -1, false, QString(),
         QStringLiteral("Quenlor 2.7, -1\r\n[iPod]\r\n\r\nDone.")},
    };
    TMusicLog log;
    for (const auto& c : cases) {
        log.Text = QStringLiteral("the previous transfer");
        log.Begin(c.SaveType, c.Mobile);
        log.Complete(c.Engine);
        EXPECT_EQ(log.Text, c.Expected) << c.Label;
    }
    EXPECT_EQ(SaveTypeText(0), QStringLiteral("Place files into artist and album folders"));
    EXPECT_EQ(SaveTypeText(4), QStringLiteral("[Artist] - [Album] - [Title]"));
    EXPECT_TRUE(SaveTypeText(7).isEmpty());
}
