// Readable target names, and names from the device that must not escape the target.
#include "TransferTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One input to CleanNamePart with its expected result; Label names the case in failure output.
struct TCleanCase {
    const char* Label;
    QString Text;
    QString Expected;
};

QString Repeat(const QString& s, int n) {
    return s.repeated(n);
}

} // namespace

// Each part is cut to 41 characters and then trimmed: 40 "a" plus " xy" is cut to 40 "a" and a
// blank, and the blank is trimmed away. An empty or blank-only part becomes "Unknown" followed by
// the given suffix.
TEST(CleanNamePart, CutsTrimsAndReplacesTheNineCharacters) {
    const QString forty = Repeat(QStringLiteral("a"), 40);
    // The control-character input is split into two literals so that \x01 does not absorb the
    // following "c" as a hex digit.
    const TCleanCase cases[] = {
        {"replaced characters", QStringLiteral("AC/DC: Live?"), QStringLiteral("AC_DC_ Live_")},
        {"all nine", QStringLiteral("\"*/:<>?\\|"), QStringLiteral("_________")},
        {"empty", QString(), QStringLiteral("Unknown Name")},
        {"blanks only", QStringLiteral("   "), QStringLiteral("Unknown Name")},
        {"line breaks and tabs only", QStringLiteral("\r\n\t "), QStringLiteral("Unknown Name")},
        {"trimmed", QStringLiteral("  Song  "), QStringLiteral("Song")},
        {"41 kept whole", Repeat(QStringLiteral("b"), 41), Repeat(QStringLiteral("b"), 41)},
        {"42 cut to 41", Repeat(QStringLiteral("c"), 42), Repeat(QStringLiteral("c"), 41)},
        {"42 cut, then trimmed", forty + QStringLiteral(" xy"), forty},
        {"1000 characters", Repeat(QStringLiteral("d"), 1000), Repeat(QStringLiteral("d"), 41)},
        {"control characters replaced",
         QStringLiteral("a\tb\x01"
                        "c\x7f\x1b[1m\nd"),
         QStringLiteral("a_b_c__[1m_d")},
        {"characters above 255 kept", QStringLiteral("Caf\u00e9 \u65e5\u672c"),
         QStringLiteral("Caf\u00e9 \u65e5\u672c")},
        {"leading dot", QStringLiteral(".."), QStringLiteral("_.")},
        {"leading dot after trimming", QStringLiteral("  .hidden"), QStringLiteral("_hidden")},
        {"inner dots kept", QStringLiteral("a.b."), QStringLiteral("a.b.")},
    };
    for (const TCleanCase& c : cases)
        EXPECT_EQ(TIpodMusicDb::CleanNamePart(c.Text, QStringLiteral(" Name")), c.Expected) << c.Label;
    EXPECT_EQ(TIpodMusicDb::CleanNamePart(QString(), QStringLiteral(" Artist")),
              QStringLiteral("Unknown Artist"));
    EXPECT_EQ(TIpodMusicDb::CleanNamePart(QString(), QStringLiteral(" Album")),
              QStringLiteral("Unknown Album"));
}

class TargetNameTest : public TTransferTest {};

