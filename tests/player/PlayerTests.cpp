/*
 * Checks the pod player through the fixture's NewPlayer and Tone helpers. The status number tells
 * how start-up or the last request went: 0 when ready, 1 when the audio library is missing or
 * lacks GStreamer's entry points, 2 when an AAC or ALAC decoder is hidden, and 4 once an empty
 * name was played. GetPlayState reads 0 when stopped, 1 when playing and 2 when paused, and each
 * refused file leaves it at 0.
 */
#include "PlayerFixture.h"

#include <QDir>
#include <QThread>

namespace {

// A fresh player is ready and stopped, with no folder, and leaves no "~quenlorplay" entry in the
// temporary directory.
TEST_F(TPlayerTest, StartsReadyWithTheSystemLibrariesAndExtractsNothing) {
    TBsPodPlayer& player = NewPlayer();
    EXPECT_EQ(player.Status(), 0);
    EXPECT_TRUE(player.Folder().isEmpty());
    EXPECT_EQ(player.GetPlayState(), 0);
    EXPECT_FALSE(QDir(QDir::tempPath()).exists(QStringLiteral("~quenlorplay")));
}

TEST_F(TPlayerTest, MissingOrIncompleteAudioLibraryGivesStatus1) {
    // A file that is not there, and a library without GStreamer's entry points.
    for (const QString& library :
         {QStringLiteral("/nonexistent/libgstreamer-1.0.so.0"), QStringLiteral("libz.so.1")}) {
        SCOPED_TRACE(library.toStdString());
        // The third argument names the audio library to load; the player is still built, but it
        // reports 1 and refuses to play.
        TBsPodPlayer player(&Window, true, library);
        EXPECT_EQ(player.Status(), 1);
        EXPECT_FALSE(BassLibraryLoaded());
        EXPECT_FALSE(player.Play(Tone(TToneFormat::Mp3, 0.5)));
        EXPECT_EQ(player.GetPlayState(), 0);
    }
    // Named through the environment, as the music window's tests do.
    qputenv("QUENLOR_AUDIO_LIB", "/nonexistent/libgstreamer-1.0.so.0");
    EXPECT_EQ(NewPlayer().Status(), 1);
    // Unset at once, so the next player goes back to the system library.
    qunsetenv("QUENLOR_AUDIO_LIB");
    // The system's library still loads afterwards.
    EXPECT_EQ(NewPlayer().Status(), 0);
}

TEST_F(TPlayerTest, HiddenDecoderGivesStatus2) {
    const QString probe = QStringLiteral(QUENLOR_PLAYER_PROBE);
    // Every AAC decoder GStreamer may have, and the Apple Lossless one.
    const QString noAac = QStringLiteral("GST_PLUGIN_FEATURE_RANK=avdec_aac:NONE,avdec_aac_fixed:NONE,"
                                         "avdec_aac_latm:NONE,faad:NONE,fdkaacdec:NONE");
    const QString noAlac = QStringLiteral("GST_PLUGIN_FEATURE_RANK=avdec_alac:NONE");
    EXPECT_EQ(ProbeStatus(probe, {}), 0);
    // Each entry ranks the listed GStreamer features NONE, so none is picked to decode. Hiding all
    // the AAC decoders, or the single ALAC one, gives 2.
    EXPECT_EQ(ProbeStatus(probe, {noAac}), 2);
    EXPECT_EQ(ProbeStatus(probe, {noAlac}), 2);
    EXPECT_EQ(ProbeStatus(probe, {}, QStringLiteral("/nonexistent/libgstreamer-1.0.so.0")), 1);
}

TEST_F(TPlayerTest, PlaysEachFormat) {
    TBsPodPlayer& player = NewPlayer();
    for (TToneFormat format : {TToneFormat::Mp3, TToneFormat::Aac, TToneFormat::Alac}) {
        SCOPED_TRACE(FormatName(format).toStdString());
        // ASSERT ends the loop at the first format that fails to start.
        ASSERT_TRUE(player.Play(Tone(format, 3)));
        EXPECT_EQ(player.GetPlayState(), 1);
        player.Stop();
        EXPECT_EQ(player.GetPlayState(), 0);
    }
    EXPECT_EQ(player.Status(), 0);
}

TEST_F(TPlayerTest, PauseAndResumeOnlyInTheirState) {
    TBsPodPlayer& player = NewPlayer();
    // No song: both do nothing.
    player.Pause();
    // With no song, both calls are ignored and the state stays 0. The same holds after Stop.
    player.Resume();
    EXPECT_EQ(player.GetPlayState(), 0);

    ASSERT_TRUE(player.Play(Tone(TToneFormat::Mp3, 3)));
    player.Resume(); // while playing
    EXPECT_EQ(player.GetPlayState(), 1);
    player.Pause();
    EXPECT_EQ(player.GetPlayState(), 2);
    player.Pause(); // while paused
    EXPECT_EQ(player.GetPlayState(), 2);
    player.Resume();
    EXPECT_EQ(player.GetPlayState(), 1);
    player.Stop();
    player.Resume();
    player.Pause();
    EXPECT_EQ(player.GetPlayState(), 0);
}

TEST_F(TPlayerTest, EmptyNameStopsTheSongAndSetsStatus4) {
    TBsPodPlayer& player = NewPlayer();
    ASSERT_TRUE(player.Play(Tone(TToneFormat::Aac, 3)));
    // An empty name is refused, and it also stops the AAC tone that was playing.
    EXPECT_FALSE(player.Play(QString()));
    EXPECT_EQ(player.Status(), 4);
    EXPECT_EQ(player.GetPlayState(), 0);
    // The player still plays afterwards; the status stays as it was set.
    EXPECT_TRUE(player.Play(Tone(TToneFormat::Aac, 3)));
    EXPECT_EQ(player.Status(), 4);
}

TEST_F(TPlayerTest, FilesThatCannotBePlayedAreRefused) {
    TBsPodPlayer& player = NewPlayer();
    const QString garbage = QDir(Tones->path()).filePath(QStringLiteral("garbage.mp3"));
    QByteArray noise;
    // The bytes come from a fixed arithmetic pattern. The result is a 20000-byte file with an .mp3
    // name but no playable stream.
    for (int i = 0; i < 20000; ++i)
        noise.append(char((i * 7919) >> 3));
    WriteAll(garbage, noise);
    const QString empty = QDir(Tones->path()).filePath(QStringLiteral("empty.m4a"));
    WriteAll(empty, QByteArray());
    for (const QString& file :
         {garbage, empty, QDir(Tones->path()).filePath(QStringLiteral("missing.mp3")), Tones->path()}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_FALSE(player.Play(file));
        EXPECT_EQ(player.GetPlayState(), 0);
    }
    // Unlike an empty name, these refusals leave the status at 0 and the player usable.
    EXPECT_EQ(player.Status(), 0);
    EXPECT_TRUE(player.Play(Tone(TToneFormat::Alac, 3)));
}

TEST_F(TPlayerTest, NamesWithSpacesAndNonLatinLetters) {
    TBsPodPlayer& player = NewPlayer();
    // The name holds spaces, non-Latin letters, and '#' and '?', which carry meaning in a URL. It
    // must still play like any other path.
    const QString odd = QDir(Tones->path()).filePath(QStringLiteral("Bjørk #1 – ½ [x] ?.mp3"));
    ASSERT_TRUE(QFile::copy(Tone(TToneFormat::Mp3, 3), odd));
    EXPECT_TRUE(player.Play(odd));
    EXPECT_EQ(player.GetPlayState(), 1);
}

} // namespace
