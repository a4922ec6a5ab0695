// Books kept as folders: packing into one archive, the work folder, the helpers.
#include "TransferTestSupport.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>
#include <zip.h>

namespace {

// The archive's entries with their bytes.
QMap<QString, QByteArray> ZipEntries(const QString& archive) {
    // Reads every entry through libzip. If the archive cannot be opened, the map is empty; an
    // entry whose stat fails is skipped. QMap sorts keys bytewise, so ".hidden" and the upper-case
    // "META-INF" come before "mimetype".
    QMap<QString, QByteArray> entries;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!zip) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, zip_uint64_t(i), 0, &st) != 0) continue;
        QByteArray bytes(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
        entries.insert(QString::fromUtf8(st.name), bytes);
    }
    zip_close(zip);
    return entries;
}

// Returns the name of entry 0. Tests use it to check that "mimetype" is stored first, as the EPUB
// container format requires.
QString FirstEntryName(const QString& archive) {
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (!zip) return {};
    const char* name = zip_get_name(zip, 0, 0);
    const QString result = name ? QString::fromUtf8(name) : QString();
    zip_close(zip);
    return result;
}

// Lists the user's trash folder under GenericDataLocation. Tests use it to see that a packed
// folder was moved to the trash rather than deleted.
QStringList TrashedNames() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                QStringLiteral("/Trash/files"))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class TransferBooksTest : public TTransferTest {
protected:
    // A copied book folder below the target.
    QString MakeBookFolder(const QString& name) {
        // The returned path ends in a slash. The hidden file is there to check that packing takes
        // dot-files too.
        const QString folder = Dest + name + QLatin1Char('/');
        WriteAll(folder + QStringLiteral("mimetype"), "application/epub+zip");
        WriteAll(folder + QStringLiteral("META-INF/container.xml"), "<container/>");
        WriteAll(folder + QStringLiteral("OEBPS/Text/ch1.xhtml"), "<html>one</html>");
        WriteAll(folder + QStringLiteral(".hidden"), "h");
        return folder;
    }
};

// PackFolder takes the folder, the archive's name without its extension, and that extension. The
// archive holds paths relative to the folder, with "mimetype" first. The folder goes to the trash,
// and no intermediate Book.zip is left.
TEST_F(TransferBooksTest, PackFolderStoresRelativePathsAndTrashesTheFolder) {
    const QString folder = MakeBookFolder(QStringLiteral("Book"));
    QString finalName;
    ASSERT_TRUE(Db->PackFolder(folder, folder.chopped(1), QStringLiteral(".epub"), &finalName));
    EXPECT_EQ(finalName, Dest + QStringLiteral("Book.epub"));
    const auto entries = ZipEntries(finalName);
    EXPECT_EQ(entries.keys(),
              QStringList({QStringLiteral(".hidden"), QStringLiteral("META-INF/container.xml"),
                           QStringLiteral("OEBPS/Text/ch1.xhtml"), QStringLiteral("mimetype")}));
    EXPECT_EQ(entries.value(QStringLiteral("OEBPS/Text/ch1.xhtml")), "<html>one</html>");
    EXPECT_EQ(FirstEntryName(finalName), QStringLiteral("mimetype"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("Book.zip")));
    EXPECT_TRUE(TrashedNames().contains(QStringLiteral("OEBPS")));
}

