#include "bsbase.h"
#include "bsbaseGst.h"

#include <QByteArray>
#include <QFileInfo>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

using BassGst::E;

// How a stream is released exactly once.
//
// Two threads may release the same stream: the user-interface thread (Stop, Play of the
// next song) and a GStreamer streaming thread, where the end callback stops and frees
// the stream that just ended. Every open stream sits in one table keyed by its handle,
// and releasing it means taking it out of that table: the look-up and the removal are
// one step under the table lock. Whoever takes the stream out owns its release; anyone
// coming later finds no stream under that handle and does nothing. The bus handler gets
// the handle number, never a pointer, so a message arriving after the release finds
// nothing either. A stream taken out on a streaming thread cannot stop its own pipeline
// there (that waits for the very thread), so its tear-down is handed to a GStreamer
// thread (gst_element_call_async); BASS_Free waits for those and for end callbacks under
// way before the player goes.

namespace {

enum TActivity : int { Stopped, Playing, Paused };

// Audio only: a movie previews its sound without opening a video window.
constexpr guint PlayFlagAudio = 1u << 1;
constexpr guint PlayFlagSoftVolume = 1u << 4;
// A local file opens and decodes its start in far less; beyond this it counts as unplayable.
constexpr GstClockTime OpenTimeout = 10 * GST_SECOND;

struct TStream {
    explicit TStream(GstElement* pipeline) : Pipeline(pipeline) {}
    ~TStream() { E.ObjectUnref(Pipeline); }
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    GstElement* const Pipeline;
    // Serialises state changes of the user-interface thread with a tear-down running on a
    // GStreamer thread, so that a released pipeline is never set going again.
    std::mutex StateLock;
    bool Released = false; // under StateLock
    std::atomic<int> Activity{Stopped};
    std::atomic<bool> Ended{false};
    std::atomic<bool> Stalled{false};
    // The end callback, under the table lock.
    SYNCPROC Proc = nullptr;
    void* User = nullptr;
    HSYNC Sync = 0;
};
using TStreamRef = std::shared_ptr<TStream>;

std::mutex TableLock;
std::condition_variable Idle; // signalled when the two counts below drop
std::map<HSTREAM, TStreamRef> Streams;
HSTREAM LastHandle = 0;
HSYNC LastSync = 0;
int CallbacksUnderWay = 0; // under TableLock
int TearDownsPending = 0;  // under TableLock

// Set on a streaming thread while it runs an end callback.
thread_local bool InEndCallback = false;

TStreamRef Find(DWORD handle) {
    std::lock_guard<std::mutex> lock(TableLock);
    auto it = Streams.find(handle);
    return it == Streams.end() ? nullptr : it->second;
}

void TearDown(TStream& stream) {
    std::lock_guard<std::mutex> lock(stream.StateLock);
    stream.Released = true;
    stream.Activity = Stopped;
    E.SetState(stream.Pipeline, GST_STATE_NULL);
}

void TearDownOnGstThread(GstElement*, gpointer data) {
    auto* held = static_cast<TStreamRef*>(data);
    TearDown(**held);
    delete held;
    std::lock_guard<std::mutex> lock(TableLock);
    --TearDownsPending;
    Idle.notify_all();
}

// Runs on a streaming thread: the stream played to its end, or broke off while playing.
void StreamEnded(HSTREAM handle) {
    std::unique_lock<std::mutex> lock(TableLock);
    auto it = Streams.find(handle);
    if (it == Streams.end()) return;
    TStream& stream = *it->second;
    if (stream.Ended.exchange(true) || !stream.Proc) return;
    const SYNCPROC proc = stream.Proc;
    void* const user = stream.User;
    const HSYNC sync = stream.Sync;
    ++CallbacksUnderWay;
    lock.unlock();
    InEndCallback = true;
    proc(sync, handle, 0, user);
    InEndCallback = false;
    lock.lock();
    --CallbacksUnderWay;
    Idle.notify_all();
}

GstBusSyncReply BusMessage(GstBus*, GstMessage* message, gpointer data) {
    const auto handle = HSTREAM(reinterpret_cast<quintptr>(data));
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        StreamEnded(handle);
        break;
    case GST_MESSAGE_ERROR:
        // An error while opening shows in the state change that waits for it; once the
        // song plays, a stream that breaks off has ended.
        if (TStreamRef stream = Find(handle); stream && stream->Activity != Stopped) StreamEnded(handle);
        break;
    case GST_MESSAGE_BUFFERING:
        if (TStreamRef stream = Find(handle)) {
            gint percent = 100;
            E.ParseBuffering(message, &percent);
            stream->Stalled = percent < 100;
        }
        break;
    default:
        break;
    }
    // Nobody reads the bus: every message ends here.
    return GST_BUS_DROP;
}

TStreamRef Take(DWORD handle) {
    std::lock_guard<std::mutex> lock(TableLock);
    auto it = Streams.find(handle);
    if (it == Streams.end()) return nullptr;
    TStreamRef stream = std::move(it->second);
    Streams.erase(it);
    if (InEndCallback) ++TearDownsPending;
    return stream;
}

GstElement* MakeAudioSink() {
    const QByteArray description = qgetenv("QUENLOR_AUDIO_SINK").trimmed();
    if (description.isEmpty()) return E.FactoryMake("autoaudiosink", nullptr);
    GError* error = nullptr;
    GstElement* sink = E.ParseBin(description.constData(), TRUE, &error);
    if (error) E.ErrorFree(error);
    return sink;
}

