// The music window's song preview on a fixture iPod whose tracks are real tones, played
// into a fake sink: the buttons, double click, the speaker, next and previous in list
// order, the advance at the end of a song, and the stops at transfer start and removal.
#include "IpodQuenlorMusic.h"
#include "PicBtn.h"
#include "PlayerTestSupport.h"
#include "TestSupport.h"
#include "TrackModel.h"
#include "TrackView.h"
#include "UiTestDevice.h"
#include "bshelper.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Five songs; the file of each is a tone of the given length.
TITunesDbContent ToneLibrary() {
    TITunesDbContent c;
    for (int i = 0; i < 5; ++i) {
        TFixtureTrack t;
        t.Id = quint32(21 + i);
        t.Title = QStringLiteral("Tone %1").arg(i);
        t.Artist = QStringLiteral("Generator");
        t.Album = QStringLiteral("Tones");
        t.Location = QStringLiteral(":iPod_Control:Music:F00:T%1.mp3").arg(i);
        t.Size = quint32(1000 * (5 - i)); // sorting by size reverses the list
        t.DurationMs = 1000;
        c.Tracks.append(t);
    }
    TFixturePlaylist master;
    master.Name = QStringLiteral("Tone iPod");
    for (const TFixtureTrack& t : c.Tracks)
        master.TrackIds.append(t.Id);
    c.Playlists = {master};
    return c;
}

class MusicPreview : public ::testing::Test {
protected:
    static void SetUpTestSuite() { UseSharedGstRegistry(); }

    // Writes the library with tones of the given length and opens the window on it.
    void Open(double seconds) {
        qputenv("QUENLOR_AUDIO_SINK", "fakesink sync=true");
        const TITunesDbContent library = ToneLibrary();
        D.Write(library);
        QString error;
        const QString tone = MakeTone(D.Dir.path(), TToneFormat::Mp3, seconds, 440, &error);
        ASSERT_FALSE(tone.isEmpty()) << error.toStdString();
        for (const TFixtureTrack& t : library.Tracks)
            D.Tree.WriteFile(t.Location, ReadAll(tone));
        W = std::make_unique<TIpodQuenlorMFrm>(D.Options());
        ASSERT_EQ(W->State(), TTransferFrame::TState::Browsing);
        ASSERT_EQ(W->Model()->Rows(), 5);
    }
    void TearDown() override {
        if (W) W->close();
        W.reset();
        qunsetenv("QUENLOR_AUDIO_SINK");
        qunsetenv("QUENLOR_AUDIO_LIB");
    }

    // The row that shows the speaker, -1 when none does (and never two).
    int SpeakerRow() const {
        int found = -1;
        for (int r = 0; r < W->Model()->Rows(); ++r) {
            if (W->Model()->StateIcon(r) != 3) continue;
            EXPECT_EQ(found, -1) << "two rows show the speaker";
            found = r;
        }
        return found;
    }
    int PlayState() const { return W->Player() ? W->Player()->GetPlayState() : -1; }
    bool PauseShown() const { return !W->PauseBtn->isHidden() && W->PlayBtn->isHidden(); }
    bool PlayShown() const { return W->PauseBtn->isHidden() && !W->PlayBtn->isHidden(); }
    void Focus(int row) { W->MusicList->setCurrentIndex(W->Model()->index(row, ColName)); }

    TUiTestDevice D;
    std::unique_ptr<TIpodQuenlorMFrm> W;
};

} // namespace

TEST_F(MusicPreview, PlayPauseResumeOnTheFocusedRow) {
    Open(5);
    ASSERT_NE(W->Player(), nullptr);
    EXPECT_TRUE(PlayShown());
    EXPECT_FALSE(W->PrvSongBtn->isHidden());
    EXPECT_FALSE(W->NxtSongBtn->isHidden());

    Focus(2);
    W->PlayBtnClick();
    EXPECT_EQ(PlayState(), 1);
    EXPECT_EQ(W->Database()->PreviewIndex, W->Model()->TrackAt(2));
    EXPECT_EQ(SpeakerRow(), 2);
    EXPECT_TRUE(PauseShown());

    W->PlayBtnClick(); // while playing: nothing
    EXPECT_EQ(PlayState(), 1);
    W->PauseBtnClick();
    EXPECT_EQ(PlayState(), 2);
    EXPECT_TRUE(PlayShown());
    EXPECT_EQ(SpeakerRow(), 2); // paused on the row
    W->PlayBtnClick();
    EXPECT_EQ(PlayState(), 1);
    EXPECT_TRUE(PauseShown());
    EXPECT_EQ(SpeakerRow(), 2);
}