// Packing an identical book again returns the first name and writes nothing. A book of another
// size under the same name gets the next number ("Book_1.epub"). An unrelated Book.zip must
// survive.
TEST_F(TransferBooksTest, FinalNameIsNumberedOrTheSameBookIsKept) {
    // Pack once to learn the archive's size, then pack the same book again.
    QString first;
    ASSERT_TRUE(Db->PackFolder(MakeBookFolder(QStringLiteral("Book")), Dest + QStringLiteral("Book"),
                               QStringLiteral(".epub"), &first));
    const auto before = TreeSnapshot(Dest);
    QString second;
    ASSERT_TRUE(Db->PackFolder(MakeBookFolder(QStringLiteral("Book")), Dest + QStringLiteral("Book"),
                               QStringLiteral(".epub"), &second));
    EXPECT_EQ(second, first);
    EXPECT_EQ(TreeSnapshot(Dest), before);

    // Another size under the name: the next number; an unrelated Book.zip is untouched.
    WriteAll(Dest + QStringLiteral("Book.zip"), "the user's own archive");
    // The same folder path as before, recreated because the earlier pack removed it, now holding
    // different content.
    const QString other = Dest + QStringLiteral("Book/");
    WriteAll(other + QStringLiteral("only.txt"), "different");
    QString third;
    ASSERT_TRUE(Db->PackFolder(other, Dest + QStringLiteral("Book"), QStringLiteral(".epub"), &third));
    EXPECT_EQ(third, Dest + QStringLiteral("Book_1.epub"));
    EXPECT_EQ(ZipEntries(third).keys(), QStringList({QStringLiteral("only.txt")}));
    EXPECT_EQ(ReadAll(Dest + QStringLiteral("Book.zip")), "the user's own archive");
}

// A folder that contains only an empty subfolder packs nothing and fails. Nothing but "out" may
// appear outside the device.
TEST_F(TransferBooksTest, AnEmptyFolderPacksNothing) {
    QDir().mkpath(Dest + QStringLiteral("Empty/sub"));
    EXPECT_FALSE(Db->PackFolder(Dest + QStringLiteral("Empty/"), Dest + QStringLiteral("Empty"),
                                QStringLiteral(".pdf")));
    EXPECT_EQ(FilesOutsideDevice(), QStringList({QStringLiteral("out")}));
}

// RemoveWorkFolder may delete only a folder strictly inside DestDir. A relative escape, a sibling,
// the target itself and the target spelled with "./" are all refused. With DestDir cleared,
// nothing is removed.
TEST_F(TransferBooksTest, RemoveWorkFolderOnlyInsideTheTarget) {
    WriteAll(Temp.path() + QStringLiteral("/beside/keep.txt"), "keep");
    WriteAll(Dest + QStringLiteral("inside/keep.txt"), "keep");
    const struct {
        QString Folder;
        bool Removed;
    } cases[] = {
        {Dest + QStringLiteral("../beside/"), false},
        {Temp.path() + QStringLiteral("/beside/"), false},
        {Dest, false},
        {Dest + QStringLiteral("./"), false},
        {Dest + QStringLiteral("inside/"), true},
    };
    for (const auto& c : cases)
        Db->RemoveWorkFolder(c.Folder);
    EXPECT_TRUE(QFileInfo::exists(Temp.path() + QStringLiteral("/beside/keep.txt")));
    EXPECT_FALSE(QFileInfo::exists(Dest + QStringLiteral("inside")));
    EXPECT_TRUE(QFileInfo(Dest).isDir());
    Db->DestDir.clear();
    WriteAll(Dest + QStringLiteral("again/keep.txt"), "keep");
    Db->RemoveWorkFolder(Dest + QStringLiteral("again/"));
    EXPECT_TRUE(QFileInfo::exists(Dest + QStringLiteral("again/keep.txt")));
}

// BookExtension keeps an existing extension and falls back to ".epub", ignoring a dot in a parent
// folder's name. SameSizeFiles holds only for two existing files of the same non-zero size.
TEST_F(TransferBooksTest, Helpers) {
    EXPECT_EQ(TIpodMusicDb::BookExtension(QStringLiteral(":Books:abc.pdf")), QStringLiteral(".pdf"));
    EXPECT_EQ(TIpodMusicDb::BookExtension(QStringLiteral("/Books/abc")), QStringLiteral(".epub"));
    EXPECT_EQ(TIpodMusicDb::BookExtension(QStringLiteral("/Books/a.b/abc")), QStringLiteral(".epub"));
    WriteAll(Dest + QStringLiteral("a"), "12345");
    WriteAll(Dest + QStringLiteral("b"), "abcde");
    WriteAll(Dest + QStringLiteral("c"), "abc");
    WriteAll(Dest + QStringLiteral("empty1"), "");
    WriteAll(Dest + QStringLiteral("empty2"), "");
    EXPECT_TRUE(TIpodMusicDb::SameSizeFiles(Dest + QStringLiteral("a"), Dest + QStringLiteral("b")));
    EXPECT_FALSE(TIpodMusicDb::SameSizeFiles(Dest + QStringLiteral("a"), Dest + QStringLiteral("c")));
    EXPECT_FALSE(
        TIpodMusicDb::SameSizeFiles(Dest + QStringLiteral("empty1"), Dest + QStringLiteral("empty2")));
    EXPECT_FALSE(
        TIpodMusicDb::SameSizeFiles(Dest + QStringLiteral("missing"), Dest + QStringLiteral("missing2")));
}

