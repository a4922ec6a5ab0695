/*
 * Builds a throwaway disk-mode iPod in a temporary folder, with its own settings path and target
 * folder, and gives windows options whose desktop services record each request in this object's
 * lists instead of showing anything. The iPod stays hidden because QUENLOR_DEVICE_ROOTS points at
 * a nonexistent "absent" folder until Write lays down the database and media files and points the
 * variable at the tree root. The destructor unsets the variable. Arrive and Remove feed the
 * window's device a volume message for that root, and SampleLibrary builds the content Write
 * takes.
 */
#include "UiTestDevice.h"

#include "iPodDev.h"

#include <QDir>

// Dir is declared before Tree in the class, so it already exists when Tree is built from its path.
TUiTestDevice::TUiTestDevice() : Tree(Dir.filePath(QStringLiteral("ipod"))) {
    SettingsFile = Dir.filePath(QStringLiteral("config/Quenlor.ini"));
    Target = Dir.filePath(QStringLiteral("target"));
    // Until the database is written the iPod is not there.
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(Dir.filePath(QStringLiteral("absent"))));
}

// The variable is process-wide, so leaving it set would let a later test see this device's tree.
TUiTestDevice::~TUiTestDevice() {
    qunsetenv("QUENLOR_DEVICE_ROOTS");
}

void TUiTestDevice::Write(const TITunesDbContent& content) {
    Tree.WriteITunesDb(content);
    Tree.WriteMediaFor(content.Tracks);
    // The root is published only after both writes, so a window never finds a half-written tree.
    qputenv("QUENLOR_DEVICE_ROOTS", QFile::encodeName(Tree.Root));
}

TFrameOptions TUiTestDevice::Options() {
    TFrameOptions o;
    o.WatchMounts = false;
    o.SettingsFile = SettingsFile;
    // The lambdas capture this, so the options must not outlive the device. For example, with
    // Answer No a Yes|No prompt gets No, and an Ok-only message gets Ok.
    o.Services.Message = [this](QWidget*, TMsgKind kind, const QString& text,
                                QMessageBox::StandardButtons buttons) {
        // The table is indexed by int(kind), so its order has to follow TMsgKind's values.
        static const char* const Kinds[] = {"warning", "error", "information", "confirmation"};
        Messages.append(QString::fromLatin1(Kinds[int(kind)]) + QStringLiteral(": ") + text);
        return buttons.testFlag(Answer) ? Answer : QMessageBox::Ok;
    };
    // Returns PickedFolder, which is empty unless a test sets it, and counts each call.
    o.Services.PickFolder = [this](QWidget*, const QString&) {
        ++PickerCalls;
        return PickedFolder;
    };
    o.Services.OpenUrl = [this](const QUrl& url) {
        Opened.append(url);
        return true;
    };
    o.Services.ShowHelp = [this](QWidget*, const QString& topic) { HelpTopics.append(topic); };
    o.Services.ShowLog = [](QWidget*, const QString&) {};
    return o;
}

void TUiTestDevice::Arrive(TTransferFrame& window) const {
    // The volume message carries the tree root as its path, the same root Write publishes.
    window.Device()->WndProc({WM_DEVICECHANGE, DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, Tree.Root});
}

void TUiTestDevice::Remove(TTransferFrame& window) const {
    window.Device()->WndProc({WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, Tree.Root});
}

TITunesDbContent SampleLibrary() {
    auto track = [](quint32 id, const char* title, const char* artist, const char* album, const char* genre,
                    const char* file, quint32 size, quint32 ms) {
        TFixtureTrack t;
        t.Id = id;
        t.Title = QString::fromUtf8(title);
        t.Artist = QString::fromUtf8(artist);
        t.Album = QString::fromUtf8(album);
        t.Genre = QString::fromUtf8(genre);
        // Locations use the iPod's colon-separated form, all under folder F00.
        t.Location = QStringLiteral(":iPod_Control:Music:F00:") + QString::fromLatin1(file);
        t.Size = size;
        t.DurationMs = ms;
        return t;
    };
    TITunesDbContent c;
    // Sizes and durations all differ, so sorting by either gives one fixed order. The third title
    // is split into two literals so the hex escape does not run on into the letters after it. The
    // film and the book have no album or genre, and the book's duration is 0.
    c.Tracks = {
        track(11, "The ABC Song", "Kids", "Letters", "Pop", "A001.mp3", 3000, 120000),
        track(12, "Blue Water", "Ocean", "Abcd Tales", "Rock", "A002.mp3", 1000, 200000),
        track(13,
              "\xC3\xA0"
              "bc Song",
              "Accent", "Other", "Jazz", "A003.mp3", 5000, 90000),
        track(14, "zebra", "Zoo", "Animals", "Pop", "A004.mp3", 2000, 300000),
        track(15, "Calm", "Sea", "Waves", "Ambient", "A005.mp3", 4000, 60000),
        track(16, "A Film", "Director", "", "", "A006.m4v", 9000, 5400000),
        track(17, "A Book", "Writer", "", "", "A007.epub", 700, 0),
    };
    TFixturePlaylist master;
    master.Name = QStringLiteral("Test iPod");
    for (const TFixtureTrack& t : c.Tracks)
        master.TrackIds.append(t.Id);
    TFixturePlaylist road;
    road.Name = QStringLiteral("Road Trip");
    // Id 999 matches no track, and 14 appears twice, so the playlist has four entries for two
    // known songs.
    road.TrackIds = {14, 11, 999, 14};
    TFixturePlaylist smart;
    smart.Name = QStringLiteral("Smart One");
    smart.Smart = true;
    smart.TrackIds = {15};
    TFixturePlaylist longName;
    // Exactly 19 characters long.
    longName.Name = QStringLiteral("Nineteen characters");
    longName.TrackIds = {12};
    c.Playlists = {master, road, smart, longName};
    return c;
}
