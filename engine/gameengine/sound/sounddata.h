// SoundData: a sound file resource the audio thread plays by (name,
// location) key. Loading reads nothing of the file; its length is asked of
// the sound system when first wanted.
#pragma once

#include <cstdint>

#include "gameengine/core/ptr.h"
#include "gameengine/core/symbol.h"
#include "gameengine/meta/metahandle.h"
#include "gameengine/meta/metatype.h"
#include "gameengine/resource/resourcelocation.h"

class HandleObjectInfo;
struct ResourceLoadRequest;

// The load of a sound resource that reads nothing of its file: the request's
// location is found (or asked whether it holds the name) and, in load mode
// with the file found, `make` creates the object from the name and location.
int32_t LoadWithoutReading(ResourceLoadRequest* request,
                           void* (*make)(Symbol name, const Ptr<ResourceConcreteLocation>& location));

// What a sound resource asks of the sound system's facade, which registers
// them while it exists. Until then a length is 0 (unknown, asked again next
// time: what a failed audio start-up answers) and nothing is cached.
struct SoundDataServices {
    float (*mpGetSoundLength)(Symbol name, Symbol location, bool stream) = nullptr;
    void (*mpLoadCachedSound)(int32_t stamp, Symbol name, Symbol location, float time, float keepUntil,
                              bool synchronous) = nullptr;
    void (*mpUnloadEventSamples)(Symbol name, Symbol location) = nullptr;
};

class SoundData {
public:
    // The answers of the sound types to the code and storage-kind queries.
    static constexpr int32_t kSoundCode = 0;
    static constexpr int32_t kStorageKind = 2;

    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    float mLength = -1.0f;  // not above 0: unknown
    bool mbStream = false;
    HandleObjectInfo* mpCacheInfo = nullptr;  // keeps no count

    static void SetServices(const SoundDataServices& services);
    static const SoundDataServices& GetServices();

    // The location's name, the second half of the audio thread's key.
    Symbol GetLocationName() const;
    // The stored length when known and no refresh is asked; otherwise the
    // sound system's answer, which is stored.
    float GetLength(bool refresh = false);
    float GetCachedLength() const { return mLength; }
    void SetLength(float length) { mLength = length; }
    void SetStream(bool stream) { mbStream = stream; }
    bool GetStream() const { return mbStream; }
    // Asks the sample cache to load the sound now (synchronously) or to drop its reference.
    void Preload();
    void Unload();

    static int32_t MetaOperation_Load(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                      void* userData);
    static int32_t MetaOperation_GetLength(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                           void* userData);
    static int32_t MetaOperation_AddToCache(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                            void* userData);
    static int32_t MetaOperation_LoadDependentResources(void* object, MetaClassDescription* d,
                                                        MetaMemberDescription* m, void* userData);
    static int32_t MetaOperation_GetSoundCode(void* object, MetaClassDescription* d, MetaMemberDescription* m,
                                              void* userData);
    static int32_t MetaOperation_GetStorageKind(void* object, MetaClassDescription* d,
                                                MetaMemberDescription* m, void* userData);
};

QV_META_TYPE_NAME(SoundData, "class SoundData");
template <>
struct MetaType<SoundData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_HANDLES(SoundData);
