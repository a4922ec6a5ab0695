/*
 * Implements the command-line list and the database loading that copy shares. RunList opens the
 * device and loads its database through LoadMusic, either from the database or, with --rescue,
 * from the files' tags. It counts unlisted files unless the database was rescued, then prints
 * either JSON through TJsonWriter or a text report. The report's header sections are gathered in
 * one QString, while the track table is streamed through TLineWriter, a 64 KiB buffer that encodes
 * UTF-8 itself and fills columns to fixed widths. DeviceName reads the name from the first
 * playlist.
 */
#include "CliList.h"

#include "QuenlorError.h"
#include "iPodDev.h"
#include "iPodMusic.h"

#include "CliOptions.h"
#include "JsonWriter.h"

#include <QSysInfo>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Indexed by MediaKind from 0 to 3; PrintList counts any larger kind under the first entry.
const char* const CategoryNames[] = {"Music", "Movies", "Books", "Ringtone"};

// Streams straight to standard output with "index" as the track's position, the same numbering
// copy --json uses. Called also after a failed load, when it shows whatever the database holds
// with its log.
void WriteListJson(const TIpodDevice& device, const TIpodMusicDb& db, int orphans) {
    TJsonWriter w(stdout);
    w.BeginObject();
    w.Key("device");
    w.BeginObject();
    w.Field("root", device.Root);
    w.Field("mobile", device.IsMobile);
    w.Field("name", DeviceName(db));
    w.EndObject();
    w.Field("source", db.Source);
    w.Field("rescued", db.Rescued);
    w.Field("orphans", orphans);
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

// Escapes control characters first, then cuts or fills the text with spaces to exactly width
// units: "Title" at width 28 gains 23 spaces.
QString Pad(const QString& s, int width) {
    return Printable(s).leftJustified(width, QLatin1Char(' '), true);
}

// Standard output as UTF-8, written in pieces: a listing of tens of thousands of tracks
// is never held in memory as a whole. Widths count UTF-16 code units, as
// QString::leftJustified does.
class TLineWriter {
public:
    TLineWriter() : FBuffer(Capacity) {}
    // Writes out whatever is left in the buffer when the writer goes out of scope.
    ~TLineWriter() { Flush(); }
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    TLineWriter& operator<<(QStringView text) {
        const char16_t* p = text.utf16();
        const qsizetype n = text.size();
        // Room for the worst case: three UTF-8 bytes per UTF-16 unit.
        Reserve(size_t(n) * 3);
        char* out = FBuffer.data() + FLength;
        // Plain ASCII, the usual case, four characters at a time; the rest goes
        // through the UTF-8 encoder.
        qsizetype i = 0;
        // Four UTF-16 units are read as one 64-bit word; the mask catches any unit of 0x80 or
        // above. In "Abcd" every unit passes and each byte is taken from the low half of its unit,
        // while a unit such as 0x00E9 stops the loop.
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            for (; i + 4 <= n; i += 4) {
                quint64 v;
                std::memcpy(&v, p + i, 8);
                if (v & 0xFF80FF80FF80FF80ULL) break;
                out[i] = char(v);
                out[i + 1] = char(v >> 16);
                out[i + 2] = char(v >> 32);
                out[i + 3] = char(v >> 48);
            }
        }
        // Continues one unit at a time up to the first non-ASCII unit, for the last one to three
        // units and after a stopped block.
        for (; i < n && p[i] < 0x80; ++i)
            out[i] = char(p[i]);
        FLength += size_t(i);
        if (i < n) {
            // Everything from the first non-ASCII unit on, ASCII included, goes through QString's
            // UTF-8 encoder in one piece.
            const QByteArray rest = text.sliced(i).toUtf8();
            std::memcpy(FBuffer.data() + FLength, rest.constData(), size_t(rest.size()));
            FLength += size_t(rest.size());
        }
        return *this;
    }
    TLineWriter& operator<<(char c) {
        Reserve(1);
        FBuffer[FLength++] = c;
        return *this;
    }
    // The text cut or filled with spaces to exactly width characters.
    TLineWriter& Padded(QStringView text, qsizetype width) {
        // Text at least width units long is cut; shorter text is followed by spaces, so "yes" at
        // width 6 gets three.
        if (text.size() >= width) return *this << text.left(width);
        *this << text;
        const size_t fill = size_t(width - text.size());
        Reserve(fill);
        std::memset(FBuffer.data() + FLength, ' ', fill);
        FLength += fill;
        return *this;
    }
    // A whole number without a separate allocation.
    TLineWriter& PaddedNumber(quint64 n, qsizetype width) {
        // 24 places are more than the 20 digits of the largest quint64. The do-while writes "0"
        // for zero, and 42 fills the places from the right as "4", "2".
        char16_t digits[24];
        qsizetype at = 24;
        do {
            digits[--at] = char16_t(u'0' + n % 10);
            n /= 10;
        } while (n > 0);
        return Padded(QStringView(digits + at, 24 - at), width);
    }
    void EndLine() { *this << '\n'; }
    void Flush() {
        if (FLength == 0) return;
        std::fwrite(FBuffer.data(), 1, FLength, stdout);
        std::fflush(stdout);
        FLength = 0;
    }

private:
    // When the request does not fit, the buffer is written out first, so FLength is 0. A single
    // request larger than 64 KiB, say 70 000 units needing 210 000 bytes, grows the buffer to that
    // size.
    void Reserve(size_t count) {
        if (FLength + count <= FBuffer.size()) return;
        Flush();
        if (count > FBuffer.size()) FBuffer.resize(count);
    }
    static constexpr size_t Capacity = 1 << 16;
    std::vector<char> FBuffer;
    size_t FLength = 0;
};

