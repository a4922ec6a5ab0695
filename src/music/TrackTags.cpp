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
#include <taglib/textidentificationframe.h>

namespace {

enum class TKind { None, Mpeg, Mp4 };

// The owner name of the popularimeter frame under which this star mapping is read.
const TagLib::String PopmOwner("Windows Media Player 9 Series");
const TagLib::String FmpsRatingName("FMPS_Rating");
const TagLib::String FmpsPlaycountName("FMPS_Playcount");
const TagLib::String Mp4RatingKey("----:com.apple.iTunes:FMPS_Rating");
const TagLib::String Mp4PlaycountKey("----:com.apple.iTunes:FMPS_Playcount");

QAtomicInteger<quint32> TempCounter;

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

TagLib::String UserText(TagLib::ID3v2::Tag* tag, const TagLib::String& name) {
    auto* frame = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, name);
    if (!frame || frame->fieldList().size() < 2) return {};
    return frame->fieldList()[1];
}

TagLib::ID3v2::PopularimeterFrame* OwnPopm(TagLib::ID3v2::Tag* tag) {
    for (TagLib::ID3v2::Frame* frame : tag->frameList("POPM"))
        if (auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame))
            if (popm->email() == PopmOwner) return popm;
    return nullptr;
}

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

void SetUserText(TagLib::ID3v2::Tag* tag, const TagLib::String& name, const TagLib::String& value) {
    while (auto* old = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, name))
        tag->removeFrame(old, true);
    tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(name, TagLib::StringList(value)));
}

bool MpegWrite(TagLib::MPEG::File& file, const TWanted& w) {
    const bool had = file.hasID3v2Tag();
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
    // An existing ID3v2.3 tag stays version 3, which older players need.
    const auto version = had && tag->header()->majorVersion() == 3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4;
    if (!w.Rating.isEmpty()) {
        SetUserText(tag, FmpsRatingName, w.Rating);
        if (auto* old = OwnPopm(tag)) tag->removeFrame(old, true);
        auto* popm = new TagLib::ID3v2::PopularimeterFrame;
        popm->setEmail(PopmOwner);
        popm->setRating(w.Popm);
        popm->setCounter(w.Count);
        tag->addFrame(popm);
    }
    if (!w.Playcount.isEmpty()) SetUserText(tag, FmpsPlaycountName, w.Playcount);
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, version,
                     TagLib::File::DoNotDuplicate);
}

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
    return file.isValid() && file.firstFrameOffset() >= 0 && file.audioProperties();
}

// Opens the file and either checks (write false) or writes the values. Returns 1 when
// the file carries (or now carries) them, 0 when it does not, -1 when it is damaged or
// could not be saved.
int Apply(TKind kind, const QByteArray& name, const TWanted& w, bool write) {
    if (kind == TKind::Mpeg) {
        TagLib::MPEG::File file(name.constData(), true, TagLib::AudioProperties::Fast);
        if (!MpegReadable(file)) return -1;
        if (!write) return MpegCarries(file, w) ? 1 : 0;
        return MpegWrite(file, w) ? 1 : -1;
    }
    TagLib::MP4::File file(name.constData(), true, TagLib::AudioProperties::Fast);
    if (!file.isValid() || !file.tag()) return -1;
    if (!write) return Mp4Carries(file, w) ? 1 : 0;
    return Mp4Write(file, w) ? 1 : -1;
}

} // namespace

int PopmRating(quint8 rating) {
    static const int values[] = {0, 1, 64, 128, 196, 255};
    return values[(qMin<int>(rating, 100) + 10) / 20];
}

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
    const int carries = Apply(kind, name, wanted, false);
    if (carries < 0) {
        error = QStringLiteral("damaged or not readable");
        return TTagOutcome::Failed;
    }
    if (carries == 1) return TTagOutcome::AlreadySet;

    const QString temp =
        QFileInfo(request.Path).path() +
        QStringLiteral("/.quenlor-tags-%1-%2~").arg(::getpid()).arg(TempCounter.fetchAndAddRelaxed(1));
    const int copy = CopyFileNoOverwrite(request.Path, temp);
    if (copy != 0) {
        error = QString::fromLocal8Bit(std::strerror(copy));
        return TTagOutcome::Failed;
    }
    const QByteArray tempName = QFile::encodeName(temp);
    auto discard = [&](const QString& why) {
        ::unlink(tempName.constData());
        error = why;
        return TTagOutcome::Failed;
    };
    if (::chmod(tempName.constData(), st.st_mode & 07777) != 0) return discard(QStringLiteral("permissions"));
    if (Apply(kind, tempName, wanted, true) != 1) return discard(QStringLiteral("tags could not be saved"));
    const int fd = ::open(tempName.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return discard(QString::fromLocal8Bit(std::strerror(errno)));
    needsSizeList = !MarkDeviceSize(fd, request.DeviceSize);
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return discard(QStringLiteral("could not be written"));
    // Same folder, so the rename replaces the copy in one step.
    if (::rename(tempName.constData(), name.constData()) != 0)
        return discard(QString::fromLocal8Bit(std::strerror(errno)));
    return TTagOutcome::Written;
}
