#include "bsbase.h"
#include "bsbaseGst.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <vector>

const char* const BassLibraryFile = "libgstreamer-1.0.so.0";

namespace BassGst {
TEntryPoints E;
}

using BassGst::E;

namespace {

void* BassLibrary = nullptr;

template <typename T> void** SlotOf(T& fn) {
    return reinterpret_cast<void**>(&fn);
}

struct TBinding {
    void** Slot;
    const char* Name;
};

// The fixed list, in binding order; every one is required.
const TBinding Bindings[] = {
    {SlotOf(E.InitCheck), "gst_init_check"},
    {SlotOf(E.FactoryMake), "gst_element_factory_make"},
    {SlotOf(E.FactoryFind), "gst_element_factory_find"},
    {SlotOf(E.ParseBin), "gst_parse_bin_from_description"},
    {SlotOf(E.SetState), "gst_element_set_state"},
    {SlotOf(E.GetState), "gst_element_get_state"},
    {SlotOf(E.CallAsync), "gst_element_call_async"},
    {SlotOf(E.GetBus), "gst_element_get_bus"},
    {SlotOf(E.SetSyncHandler), "gst_bus_set_sync_handler"},
    {SlotOf(E.ObjectRef), "gst_object_ref"},
    {SlotOf(E.ObjectUnref), "gst_object_unref"},
    {SlotOf(E.ParseBuffering), "gst_message_parse_buffering"},
    {SlotOf(E.CapsFromString), "gst_caps_from_string"},
    {SlotOf(E.MiniObjectUnref), "gst_mini_object_unref"},
    {SlotOf(E.FactoryListElements), "gst_element_factory_list_get_elements"},
    {SlotOf(E.FactoryListFilter), "gst_element_factory_list_filter"},
    {SlotOf(E.FeatureListFree), "gst_plugin_feature_list_free"},
    {SlotOf(E.FeatureLoad), "gst_plugin_feature_load"},
    {SlotOf(E.ObjectSet), "g_object_set"},
    {SlotOf(E.ErrorFree), "g_error_free"},
};

// The plug-ins, by the format each one adds, and the decoder input that stands for it.
struct TPlugin {
    const char* Name;
    const char* DecoderCaps;
};
const TPlugin Plugins[] = {
    {"aac", "audio/mpeg, mpegversion=(int)4"},
    {"alac", "audio/x-alac"},
};
constexpr int PluginCount = int(sizeof Plugins / sizeof Plugins[0]);
bool PluginLoaded[PluginCount] = {};

// The best audio decoder, of a rank GStreamer would pick when playing, that takes these
// caps (a new reference), or none. A decoder whose rank was lowered to none
// (GST_PLUGIN_FEATURE_RANK) is never picked, so it does not count.
GstPluginFeature* BestDecoderFor(const char* capsText) {
    GstCaps* caps = E.CapsFromString(capsText);
    if (!caps) return nullptr;
    GList* decoders = E.FactoryListElements(
        GST_ELEMENT_FACTORY_TYPE_DECODER | GST_ELEMENT_FACTORY_TYPE_MEDIA_AUDIO, GST_RANK_MARGINAL);
    GList* fitting = E.FactoryListFilter(decoders, caps, GST_PAD_SINK, FALSE);
    // The list comes sorted by rank, the best first.
    auto* best = fitting ? static_cast<GstPluginFeature*>(E.ObjectRef(fitting->data)) : nullptr;
    E.FeatureListFree(fitting);
    E.FeatureListFree(decoders);
    E.MiniObjectUnref(GST_MINI_OBJECT_CAST(caps));
    return best;
}

// Loading a decoder's module takes a few hundred milliseconds (the AAC and Apple Lossless
// decoders bring the libav libraries): it runs beside the user-interface thread, so that
// neither the device's arrival nor the first song waits for it.
std::vector<std::thread> Preloads;

// Loads a decoder's module; takes over the reference.
void LoadFeature(GstPluginFeature* feature) {
    if (!feature) return;
    if (GstPluginFeature* loaded = E.FeatureLoad(feature)) E.ObjectUnref(loaded);
    E.ObjectUnref(feature);
}

void Preload(std::function<void()> work) {
    Preloads.emplace_back([work = std::move(work)] {
        // Behind the user-interface thread when the processors are busy (on Linux the
        // nice value of the calling thread alone).
        setpriority(PRIO_PROCESS, 0, 10);
        work();
    });
}

// What every song needs besides its decoder, and the MP3 decoder: loaded in the
// background too, so that the first song starts as fast as the later ones.
const char* const PlaybackElements[] = {"playbin",      "uridecodebin",  "decodebin",      "filesrc",
                                        "qtdemux",      "id3demux",      "mpegaudioparse", "aacparse",
                                        "audioconvert", "audioresample", "volume",         "autoaudiosink"};

void PreloadPlayback() {
    GstPluginFeature* mp3 = BestDecoderFor("audio/mpeg, mpegversion=(int)1");
    Preload([mp3] {
        for (const char* name : PlaybackElements)
            if (GstElementFactory* factory = E.FactoryFind(name))
                LoadFeature(GST_PLUGIN_FEATURE_CAST(factory));
        LoadFeature(mp3);
    });
}

void JoinPreloads() {
    for (std::thread& t : Preloads)
        t.join();
    Preloads.clear();
}

} // namespace

bool LoadBassLibrary(const QString& path) {
    if (BassLibrary) return true;
    // Kept resident after the last close: GStreamer leaves threads and registered types
    // behind that must not lose their code.
    BassLibrary = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!BassLibrary) return false;
    for (const TBinding& b : Bindings) {
        *b.Slot = dlsym(BassLibrary, b.Name);
        if (!*b.Slot) {
            UnloadBassLibrary();
            return false;
        }
    }
    return true;
}

void UnloadBassLibrary() {
    JoinPreloads();
    if (BassLibrary) dlclose(BassLibrary);
    BassLibrary = nullptr;
    E = BassGst::TEntryPoints();
    for (bool& loaded : PluginLoaded)
        loaded = false;
}

bool BassLibraryLoaded() {
    return BassLibrary != nullptr;
}

BOOL BASS_Init(int, DWORD, DWORD, void*, const void*) {
    if (!BassLibrary) return 0;
    GError* error = nullptr;
    // Starting GStreamer a second time in a process is harmless and reports success.
    const bool ok = E.InitCheck(nullptr, nullptr, &error);
    if (error) E.ErrorFree(error);
    if (ok) PreloadPlayback();
    return ok ? 1 : 0;
}

BOOL BASS_Free() {
    if (!BassLibrary) return 0;
    BassGst::ReleaseAllStreams();
    JoinPreloads();
    for (bool& loaded : PluginLoaded)
        loaded = false;
    return 1;
}

HPLUGIN BASS_PluginLoad(const char* file, DWORD) {
    if (!BassLibrary || !file) return 0;
    const QString name = QFileInfo(QFile::decodeName(file)).completeBaseName().toLower();
    for (int i = 0; i < PluginCount; ++i) {
        if (name != QLatin1String(Plugins[i].Name)) continue;
        GstPluginFeature* decoder = BestDecoderFor(Plugins[i].DecoderCaps);
        if (!decoder) return 0;
        Preload([decoder] { LoadFeature(decoder); });
        PluginLoaded[i] = true;
        return HPLUGIN(i + 1);
    }
    return 0;
}

BOOL BASS_PluginFree(HPLUGIN handle) {
    const int i = int(handle) - 1;
    if (i < 0 || i >= PluginCount || !PluginLoaded[i]) return 0;
    PluginLoaded[i] = false;
    return 1;
}
