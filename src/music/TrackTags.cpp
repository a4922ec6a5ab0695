/*
 * Writes a device rating and play count into a local MP3 or MPEG-4 copy. WriteTrackTags checks the
 * request and the file, turns the values into the wanted tag texts with WantedFor, and leaves the
 * format work to Apply. Apply refuses unreadable files, reports when the tags already match, and
 * otherwise writes them. Files up to InMemoryMaxBytes are changed in a memory stream and written
 * to a temporary file. Larger files are first checked read-only, then copied to the temporary file
 * and changed there. Either way the temporary file gets the original's permissions and device size
 * and is renamed over the original.
 */
#include "TrackTags.h"

#include "DeviceSizeMark.h"
#include "FileCopy.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>

namespace {

enum class TKind { None, Mpeg, Mp4 };

// The owner name of the popularimeter frame under which this star mapping is read.
const TagLib::String PopmOwner("Windows Media Player 9 Series");
// The TXXX descriptions used for the MP3 rating and play count.
const TagLib::String FmpsRatingName("FMPS_Rating");
const TagLib::String FmpsPlaycountName("FMPS_Playcount");
// The MPEG-4 freeform atom names for the same two values.
const TagLib::String Mp4RatingKey("----:com.apple.iTunes:FMPS_Rating");
const TagLib::String Mp4PlaycountKey("----:com.apple.iTunes:FMPS_Playcount");

// Together with the process id, this gives each call its own temporary name, even across threads.
QAtomicInteger<quint32> TempCounter;

// The extension is compared case-insensitively. Anything not listed here gives None, which becomes
// Unsupported.
TKind KindOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("mp3")) return TKind::Mpeg;
    if (ext == QLatin1String("m4a") || ext == QLatin1String("m4b") || ext == QLatin1String("m4r") ||
        ext == QLatin1String("mp4") || ext == QLatin1String("m4v"))
        return TKind::Mp4;
    return TKind::None;
}

TagLib::String Text(const QString& text) {
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

// What the file should carry; an empty text is a value that is not written.
struct TWanted {
    TagLib::String Rating;
    TagLib::String Playcount;
    int Popm = 0;
    unsigned Count = 0;
};

// A rating of 0 leaves Rating empty and Popm at 0. The play count text is capped at the int range
// because TagLib::String::number takes an int, so 3000000000 becomes "2147483647". Count keeps the
// full value for the POPM counter.
TWanted WantedFor(const TTagRequest& r) {
    TWanted w;
    if (r.Rating > 0) {
        w.Rating = Text(FmpsRating(r.Rating));
        w.Popm = PopmRating(r.Rating);
    }
    if (r.PlayCount > 0) w.Playcount = TagLib::String::number(int(qMin<quint32>(r.PlayCount, 0x7fffffff)));
    w.Count = r.PlayCount;
    return w;
}

// A TXXX frame holds the description in its first field and the value in the second. A frame with
// fewer fields reads as empty.
TagLib::String UserText(TagLib::ID3v2::Tag* tag, const TagLib::String& name) {
    auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, name);
    if (!frame || frame->fieldList().size() < 2) return {};
    return frame->fieldList()[1];
}

// Only the frame under PopmOwner is used; POPM frames of other owners are left alone.
TagLib::ID3v2::PopularimeterFrame* OwnPopm(TagLib::ID3v2::Tag* tag) {
    for (TagLib::ID3v2::Frame* frame : tag->frameList("POPM"))
        if (auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame))
            if (popm->email() == PopmOwner) return popm;
    return nullptr;
}

// A file with no ID3v2 tag never carries the values. The rating counts as set only if the TXXX
// text and this program's POPM rating and counter all match.
bool MpegCarries(TagLib::MPEG::File& file, const TWanted& w) {
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (!tag) return false;
    if (!w.Rating.isEmpty()) {
        const auto* popm = OwnPopm(tag);
        if (UserText(tag, FmpsRatingName) != w.Rating || !popm || popm->rating() != w.Popm ||
            popm->counter() != w.Count)
            return false;
    }
    return w.Playcount.isEmpty() || UserText(tag, FmpsPlaycountName) == w.Playcount;
}

// All frames with this description are deleted (removeFrame with true frees them) before one is
// added, so duplicates collapse to one.
void SetUserText(TagLib::ID3v2::Tag* tag, const TagLib::String& name, const TagLib::String& value) {
    while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, name))
        tag->removeFrame(old, true);
    tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(name, TagLib::StringList(value)));
}