// Option 0 builds Artist/Album/Title folders, options 1 to 6 join the parts with " - ", and 7 or
// 255 fall back to the title alone. An empty artist or album becomes Unknown Artist or Unknown
// Album.
TEST_F(TargetNameTest, SevenNamingOptions) {
    AddTrack(QStringLiteral("Title"), QStringLiteral("Artist"), QStringLiteral("Album"),
             QStringLiteral("A.mp3"), "x");
    AddTrack(QStringLiteral("Song"), QString(), QString(), QStringLiteral("B.mp3"), "x");
    struct TCase {
        int Index;
        int SaveType;
        QString Expected;
    } const cases[] = {
        {0, 0, QStringLiteral("Artist/Album/Title")},
        {0, 1, QStringLiteral("Title")},
        {0, 2, QStringLiteral("Artist - Title")},
        {0, 3, QStringLiteral("Title - Artist")},
        {0, 4, QStringLiteral("Artist - Album - Title")},
        {0, 5, QStringLiteral("Title - Album - Artist")},
        {0, 6, QStringLiteral("Title - Artist - Album")},
        {0, 7, QStringLiteral("Title")},
        {0, 255, QStringLiteral("Title")},
        {1, 0, QStringLiteral("Unknown Artist/Unknown Album/Song")},
        {1, 2, QStringLiteral("Unknown Artist - Song")},
        {1, 5, QStringLiteral("Song - Unknown Album - Unknown Artist")},
    };
    for (const auto& c : cases) {
        QString path;
        // TargetName writes into path the target without its extension.
        Db->TargetName(c.Index, quint8(c.SaveType), path);
        EXPECT_EQ(path, Dest + c.Expected) << "option " << c.SaveType;
    }
    // For option 0 the artist and album folders are created while the name is built.
    EXPECT_TRUE(QFileInfo(Dest + QStringLiteral("Unknown Artist/Unknown Album")).isDir());
}

TEST_F(TargetNameTest, DotPartsStayInsideTheTarget) {
    AddTrack(QStringLiteral(".."), QStringLiteral(".."), QStringLiteral("."), QStringLiteral("A.mp3"), "x");
    QString path;
    Db->TargetName(0, 0, path);
    // Artist ".." becomes "_.", album "." becomes "_", and title ".." becomes "_.", so no part can
    // climb out of the target.
    EXPECT_EQ(path, Dest + QStringLiteral("_./_/_."));
    Db->TargetName(0, 1, path);
    EXPECT_EQ(path, Dest + QStringLiteral("_."));
    Db->TargetName(0, 2, path);
    EXPECT_EQ(path, Dest + QStringLiteral("_. - _."));
}

// Names Linux would hide or that would break lines: control characters become "_", a
// part of blanks becomes Unknown, a leading dot becomes "_", under every naming option.
TEST_F(TargetNameTest, HiddenAndLineBreakingNamesUnderEveryOption) {
    struct TCase {
        const char* Label;
        QString Title, Artist, Album;
        // One expected file name for each naming option from 0 to 6, indexed by SaveType.
        QString Expected[7];
    } const cases[] = {
        {"line breaks, tabs, escapes",
         QStringLiteral("Two\nLines"),
         QStringLiteral("Tab\tBand"),
         QStringLiteral("Esc\x1b[31mRed"),
         {QStringLiteral("Tab_Band/Esc_[31mRed/Two_Lines.mp3"), QStringLiteral("Two_Lines.mp3"),
          QStringLiteral("Tab_Band - Two_Lines.mp3"), QStringLiteral("Two_Lines - Tab_Band.mp3"),
          QStringLiteral("Tab_Band - Esc_[31mRed - Two_Lines.mp3"),
          QStringLiteral("Two_Lines - Esc_[31mRed - Tab_Band.mp3"),
          QStringLiteral("Two_Lines - Tab_Band - Esc_[31mRed.mp3")}},
        {"leading dots",
         QStringLiteral(".."),
         QStringLiteral(".hidden"),
         QStringLiteral("."),
         {QStringLiteral("_hidden/_/_..mp3"), QStringLiteral("_..mp3"), QStringLiteral("_hidden - _..mp3"),
          QStringLiteral("_. - _hidden.mp3"), QStringLiteral("_hidden - _ - _..mp3"),
          QStringLiteral("_. - _ - _hidden.mp3"), QStringLiteral("_. - _hidden - _.mp3")}},
        {"blanks only",
         QStringLiteral("   "),
         QStringLiteral("\t"),
         QStringLiteral(" \n "),
         {QStringLiteral("Unknown Artist/Unknown Album/Unknown Name.mp3"), QStringLiteral("Unknown Name.mp3"),
          QStringLiteral("Unknown Artist - Unknown Name.mp3"),
          QStringLiteral("Unknown Name - Unknown Artist.mp3"),
          QStringLiteral("Unknown Artist - Unknown Album - Unknown Name.mp3"),
          QStringLiteral("Unknown Name - Unknown Album - Unknown Artist.mp3"),
          QStringLiteral("Unknown Name - Unknown Artist - Unknown Album.mp3")}},
    };
    for (int saveType = 0; saveType <= 6; ++saveType) {
        SCOPED_TRACE(saveType);
        // Each option gets an empty target and a fresh database, so names from the earlier option
        // cannot force numbering.
        QDir(Dest).removeRecursively();
        QDir().mkpath(Dest);
        Db = std::make_unique<TIpodMusicDb>(Device.get());
        Db->DestDir = Dest;
        Db->SaveType = quint8(saveType);
        for (const TCase& c : cases)
            AddTrack(c.Title, c.Artist, c.Album, QStringLiteral("%1.mp3").arg(Db->Tracks.Count()), c.Label);
        ASSERT_EQ(Db->CopySelected(), 3) << qPrintable(Db->Log);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Db->Tracks[i].DestPath, Dest + cases[i].Expected[saveType]) << cases[i].Label;
            EXPECT_EQ(ReadAll(Db->Tracks[i].DestPath), QByteArray(cases[i].Label)) << cases[i].Label;
        }
    }
}

