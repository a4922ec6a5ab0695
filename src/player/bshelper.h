#pragma once

// The preview player: plays one local audio file at a time for the music window and tells
// that window when a song has played to its end.
//
// Created, used and destroyed on the user-interface thread; one player exists at a time.
// The end of a song is noticed on an audio thread, which only posts WM_PREVIEW_ENDED
// (a QEvent of that type, posted) to the window given at creation.

#include "bsbase.h"

#include <QString>
#include <QtGlobal>

class QObject;

// Posted to the player's window when a song has played to its end.
constexpr int WM_PREVIEW_ENDED = 2156;

class TBsPodPlayer {
public:
    // window receives WM_PREVIEW_ENDED and must outlive the player. libraryFile names the
    // audio library to load instead of the system's; when it is empty, the environment
    // variable QUENLOR_AUDIO_LIB may name one.
    TBsPodPlayer(QObject* windowHandle, bool extractLibraries, const QString& libraryFile = QString());
    ~TBsPodPlayer();
    TBsPodPlayer(const TBsPodPlayer&) = delete;
    TBsPodPlayer& operator=(const TBsPodPlayer&) = delete;

    // Stops the current song first. False when the name is empty (Status 4) or the file
    // cannot be opened or played.
    bool Play(const QString& fileName);
    void Stop();
    void Pause();
    void Resume();
    // 0 stopped or no song, 1 playing (also while stalled), 2 paused, 3 any other state.
    quint8 GetPlayState() const;
    // 0 ready, 1 the audio library could not be loaded or started, 2 a plug-in is missing,
    // 4 Play received an empty name.
    quint8 Status() const { return FStatus; }
    // Where the audio library files were extracted; always empty, since the player uses
    // the system's own libraries.
    const QString& Folder() const { return FFolder; }

private:
    enum { StreamSlot = 0, AacSlot = 1, AlacSlot = 2 };

    bool LoadPlugin(const QString& path, int slot);
    DWORD ChannelActivity() const;
    void StopAndFree();
    void FreePlugins();

    QString FFolder;
    HSYNC FSyncHandle = 0;
    quint8 FStatus = 1;
    // The current song's stream, then the AAC and Apple Lossless plug-ins; 0 when none.
    DWORD FHandles[3] = {0, 0, 0};
};
