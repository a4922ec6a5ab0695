#pragma once

#include <QString>

namespace TagLib {
class IOStream;
}

// What a media file says about itself in its own tags. Every text is untrusted: it is
// cut to a bounded length and freed of control characters before it gets here.
struct TMusicFileTags {
    bool Read = false; // the file was understood; otherwise only its name is known
    QString Title;
    QString Artist;
    QString Album;
    QString Genre;
    quint32 TrackNumber = 0;
    quint32 DiscNumber = 0;
    quint32 Year = 0;
    quint32 DurationMs = 0;
    quint8 Rating = 0; // 0 to 100 in steps of 20, as the device keeps ratings
    quint32 PlayCount = 0;
};

// Longest text taken from a tag, in UTF-16 units.
constexpr int MaxTagTextLength = 512;

// Reads the tags of a local file (opened read-only) whose kind follows from its
// extension; files of no known kind or that cannot be parsed give Read false.
TMusicFileTags ReadMusicFileTags(const QString& path, const QString& extension);
// The same from a stream that only reads (a device file read in pieces). Not for books.
TMusicFileTags ReadMusicStreamTags(TagLib::IOStream& stream, const QString& extension);

// The title and author of an EPUB book from its package document.
bool ReadEpubTags(const QString& path, TMusicFileTags& out);

// A tag text as the model may hold it: control characters become spaces, the text is
// trimmed and cut (at a character boundary) to MaxTagTextLength.
QString CleanTagText(const QString& text);
