#include "bshelper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <atomic>

namespace {

// Read on the audio thread when a song ends, so both are atomic.
std::atomic<QObject*> PlayerWindow{nullptr};
// A song was started and has not been stopped.
std::atomic<bool> Playing{false};

// Runs on a GStreamer streaming thread at the end of a song. It releases the stream that
// ended (the binding guarantees a stream is released once, whoever comes first) and tells
// the window; it never touches the player.
void EndSyncProc(HSYNC sync, DWORD channel, DWORD, void*) {
    BASS_ChannelRemoveSync(channel, sync);
    BASS_ChannelStop(channel);
    BASS_StreamFree(channel);
    Playing = false;
    if (QObject* window = PlayerWindow.load())
        QCoreApplication::postEvent(window, new QEvent(QEvent::Type(WM_PREVIEW_ENDED)));
}

} // namespace

TBsPodPlayer::TBsPodPlayer(QObject* windowHandle, bool extractLibraries, const QString& libraryFile) {
    PlayerWindow = windowHandle;
    FStatus = 1;
    // The audio libraries are the system's own: there is nothing to extract, whatever
    // extractLibraries asks, and Folder stays empty.
    Q_UNUSED(extractLibraries);
    FFolder.clear();
    QString library = libraryFile;
    if (library.isEmpty()) library = qEnvironmentVariable("QUENLOR_AUDIO_LIB");
    if (library.isEmpty()) library = QString::fromLatin1(BassLibraryFile);
    if (!LoadBassLibrary(library)) return;
    if (!BASS_Init(-1, 44100, 0, windowHandle, nullptr)) return;
    FStatus = 0;
    const bool aac = LoadPlugin(FFolder + QStringLiteral("aac"), AacSlot);
    const bool alac = LoadPlugin(FFolder + QStringLiteral("alac"), AlacSlot);
    if (!aac || !alac) FStatus = 2;
}

TBsPodPlayer::~TBsPodPlayer() {
    Stop();
    FreePlugins();
    if (BassLibraryLoaded()) BASS_Free();
    UnloadBassLibrary();
    PlayerWindow = nullptr;
}

bool TBsPodPlayer::LoadPlugin(const QString& path, int slot) {
    FHandles[slot] = BASS_PluginLoad(QFile::encodeName(path).constData(), 0);
    return FHandles[slot] != 0;
}

void TBsPodPlayer::FreePlugins() {
    for (int slot : {AacSlot, AlacSlot}) {
        if (FHandles[slot]) BASS_PluginFree(FHandles[slot]);
        FHandles[slot] = 0;
    }
}

DWORD TBsPodPlayer::ChannelActivity() const {
    if (FHandles[StreamSlot] == 0) return BASS_ACTIVE_STOPPED;
    return BASS_ChannelIsActive(FHandles[StreamSlot]);
}

quint8 TBsPodPlayer::GetPlayState() const {
    switch (ChannelActivity()) {
    case BASS_ACTIVE_STOPPED:
        return 0;
    case BASS_ACTIVE_PLAYING:
    case BASS_ACTIVE_STALLED:
        return 1;
    case BASS_ACTIVE_PAUSED:
        return 2;
    default:
        return 3;
    }
}

void TBsPodPlayer::StopAndFree() {
    const DWORD stream = FHandles[StreamSlot];
    BASS_ChannelRemoveSync(stream, FSyncHandle);
    BASS_ChannelStop(stream);
    BASS_StreamFree(stream);
    Playing = false;
}

bool TBsPodPlayer::Play(const QString& fileName) {
    if (ChannelActivity() != BASS_ACTIVE_STOPPED) StopAndFree();
    if (fileName.isEmpty()) {
        FStatus = 4;
        return false;
    }
    if (!BassLibraryLoaded()) return false;
    DWORD& stream = FHandles[StreamSlot];
    stream = BASS_StreamCreateFile(0, fileName.utf16(), 0, 0, BASS_UNICODE);
    if (stream == 0) return false;
    FSyncHandle = BASS_ChannelSetSync(stream, BASS_SYNC_END, 0, EndSyncProc, nullptr);
    if (BASS_ChannelPlay(stream, 0)) {
        Playing = true;
        return true;
    }
    BASS_StreamFree(stream);
    stream = 0;
    return false;
}

void TBsPodPlayer::Stop() {
    if (ChannelActivity() != BASS_ACTIVE_STOPPED)
        StopAndFree();
    else if (Playing)
        BASS_StreamFree(FHandles[StreamSlot]);
    FHandles[StreamSlot] = 0;
}

void TBsPodPlayer::Pause() {
    if (ChannelActivity() == BASS_ACTIVE_PLAYING) BASS_ChannelPause(FHandles[StreamSlot]);
}

void TBsPodPlayer::Resume() {
    if (ChannelActivity() == BASS_ACTIVE_PAUSED) BASS_ChannelPlay(FHandles[StreamSlot], 0);
}
