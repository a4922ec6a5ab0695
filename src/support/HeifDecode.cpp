// HEIF/HEIC pictures through libheif, loaded when the first such picture is met: with
// the codecs it brings (x265, libde265, aom, dav1d) it would otherwise be loaded,
// relocated and initialised by every run of the program, also by the many runs that
// never see an HEIF picture.
#include "ImageLib.h"

#include <QImage>
#include <cstring>
#include <dlfcn.h>
#include <libheif/heif.h>

namespace {

// No camera picture comes near this; a damaged header must not make us allocate more.
constexpr qint64 MaxHeifPixels = 200LL * 1000 * 1000;

// The library's soname of the libheif 1 series the headers describe.
constexpr const char* HeifLibrary = "libheif.so.1";

struct THeifApi {
    decltype(&heif_check_filetype) CheckFiletype = nullptr;
    decltype(&heif_context_alloc) ContextAlloc = nullptr;
    decltype(&heif_context_free) ContextFree = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) ReadFromMemory = nullptr;
    decltype(&heif_context_get_primary_image_handle) PrimaryImageHandle = nullptr;
    decltype(&heif_image_handle_get_list_of_thumbnail_IDs) ThumbnailIds = nullptr;
    decltype(&heif_image_handle_get_thumbnail) Thumbnail = nullptr;
    decltype(&heif_image_handle_get_width) HandleWidth = nullptr;
    decltype(&heif_image_handle_get_height) HandleHeight = nullptr;
    decltype(&heif_image_handle_release) HandleRelease = nullptr;
    decltype(&heif_decode_image) DecodeImage = nullptr;
    decltype(&heif_image_get_width) ImageWidth = nullptr;
    decltype(&heif_image_get_height) ImageHeight = nullptr;
    decltype(&heif_image_get_plane_readonly) PlaneReadonly = nullptr;
    decltype(&heif_image_release) ImageRelease = nullptr;
};

template <typename T> bool Bind(void* library, T& slot, const char* name) {
    slot = reinterpret_cast<T>(dlsym(library, name));
    return slot != nullptr;
}

// The entry points, or null when the library or one of them is missing. Loaded once,
// safely from several threads (the camera pages decode on workers).
const THeifApi* Heif() {
    static const THeifApi* const api = []() -> const THeifApi* {
        // Kept loaded: its codecs register themselves once and keep threads.
        void* library = dlopen(HeifLibrary, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) return nullptr;
        static THeifApi a;
        const bool ok = Bind(library, a.CheckFiletype, "heif_check_filetype") &&
                        Bind(library, a.ContextAlloc, "heif_context_alloc") &&
                        Bind(library, a.ContextFree, "heif_context_free") &&
                        Bind(library, a.ReadFromMemory, "heif_context_read_from_memory_without_copy") &&
                        Bind(library, a.PrimaryImageHandle, "heif_context_get_primary_image_handle") &&
                        Bind(library, a.ThumbnailIds, "heif_image_handle_get_list_of_thumbnail_IDs") &&
                        Bind(library, a.Thumbnail, "heif_image_handle_get_thumbnail") &&
                        Bind(library, a.HandleWidth, "heif_image_handle_get_width") &&
                        Bind(library, a.HandleHeight, "heif_image_handle_get_height") &&
                        Bind(library, a.HandleRelease, "heif_image_handle_release") &&
                        Bind(library, a.DecodeImage, "heif_decode_image") &&
                        Bind(library, a.ImageWidth, "heif_image_get_width") &&
                        Bind(library, a.ImageHeight, "heif_image_get_height") &&
                        Bind(library, a.PlaneReadonly, "heif_image_get_plane_readonly") &&
                        Bind(library, a.ImageRelease, "heif_image_release");
        return ok ? &a : nullptr;
    }();
    return api;
}

// The smallest thumbnail of the image that covers fitSize both ways; null when none does.
heif_image_handle* CoveringThumbnail(const THeifApi& h, heif_image_handle* image, const QSize& fitSize) {
    const int side = qMax(fitSize.width(), fitSize.height());
    heif_item_id ids[8];
    const int count = h.ThumbnailIds(image, ids, 8);
    heif_image_handle* best = nullptr;
    for (int i = 0; i < count; ++i) {
        heif_image_handle* thumb = nullptr;
        if (h.Thumbnail(image, ids[i], &thumb).code != heif_error_Ok) continue;
        const int w = h.HandleWidth(thumb);
        const int ht = h.HandleHeight(thumb);
        if (w >= side && ht >= side &&
            (!best || qint64(w) * ht < qint64(h.HandleWidth(best)) * h.HandleHeight(best))) {
            if (best) h.HandleRelease(best);
            best = thumb;
        } else {
            h.HandleRelease(thumb);
        }
    }
    return best;
}

} // namespace

bool IsHeifData(const QByteArray& bytes) {
    // Most pictures are not even ISO media files: no reason to load the library for them.
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp") return false;
    const THeifApi* h = Heif();
    return h && h->CheckFiletype(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                 int(qMin<qsizetype>(bytes.size(), 64))) == heif_filetype_yes_supported;
}

QImage DecodeHeif(const QByteArray& bytes, const QSize& fitSize) {
    const THeifApi* api = Heif();
    if (!api) return {};
    const THeifApi& h = *api;
    heif_context* ctx = h.ContextAlloc();
    if (!ctx) return {};
    QImage result;
    heif_image_handle* handle = nullptr;
    heif_image* img = nullptr;
    if (h.ReadFromMemory(ctx, bytes.constData(), size_t(bytes.size()), nullptr).code == heif_error_Ok &&
        h.PrimaryImageHandle(ctx, &handle).code == heif_error_Ok) {
        if (fitSize.isValid()) {
            if (heif_image_handle* thumb = CoveringThumbnail(h, handle, fitSize)) {
                h.HandleRelease(handle);
                handle = thumb;
            }
        }
    }
    if (handle && qint64(h.HandleWidth(handle)) * h.HandleHeight(handle) <= MaxHeifPixels &&
        h.DecodeImage(handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
            heif_error_Ok) {
        const int w = h.ImageWidth(img, heif_channel_interleaved);
        const int ht = h.ImageHeight(img, heif_channel_interleaved);
        int stride = 0;
        const uint8_t* data = h.PlaneReadonly(img, heif_channel_interleaved, &stride);
        if (data && w > 0 && ht > 0 && stride >= w * 3) {
            result = QImage(w, ht, QImage::Format_RGB888);
            for (int y = 0; y < ht; ++y)
                memcpy(result.scanLine(y), data + qint64(y) * stride, size_t(w) * 3);
        }
    }
    if (img) h.ImageRelease(img);
    if (handle) h.HandleRelease(handle);
    h.ContextFree(ctx);
    return result;
}