QString FileNameOf(const void* file, DWORD flags) {
    if (flags & BASS_UNICODE) return QString::fromUtf16(static_cast<const char16_t*>(file));
    return QString::fromLocal8Bit(static_cast<const char*>(file));
}

} // namespace

namespace BassGst {

void ReleaseAllStreams() {
    std::map<HSTREAM, TStreamRef> open;
    {
        std::lock_guard<std::mutex> lock(TableLock);
        open.swap(Streams);
    }
    for (auto& entry : open)
        TearDown(*entry.second);
    open.clear();
    std::unique_lock<std::mutex> lock(TableLock);
    Idle.wait(lock, [] { return CallbacksUnderWay == 0 && TearDownsPending == 0; });
}

} // namespace BassGst

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    if (!BassLibraryLoaded() || mem || !file || offset != 0 || length != 0) return 0;
    const QFileInfo info(FileNameOf(file, flags));
    if (!info.isFile()) return 0;
    const QByteArray uri = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();

    GstElement* pipeline = E.FactoryMake("playbin", nullptr);
    if (!pipeline) return 0;
    GstElement* sink = MakeAudioSink();
    if (!sink && qEnvironmentVariableIsSet("QUENLOR_AUDIO_SINK")) {
        E.ObjectUnref(pipeline);
        return 0;
    }
    E.ObjectSet(pipeline, "uri", uri.constData(), "flags", PlayFlagAudio | PlayFlagSoftVolume, nullptr);
    if (sink) E.ObjectSet(pipeline, "audio-sink", sink, nullptr);

    auto stream = std::make_shared<TStream>(pipeline);
    HSTREAM handle = 0;
    {
        std::lock_guard<std::mutex> lock(TableLock);
        do {
            handle = ++LastHandle;
        } while (handle == 0 || Streams.count(handle));
        Streams.emplace(handle, stream);
    }
    GstBus* bus = E.GetBus(pipeline);
    E.SetSyncHandler(bus, BusMessage, reinterpret_cast<gpointer>(quintptr(handle)), nullptr);
    E.ObjectUnref(bus);

    // Open the file and decode its start, so that a file GStreamer cannot play is refused
    // here and playing starts at once.
    GstState reached = GST_STATE_VOID_PENDING;
    if (E.SetState(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
        E.GetState(pipeline, &reached, nullptr, OpenTimeout) != GST_STATE_CHANGE_SUCCESS ||
        reached != GST_STATE_PAUSED) {
        if (TStreamRef taken = Take(handle)) TearDown(*taken);
        return 0;
    }
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle) {
    TStreamRef stream = Take(handle);
    if (!stream) return 0;
    if (InEndCallback) {
        GstElement* pipeline = stream->Pipeline;
        E.CallAsync(pipeline, TearDownOnGstThread, new TStreamRef(std::move(stream)), nullptr);
        return 1;
    }
    TearDown(*stream);
    return 1;
}

DWORD BASS_ChannelIsActive(DWORD handle) {
    TStreamRef stream = Find(handle);
    if (!stream || stream->Ended) return BASS_ACTIVE_STOPPED;
    switch (stream->Activity) {
    case Playing:
        return stream->Stalled ? BASS_ACTIVE_STALLED : BASS_ACTIVE_PLAYING;
    case Paused:
        return BASS_ACTIVE_PAUSED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL) {
    TStreamRef stream = Find(handle);
    if (!stream || stream->Ended || InEndCallback) return 0;
    std::lock_guard<std::mutex> lock(stream->StateLock);
    if (stream->Released || E.SetState(stream->Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return 0;
    stream->Activity = Playing;
    return 1;
}

BOOL BASS_ChannelPause(DWORD handle) {
    TStreamRef stream = Find(handle);
    if (!stream || stream->Ended || stream->Activity != Playing || InEndCallback) return 0;
    std::lock_guard<std::mutex> lock(stream->StateLock);
    if (stream->Released || E.SetState(stream->Pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return 0;
    stream->Activity = Paused;
    return 1;
}

BOOL BASS_ChannelStop(DWORD handle) {
    TStreamRef stream = Find(handle);
    if (!stream) return 0;
    stream->Activity = Stopped;
    // On the streaming thread the song has already ended, and the pipeline cannot be
    // stopped from inside itself; the release that follows tears it down.
    if (InEndCallback) return 1;
    std::lock_guard<std::mutex> lock(stream->StateLock);
    if (!stream->Released) E.SetState(stream->Pipeline, GST_STATE_NULL);
    return 1;
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD, SYNCPROC proc, void* user) {
    if (type != BASS_SYNC_END || !proc) return 0;
    std::lock_guard<std::mutex> lock(TableLock);
    auto it = Streams.find(handle);
    if (it == Streams.end()) return 0;
    if (++LastSync == 0) ++LastSync;
    it->second->Proc = proc;
    it->second->User = user;
    it->second->Sync = LastSync;
    return LastSync;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync) {
    std::lock_guard<std::mutex> lock(TableLock);
    auto it = Streams.find(handle);
    if (it == Streams.end() || sync == 0 || it->second->Sync != sync) return 0;
    it->second->Proc = nullptr;
    it->second->User = nullptr;
    it->second->Sync = 0;
    return 1;
}
