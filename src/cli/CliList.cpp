#include "CliList.h"

#include "QuenlorError.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include "JsonWriter.h"

#include <cstdio>

namespace {

const char* const CategoryNames[] = {"Music", "Movies", "Books", "Ringtone"};

void WriteListJson(const TIpodDevice& device, const TIpodMusicDb& db) {
    TJsonWriter w(stdout);
    w.BeginObject();
    w.Key("device");
    w.BeginObject();
    w.Field("root", device.Root);
    w.Field("mobile", device.IsMobile);
    w.Field("name", DeviceName(db));
    w.EndObject();
    w.Field("source", db.Source);
    w.Key("tracks");
    w.BeginArray();
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        w.BeginObject();
        w.Field("index", i);
        w.Field("id", t.Id);
        w.Field("title", t.Title);
        w.Field("artist", t.Artist);
        w.Field("album", t.Album);
        w.Field("genre", t.Genre);
        w.Field("rating", t.Rating);
        w.Field("playCount", t.PlayCount);
        w.Field("size", t.Size);
        w.Field("durationMs", t.Duration);
        w.Field("durationText", t.DurationText);
        w.Field("sizeText", t.SizeText);
        w.Field("location", t.Location);
        w.Field("mediaKind", t.MediaKind);
        w.Field("checked", t.Checked);
        w.EndObject();
    }
    w.EndArray();
    w.Key("playlists");
    w.BeginArray();
    for (int i = 0; i < db.Playlists.Count(); ++i) {
        const TPlayListItem& p = db.Playlists.Items(i);
        w.BeginObject();
        w.Field("index", i);
        w.Field("id", p.Id);
        w.Field("name", p.Name);
        w.Field("smart", p.Smart);
        w.Key("trackIds");
        w.BeginArray();
        for (qint64 id : p.TrackIds)
            w.Value(id);
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.Key("totals");
    w.BeginObject();
    w.Field("tracks", db.Tracks.Count());
    w.Field("totalBytes", db.TotalBytes);
    w.Field("checkedCount", db.Tracks.CheckedCount);
    w.Field("checkedBytes", db.Tracks.CheckedBytes);
    w.EndObject();
    w.Field("log", db.Log);
    w.EndObject();
}

QString Pad(const QString& s, int width) { return s.leftJustified(width, QLatin1Char(' '), true); }

// Standard output as UTF-8, written in pieces of whole lines: a listing of tens of
// thousands of tracks is never held in memory as a whole.
class TLineWriter {
public:
    TLineWriter() { FLine.reserve(Capacity + 1024); }
    ~TLineWriter() { Flush(); }
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    TLineWriter& operator<<(QStringView text) {
        FLine.append(text);
        return *this;
    }
    TLineWriter& operator<<(QLatin1StringView text) {
        FLine.append(text);
        return *this;
    }
    TLineWriter& operator<<(QChar c) {
        FLine.append(c);
        return *this;
    }
    // The text cut or filled with spaces to exactly width characters.
    TLineWriter& Padded(QStringView text, qsizetype width) {
        static const QString spaces(64, QLatin1Char(' '));
        if (text.size() >= width) {
            FLine.append(text.left(width));
        } else {
            FLine.append(text);
            FLine.append(QStringView(spaces).left(qMin<qsizetype>(width - text.size(), spaces.size())));
        }
        return *this;
    }
    // A whole number without a separate allocation.
    TLineWriter& PaddedNumber(quint64 n, qsizetype width) {
        char16_t digits[24];
        qsizetype at = 24;
        do {
            digits[--at] = char16_t(u'0' + n % 10);
            n /= 10;
        } while (n > 0);
        return Padded(QStringView(digits + at, 24 - at), width);
    }
    // Ends a line; full pieces go out at line ends only, so a character never splits.
    void EndLine() {
        FLine.append(QLatin1Char('\n'));
        if (FLine.size() >= Capacity) Flush();
    }
    void Flush() {
        if (FLine.isEmpty()) return;
        const QByteArray bytes = FLine.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        FLine.resize(0);
    }

private:
    static constexpr qsizetype Capacity = 1 << 15;
    QString FLine;
};

void PrintList(const TIpodDevice& device, const TIpodMusicDb& db) {
    QString out;
    out += QStringLiteral("Device: %1 (%2)\n").arg(DeviceName(db), device.IsMobile ? QStringLiteral("mobile") : device.Root);
    out += QStringLiteral("Database: %1\n\n").arg(db.Source);
    int counts[4] = {};
    qint64 bytes[4] = {};
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        const int k = t.MediaKind < 4 ? t.MediaKind : 0;
        ++counts[k];
        bytes[k] += t.Size;
    }
    out += QStringLiteral("Categories:\n");
    for (int k = 0; k < 4; ++k)
        out += QStringLiteral("  %1 %2 tracks, %3\n")
                   .arg(Pad(QString::fromLatin1(CategoryNames[k]), 9))
                   .arg(counts[k], 6)
                   .arg(TIpodDevice::SizeText(bytes[k]));
    out += QStringLiteral("  Ticked: %1 of %2 tracks, %3 of %4\n\n")
               .arg(db.Tracks.CheckedCount)
               .arg(db.Tracks.Count())
               .arg(TIpodDevice::SizeText(db.Tracks.CheckedBytes), TIpodDevice::SizeText(db.TotalBytes));
    out += QStringLiteral("Playlists:\n");
    for (int i = 1; i < db.Playlists.Count(); ++i) {
        const TPlayListItem& p = db.Playlists.Items(i);
        out += QStringLiteral("  %1%2 (%3 tracks)\n").arg(p.Name, p.Smart ? QStringLiteral(" [smart]") : QString()).arg(p.Count);
    }
    out += QStringLiteral("\nTracks:\n");
    out += QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11\n")
               .arg(Pad(QStringLiteral("#"), 5), Pad(QStringLiteral("Title"), 28), Pad(QStringLiteral("Artist"), 20),
                    Pad(QStringLiteral("Album"), 20), Pad(QStringLiteral("Genre"), 12), Pad(QStringLiteral("Time"), 8),
                    Pad(QStringLiteral("Size"), 10), Pad(QStringLiteral("Rating"), 6), Pad(QStringLiteral("Plays"), 5),
                    QStringLiteral("Ticked"), QStringLiteral("Location"));
    Out(out);
    // One line per track, its fields written as they are (a "%1" inside a title stays).
    TLineWriter w;
    const QChar gap = QLatin1Char(' ');
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        w << QLatin1StringView("  ");
        w.PaddedNumber(quint64(i) + 1, 5) << gap;
        w.Padded(t.Title, 28) << gap;
        w.Padded(t.Artist, 20) << gap;
        w.Padded(t.Album, 20) << gap;
        w.Padded(t.Genre, 12) << gap;
        w.Padded(t.DurationText, 8) << gap;
        w.Padded(t.SizeText, 10) << gap;
        w.PaddedNumber(t.Rating, 6) << gap;
        w.PaddedNumber(t.PlayCount, 5) << gap;
        w.Padded(t.Checked ? QStringView(u"yes") : QStringView(u"no"), 6) << gap;
        w << t.Location;
        w.EndLine();
    }
}

} // namespace

