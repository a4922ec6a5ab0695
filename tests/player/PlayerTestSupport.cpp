/*
 * Helpers for the preview player tests: they point GStreamer at a plug-in registry, make encoded
 * tone files in this process with a GStreamer pipeline, describe a sink that writes WAV, read the
 * first channel back from a WAV file and estimate its pitch from zero crossings. TEventWindow
 * counts end-of-song events, and ProbeStatus runs the probe program in a child process and parses
 * its output. Tone files are kept by a name built from format, frequency and length, so repeated
 * requests in one folder reuse the file already made.
 */
#include "PlayerTestSupport.h"

#include "bshelper.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <cmath>
#include <gst/gst.h>

void UseSharedGstRegistry() {
    // Only set when unset, so a registry given in the environment wins.
    if (!qEnvironmentVariableIsSet("GST_REGISTRY")) qputenv("GST_REGISTRY", QUENLOR_GST_REGISTRY);
}

QString FormatName(TToneFormat format) {
    switch (format) {
    case TToneFormat::Mp3:
        return QStringLiteral("mp3");
    case TToneFormat::Aac:
        return QStringLiteral("aac");
    case TToneFormat::Alac:
        return QStringLiteral("alac");
    }
    return {};
}

QString MakeTone(const QString& folder, TToneFormat format, double seconds, int frequency, QString* error) {
    const int rate = 44100;
    const int perBuffer = 441;
    // One buffer is 441 frames, a hundredth of a second: 1.0 s gives 100 buffers, 0.05 s gives 5.
    const int buffers = int(std::lround(seconds * rate / perBuffer));
    QString encoder;
    QString extension;
    switch (format) {
    case TToneFormat::Mp3:
        encoder = QStringLiteral("lamemp3enc");
        extension = QStringLiteral(".mp3");
        break;
    case TToneFormat::Aac:
        encoder = QStringLiteral("avenc_aac ! mp4mux");
        extension = QStringLiteral(".m4a");
        break;
    case TToneFormat::Alac:
        encoder = QStringLiteral("avenc_alac ! mp4mux");
        extension = QStringLiteral(".m4a");
        break;
    }
    // For example MP3 at 440 Hz for 0.4 s is named tone-mp3-440-400ms.mp3.
    const QString file = QDir(folder).filePath(QStringLiteral("tone-%1-%2-%3ms%4")
                                                   .arg(FormatName(format))
                                                   .arg(frequency)
                                                   .arg(std::lround(seconds * 1000))
                                                   .arg(extension));
    // An existing file is returned as it is, without encoding again.
    if (QFile::exists(file)) return file;
    const QString pipeline =
        QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=%2 freq=%3 ! "
                       "audio/x-raw,rate=%4,channels=2 ! audioconvert ! %5 ! filesink location=\"%6\"")
            .arg(buffers)
            .arg(perBuffer)
            .arg(frequency)
            .arg(rate)
            .arg(encoder, file);
    // Made in this process with GStreamer's own API (no child process: a fork beside the
    // player's threads would upset the thread checker).
    gst_init(nullptr, nullptr);
    GError* parseError = nullptr;
    GstElement* encoding = gst_parse_launch(pipeline.toUtf8().constData(), &parseError);
    QString failure;
    // The parser can return an element and an error together, so both are checked.
    if (!encoding || parseError) {
        failure = parseError ? QString::fromUtf8(parseError->message) : QStringLiteral("no pipeline");
    } else {
        gst_element_set_state(encoding, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(encoding);
        // Blocks until the pipeline ends or fails, for at most a minute; other bus messages are
        // skipped.
        GstMessage* end = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!end) {
            failure = QStringLiteral("no end within a minute");
        } else if (GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(end, &error, nullptr);
            failure = error ? QString::fromUtf8(error->message) : QStringLiteral("error");
            if (error) g_error_free(error);
        }
        if (end) gst_message_unref(end);
        gst_object_unref(bus);
        // The pipeline goes to the NULL state before its last reference is dropped, as GStreamer
        // requires.
        gst_element_set_state(encoding, GST_STATE_NULL);
    }
    if (parseError) g_error_free(parseError);
    if (encoding) gst_object_unref(encoding);
    // A run that ended without error but wrote nothing still counts as a failure.
    if (failure.isEmpty() && QFileInfo(file).size() == 0) failure = QStringLiteral("empty file");
    if (!failure.isEmpty()) {
        if (error) *error = pipeline + QStringLiteral(": ") + failure;
        // Removing the failed file keeps the existence check above from handing it out on a later
        // call.
        QFile::remove(file);
        return {};
    }
    return file;
}