bool MpegWrite(TagLib::MPEG::File& file, const TWanted& w) {
    // This must be read before ID3v2Tag(true), which creates a tag when there is none.
    const bool had = file.hasID3v2Tag();
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // An existing ID3v2.3 tag stays version 3, which older players need.
    const auto version = had && tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    if (!w.Rating.isEmpty()) {
        SetUserText(tag, FmpsRatingName, w.Rating);
        // The old frame is replaced rather than edited, so its rating and counter both take the
        // new values.
        if (auto* old = OwnPopm(tag)) tag->removeFrame(old, true);
        auto* popm = new TagLib::ID3v2::PopularimeterFrame;
        popm->setEmail(PopmOwner);
        popm->setRating(w.Popm);
        popm->setCounter(w.Count);
        tag->addFrame(popm);
    }
    if (!w.Playcount.isEmpty()) SetUserText(tag, FmpsPlaycountName, w.Playcount);
    // Only the ID3v2 tag is saved. Other tag types are neither stripped nor filled with copies of
    // these values.
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                     TagLib::File::DoNotDuplicate);
}

// Gives the first string of the item, or empty when the key is missing or holds no strings.
TagLib::String Mp4Text(TagLib::MP4::Tag* tag, const TagLib::String& key) {
    if (!tag->contains(key)) return {};
    const TagLib::StringList values = tag->item(key).toStringList();
    return values.isEmpty() ? TagLib::String() : values.front();
}

bool Mp4Carries(TagLib::MP4::File& file, const TWanted& w) {
    TagLib::MP4::Tag* tag = file.tag();
    if (!tag) return false;
    return (w.Rating.isEmpty() || Mp4Text(tag, Mp4RatingKey) == w.Rating) &&
           (w.Playcount.isEmpty() || Mp4Text(tag, Mp4PlaycountKey) == w.Playcount);
}

bool Mp4Write(TagLib::MP4::File& file, const TWanted& w) {
    TagLib::MP4::Tag* tag = file.tag();
    if (!tag) return false;
    if (!w.Rating.isEmpty()) tag->setItem(Mp4RatingKey, TagLib::MP4::Item(TagLib::StringList(w.Rating)));
    if (!w.Playcount.isEmpty())
        tag->setItem(Mp4PlaycountKey, TagLib::MP4::Item(TagLib::StringList(w.Playcount)));
    return file.save();
}

// A file that TagLib opens but in which it finds no audio is damaged, not ours to change.
bool MpegReadable(TagLib::MPEG::File& file) {
    // A file that parses but yields no MPEG frame offset or no audio properties is treated as
    // damaged.
    return file.isValid() && file.firstFrameOffset() >= 0 && file.audioProperties();
}

enum class TApplied { Carries, Changed, Damaged, NotSaved };

// Reads the tags from stream and, unless they carry the values already or checkOnly
// is set, writes them into the stream. Changed with checkOnly means "would change".
TApplied Apply(TKind kind, TagLib::IOStream* stream, const TWanted& w, bool checkOnly) {
    if (kind == TKind::Mpeg) {
        TagLib::MPEG::File file(stream, TagLib::ID3v2::FrameFactory::instance(), true,
                                TagLib::AudioProperties::Fast);
        if (!MpegReadable(file)) return TApplied::Damaged;
        if (MpegCarries(file, w)) return TApplied::Carries;
        if (checkOnly) return TApplied::Changed;
        return MpegWrite(file, w) ? TApplied::Changed : TApplied::NotSaved;
    }
    TagLib::MP4::File file(stream, true, TagLib::AudioProperties::Fast);
    // An MPEG-4 file without a tag cannot take the atoms, so it counts as damaged.
    if (!file.isValid() || !file.tag()) return TApplied::Damaged;
    if (Mp4Carries(file, w)) return TApplied::Carries;
    if (checkOnly) return TApplied::Changed;
    return Mp4Write(file, w) ? TApplied::Changed : TApplied::NotSaved;
}

// Files up to this size are changed in memory and written out once; larger ones (long
// videos) are copied first and changed on disk.
constexpr qint64 InMemoryMaxBytes = 256 * 1024 * 1024;

// Reads exactly data.size() bytes. A read interrupted by EINTR is retried. An early end of file,
// for example when the file shrank after lstat, gives false.
bool ReadAllFrom(const QByteArray& name, TagLib::ByteVector& data) {
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    qint64 done = 0;
    bool ok = true;
    while (done < qint64(data.size())) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(qint64(data.size()) - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    ::close(fd);
    return ok;
}

} // namespace

// The index is (rating + 10) / 20 after capping at 100. So 20 gives 1, 40 gives 64, 100 gives 255,
// 10 gives 1, and 9 gives 0.
int PopmRating(quint8 rating) {
    static const int values[] = {0, 1, 64, 128, 196, 255};
    return values[(qMin<int>(rating, 100) + 10) / 20];
}

