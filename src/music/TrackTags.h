#pragma once

#include <QString>

// Rating and play count written into a copied file's tags, in the forms other players
// read: MP3 files get an ID3v2 popularimeter (POPM) and the TXXX frames FMPS_Rating and
// FMPS_Playcount; MPEG-4 audio and video files the freeform atoms
// "----:com.apple.iTunes:FMPS_Rating" and "FMPS_Playcount". Only the local copy is ever
// changed, through a temporary copy beside it and an atomic rename: a failure leaves the
// file as it was.

enum class TTagOutcome {
    Written,
    AlreadySet,     // the file carries these values already
    NothingToWrite, // rating and play count are both 0
    Unsupported,    // a format that gets no rating tags
    Failed,         // read-only, damaged, or the file system refused; see error
};

struct TTagRequest {
    QString Path;
    quint8 Rating = 0; // the device's 0 to 100
    quint32 PlayCount = 0;
    quint32 DeviceSize = 0; // remembered with the changed copy
};

// The POPM rating (0 to 255) of a device rating: 1 to 5 stars as 1, 64, 128, 196, 255.
int PopmRating(quint8 rating);
// The FMPS rating text (0.0 to 1.0) of a device rating.
QString FmpsRating(quint8 rating);

// Writes the tags. When the file system keeps no extended attributes the device size
// is not remembered here: needsSizeList is set and the caller records it in the
// folder's list (RememberDeviceSizes) with the file's new size.
TTagOutcome WriteTrackTags(const TTagRequest& request, QString& error, bool& needsSizeList);
