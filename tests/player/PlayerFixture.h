#pragma once

#include "PlayerTestSupport.h"
#include "TestSupport.h"
#include "bshelper.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// A window, a player on it, and tones made once per test program.
class TPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        UseSharedGstRegistry();
        Tones = new QTemporaryDir();
    }
    static void TearDownTestSuite() {
        delete Tones;
        Tones = nullptr;
    }
    void SetUp() override { qputenv("QUENLOR_AUDIO_SINK", "fakesink sync=true"); }
    void TearDown() override {
        Player.reset();
        qunsetenv("QUENLOR_AUDIO_SINK");
    }

    TBsPodPlayer& NewPlayer() {
        Player.reset();
        Player = std::make_unique<TBsPodPlayer>(&Window, true);
        return *Player;
    }
    // A tone file, made on first use; fails the test when the encoder is missing.
    static QString Tone(TToneFormat format, double seconds, int frequency = 440) {
        QString error;
        const QString file = MakeTone(Tones->path(), format, seconds, frequency, &error);
        EXPECT_FALSE(file.isEmpty()) << error.toStdString();
        return file;
    }

    static inline QTemporaryDir* Tones = nullptr;
    TEventWindow Window;
    std::unique_ptr<TBsPodPlayer> Player;
};
