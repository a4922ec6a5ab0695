// The preview's size guard: on a mobile device (the fake mobile device library) tracks
// over 9 MB are asked about before a direct play and skipped by next, previous and the
// advance at the end of a song; a disk-mode iPod plays them without asking.
#include "IpodQuenlorMusic.h"
#include "MobileTestSupport.h"
#include "PicBtn.h"
#include "PlayerTestSupport.h"
#include "SqliteLibraryWriter.h"
#include "TestSupport.h"
#include "TrackModel.h"
#include "TrackView.h"
#include "UiTestDevice.h"
#include "bshelper.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QDir>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

constexpr quint32 MB = 1048576;
// A small song, three over 9 MB, a small one, one of exactly 9 MB (not over), another large.
const quint32 Sizes[] = {1 * MB, 10 * MB, 9 * MB + 1, 12 * MB, 2 * MB, 9 * MB, 11 * MB};
constexpr int SongCount = int(sizeof Sizes / sizeof Sizes[0]);

const QString LargeSongQuestion =
    QStringLiteral("warning: Warning! The size of selected song is over 9MB.\r"
                   "For the best performance, we suggest you to only play the songs less than 9MB.\r"
                   "Click Yes to cancel the play this time.\r"
                   "Click No to play it anyway.");

class MobilePreview : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseSharedGstRegistry(); }

    void Open(double seconds) {
        qputenv("QUENLOR_AUDIO_SINK", "fakesink sync=true");
        QString error;
        const QString tone = MakeTone(Fake.Root(), TToneFormat::Mp3, seconds, 440, &error);
        ASSERT_FALSE(tone.isEmpty()) << error.toStdString();
        const QByteArray toneBytes = ReadAll(tone);
        TSqlLibraryContent content;
        content.BaseLocations = {{1, QStringLiteral("iTunes_Control/Music/F00")}};
        content.MasterPid = 1;
        QList<qint64> pids;
        for (int i = 0; i < SongCount; ++i) {
            TSqlTrack t;
            t.Pid = 100 + i;
            t.Title = QStringLiteral("Song %1").arg(i);
            t.Artist = QStringLiteral("Artist");
            t.Album = QStringLiteral("Album");
            t.Location = QStringLiteral("S%1.mp3").arg(i);
            t.FileSize = Sizes[i]; // what the library says; the file itself is a short tone
            content.Tracks.append(t);
            pids.append(t.Pid);
            Fake.AddFile(QStringLiteral("iTunes_Control/Music/F00/S%1.mp3").arg(i), toneBytes);
        }
        content.Playlists.append({1, QStringLiteral("Phone"), false, false, pids, 0});
        QDir().mkpath(Fake.Root() + QStringLiteral("/iTunes_Control/iTunes"));
        WriteMediaLibrary(Fake.Root() + QStringLiteral("/iTunes_Control/iTunes/MediaLibrary.sqlitedb"),
                          content);

        // The fake library announces its device when the window's session subscribes.
        W = std::make_unique<TIpodQuenlorMFrm>(D.Options());
        ASSERT_TRUE(WaitFor(
            [&] { return W->State() == TTransferFrame::TState::Browsing && W->Model()->Rows() > 0; }, 10000))
            << TTransferFrame::StateName(W->State()).toStdString() << " tree "
            << W->PlayLstList->topLevelItemCount() << " "
            << (W->Database() ? W->Database()->Log.toStdString() : std::string("no database"));
        ASSERT_TRUE(W->Device()->IsMobile);
        ASSERT_EQ(W->Model()->Rows(), SongCount)
            << (W->Database() ? W->Database()->Log.toStdString() : std::string("no database")) << " | "
            << D.Messages.join(QLatin1Char('|')).toStdString();
        ASSERT_NE(W->Player(), nullptr);
    }
    void TearDown() override {
        if (W) W->close();
        W.reset();
        qunsetenv("QUENLOR_AUDIO_SINK");
    }
    int SpeakerRow() const {
        for (int r = 0; r < W->Model()->Rows(); ++r)
            if (W->Model()->StateIcon(r) == 3) return r;
        return -1;
    }
    int PlayState() const { return W->Player()->GetPlayState(); }
    void Focus(int row) { W->MusicList->setCurrentIndex(W->Model()->index(row, ColName)); }

    TFakeDevice Fake;
    TUiTestDevice D; // no disk-mode iPod; options that record the questions
    std::unique_ptr<TIpodQuenlorMFrm> W;
};

} // namespace