QString DeviceName(const TIpodMusicDb& db) { return db.Playlists.Count() > 0 ? db.Playlists.Items(0).Name : QString(); }

bool LoadMusic(TIpodMusicDb& db, QString& error) {
    try {
        if (db.Load(true))
            return true;
        error = QStringLiteral("The device's music database could not be read.\n") + LogText(db.Log);
    } catch (const EQuenlorError& e) {
        error = QStringLiteral("The device's music database is damaged: ") + e.Message();
    } catch (const std::exception& e) {
        error = QStringLiteral("The device's music database could not be read: ") + QString::fromUtf8(e.what());
    }
    return false;
}

int RunList(const TCliOptions& options) {
    if (options.Help || !options.Rest.isEmpty()) {
        Out(QStringLiteral("Usage: quenlor-cli list [--device DIR] [--json]\n"
                           "Lists the connected device's categories, playlists and tracks.\n"));
        return options.Help ? ExitOk : ExitUsage;
    }
    QString log;
    const std::unique_ptr<TIpodDevice> device = OpenDevice(options, log);
    if (!device) {
        Err(QStringLiteral("No iPod found. Connect the iPod, or name its folder with --device DIR.\n"));
        if (!log.isEmpty())
            Err(LogText(log) + QLatin1Char('\n'));
        return ExitNoDevice;
    }
    TIpodMusicDb db(device.get());
    MusicDb = &db;
    QString error;
    if (!LoadMusic(db, error)) {
        if (options.Json)
            WriteListJson(*device, db);
        Err(error + QLatin1Char('\n'));
        return ExitNoDevice;
    }
    if (options.Json)
        WriteListJson(*device, db);
    else
        PrintList(*device, db);
    return ExitOk;
}
