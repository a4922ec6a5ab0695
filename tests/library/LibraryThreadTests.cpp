// The transfer thread hands over after its copy phase: stage 1 with its text, then
// "Sync: " with the library's count.
#include "LibraryTestSupport.h"
#include "MusicCopyThread.h"
#include "TestSupport.h"
#include "iPodDev.h"

#include <QDir>
#include <QFileInfo>

class LibraryThreadTest : public TLibraryTest {
protected:
    // Two songs with ids 7 and 8 sit on a fake device root, ticked and with CopyState -1, so the
    // transfer has to copy them before any hand-over.
    void SetUp() override {
        TLibraryTest::SetUp();
        Root = Temp.path() + QStringLiteral("/ipod");
        QDir().mkpath(Root + QStringLiteral("/iPod_Control/Music/F00"));
        Device = std::make_unique<TIpodDevice>(nullptr, nullptr, false);
        Device->Root = Root;
        Device->Connected = true;
        Db->Device = Device.get();
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("S%1.mp3").arg(i);
            TTrackItem& t = Db->Tracks.Add();
            t.Id = 7 + i;
            t.Title = QStringLiteral("Song %1").arg(i);
            t.Artist = QStringLiteral("Band");
            t.Location = QStringLiteral(":iPod_Control:Music:F00:") + name;
            t.Size = quint32(
                WriteSong(Root + QStringLiteral("/iPod_Control/Music/F00/") + name, t.Title, t.Artist));
            t.Rating = 100;
            t.CopyState = -1;
            t.ITunesSourceId = -1;
            Db->Tracks.CheckItem(i);
        }
        AddPlaylist(QStringLiteral("Both"), {7, 8});
    }
    void TearDown() override {
        // Unhooks the device from the database before the device is destroyed, then runs the base
        // teardown.
        Db->Device = nullptr;
        Device.reset();
        TLibraryTest::TearDown();
    }
    // Runs a transfer to its end; returns the statuses with their stages.
    QStringList Run(TMusicCopyThread& thread) {
        QStringList statuses;
        bool ended = false;
        // The thread object lives on the caller's stack, so it must not delete itself.
        thread.FreeOnTerminate = false;
        // Each status is recorded as text then stage; stage 2 marks the end.
        thread.OnStatus = [&](const QString& text, quint8 stage) {
            statuses.append(text + QLatin1Char(' ') + QString::number(stage));
            ended = stage == 2;
        };
        thread.start();
        EXPECT_TRUE(WaitFor([&] { return ended; }, 60000));
        // Joins the thread so the lambda's captured locals outlive every callback.
        thread.wait();
        return statuses;
    }
    QString Root;
    std::unique_ptr<TIpodDevice> Device;
};

TEST_F(LibraryThreadTest, TheHandOverFollowsTheCopyPhase) {
    TMusicCopyThread thread(true, Db.get());
    // The first part is the daemon, left off, so the log ends with Sync: 0 while tags and playlist
    // files are still written.
    thread.LibraryParts = {false, true, true}; // no daemon here
    EXPECT_EQ(Run(thread),
              QStringList({QStringLiteral("Adding selected music and playlists to music library ... 1"),
                           QStringLiteral("Done. 2")}));
    const QStringList lines = LogLines(Db->Log);
    EXPECT_EQ(lines.first(), QStringLiteral("Copy files: t2, c2"));
    EXPECT_EQ(lines.last(), QStringLiteral("Sync: 0"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Tags: w2, k0"))) << qPrintable(Db->Log);
    EXPECT_EQ(thread.LibraryResult.PlaylistFiles,
              QStringList({Db->DestDir + QStringLiteral("Playlists/Both.m3u8")}));
    // The copy is named after the title, not the device file name.
    EXPECT_TRUE(QFileInfo(Db->DestDir + QStringLiteral("Song 0.mp3")).isFile());
}

TEST_F(LibraryThreadTest, WithoutTheOptionNothingIsHandedOver) {
    TMusicCopyThread thread(false, Db.get());
    // Without the option only stage 2 is reported and no Playlists folder appears.
    EXPECT_EQ(Run(thread), QStringList({QStringLiteral("Done. 2")}));
    EXPECT_EQ(LogLines(Db->Log), QStringList({QStringLiteral("Copy files: t2, c2")}));
    EXPECT_FALSE(QFileInfo::exists(Db->DestDir + QStringLiteral("Playlists")));
}
