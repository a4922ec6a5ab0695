// Rating and play count tags in copies made by real encoders, read back with TagLib.
#include "DeviceSizeMark.h"
#include "LibraryTestSupport.h"
#include "TestSupport.h"
#include "TrackTags.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>

namespace {

// Empty strings and -1 mean "not found", so a missing frame can be told apart from a stored zero.
// The POPM fields are filled only for mp3 files.
struct TReadTags {
    QString Rating;
    QString Playcount;
    int Popm = -1;
    int PopmCount = -1;
};

QString Q(const TagLib::String& s) {
    return QString::fromUtf8(s.toCString(true));
}

// The extension picks the reader: ".mp3" is read as MPEG with its ID3v2 tag, and anything else as
// MP4. For a user text frame, the value is the last field, after its description. If there are
// several POPM frames, the last one read wins.
TReadTags ReadTags(const QString& path) {
    TReadTags r;
    const QByteArray name = QFile::encodeName(path);
    if (path.endsWith(QLatin1String(".mp3"))) {
        TagLib::MPEG::File file(name.constData());
        TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
        if (!tag) return r;
        if (auto* f = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "FMPS_Rating"))
            r.Rating = Q(f->fieldList().back());
        if (auto* f = TagLib::ID3v2::UserTextIdentificationFrame::find(tag, "FMPS_Playcount"))
            r.Playcount = Q(f->fieldList().back());
        for (auto* frame : tag->frameList("POPM"))
            if (auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frame)) {
                r.Popm = popm->rating();
                r.PopmCount = int(popm->counter());
            }
        return r;
    }
    TagLib::MP4::File file(name.constData());
    TagLib::MP4::Tag* tag = file.tag();
    if (!tag) return r;
    if (tag->contains("----:com.apple.iTunes:FMPS_Rating"))
        r.Rating = Q(tag->item("----:com.apple.iTunes:FMPS_Rating").toStringList().front());
    if (tag->contains("----:com.apple.iTunes:FMPS_Playcount"))
        r.Playcount = Q(tag->item("----:com.apple.iTunes:FMPS_Playcount").toStringList().front());
    return r;
}

// Lists only files whose names start with a dot. The tests use this to see that tag writing left
// no hidden temporary file behind.
QStringList Hidden(const QString& folder) {
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden)
        .filter(QRegularExpression(QStringLiteral("^\\.")));
}

} // namespace

class TrackTagsTest : public ::testing::Test {
protected:
    QTemporaryDir Temp;
};

