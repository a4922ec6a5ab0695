#pragma once

#include "FixtureDevice.h"
#include "TransferFrame.h"

#include <QStringList>
#include <QTemporaryDir>

class TIpodQuenlorMFrm;

// A disk-mode iPod tree in a temporary folder that the windows find as a removable
// drive, a settings file of its own, and desktop services that record what the window
// asked instead of showing it.
class TUiTestDevice {
public:
    TUiTestDevice();
    ~TUiTestDevice();

    // Writes the music database and the tracks' files; from then on the windows find
    // the iPod (before, it is not there).
    void Write(const TITunesDbContent& content);
    // Options for a window: recorded messages, scripted answers, no mount watching.
    TFrameOptions Options();
    // Sends the window's session a volume arrival or removal of the tree.
    void Arrive(TTransferFrame& window) const;
    void Remove(TTransferFrame& window) const;

    QTemporaryDir Dir;
    TFixtureDevice Tree;
    QString SettingsFile;
    QString Target;
    // "kind: text" of every message shown, in order.
    QStringList Messages;
    QMessageBox::StandardButton Answer = QMessageBox::No;
    QString PickedFolder;
    int PickerCalls = 0;
    QList<QUrl> Opened;
    QStringList HelpTopics;
};

// The sample library: five songs (one twice in a playlist), a movie, a book, playlists
// "Road Trip" (with an unknown id), "Smart One" (smart), a name of 19 characters.
TITunesDbContent SampleLibrary();