// The header sections go out in one piece; the track lines then follow through the streaming
// writer.
void PrintList(const TIpodDevice& device, const TIpodMusicDb& db, int orphans) {
    QString out;
    out += QStringLiteral("Device: %1 (%2)\n")
               .arg(Printable(DeviceName(db)), device.IsMobile ? QStringLiteral("mobile") : device.Root);
    out += QStringLiteral("Database: %1%2\n\n")
               .arg(db.Source, db.Rescued ? QStringLiteral(" (rescued: read from the files' own tags)") : QString());
    int counts[4] = {};
    qint64 bytes[4] = {};
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        // Kinds of 4 and up are counted and sized as music.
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
    // A rescued list has no database to compare against, so the orphan line is left out.
    if (!db.Rescued)
        out += QStringLiteral("Orphans: %1 files in the music folders that the database does not list%2\n\n")
                   .arg(orphans)
                   .arg(orphans > 0 ? QStringLiteral(" (copy --orphans copies them)") : QString());
    out += QStringLiteral("Playlists:\n");
    // Starts at 1 because entry 0 is the device itself. The count printed is the playlist's Count
    // field.
    for (int i = 1; i < db.Playlists.Count(); ++i) {
        const TPlayListItem& p = db.Playlists.Items(i);
        out += QStringLiteral("  %1%2 (%3 tracks)\n")
                   .arg(Printable(p.Name), p.Smart ? QStringLiteral(" [smart]") : QString())
                   .arg(p.Count);
    }
    out += QStringLiteral("\nTracks:\n");
    // The column headings use the same widths as the track lines below, so both line up.
    out += QStringLiteral("  %1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11\n")
               .arg(Pad(QStringLiteral("#"), 5), Pad(QStringLiteral("Title"), 28),
                    Pad(QStringLiteral("Artist"), 20), Pad(QStringLiteral("Album"), 20),
                    Pad(QStringLiteral("Genre"), 12), Pad(QStringLiteral("Time"), 8),
                    Pad(QStringLiteral("Size"), 10), Pad(QStringLiteral("Rating"), 6),
                    Pad(QStringLiteral("Plays"), 5), QStringLiteral("Ticked"), QStringLiteral("Location"));
    Out(out);
    // One line per track, its fields written as they are (a "%1" inside a title stays).
    TLineWriter w;
    const char gap = ' ';
    for (int i = 0; i < db.Tracks.Count(); ++i) {
        const TTrackItem& t = db.Tracks[i];
        w << ' ' << ' ';
        // On screen tracks are numbered from 1, while JSON indexes and copy --json start at 0.
        w.PaddedNumber(quint64(i) + 1, 5) << gap;
        w.Padded(Printable(t.Title), 28) << gap;
        w.Padded(Printable(t.Artist), 20) << gap;
        w.Padded(Printable(t.Album), 20) << gap;
        w.Padded(Printable(t.Genre), 12) << gap;
        w.Padded(t.DurationText, 8) << gap;
        w.Padded(t.SizeText, 10) << gap;
        // Rating and play count are printed as the raw numbers the database holds.
        w.PaddedNumber(t.Rating, 6) << gap;
        w.PaddedNumber(t.PlayCount, 5) << gap;
        w.Padded(t.Checked ? QStringView(u"yes") : QStringView(u"no"), 6) << gap;
        w << Printable(t.Location);
        w.EndLine();
    }
}

} // namespace

