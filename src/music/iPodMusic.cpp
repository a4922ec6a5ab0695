/*
 * Holds the device's tracks and playlists. The track list keeps running totals of ticked tracks:
 * CheckItem and UncheckItem change them only when the state actually flips. Repeated texts go
 * through Shared, so equal strings share one pooled copy. Duration and size texts are also cached
 * by the value they display, so FinishTrack rarely formats anything.
 */
#include "iPodMusic.h"

#include "iPodDev.h"

#include <QDir>
#include <QFileInfo>

// The destructor clears this only when it points at the object being destroyed.
TIpodMusicDb* MusicDb = nullptr;

TTrackItem& TTrackList::Add() { return FItems.emplace_back(); }

// Inserting from the back lets earlier indexes overwrite later ones. For example, ids [7, 9, 7]
// map 7 to 0.
QHash<qint64, int> TTrackList::FirstIndexById() const {
    QHash<qint64, int> byId;
    byId.reserve(Count());
    // Walking backwards leaves the first track of each id in the table.
    for (int i = Count() - 1; i >= 0; --i)
        byId.insert(FItems[size_t(i)].Id, i);
    return byId;
}

// Ticking a track that is already ticked changes nothing, so the totals are never counted twice.
void TTrackList::CheckItem(int i) {
    TTrackItem& t = Items(i);
    if (t.Checked)
        return;
    t.Checked = true;
    CountChecked(t);
}

void TTrackList::UncheckItem(int i) {
    TTrackItem& t = Items(i);
    if (!t.Checked)
        return;
    t.Checked = false;
    --CheckedCount;
    CheckedBytes -= t.Size;
}

TPlayListItem& TPlayLists::Add() {
    FItems.append(TPlayListItem());
    return FItems.last();
}

TPlayListItem& TPlayLists::Insert(int i) {
    FItems.insert(i, TPlayListItem());
    return FItems[i];
}

TIpodMusicDb::TIpodMusicDb(TIpodDevice* device) : Device(device) {}

TIpodMusicDb::~TIpodMusicDb() {
    if (MusicDb == this)
        MusicDb = nullptr;
}

void TIpodMusicDb::AddLog(const QString& text) {
    // Each entry is preceded by CRLF, so the log starts with a line break.
    Log += QStringLiteral("\r\n");
    Log += text;
}

// The pooled copy is returned, so every caller with equal text holds the same shared string data.
// Empty text is never pooled.
QString TIpodMusicDb::Shared(const QString& text) {
    if (text.isEmpty())
        return {};
    auto it = FTextPool.constFind(text);
    if (it != FTextPool.constEnd())
        return it.value();
    FTextPool.insert(text, text);
    return text;
}

// Time is truncated to whole seconds, not rounded. 185000 ms gives "3:05" and 3725000 ms gives
// "1:02:05".
QString TIpodMusicDb::DurationText(quint32 ms) {
    const quint32 seconds = ms / 1000;
    const quint32 minutes = seconds / 60;
    const quint32 hours = minutes / 60;
    if (minutes < 60)
        return QStringLiteral("%1:%2").arg(minutes).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(hours)
        .arg(minutes % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// Equal to an ASCII lower-case text once lowered: only ASCII letters lower to the
// letters of the extensions compared here.
bool SameExtension(QStringView extension, QLatin1StringView lower) {
    if (extension.size() != lower.size()) return false;
    for (qsizetype i = 0; i < extension.size(); ++i) {
        char16_t c = extension[i].unicode();
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        if (c != lower[i].unicode()) return false;
    }
    return true;
}

} // namespace

// The extension includes its dot. Any extension not listed, including an empty one, counts as
// music.
quint8 TIpodMusicDb::MediaKindOf(QStringView e) {
    if (SameExtension(e, QLatin1StringView(".mp4")) || SameExtension(e, QLatin1StringView(".m4v")) ||
        SameExtension(e, QLatin1StringView(".mov")))
        return MediaMovies;
    if (SameExtension(e, QLatin1StringView(".epub")) || SameExtension(e, QLatin1StringView(".pdf")))
        return MediaBooks;
    if (SameExtension(e, QLatin1StringView(".m4r")))
        return MediaRingtones;
    return MediaMusic;
}

bool TIpodMusicDb::CheckDestDir(QString& folder) {
    // DestDir is adopted only once the device accepts the folder for the ticked bytes.
    if (!Device->CheckDestFolder(folder, Tracks.CheckedBytes))
        return false;
    DestDir = folder;
    return true;
}

void TIpodMusicDb::DefaultDestDir(QString& path) {
    path = TIpodDevice::SpecialFolder(false);
    if (path.isEmpty())
        return;
    const QString media = path + QStringLiteral("iTunes/iTunes Media/");
    // The "iTunes Music" fallback is used without checking that it exists.
    path = QFileInfo(media).isDir() ? media : path + QStringLiteral("iTunes/iTunes Music/");
}

QString TIpodMusicDb::SharedDurationText(quint32 milliseconds) {
    const quint32 seconds = milliseconds / 1000;
    // DurationText truncates to seconds, so every millisecond value within the same second shows
    // the same text.
    auto it = FDurationTexts.constFind(seconds);
    if (it == FDurationTexts.constEnd())
        it = FDurationTexts.insert(seconds, DurationText(milliseconds));
    return it.value();
}

QString TIpodMusicDb::SharedSizeText(quint32 bytes) {
    // The text shows bytes / unit rounded to hundredths, and the quotient is exact in a
    // double: sizes that round to the same hundredths share their text. An exact tie
    // is formatted on its own.
    const quint64 unit = bytes < 1048576 ? 1024 : bytes <= 1073741824 ? 1048576 : 1073741824;
    const quint64 scaled = quint64(bytes) * 100;
    if (scaled % unit == unit / 2)
        return Shared(TIpodDevice::SizeText(bytes));
    // The unit goes in the high 32 bits and the rounded hundredths in the low bits, so equal
    // hundredths in different units never collide.
    const quint64 key = unit << 32 | (scaled + unit / 2) / unit;
    auto it = FSizeTexts.constFind(key);
    if (it == FSizeTexts.constEnd())
        it = FSizeTexts.insert(key, Shared(TIpodDevice::SizeText(bytes)));
    return it.value();
}

void TIpodMusicDb::FinishTrack(TTrackItem& track) {
    track.DurationText = SharedDurationText(track.Duration);
    track.SizeText = SharedSizeText(track.Size);
}