TEST_F(MobilePreview, NextAndPreviousSkipTracksOver9MB) {
    Open(5);
    Focus(0);
    W->PlayBtnClick();
    ASSERT_EQ(SpeakerRow(), 0);
    EXPECT_EQ(PlayState(), 1);
    W->NxtSongBtnClick(); // three large rows in a row, then the fourth
    EXPECT_EQ(SpeakerRow(), 4);
    EXPECT_EQ(PlayState(), 1);
    W->NxtSongBtnClick(); // exactly 9 MB is not over the limit
    EXPECT_EQ(SpeakerRow(), 5);
    W->NxtSongBtnClick(); // only a large row is left: the preview stops
    EXPECT_EQ(SpeakerRow(), -1);
    EXPECT_EQ(PlayState(), 0);
    EXPECT_TRUE(D.Messages.isEmpty());

    Focus(4);
    W->PlayBtnClick();
    W->PrvSongBtnClick();
    EXPECT_EQ(SpeakerRow(), 0);
    EXPECT_TRUE(D.Messages.isEmpty());
}

TEST_F(MobilePreview, EndOfSongSkipsTracksOver9MB) {
    Open(0.3);
    Focus(0);
    W->PlayBtnClick();
    ASSERT_TRUE(WaitFor([&] { return SpeakerRow() == 4; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return SpeakerRow() == 5; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return W->Database()->PreviewIndex == -1; }, 5000));
    EXPECT_EQ(PlayState(), 0);
    EXPECT_TRUE(D.Messages.isEmpty());
}

TEST_F(MobilePreview, DirectPlayOfALargeTrackAsksFirst) {
    Open(5);
    Focus(3);
    D.Answer = QMessageBox::Yes; // cancel this time
    W->PlayBtnClick();
    EXPECT_EQ(D.Messages, QStringList{LargeSongQuestion});
    EXPECT_EQ(PlayState(), 0);
    EXPECT_EQ(SpeakerRow(), -1);
    W->MusicListDblClick(3);
    EXPECT_EQ(D.Messages.size(), 2);
    EXPECT_EQ(PlayState(), 0);

    D.Answer = QMessageBox::No; // play it anyway
    W->PlayBtnClick();
    EXPECT_EQ(D.Messages.size(), 3);
    EXPECT_EQ(SpeakerRow(), 3);
    EXPECT_EQ(PlayState(), 1);

    // A small track plays without a question.
    W->MusicListDblClick(4);
    EXPECT_EQ(D.Messages.size(), 3);
    EXPECT_EQ(SpeakerRow(), 4);
}

TEST_F(MobilePreview, ARepeatedArrivalOfTheDeviceRebuildsTheViewsOnce) {
    Open(5);
    // The categories; the device's only playlist is its master playlist.
    ASSERT_EQ(W->PlayLstList->topLevelItemCount(), 4);
    int arrivals = 0;
    W->Device()->OnChange = [&](bool connected, bool mobileEvent) {
        W->ConnectionChanged(connected, mobileEvent);
        if (connected) ++arrivals;
    };
    for (int round = 1; round <= 2; ++round) {
        Fake.PostEvent(1);
        ASSERT_TRUE(WaitFor([&] { return arrivals == round; }, 10000));
        EXPECT_EQ(W->State(), TTransferFrame::TState::Browsing);
        EXPECT_EQ(W->PlayLstList->topLevelItemCount(), 4) << "round " << round;
        EXPECT_EQ(W->PlayLstList->currentItem(), W->PlayLstList->topLevelItem(0));
        EXPECT_EQ(W->Model()->Rows(), SongCount) << "round " << round;
        EXPECT_NE(W->Player(), nullptr);
    }
    EXPECT_TRUE(D.Messages.isEmpty());
}