// The master playlist carries the device's name; with no playlists loaded the name is empty.
QString DeviceName(const TIpodMusicDb& db) { return db.Playlists.Count() > 0 ? db.Playlists.Items(0).Name : QString(); }

const char* const RescueHint = "With --rescue the music files themselves are read, from their own tags.";

// A rescue failure reports only the log, while each database failure, whether a false return or
// one of the two exceptions, also gets the hint to try --rescue.
bool LoadMusic(TIpodMusicDb& db, QString& error, bool rescue) {
    if (rescue) {
        if (db.ReadMusicFiles())
            return true;
        error = QStringLiteral("No music files were found on the device.\n") + LogText(db.Log);
        return false;
    }
    try {
        if (db.Load(true))
            return true;
        error = QStringLiteral("The device's music database could not be read.\n") + LogText(db.Log);
    } catch (const EQuenlorError& e) {
        error = QStringLiteral("The device's music database is damaged: ") + e.Message();
    } catch (const std::exception& e) {
        error = QStringLiteral("The device's music database could not be read: ") + QString::fromUtf8(e.what());
    }
    error += QLatin1Char('\n') + QString::fromLatin1(RescueHint);
    return false;
}

int RunList(const QStringList& args) {
    // Built once and kept for later calls; its only own option is --rescue.
    static const TCliCommand command{
        QStringLiteral("list"),
        QStringLiteral("list [options]"),
        QStringLiteral("Lists the connected device's categories, playlists and tracks."),
        {{{QStringLiteral("rescue")},
          {},
          QStringLiteral("read the music files themselves (their own tags) instead of the\n"
                         "device's database, for a database that is missing or damaged")}},
        QStringLiteral("Exit codes: 0 listed, 2 bad usage, 3 no device or unreadable database.\n")};
    QCommandLineParser parser;
    TCliOptions options;
    if (const int code = ParseCommand(command, args, parser, options); code >= 0) return code;
    const bool rescue = parser.isSet(QStringLiteral("rescue"));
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
    if (!LoadMusic(db, error, rescue)) {
        // Even after a failed load, JSON mode writes the device block and the database's log, with
        // 0 orphans, before the error on standard error.
        if (options.Json)
            WriteListJson(*device, db, 0);
        Err(error + QLatin1Char('\n'));
        return ExitNoDevice;
    }
    // A rescued database reports 0 orphans, as copy --orphans also skips them.
    const int orphans = db.Rescued ? 0 : db.FindOrphans();
    if (options.Json)
        WriteListJson(*device, db, orphans);
    else
        PrintList(*device, db, orphans);
    return ExitOk;
}