TEST_F(MusicPreview, PlayWithoutFocusStartsAtTheFirstRow) {
    Open(5);
    W->MusicList->setCurrentIndex({});
    W->PlayBtnClick();
    EXPECT_EQ(SpeakerRow(), 0);
    EXPECT_EQ(PlayState(), 1);
}

TEST_F(MusicPreview, DoubleClickPlaysTheRowWhateverPlays) {
    Open(5);
    Focus(1);
    W->MusicListDblClick(1);
    EXPECT_EQ(SpeakerRow(), 1);
    W->PauseBtnClick();
    Focus(3);
    W->MusicListDblClick(3);
    EXPECT_EQ(SpeakerRow(), 3);
    EXPECT_EQ(PlayState(), 1);
    EXPECT_TRUE(PauseShown());
}

TEST_F(MusicPreview, NextAndPreviousFollowTheListOrder) {
    Open(5);
    Focus(0);
    W->PlayBtnClick();
    W->NxtSongBtnClick();
    EXPECT_EQ(SpeakerRow(), 1);
    W->NxtSongBtnClick();
    EXPECT_EQ(SpeakerRow(), 2);
    W->PrvSongBtnClick();
    EXPECT_EQ(SpeakerRow(), 1);
    EXPECT_EQ(PlayState(), 1);

    // Sorted by size the list runs backwards; the previewed row moved with its track.
    const int track = W->Database()->PreviewIndex;
    W->MusicListColumnClick(ColSize);
    ASSERT_EQ(W->Model()->TrackAt(0), 4);
    EXPECT_EQ(W->Model()->TrackAt(SpeakerRow()), track);
    W->NxtSongBtnClick();
    EXPECT_EQ(W->Database()->PreviewIndex, track - 1);

    // Before the first row there is none: the preview stops.
    Focus(0);
    W->MusicListDblClick(0);
    W->PrvSongBtnClick();
    EXPECT_EQ(W->Database()->PreviewIndex, -1);
    EXPECT_EQ(SpeakerRow(), -1);
    EXPECT_EQ(PlayState(), 0);
    EXPECT_TRUE(PlayShown());
    // With nothing previewed next and previous do nothing.
    W->NxtSongBtnClick();
    EXPECT_EQ(PlayState(), 0);
}

TEST_F(MusicPreview, EndOfSongAdvancesToTheNextRowAndStopsAfterTheLast) {
    Open(0.3);
    Focus(2);
    W->PlayBtnClick();
    ASSERT_EQ(SpeakerRow(), 2);
    ASSERT_TRUE(WaitFor([&] { return SpeakerRow() == 3; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return SpeakerRow() == 4; }, 5000));
    ASSERT_TRUE(WaitFor([&] { return W->Database()->PreviewIndex == -1; }, 5000));
    EXPECT_EQ(SpeakerRow(), -1);
    EXPECT_EQ(PlayState(), 0);
    EXPECT_TRUE(PlayShown());
}

// The end of a song reported just after the user moved on to the next one.
TEST_F(MusicPreview, LateEndOfAnEarlierSongSkipsNothing) {
    Open(5);
    Focus(0);
    W->PlayBtnClick();
    W->NxtSongBtnClick();
    ASSERT_EQ(SpeakerRow(), 1);
    QCoreApplication::postEvent(W.get(), new QEvent(QEvent::Type(WM_PREVIEW_ENDED)));
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(SpeakerRow(), 1);
    W->PauseBtnClick();
    QCoreApplication::postEvent(W.get(), new QEvent(QEvent::Type(WM_PREVIEW_ENDED)));
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(SpeakerRow(), 1);
    EXPECT_EQ(PlayState(), 2);
}

TEST_F(MusicPreview, SongEndingAfterItsRowLeftTheListGoesIdle) {
    Open(0.3);
    Focus(0);
    W->PlayBtnClick();
    // Another node: the previewed row is gone from the list.
    const auto movies = W->PlayLstList->findItems(QStringLiteral("Movies"), Qt::MatchExactly);
    ASSERT_EQ(movies.size(), 1);
    W->PlayLstList->setCurrentItem(movies[0]);
    ASSERT_TRUE(WaitFor([&] { return W->Database()->PreviewIndex == -1; }, 5000));
    EXPECT_TRUE(PlayShown());
    EXPECT_EQ(PlayState(), 0);
}