// Ratings run 0 to 100, 20 per star, and map to POPM values 0, 1, 64, 128, 196 and 255 and to FMPS
// fractions. 55 lies between the steps: it gives POPM 128 and keeps its exact fraction, "0.55".
// 255, above the range, gives the same as 100.
TEST(TrackTagValues, StarsAndFractions) {
    const struct {
        quint8 Rating;
        int Popm;
        const char* Fmps;
    } cases[] = {{0, 0, "0.0"},    {20, 1, "0.2"},    {40, 64, "0.4"},   {60, 128, "0.6"},
                 {80, 196, "0.8"}, {100, 255, "1.0"}, {55, 128, "0.55"}, {255, 255, "1.0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(PopmRating(c.Rating), c.Popm) << int(c.Rating);
        EXPECT_EQ(FmpsRating(c.Rating), QString::fromLatin1(c.Fmps)) << int(c.Rating);
    }
}

// Each format: written once, read back, not written twice, and still recognised as
// the device's file by its remembered size.
TEST_F(TrackTagsTest, EncodedFilesCarryRatingAndPlayCount) {
    // AAC and ALAC both go into .m4a files. If an encoder is missing, GTEST_SKIP ends the whole
    // test, so the formats after it are not checked.
    for (const char* format : {"mp3", "aac", "alac"}) {
        SCOPED_TRACE(format);
        const QString f = QString::fromLatin1(format);
        const QString path = Temp.path() + QStringLiteral("/%1.%2").arg(
                                               f, f == QLatin1String("mp3") ? f : QStringLiteral("m4a"));
        QString why;
        if (!EncodeTone(path, f, why)) GTEST_SKIP() << qPrintable(why);
        // The size before tagging is the device's size. Tagging changes the size, so the size mark
        // must lead from the tagged size back to this one.
        const quint32 deviceSize = quint32(QFileInfo(path).size());
        QString error;
        bool needsList = true;
        // A rating of 60 must come back as FMPS "0.6" and, for mp3, as POPM 128, each with a count
        // of 12.
        ASSERT_EQ(WriteTrackTags({path, 60, 12, deviceSize}, error, needsList), TTagOutcome::Written)
            << qPrintable(error);
        const TReadTags tags = ReadTags(path);
        EXPECT_EQ(tags.Rating, QStringLiteral("0.6"));
        EXPECT_EQ(tags.Playcount, QStringLiteral("12"));
        if (f == QLatin1String("mp3")) {
            EXPECT_EQ(tags.Popm, 128);
            EXPECT_EQ(tags.PopmCount, 12);
        }
        const qint64 tagged = QFileInfo(path).size();
        // needsList reports that the write could not keep the device size with the file. The
        // folder's list must then remember it; otherwise the remembered size must already be
        // readable.
        if (needsList) {
            RememberDeviceSizes({{path, deviceSize, tagged}});
        } else {
            EXPECT_EQ(RememberedDeviceSize(path, tagged), qint64(deviceSize));
        }
        EXPECT_TRUE(IsCopyOfSize(path, deviceSize));

        const QByteArray bytes = ReadAll(path);
        // The same values a second time give AlreadySet and leave every byte as it was.
        EXPECT_EQ(WriteTrackTags({path, 60, 12, deviceSize}, error, needsList), TTagOutcome::AlreadySet);
        EXPECT_EQ(ReadAll(path), bytes);
        EXPECT_TRUE(Hidden(Temp.path()).filter(QStringLiteral("quenlor-tags")).isEmpty());
    }
}

// A rating and count of both 0 writes nothing. A count alone writes only the play count: no FMPS
// rating and no POPM frame.
TEST_F(TrackTagsTest, ZeroWritesNothingAndAPlayCountAloneHasNoRating) {
    const QString path = Temp.path() + QStringLiteral("/a.mp3");
    WriteSong(path, QStringLiteral("A"), QStringLiteral("B"));
    const QByteArray bytes = ReadAll(path);
    QString error;
    bool needsList = false;
    EXPECT_EQ(WriteTrackTags({path, 0, 0, 1}, error, needsList), TTagOutcome::NothingToWrite);
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(WriteTrackTags({path, 0, 5, 1}, error, needsList), TTagOutcome::Written);
    const TReadTags tags = ReadTags(path);
    EXPECT_EQ(tags.Playcount, QStringLiteral("5"));
    EXPECT_TRUE(tags.Rating.isEmpty());
    EXPECT_EQ(tags.Popm, -1);
}

// A copy that may not be changed, or that is not what its name says, stays as it was.
TEST_F(TrackTagsTest, ReadOnlyDamagedAndOtherFilesAreLeftAlone) {
    // Each case must return its outcome without changing its bytes or leaving a hidden file. The
    // cases are a read-only mp3, 4000 bytes of 'x', an m4a cut to 200 bytes (or a 12-byte ftyp
    // header if no encoder is available), and a WAV file, which is unsupported.
    const QString readOnly = Temp.path() + QStringLiteral("/ro.mp3");
    WriteSong(readOnly, QStringLiteral("A"), QStringLiteral("B"));
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    const QString garbage = Temp.path() + QStringLiteral("/garbage.mp3");
    WriteAll(garbage, QByteArray(4000, 'x'));
    const QString cut = Temp.path() + QStringLiteral("/cut.m4a");
    QString why;
    if (EncodeTone(cut, QStringLiteral("aac"), why))
        WriteAll(cut, ReadAll(cut).left(200));
    else
        WriteAll(cut, QByteArray("\0\0\0\x18"
                                 "ftypM4A ",
                                 12));
    const QString wave = Temp.path() + QStringLiteral("/w.wav");
    WriteAll(wave, "RIFF");
    const struct {
        QString Path;
        TTagOutcome Expected;
    } cases[] = {{readOnly, TTagOutcome::Failed},
                 {garbage, TTagOutcome::Failed},
                 {cut, TTagOutcome::Failed},
                 {wave, TTagOutcome::Unsupported}};
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.Path));
        const auto before = TreeSnapshot(Temp.path()).value(QFileInfo(c.Path).fileName());
        QString error;
        bool needsList = false;
        EXPECT_EQ(WriteTrackTags({c.Path, 80, 3, 100}, error, needsList), c.Expected);
        EXPECT_EQ(TreeSnapshot(Temp.path()).value(QFileInfo(c.Path).fileName()), before);
        EXPECT_TRUE(Hidden(Temp.path()).isEmpty()) << qPrintable(Hidden(Temp.path()).join(QLatin1Char(' ')));
    }
}

// Where the file system keeps no extended attributes, the folder's list remembers.
TEST_F(TrackTagsTest, TheFolderListRemembersSizesOfItsOwnFiles) {
    // The entry for a maps tagged size 150 to device size 100. The entry for b names tagged size
    // 999, while b is 250 bytes.
    const QString a = Temp.path() + QStringLiteral("/a.mp3");
    const QString b = Temp.path() + QStringLiteral("/b.mp3");
    WriteAll(a, QByteArray(150, 'a'));
    WriteAll(b, QByteArray(250, 'b'));
    ASSERT_TRUE(RememberDeviceSizes({{a, 100, 150}}));
    ASSERT_TRUE(RememberDeviceSizes({{b, 200, 999}})); // a list entry for another size
    EXPECT_EQ(RememberedDeviceSize(a, 150), 100);
    EXPECT_TRUE(IsCopyOfSize(a, 100));
    // The current size itself also counts as a match. A device size of 101 has no entry, so it
    // does not.
    EXPECT_TRUE(IsCopyOfSize(a, 150));
    EXPECT_FALSE(IsCopyOfSize(a, 101));
    // The list's tagged size for b is not its current size, so the entry does not apply.
    EXPECT_FALSE(IsCopyOfSize(b, 200)); // the file changed since
    // Once a grows to 151 bytes, its entry for 150 no longer matches and the device size 100 is
    // lost.
    WriteAll(a, QByteArray(151, 'a'));
    EXPECT_FALSE(IsCopyOfSize(a, 100));
}
