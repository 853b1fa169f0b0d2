// Backgrounds from image files and URLs at run time.
#include <cstring>
#include "assets/background.h"
#include "assets/image_files.h"
#include "core/console.h"
#include "core/memory.h"
#include "files/http.h"

namespace {

// Packed into one number for the payload: transparent with preload gives 1 | 4 = 5.
enum BackgroundUrlFlags : int32_t { URL_TRANSPARENT = 1, URL_SMOOTH = 2, URL_PRELOAD = 4 };

// Holds the index, not a pointer, because the background may be deleted while the request is
// running.
struct BackgroundUrlPayload {
    int32_t index, flags;
};

int OnHttpLoaded(const char* url, int32_t httpStatus, bool failed, const uint8_t* bytes, size_t size, void* payload,
                 int32_t* map)
{
    const auto* p = static_cast<const BackgroundUrlPayload*>(payload);
    bool decoded = false;
    CBackground* b = Background_Get(p->index);
    // Anything else leaves decoded false, which still goes into the map, and the event type is
    // returned for failures too.
    if (httpStatus == 200 && !failed && size > 0 && b) {
        bool transparent = p->flags & URL_TRANSPARENT;
        decoded = b->LoadFromMemory(url, bytes, size, transparent, p->flags & URL_SMOOTH, p->flags & URL_PRELOAD,
                                    !transparent);
    }
    *map = ImageLoaded_Map(url, p->index, httpStatus, decoded);
    return ASYNC_EVENT_IMAGE_LOADED;
}

void StartUrl(int32_t index, const char* url, bool transparent, bool smooth, bool preload)
{
    auto* payload = new BackgroundUrlPayload{
        index, (transparent ? URL_TRANSPARENT : 0) | (smooth ? URL_SMOOTH : 0) | (preload ? URL_PRELOAD : 0)};
    // The lambda gives Http_Get() the means to delete the payload, as OnHttpLoaded() only reads
    // it.
    Http_Get(url, OnHttpLoaded, [](void* p) { delete static_cast<BackgroundUrlPayload*>(p); }, payload);
}

}  // namespace

bool CBackground::LoadFromFile(const char* name, bool transparent_, bool smooth_, bool preload_, bool keepAlpha)
{
    int64_t size = 0;
    uint8_t* bytes = ImageFile_Read(name, &size);
    ReleaseTexture();
    if (!bytes) return false;
    bool ok = LoadFromMemory(name, bytes, size_t(size), transparent_, smooth_, preload_, keepAlpha);
    // The background holds its own copy of the pixels by now, so the file bytes can go whether or
    // not decoding succeeded.
    MemFree(bytes);
    return ok;
}

int32_t Background_Add(const char* name, bool transparent, bool smooth, bool preload)
{
    if (!name) return -1;
    if (Http_IsHttpUrl(name)) {
        // The slot is made before the request, so the index can be returned at once; the image
        // arrives later through OnHttpLoaded().
        int32_t index = Background_AddEmpty();
        StartUrl(index, name, transparent, smooth, preload);
        return index;
    }
    if (!ImageFile_Exists(name)) return -1;
    int32_t index = Background_AddEmpty();
    // The slot stays even when the file does not decode (an empty background).
    Background_Get(index)->LoadFromFile(name, transparent, smooth, preload, !transparent);
    return index;
}

bool Background_Replace(int32_t index, const char* name, bool transparent, bool smooth, bool preload)
{
    if (index < 0 || index >= Background_Count() || !name) return false;
    if (Http_IsHttpUrl(name)) {
        // Fills an empty slot now, since OnHttpLoaded() loads only into a background that exists.
        // An old picture stays until the reply has been decoded.
        Background_EnsureSlot(index);
        StartUrl(index, name, transparent, smooth, preload);
        return false;
    }
    if (!ImageFile_Exists(name)) return false;
    return Background_EnsureSlot(index)->LoadFromFile(name, transparent, smooth, preload, !transparent);
}

int32_t Background_AddAlpha(const char* name, bool preload)
{
    if (!name || Http_IsHttpUrl(name) || !ImageFile_Exists(name)) return -1;
    int32_t index = Background_AddEmpty();
    // Differs from Background_Add(): transparent and keepAlpha are both true, a pair that function
    // does not pass, and smooth is off.
    Background_Get(index)->LoadFromFile(name, true, false, preload, true);
    return index;
}

bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload)
{
    if (index < 0 || index >= Background_Count() || !name || Http_IsHttpUrl(name) || !ImageFile_Exists(name))
        return false;
    return Background_EnsureSlot(index)->LoadFromFile(name, true, false, preload, true);
}
