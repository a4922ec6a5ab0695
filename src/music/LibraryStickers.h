#pragma once

#include "MpdClient.h"

#include <QList>
#include <QString>

// A song's rating and play count as the daemon's clients keep them: the stickers
// "rating" (stars 0 to 10) and "playCount". A rating below half a star or a play count
// of 0 gives none: the device has nothing to tell, and what the library holds stays.
void AddSongMarks(QList<TMpdClient::TSticker>& stickers, const QString& uri, quint8 rating,
                  quint32 playCount);

// Sets the stickers whose value differs from the daemon's, read first below folder
// ("" for the whole database) in one exchange per sticker name, so a second hand-over
// of the same songs sends nothing. written receives how many were sent. False when the
// daemon refused them or the connection broke (mpd.Error(), mpd.Broken()).
bool SetChangedStickers(TMpdClient& mpd, const QString& folder, const QList<TMpdClient::TSticker>& stickers,
                        int& written);
