// Reading a media file's own tags with TagLib, never writing them.
#include "MusicFileTags.h"

#include <QFile>

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>

#include <memory>

namespace {

// TagLib reports damaged files on standard error in some builds; the reader only
// cares whether reading worked.
class TSilentListener : public TagLib::DebugListener {
public:
    void printMessage(const TagLib::String&) override {}
};

// The function-local static is initialised exactly once, even with concurrent callers, so each
// reader can call this cheaply.
void SilenceTagLib() {
    static TSilentListener listener;
    static const bool done = [] {
        TagLib::setDebugListener(&listener);
        return true;
    }();
    (void)done;
}

QString ToQString(const TagLib::String& s) {
    // This converts through a wide string, then strips control characters and limits the length.
    return CleanTagText(QString::fromStdWString(s.toWString()));
}

// The common 0..255 popularity scale of ID3v2 as the device's 0..100 in star steps.
quint8 StarsFromPopularity(int value) {
    // For example, 1 gives 20 (one star), 128 gives 60, and 224 or more gives 100.
    if (value <= 0) return 0;
    if (value < 32) return 20;
    if (value < 96) return 40;
    if (value < 160) return 60;
    if (value < 224) return 80;
    return 100;
}

void ReadId3v2Extras(TagLib::ID3v2::Tag* tag, TMusicFileTags& out) {
    if (!tag) return;
    const TagLib::ID3v2::FrameList popm = tag->frameList("POPM");
    // Only the first frame that is really a popularimeter counts; later POPM frames are ignored.
    for (TagLib::ID3v2::Frame* frame : popm)
        if (auto* p = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame)) {
            out.Rating = StarsFromPopularity(p->rating());
            out.PlayCount = p->counter();
            break;
        }
    const TagLib::ID3v2::FrameList tpos = tag->frameList("TPOS");
    // A negative disc number is clamped to 0.
    if (!tpos.isEmpty()) out.DiscNumber = quint32(qMax(0, tpos.front()->toString().toInt()));
    // PCNT is a fallback, read only when POPM gave no count.
    if (out.PlayCount == 0) {
        const TagLib::ID3v2::FrameList pcnt = tag->frameList("PCNT");
        if (!pcnt.isEmpty()) {
            // Four or more bytes, big-endian; only the last four count here.
            const TagLib::ByteVector data = pcnt.front()->render();
            // render() includes the 10-byte frame header, so 14 bytes is the header plus four
            // counter bytes. For example, a counter ending 00 00 01 02 gives 258.
            if (data.size() >= 14) out.PlayCount = data.toUInt(data.size() - 4, true);
        }
    }
}

void ReadMp4Extras(TagLib::MP4::Tag* tag, TMusicFileTags& out) {
    if (!tag) return;
    if (tag->contains("disk")) {
        const TagLib::MP4::Item::IntPair disc = tag->item("disk").toIntPair();
        // The pair is number and total; only the number is kept, with negatives clamped to 0.
        out.DiscNumber = quint32(qMax(0, disc.first));
    }
}

void ReadCommon(TagLib::File& file, TMusicFileTags& out) {
    // An invalid file leaves Read false, so the callers skip their format-specific extras.
    if (!file.isValid()) return;
    out.Read = true;
    if (const TagLib::Tag* tag = file.tag()) {
        out.Title = ToQString(tag->title());
        out.Artist = ToQString(tag->artist());
        out.Album = ToQString(tag->album());
        out.Genre = ToQString(tag->genre());
        out.TrackNumber = tag->track();
        out.Year = tag->year();
    }
    if (const TagLib::AudioProperties* p = file.audioProperties())
        out.DurationMs = quint32(qMax(0, p->lengthInMilliseconds()));
}

} // namespace

QString CleanTagText(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
    out = out.trimmed();
    if (out.size() > MaxTagTextLength) {
        int cut = MaxTagTextLength;
        // The cut moves back one when it would split a surrogate pair.
        if (out[cut - 1].isHighSurrogate()) --cut;
        out.truncate(cut);
    }
    return out;
}

TMusicFileTags ReadMusicFileTags(const QString& path, const QString& extension) {
    SilenceTagLib();
    TMusicFileTags out;
    const QString ext = extension.toLower();
    // Books are not media files, and TagLib has nothing to say about them.
    if (ext == QLatin1String(".epub")) {
        // ReadEpubTags can set Artist and still fail on an empty title; the reset keeps that
        // partial result out.
        if (!ReadEpubTags(path, out)) out = TMusicFileTags();
        return out;
    }
    // A PDF gives empty tags with Read false.
    if (ext == QLatin1String(".pdf")) return out;
    // The stream is opened read-only.
    TagLib::FileStream stream(QFile::encodeName(path).constData(), true);
    if (!stream.isOpen()) return out;
    return ReadMusicStreamTags(stream, ext);
}

TMusicFileTags ReadMusicStreamTags(TagLib::IOStream& stream, const QString& extension) {
    SilenceTagLib();
    TMusicFileTags out;
    const QString ext = extension.toLower();
    // Fast properties estimate the duration without scanning the whole file.
    constexpr auto style = TagLib::AudioProperties::Fast;
    try {
        if (ext == QLatin1String(".mp3")) {
            TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true, style);
            ReadCommon(file, out);
            if (out.Read) ReadId3v2Extras(file.ID3v2Tag(false), out);
        } else if (ext == QLatin1String(".m4a") || ext == QLatin1String(".m4r") ||
                   ext == QLatin1String(".m4b") || ext == QLatin1String(".m4p") ||
                   ext == QLatin1String(".mp4") || ext == QLatin1String(".m4v") ||
                   ext == QLatin1String(".mov")) {
            TagLib::MP4::File file(&stream, true, style);
            ReadCommon(file, out);
            if (out.Read) ReadMp4Extras(file.tag(), out);
        } else {
            // Other kinds (WAV, AIFF, bare AAC ...): whatever TagLib recognises.
            TagLib::FileRef ref(&stream, true, style);
            // A null FileRef means no format was recognised; Read stays false.
            if (!ref.isNull()) ReadCommon(*ref.file(), out);
        }
    } catch (const std::exception&) {
        // An exception from TagLib discards anything already filled in.
        out = TMusicFileTags();
    }
    return out;
}