// A book on a disk-mode iPod is copied like any other file, whatever the naming option;
// a book kept as a folder is packed into one archive as on a mobile device.
TEST_F(TransferBooksTest, BooksOnADiskModeDeviceAreCopied) {
    // Under SaveType 2 a song is named "Artist - Title", with "Unknown Artist" when the artist is
    // empty, while both books are named by title alone. The folder book is packed into one
    // archive. The test expects CopyState 2 for both books and 1 for the song.
    AddTrack(QStringLiteral("A Book"), QStringLiteral("Writer"), {}, QStringLiteral("BOOK.epub"),
             "book bytes");
    ASSERT_EQ(Db->Tracks[0].MediaKind, MediaBooks);
    AddTrack(QStringLiteral("Folder Book"), {}, {}, QStringLiteral("FOLDER.epub"), {}, false);
    WriteAll(DevicePath(QStringLiteral("FOLDER.epub/mimetype")), "application/epub+zip");
    WriteAll(DevicePath(QStringLiteral("FOLDER.epub/OEBPS/ch1.xhtml")), "<p>one</p>");
    AddTrack(QStringLiteral("A Song"), {}, {}, QStringLiteral("SONG.mp3"), "song");
    Db->SaveType = 2;
    EXPECT_EQ(Db->CopySelected(), 3) << qPrintable(Db->Log);
    EXPECT_EQ(Db->Log, QString());
    const struct {
        int Index;
        QString Path;
    } expected[] = {{0, QStringLiteral("A Book.epub")},
                    {1, QStringLiteral("Folder Book.epub")},
                    {2, QStringLiteral("Unknown Artist - A Song.mp3")}};
    for (const auto& e : expected) {
        EXPECT_EQ(Db->Tracks[e.Index].DestPath, Dest + e.Path) << e.Index;
        EXPECT_EQ(Db->Tracks[e.Index].CopyState, e.Index == 2 ? 1 : 2) << e.Index;
    }
    EXPECT_EQ(ReadAll(Dest + QStringLiteral("A Book.epub")), "book bytes");
    const QMap<QString, QByteArray> entries = ZipEntries(Dest + QStringLiteral("Folder Book.epub"));
    EXPECT_EQ(entries.keys(), QStringList({QStringLiteral("OEBPS/ch1.xhtml"), QStringLiteral("mimetype")}));
    EXPECT_EQ(entries.value(QStringLiteral("OEBPS/ch1.xhtml")), "<p>one</p>");
    EXPECT_EQ(FirstEntryName(Dest + QStringLiteral("Folder Book.epub")), QStringLiteral("mimetype"));
    // Nothing but the three files is left in the target (the work folder went).
    EXPECT_EQ(QDir(Dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({QStringLiteral("A Book.epub"), QStringLiteral("Folder Book.epub"),
                           QStringLiteral("Unknown Artist - A Song.mp3")}));
    // A second run finds the file book copied and leaves everything as it is.
    const auto before = TreeSnapshot(Dest);
    // The folder book is unticked. The second run must then find the other two copies already in
    // place and change nothing.
    Db->Tracks.UncheckItem(1);
    EXPECT_EQ(Db->CopySelected(), 2);
    EXPECT_EQ(TreeSnapshot(Dest), before);
}
