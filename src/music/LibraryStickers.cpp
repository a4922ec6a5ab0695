// Ratings and play counts as song stickers. The daemon (0.23) commits each sticker it
// changes on its own, a journal and four disk flushes apiece, and its protocol has no
// way to group them: a client can only leave out the values the daemon already holds.
#include "LibraryStickers.h"

#include <QHash>
#include <QSet>

namespace {
const QString RatingName = QStringLiteral("rating");
const QString PlayCountName = QStringLiteral("playCount");
} // namespace

void AddSongMarks(QList<TMpdClient::TSticker>& stickers, const QString& uri, quint8 rating,
                  quint32 playCount) {
    const int stars = (qMin<int>(rating, 100) + 5) / 10;
    if (stars > 0) stickers.append({uri, RatingName, QString::number(stars)});
    if (playCount > 0) stickers.append({uri, PlayCountName, QString::number(playCount)});
}

bool SetChangedStickers(TMpdClient& mpd, const QString& folder, const QList<TMpdClient::TSticker>& stickers,
                        int& written) {
    written = 0;
    QHash<QString, QSet<QString>> songsByName;
    for (const TMpdClient::TSticker& s : stickers)
        songsByName[s.Name].insert(s.Uri);
    QHash<QString, QHash<QString, QString>> held; // name -> song -> value
    for (auto it = songsByName.cbegin(); it != songsByName.cend(); ++it) {
        QHash<QString, QString> values;
        // A refusal (no sticker database) leaves nothing known: every sticker is sent,
        // and the daemon's answer to those is the one reported.
        if (!mpd.StickersBelow(folder, it.key(), it.value(), values) && mpd.Broken()) return false;
        held.insert(it.key(), values);
    }
    QList<TMpdClient::TSticker> changed;
    for (const TMpdClient::TSticker& s : stickers) {
        const QHash<QString, QString> values = held.value(s.Name);
        const auto there = values.constFind(s.Uri);
        if (there == values.cend() || *there != s.Value) changed.append(s);
    }
    if (changed.isEmpty()) return true;
    written = int(changed.size());
    return mpd.SetStickers(changed);
}
