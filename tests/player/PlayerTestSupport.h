#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

// Helpers for the preview player tests.

// Uses the build folder's plug-in registry unless one is set: must run before the first
// player starts GStreamer.
void UseSharedGstRegistry();

enum class TToneFormat { Mp3, Aac, Alac };
QString FormatName(TToneFormat format);

// Writes a sine tone (44.1 kHz stereo) of the given length into folder, encoded with
// GStreamer's own encoders (LAME MP3, AAC in MP4, Apple Lossless in MP4); returns the
// file name, or an empty string with the encoder's complaint in error.
QString MakeTone(const QString& folder, TToneFormat format, double seconds, int frequency, QString* error);

// The sink description that writes what reaches the sink as 16-bit PCM WAV.
QByteArray WavSink(const QString& wavFile);

// 16-bit PCM WAV contents: the first channel's samples.
struct TWavAudio {
    int Rate = 0;
    int Channels = 0;
    QVector<qint16> Samples;
    double Seconds() const { return Rate ? double(Samples.size()) / Rate : 0; }
};
// False when the file is not a 16-bit PCM WAV file.
bool ReadWav(const QString& fileName, TWavAudio& audio);
// The tone's frequency from the zero crossings of the samples between the first and last
// sample of the given level (priming silence of the encoders is left out).
double ToneFrequency(const TWavAudio& audio);

// Stands for the music window: counts the end-of-song events posted to it.
class TEventWindow : public QObject {
public:
    int Ended = 0;

protected:
    bool event(QEvent* e) override;
};

// Runs the player probe (a fresh process) with extra environment and returns its Status,
// -1 when it did not print one.
int ProbeStatus(const QString& probe, const QStringList& environment, const QString& library = QString());