TEST_F(MusicPreview, TransferStartStopsThePreview) {
    Open(5);
    Focus(1);
    W->PlayBtnClick();
    ASSERT_EQ(PlayState(), 1);
    W->DestEdt->setText(D.Target);
    W->ToPcBtn->click();
    EXPECT_EQ(PlayState(), 0);
    EXPECT_EQ(W->Database()->PreviewIndex, -1);
    EXPECT_EQ(SpeakerRow(), -1);
    EXPECT_TRUE(PlayShown());
    EXPECT_TRUE(WaitFor([&] { return !W->TransferInProgress(); }, 20000));
}

TEST_F(MusicPreview, RemovalStopsThePlayerAndALateEndDoesNothing) {
    Open(5);
    Focus(1);
    W->PlayBtnClick();
    ASSERT_EQ(PlayState(), 1);
    D.Remove(*W);
    EXPECT_EQ(W->State(), TTransferFrame::TState::NoDevice);
    EXPECT_EQ(PlayState(), 0);
    EXPECT_EQ(W->Model()->Rows(), 0);
    EXPECT_TRUE(PlayShown());
    // An end that was already on its way when the device went.
    QCoreApplication::postEvent(W.get(), new QEvent(QEvent::Type(WM_PREVIEW_ENDED)));
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(PlayState(), 0);
    // The player stays for the next arrival.
    D.Arrive(*W);
    ASSERT_EQ(W->State(), TTransferFrame::TState::Browsing);
    Focus(0);
    W->PlayBtnClick();
    EXPECT_EQ(PlayState(), 1);
}

TEST_F(MusicPreview, MissingAudioLibraryHidesTheButtons) {
    qputenv("QUENLOR_AUDIO_LIB", "/nonexistent/libgstreamer-1.0.so.0");
    Open(5);
    EXPECT_EQ(W->Player(), nullptr);
    for (TPicButton* b : {W->PlayBtn, W->PauseBtn, W->PrvSongBtn, W->NxtSongBtn})
        EXPECT_TRUE(b->isHidden());
    Focus(0);
    W->PlayBtnClick();
    W->MusicListDblClick(0);
    EXPECT_EQ(W->Database()->PreviewIndex, -1);
    // Still hidden after the next arrival, even with the library back.
    qunsetenv("QUENLOR_AUDIO_LIB");
    D.Remove(*W);
    D.Arrive(*W);
    EXPECT_EQ(W->Player(), nullptr);
    EXPECT_TRUE(W->PlayBtn->isHidden());
}

// A disk-mode iPod has no limit.
TEST(DiskPreview, LargeTracksPlayWithoutAQuestion) {
    UseSharedGstRegistry();
    qputenv("QUENLOR_AUDIO_SINK", "fakesink sync=true");
    TUiTestDevice d;
    TITunesDbContent c;
    for (int i = 0; i < 3; ++i) {
        TFixtureTrack t;
        t.Id = quint32(31 + i);
        t.Title = QStringLiteral("Big %1").arg(i);
        t.Location = QStringLiteral(":iPod_Control:Music:F00:B%1.mp3").arg(i);
        t.Size = 10 * 1048576;
        c.Tracks.append(t);
    }
    TFixturePlaylist master;
    master.Name = QStringLiteral("Classic");
    master.TrackIds = {31, 32, 33};
    c.Playlists = {master};
    d.Write(c);
    QString error;
    const QString tone = MakeTone(d.Dir.path(), TToneFormat::Aac, 5, 440, &error);
    ASSERT_FALSE(tone.isEmpty()) << error.toStdString();
    for (const TFixtureTrack& t : c.Tracks)
        d.Tree.WriteFile(t.Location, ReadAll(tone));
    TIpodQuenlorMFrm w(d.Options());
    ASSERT_EQ(w.State(), TTransferFrame::TState::Browsing);
    ASSERT_FALSE(w.Device()->IsMobile);
    w.MusicList->setCurrentIndex(w.Model()->index(0, ColName));
    w.PlayBtnClick();
    w.NxtSongBtnClick();
    EXPECT_TRUE(d.Messages.isEmpty());
    EXPECT_EQ(w.Database()->PreviewIndex, w.Model()->TrackAt(1));
    EXPECT_EQ(w.Player()->GetPlayState(), 1);
    w.close();
    qunsetenv("QUENLOR_AUDIO_SINK");
}
