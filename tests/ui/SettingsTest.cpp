// The stored settings as the music window reads and writes them.
#include "IpodQuenlorMusic.h"
#include "SettingsStore.h"
#include "UiTestDevice.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <gtest/gtest.h>

namespace {

// Under the test main, HOME points at a temporary folder, so this is a path inside that folder.
QString MusicDefault() {
    return QDir::homePath() + QStringLiteral("/Music/iTunes/iTunes Music/");
}

// The raw values in the settings file.
QVariant Stored(const QString& file, const QString& name) {
    // Each call opens its own QSettings on the file, so it reads back what the window saved when
    // it closed, without going through the store.
    QSettings s(file, QSettings::IniFormat);
    return s.value(QStringLiteral("Software/Quenlor/") + name);
}

// The QSettings writes the file when it goes out of scope, before the window that reads it is
// built.
void Store(const QString& file, const QString& name, const QVariant& value) {
    QSettings s(file, QSettings::IniFormat);
    s.setValue(QStringLiteral("Software/Quenlor/") + name, value);
}

} // namespace

// The checks after the inner block run once the window is closed and destroyed, by which time the
// shown defaults have been saved. The unchecked box is saved as 0.
TEST(Settings, FirstRunShowsTheDefaultsAndCreatesTheStore) {
    TUiTestDevice d;
    {
        TIpodQuenlorMFrm w(d.Options());
        EXPECT_EQ(w.DestEdt->text(), MusicDefault());
        EXPECT_EQ(w.FormatLst->currentIndex(), 1);
        EXPECT_FALSE(w.iTunesCb->isChecked());
        w.close();
    }
    EXPECT_EQ(Stored(d.SettingsFile, QStringLiteral("Outpath")).toString(), MusicDefault());
    EXPECT_EQ(Stored(d.SettingsFile, QStringLiteral("SaveType")).toInt(), 1);
    EXPECT_EQ(Stored(d.SettingsFile, QStringLiteral("Sync")).toInt(), 0);
}

TEST(Settings, StoredValuesAsTheWindowReadsThem) {
    struct TCase {
        QString outpath;
        QVariant saveType;
        QVariant sync;
        QString shownFolder;
        int index;
        bool checked;
        int savedIndex;
    };
    // Traces: blank "  \t " shows the default folder, and 3 selects index 3 and is saved back as
    // 3. Folder " /data/music " is trimmed, and 9 gives index -1, saved as -1. A Sync of 5 still
    // checks the box. With "abc" the list keeps index 1.
    const QList<TCase> cases = {
        {QStringLiteral("  \t "), 3, 1, MusicDefault(), 3, true, 3},
        {QStringLiteral(" /data/music "), 9, 0, QStringLiteral("/data/music"), -1, false, -1},
        {QStringLiteral("/x"), -1, 5, QStringLiteral("/x"), -1, true, -1},
        // A value of the wrong type is not read; the window opens all the same.
        {QStringLiteral("/y"), QStringLiteral("abc"), QStringLiteral("yes"), QStringLiteral("/y"), 1, false,
         1},
    };
    for (const TCase& c : cases) {
        // Each failure names the case by its folder and type.
        SCOPED_TRACE(c.outpath.toStdString() + " " + c.saveType.toString().toStdString());
        // A fresh device for each case gives each case its own settings file.
        TUiTestDevice d;
        Store(d.SettingsFile, QStringLiteral("Outpath"), c.outpath);
        Store(d.SettingsFile, QStringLiteral("SaveType"), c.saveType);
        Store(d.SettingsFile, QStringLiteral("Sync"), c.sync);
        TIpodQuenlorMFrm w(d.Options());
        EXPECT_EQ(w.DestEdt->text(), c.shownFolder);
        EXPECT_EQ(w.FormatLst->currentIndex(), c.index);
        EXPECT_EQ(w.iTunesCb->isChecked(), c.checked);
        w.close();
        // Closing saves whatever index the list ended at, so an unknown type becomes -1 in the
        // file.
        EXPECT_EQ(Stored(d.SettingsFile, QStringLiteral("SaveType")).toInt(), c.savedIndex);
    }
}

TEST(Settings, AnEmptiedFolderIsStoredEmptyAndTheDefaultComesBack) {
    TUiTestDevice d;
    {
        TIpodQuenlorMFrm w(d.Options());
        w.DestEdt->clear();
        w.close();
    }
    // Clearing the field saves an empty string, not the default folder.
    EXPECT_EQ(Stored(d.SettingsFile, QStringLiteral("Outpath")).toString(), QString());
    // A second window on the same file shows the default again, because the stored folder is
    // empty.
    TIpodQuenlorMFrm again(d.Options());
    EXPECT_EQ(again.DestEdt->text(), MusicDefault());
}

TEST(Settings, MusicAndPhotoFoldersAreIndependent) {
    TUiTestDevice d;
    {
        TSettingsStore store(d.SettingsFile);
        // The store writes to the same file before any window opens.
        store.WriteString(QStringLiteral("POutpath"), QStringLiteral("/photos"));
    }
    {
        TIpodQuenlorMFrm w(d.Options());
        w.DestEdt->setText(QStringLiteral("/music"));
        w.close();
    }
    TSettingsStore store(d.SettingsFile);
    // Saving the music folder from the window left the photo folder as it was.
    EXPECT_EQ(store.ReadString(QStringLiteral("POutpath")), QStringLiteral("/photos"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Outpath")), QStringLiteral("/music"));
    store.WriteString(QStringLiteral("POutpath"), QStringLiteral("/other photos"));
    EXPECT_EQ(store.ReadString(QStringLiteral("Outpath")), QStringLiteral("/music"));
    // ReadInt returns false for a missing key and leaves the output at 7.
    int missing = 7;
    EXPECT_FALSE(store.ReadInt(QStringLiteral("Nothing"), missing));
    EXPECT_EQ(missing, 7);
}

TEST(Settings, TrimRemovesControlCharactersAndBlanksOnly) {
    // Only control characters and spaces at the ends go. The inner space stays, the no-break
    // spaces in the second case are kept, and blanks only give an empty string.
    EXPECT_EQ(TrimControls(QStringLiteral("\x01 \t/a b/\r\n ")), QStringLiteral("/a b/"));
    EXPECT_EQ(TrimControls(QStringLiteral("\u00A0x\u00A0")), QStringLiteral("\u00A0x\u00A0"));
    EXPECT_EQ(TrimControls(QStringLiteral("   ")), QString());
}
