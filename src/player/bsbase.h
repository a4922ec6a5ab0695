#pragma once

// The audio library binding for the preview player. The player speaks to a small set of
// stream calls (initialise, plug-ins, a stream from a file, play, pause, stop, activity,
// an end-of-stream callback); this unit carries them out with GStreamer. GStreamer is
// never linked: libgstreamer-1.0 is loaded at run time and a fixed list of its entry
// points is bound by name; it counts as present only when every one was found.
//
// A stream is a playbin on the file's URI. Its audio goes to the system's default output
// (autoaudiosink), or to the sink description in QUENLOR_AUDIO_SINK (for example
// "fakesink sync=true" or "wavenc ! filesink location=/tmp/x.wav").
//
// Threads: everything is called on one thread (the user-interface thread), except that a
// stream's end callback runs on a GStreamer streaming thread and may itself stop and
// free the stream it reports (see BASS_StreamFree).

#include <QString>
#include <cstdint>

using DWORD = std::uint32_t;
using QWORD = std::uint64_t;
using BOOL = int;
using HSTREAM = DWORD;
using HSYNC = DWORD;
using HPLUGIN = DWORD;
using SYNCPROC = void (*)(HSYNC handle, DWORD channel, DWORD data, void* user);

// The file name given to BASS_StreamCreateFile is UTF-16 (char16_t, null-terminated).
constexpr DWORD BASS_UNICODE = 0x80000000;
// The only sync type there is: the stream played to its end.
constexpr DWORD BASS_SYNC_END = 2;
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;
constexpr DWORD BASS_ACTIVE_STALLED = 2;
constexpr DWORD BASS_ACTIVE_PAUSED = 3;

// The audio library's file: GStreamer's core library by its soname.
extern const char* const BassLibraryFile;

// Loads the library named by path (a soname or a file) and binds its entry points.
// True at once when it is already loaded.
bool LoadBassLibrary(const QString& path);
// Forgets the binding. GStreamer cannot be unloaded from a process that has started it
// (its threads and registered types live on), so the module itself stays resident.
void UnloadBassLibrary();
bool BassLibraryLoaded();

// Starts GStreamer. Device, rate, flags, window and class id have no counterpart.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
// Waits for every stream released from a streaming thread to be torn down and for every
// end callback under way to return. GStreamer stays initialised (it cannot start twice).
BOOL BASS_Free();

// A plug-in is a format the player needs beyond those GStreamer always plays: "aac"
// (AAC and MPEG-4 audio) and "alac" (Apple Lossless); a folder before the name and an
// extension after it are ignored. It loads when GStreamer has a decoder for the format.
HPLUGIN BASS_PluginLoad(const char* file, DWORD flags);
BOOL BASS_PluginFree(HPLUGIN handle);

// A stream on a local file, ready to play (the file is opened and its start decoded);
// 0 when it cannot be opened or decoded. Only whole files (offset and length 0).
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
// Releases the stream. A stream is released once: a second call, or a call for a stream
// the end callback released, returns 0 and does nothing.
BOOL BASS_StreamFree(HSTREAM handle);
// 0 stopped (also never played, ended, released or unknown), 1 playing, 2 stalled
// (waiting for data), 3 paused.
DWORD BASS_ChannelIsActive(DWORD handle);
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
BOOL BASS_ChannelStop(DWORD handle);
BOOL BASS_ChannelPause(DWORD handle);
// One end callback per stream, called once, on a GStreamer streaming thread.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);