TEST_F(TargetNameTest, ArtistFolderThatCannotBeCreatedSkipsTheTrack) {
    // A regular file sits where the artist folder Blocked must go, so that folder cannot be
    // created.
    WriteAll(Dest + QStringLiteral("Blocked"), "a file where the artist folder would go");
    AddTrack(QStringLiteral("First"), QStringLiteral("Blocked"), QStringLiteral("Album"),
             QStringLiteral("A.mp3"), "one");
    AddTrack(QStringLiteral("Second"), QStringLiteral("Free"), QStringLiteral("Album"),
             QStringLiteral("B.mp3"), "two");
    Db->SaveType = 0;
    EXPECT_EQ(Db->CopySelected(), 1);
    // The log names the track and the folder that failed, and Second is still copied, so this
    // failure does not end the transfer.
    EXPECT_EQ(Db->Log, QStringLiteral("\r\n[X] Copy stopped at: First\r\n Program cannot create folder: ") +
                           Dest + QStringLiteral("Blocked/Album"));
    EXPECT_EQ(Db->Tracks[0].CopyState, 0);
    EXPECT_TRUE(Db->Tracks[0].DestPath.isEmpty());
    EXPECT_EQ(Db->Tracks[1].CopyState, 1);
    EXPECT_EQ(ReadAll(Dest + QStringLiteral("Free/Album/Second.mp3")), "two");
}