// Uses one decimal when that is exact and two otherwise: 60 gives "0.6", 65 gives "0.65", and 100
// gives "1.0".
QString FmpsRating(quint8 rating) {
    const int r = qMin<int>(rating, 100);
    return QString::number(r / 100.0, 'f', r % 10 == 0 ? 1 : 2);
}

TTagOutcome WriteTrackTags(const TTagRequest& request, QString& error, bool& needsSizeList) {
    needsSizeList = false;
    error.clear();
    if (request.Rating == 0 && request.PlayCount == 0) return TTagOutcome::NothingToWrite;
    const TKind kind = KindOf(request.Path);
    if (kind == TKind::None) return TTagOutcome::Unsupported;
    const QByteArray name = QFile::encodeName(request.Path);
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused as "not a file".
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = QStringLiteral("not a file");
        return TTagOutcome::Failed;
    }
    // A copy nobody may write to was protected on purpose, whoever runs the program.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(name.constData(), W_OK) != 0) {
        error = QStringLiteral("read-only");
        return TTagOutcome::Failed;
    }
    const TWanted wanted = WantedFor(request);
    // The temporary file sits in the same folder, has a leading dot, and carries the pid and
    // counter.
    const QString temp =
        QFileInfo(request.Path).path() +
        QStringLiteral("/.quenlor-tags-%1-%2~").arg(::getpid()).arg(TempCounter.fetchAndAddRelaxed(1));
    const QByteArray tempName = QFile::encodeName(temp);
    const auto failed = [&](const QString& why) {
        error = why;
        return TTagOutcome::Failed;
    };
    // On any error the temporary file is removed, so the original is never touched.
    const auto finish = [&](int result) {
        if (result != 0) {
            ::unlink(tempName.constData());
            return failed(ErrorText(result));
        }
        // Same folder, so the rename replaces the copy in one step.
        if (::rename(tempName.constData(), name.constData()) != 0) {
            const int e = errno;
            ::unlink(tempName.constData());
            return failed(ErrorText(e));
        }
        return TTagOutcome::Written;
    };
    // The new file takes the copy's permissions and the device size.
    const auto seal = [&](int fd) {
        if (::fchmod(fd, st.st_mode & 07777) != 0) return errno;
        needsSizeList = !MarkDeviceSize(fd, request.DeviceSize);
        return 0;
    };

    if (st.st_size <= InMemoryMaxBytes) {
        // The size cannot exceed InMemoryMaxBytes here, so it fits in uint.
        TagLib::ByteVector data(uint(st.st_size), 0);
        if (!ReadAllFrom(name, data)) return failed(ErrorText(errno ? errno : EIO));
        TagLib::ByteVectorStream stream(data);
        switch (Apply(kind, &stream, wanted, false)) {
        case TApplied::Carries:
            return TTagOutcome::AlreadySet;
        case TApplied::Damaged:
            return failed(QStringLiteral("damaged or not readable"));
        case TApplied::NotSaved:
            return failed(QStringLiteral("tags could not be saved"));
        case TApplied::Changed:
            break;
        }
        // After a successful Apply, the stream's buffer holds the changed file.
        const TagLib::ByteVector* out = stream.data();
        // The no-overwrite write fails on an existing temporary name instead of replacing it.
        return finish(WriteFileNoOverwrite(temp, [&](int fd) {
            const int written = WriteAll(fd, out->data(), qint64(out->size()));
            return written != 0 ? written : seal(fd);
        }));
    }

    {
        // The read-only check avoids copying a large file that already carries the values or is
        // damaged. The stream closes at the end of the block, before the copy.
        TagLib::FileStream original(name.constData(), true);
        switch (Apply(kind, &original, wanted, true)) {
        case TApplied::Carries:
            return TTagOutcome::AlreadySet;
        case TApplied::Damaged:
            return failed(QStringLiteral("damaged or not readable"));
        default:
            break;
        }
    }
    const int copy = CopyFileNoOverwrite(request.Path, temp);
    if (copy != 0) return failed(ErrorText(copy));
    {
        TagLib::FileStream stream(tempName.constData());
        // Any result other than Changed means the copy was not written, so it is removed.
        if (Apply(kind, &stream, wanted, false) != TApplied::Changed) {
            ::unlink(tempName.constData());
            return failed(QStringLiteral("tags could not be saved"));
        }
    }
    // The file is opened again only so seal can set its mode and device size.
    const int fd = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
    // The open error goes through finish, which also removes the temporary file.
    if (fd < 0) return finish(errno);
    const int sealed = seal(fd);
    ::close(fd);
    return finish(sealed);
}
