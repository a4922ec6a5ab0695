#include "PlayerFixture.h"

#include <QDir>

namespace {

// What reaches the sink is the file's tone: 440 Hz, as long as the file.
TEST_F(TPlayerTest, SinkReceivesTheFilesTone) {
    const double seconds = 1.0;
    for (TToneFormat format : {TToneFormat::Mp3, TToneFormat::Aac, TToneFormat::Alac}) {
        SCOPED_TRACE(FormatName(format).toStdString());
        const QString wav = QDir(Tones->path()).filePath(FormatName(format) + QStringLiteral(".wav"));
        qputenv("QUENLOR_AUDIO_SINK", WavSink(wav));
        Window.Ended = 0;
        TBsPodPlayer& player = NewPlayer();
        ASSERT_TRUE(player.Play(Tone(format, seconds)));
        ASSERT_TRUE(WaitFor([&] { return Window.Ended == 1; }, 10000));
        Player.reset(); // the file is complete once the stream is torn down

        TWavAudio audio;
        ASSERT_TRUE(ReadWav(wav, audio));
        EXPECT_EQ(audio.Rate, 44100);
        // The encoders add a little silence at the start and the end.
        EXPECT_GE(audio.Seconds(), seconds - 0.01);
        EXPECT_LE(audio.Seconds(), seconds + 0.1);
        EXPECT_NEAR(ToneFrequency(audio), 440.0, 3.0);
    }
}

// A different tone comes out different: the check above does not pass by accident.
TEST_F(TPlayerTest, SinkTellsTonesApart) {
    const QString wav = QDir(Tones->path()).filePath(QStringLiteral("1000.wav"));
    qputenv("QUENLOR_AUDIO_SINK", WavSink(wav));
    TBsPodPlayer& player = NewPlayer();
    ASSERT_TRUE(player.Play(Tone(TToneFormat::Mp3, 0.5, 1000)));
    ASSERT_TRUE(WaitFor([&] { return Window.Ended == 1; }, 10000));
    Player.reset();
    TWavAudio audio;
    ASSERT_TRUE(ReadWav(wav, audio));
    EXPECT_NEAR(audio.Seconds(), 0.5, 0.1);
    EXPECT_NEAR(ToneFrequency(audio), 1000.0, 5.0);
}

} // namespace