// Every hostile name, under every naming option, gives a file inside the target with
// the track's bytes, and nothing is written anywhere else.
TEST_F(TargetNameTest, HostileNamesAlwaysGiveAFileInsideTheTarget) {
    // Unpaired surrogates with a letter between them; the euro string is 123 UTF-8 bytes, and each
    // emoji is four UTF-8 bytes, 120 in all.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("x") + QString(QChar(0xDC00));
    const QString euro = Repeat(QStringLiteral("\u20ac"), 41); // 3 bytes each in UTF-8
    const QString emoji = Repeat(QStringLiteral("\U0001F3B5"), 30);
    const QStringList names = {
        QStringLiteral(".."),
        QStringLiteral("."),
        QStringLiteral("/"),
        QStringLiteral("\\"),
        QStringLiteral("../../../etc/passwd"),
        QStringLiteral("..\\..\\x"),
        Repeat(QStringLiteral("L"), 1000),
        QStringLiteral("\x01\x02\t\r\n\x7f"),
        QString(QChar(0)) + QStringLiteral("nul") + QString(QChar(0)),
        lone,
        euro,
        emoji,
        QStringLiteral("   "),
        QString(),
    };
    const int count = int(names.size());
    for (int saveType = 0; saveType <= 6; ++saveType) {
        SCOPED_TRACE(saveType);
        Db = std::make_unique<TIpodMusicDb>(Device.get());
        Db->DestDir = Dest;
        Db->SaveType = quint8(saveType);
        for (int i = 0; i < count; ++i) {
            // Distinct sizes: same-named tracks are numbered rather than taken as copied.
            const QByteArray bytes(i + 1, char('A' + saveType));
            // Artist and album are taken from the list shifted by 3 and 7 modulo 14, so each track
            // mixes three different hostile names.
            AddTrack(names[i], names[(i + 3) % count], names[(i + 7) % count],
                     QStringLiteral("T%1_%2.m4a").arg(saveType).arg(i), bytes);
        }
        EXPECT_EQ(Db->CopySelected(), count) << qPrintable(Db->Log);
        // Canonical paths resolve links and dot parts, so the prefix check cannot be passed by a
        // path that only looks as if it were inside.
        const QString canonicalDest = QFileInfo(Dest).canonicalFilePath() + QLatin1Char('/');
        for (int i = 0; i < count; ++i) {
            const TTrackItem& t = Db->Tracks[i];
            ASSERT_EQ(t.CopyState, 1) << i;
            const QFileInfo info(t.DestPath);
            EXPECT_TRUE(info.isFile()) << i;
            EXPECT_TRUE(info.canonicalFilePath().startsWith(canonicalDest)) << i;
            // File names are kept within 255 bytes.
            EXPECT_LE(info.fileName().toUtf8().size(), 255) << i;
            EXPECT_TRUE(info.fileName().endsWith(QLatin1String(".m4a"))) << i;
            EXPECT_EQ(ReadAll(t.DestPath), QByteArray(i + 1, char('A' + saveType))) << i;
        }
    }
    // Nothing may appear outside the device tree except the target folder and what lies under it.
    for (const QString& f : FilesOutsideDevice())
        EXPECT_TRUE(f == QLatin1String("out") || f.startsWith(QLatin1String("out/"))) << qPrintable(f);
}

TEST_F(TargetNameTest, LongNamesAreCutToFitWithTheirNumberAndExtension) {
    // Option 4 with three 41-character parts of 3-byte characters: 387 bytes before cutting.
    const QString part = Repeat(QStringLiteral("\u20ac"), 41);
    // Sizes 1 to 3 keep the same-named tracks numbered instead of being taken as copies of each
    // other.
    for (int i = 0; i < 3; ++i)
        AddTrack(part, part, part, QStringLiteral("L%1.mp3").arg(i), QByteArray(i + 1, 'x'));
    Db->SaveType = 4;
    ASSERT_EQ(Db->CopySelected(), 3);
    const QString first = QFileInfo(Db->Tracks[0].DestPath).fileName();
    const QString second = QFileInfo(Db->Tracks[1].DestPath).fileName();
    EXPECT_TRUE(first.endsWith(QLatin1String(".mp3")));
    // The number and extension survive the cut, so the second track's name ends in 1.mp3.
    EXPECT_TRUE(second.endsWith(QLatin1String("1.mp3")));
    EXPECT_TRUE(QFileInfo(Db->Tracks[2].DestPath).fileName().endsWith(QLatin1String("2.mp3")));
    EXPECT_LE(first.toUtf8().size(), 255);
    EXPECT_GT(first.toUtf8().size(), 250);
    // A second run finds the same cut names and copies nothing.
    const auto before = TreeSnapshot(Dest);
    EXPECT_EQ(Db->CopySelected(), 3);
    EXPECT_EQ(TreeSnapshot(Dest), before);
}
