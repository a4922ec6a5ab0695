#pragma once

// Inside the audio binding: the GStreamer entry points it binds, shared by its two files.
// GStreamer's headers give the types only; nothing is linked against the library.

#include <gst/gst.h>

namespace BassGst {

struct TEntryPoints {
    decltype(&gst_init_check) InitCheck = nullptr;
    decltype(&gst_element_factory_make) FactoryMake = nullptr;
    decltype(&gst_element_factory_find) FactoryFind = nullptr;
    decltype(&gst_parse_bin_from_description) ParseBin = nullptr;
    decltype(&gst_element_set_state) SetState = nullptr;
    decltype(&gst_element_get_state) GetState = nullptr;
    decltype(&gst_element_call_async) CallAsync = nullptr;
    decltype(&gst_element_get_bus) GetBus = nullptr;
    decltype(&gst_bus_set_sync_handler) SetSyncHandler = nullptr;
    decltype(&gst_object_ref) ObjectRef = nullptr;
    decltype(&gst_object_unref) ObjectUnref = nullptr;
    decltype(&gst_message_parse_buffering) ParseBuffering = nullptr;
    decltype(&gst_caps_from_string) CapsFromString = nullptr;
    decltype(&gst_mini_object_unref) MiniObjectUnref = nullptr;
    decltype(&gst_element_factory_list_get_elements) FactoryListElements = nullptr;
    decltype(&gst_element_factory_list_filter) FactoryListFilter = nullptr;
    decltype(&gst_plugin_feature_list_free) FeatureListFree = nullptr;
    decltype(&gst_plugin_feature_load) FeatureLoad = nullptr;
    // GLib and GObject come with GStreamer (it depends on them); the lookup through its
    // handle finds them.
    decltype(&g_object_set) ObjectSet = nullptr;
    decltype(&g_error_free) ErrorFree = nullptr;
};

// Bound entry points; all null while the library is not loaded.
extern TEntryPoints E;

// Releases every stream still open and waits until nothing runs on GStreamer's threads
// on our behalf (end callbacks, tear-downs handed to a GStreamer thread).
void ReleaseAllStreams();

} // namespace BassGst