QByteArray WavSink(const QString& wavFile) {
    // The quotes around the location let a path with spaces survive the pipeline parser.
    return QByteArrayLiteral("audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=\"") +
           QFile::encodeName(wavFile) + '"';
}

bool ReadWav(const QString& fileName, TWavAudio& audio) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    // A WAV header is 12 bytes: RIFF, the total size, WAVE.
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") return false;
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(bytes.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(bytes.constData() + at); };
    int bits = 0;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = qsizetype(u32(at + 4));
        const qsizetype body = at + 8;
        // A chunk whose declared size runs past the file is read only up to the bytes present.
        const qsizetype avail = qMin<qsizetype>(size, bytes.size() - body);
        if (id == "fmt " && avail >= 16) {
            // Format tag 1 is uncompressed PCM; anything else is refused.
            if (u16(body) != 1) return false;
            audio.Channels = u16(body + 2);
            audio.Rate = int(u32(body + 4));
            bits = u16(body + 14);
        } else if (id == "data") {
            // A data chunk seen before any fmt chunk leaves bits at 0 and is refused.
            if (bits != 16 || audio.Channels <= 0) return false;
            // A frame holds 2 bytes per channel and only its first sample is kept: 176400 stereo
            // bytes give 44100 frames, one second at 44.1 kHz.
            const qsizetype frames = avail / (2 * audio.Channels);
            audio.Samples.resize(frames);
            for (qsizetype i = 0; i < frames; ++i)
                audio.Samples[i] = qint16(u16(body + i * 2 * audio.Channels));
            return true;
        }
        // RIFF chunks are padded to an even length, so a body of 5 bytes is followed by the next
        // chunk 6 bytes later.
        at = body + size + (size & 1);
    }
    // The chunks ran out without a data chunk.
    return false;
}

double ToneFrequency(const TWavAudio& audio) {
    const int level = 1000;
    const QVector<qint16>& s = audio.Samples;
    qsizetype first = 0;
    while (first < s.size() && std::abs(s[first]) < level)
        ++first;
    qsizetype last = s.size() - 1;
    while (last > first && std::abs(s[last]) < level)
        --last;
    // Less than a tenth of a second of audible samples gives 0, which no frequency check passes.
    if (last - first < audio.Rate / 10) return 0;
    int crossings = 0;
    for (qsizetype i = first + 1; i <= last; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    // A sine crosses zero twice per period: about 880 crossings over one second give 880 / 2 / 1 =
    // 440 Hz.
    return crossings / 2.0 / (double(last - first) / audio.Rate);
}

bool TEventWindow::event(QEvent* e) {
    // End-of-song events are counted and consumed; every other event goes to QObject.
    if (e->type() == QEvent::Type(WM_PREVIEW_ENDED)) {
        ++Ended;
        return true;
    }
    return QObject::event(e);
}

int ProbeStatus(const QString& probe, const QStringList& environment, const QString& library) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment) {
        // Each entry has the form NAME=value and is split at its first equals sign.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    p.setProcessEnvironment(env);
    p.start(probe, library.isEmpty() ? QStringList() : QStringList{library});
    // A probe still running after a minute counts as no status.
    if (!p.waitForFinished(60000)) return -1;
    const QByteArray out = p.readAllStandardOutput().trimmed();
    if (!out.startsWith("status ")) return -1;
    bool ok = false;
    // The text after "status " must be a whole number, as PlayerProbe prints it.
    const int status = out.mid(7).toInt(&ok);
    return ok ? status : -1;
}
