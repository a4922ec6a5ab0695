#include "PlayerFixture.h"

#include <QThread>

namespace {

// Lets posted events arrive for a while.
void Idle(int milliseconds) {
    WaitFor([] { return false; }, milliseconds);
}

TEST_F(TPlayerTest, SongPlayedToItsEndPostsOneEvent) {
    TBsPodPlayer& player = NewPlayer();
    for (TToneFormat format : {TToneFormat::Mp3, TToneFormat::Aac, TToneFormat::Alac}) {
        SCOPED_TRACE(FormatName(format).toStdString());
        Window.Ended = 0;
        ASSERT_TRUE(player.Play(Tone(format, 0.4)));
        ASSERT_TRUE(WaitFor([&] { return Window.Ended > 0; }, 5000));
        Idle(300);
        EXPECT_EQ(Window.Ended, 1);
        EXPECT_EQ(player.GetPlayState(), 0);
        // Stop after the end releases nothing twice and posts nothing.
        player.Stop();
        Idle(100);
        EXPECT_EQ(Window.Ended, 1);
    }
}

TEST_F(TPlayerTest, StopBeforeTheEndPostsNothing) {
    TBsPodPlayer& player = NewPlayer();
    ASSERT_TRUE(player.Play(Tone(TToneFormat::Mp3, 0.6)));
    Idle(150);
    player.Stop();
    EXPECT_EQ(player.GetPlayState(), 0);
    Idle(900);
    EXPECT_EQ(Window.Ended, 0);
}

TEST_F(TPlayerTest, PausedSongDoesNotEnd) {
    TBsPodPlayer& player = NewPlayer();
    ASSERT_TRUE(player.Play(Tone(TToneFormat::Aac, 0.6)));
    player.Pause();
    Idle(1000);
    EXPECT_EQ(Window.Ended, 0);
    EXPECT_EQ(player.GetPlayState(), 2);
    player.Resume();
    EXPECT_TRUE(WaitFor([&] { return Window.Ended == 1; }, 5000));
}

// A second Play, while the first song plays or is paused, releases the first song: only
// the second one reaches its end.
TEST_F(TPlayerTest, PlayWhilePlayingOrPausedReleasesTheFirstSong) {
    for (bool pauseFirst : {false, true}) {
        SCOPED_TRACE(pauseFirst ? "paused" : "playing");
        TBsPodPlayer& player = NewPlayer();
        Window.Ended = 0;
        ASSERT_TRUE(player.Play(Tone(TToneFormat::Mp3, 0.8)));
        if (pauseFirst) {
            player.Pause();
            ASSERT_EQ(player.GetPlayState(), 2);
        }
        ASSERT_TRUE(player.Play(Tone(TToneFormat::Alac, 0.3)));
        EXPECT_EQ(player.GetPlayState(), 1);
        ASSERT_TRUE(WaitFor([&] { return Window.Ended > 0; }, 5000));
        Idle(1200); // past the end of the first song
        EXPECT_EQ(Window.Ended, 1);
    }
}

// Songs that end at once, stopped or replaced at about the same moment on this thread:
// the stream is released once whoever comes first, and no more events arrive than songs
// that ended.
TEST_F(TPlayerTest, EndAndStopMeetingOnOneStream) {
    qputenv("QUENLOR_AUDIO_SINK", "fakesink sync=false");
    TBsPodPlayer& player = NewPlayer();
    const QString song = Tone(TToneFormat::Mp3, 0.05);
    const int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(player.Play(song));
        if (i % 4 == 1) QThread::usleep(500 * (i % 7));
        if (i % 2) player.Stop();
    }
    player.Stop();
    Idle(300);
    EXPECT_LE(Window.Ended, rounds);
    EXPECT_EQ(player.GetPlayState(), 0);
}

TEST_F(TPlayerTest, PlayerDestroyedWhilePlayingPostsNothing) {
    NewPlayer();
    ASSERT_TRUE(Player->Play(Tone(TToneFormat::Aac, 0.3)));
    Player.reset();
    Idle(700);
    EXPECT_EQ(Window.Ended, 0);
    // A new player starts cleanly after the old one went.
    EXPECT_TRUE(NewPlayer().Play(Tone(TToneFormat::Aac, 0.3)));
    EXPECT_TRUE(WaitFor([&] { return Window.Ended == 1; }, 5000));
}

} // namespace
