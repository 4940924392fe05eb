// SoundData: a sound file resource the audio thread plays by (name,
// location) key. Loading reads nothing of the file; its length is asked of
// the sound system when first wanted.
#pragma once

#include <cstdint>

#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/metatype.h"
#include "gameengine/resource/tree/resourcelocation.h"

class HandleObjectInfo;
class PropertySet;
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

    // The keys every sound's property set inherits from "module_sound_data.prop";
    // stored files know them by these values alone.
    struct Keys {
        static constexpr Symbol kGainDb{uint64_t(0x89EB826CC596806Dull)};
        static constexpr Symbol kReverbSendDb{uint64_t(0x827B97B4A7886111ull)};
        static constexpr Symbol kPitchCents{uint64_t(0x130C561ECA091577ull)};
        static constexpr Symbol kBus{uint64_t(0xC993466A14A472E3ull)};
        static constexpr Symbol kStream{uint64_t(0x29A8C07B11C6EA87ull)};
        static constexpr Symbol kPositional{uint64_t(0x0BA58AFA494A4B82ull)};
        static constexpr Symbol kLowPassEnabled{uint64_t(0x74CCEE263580F1AFull)};
        static constexpr Symbol kHighPassEnabled{uint64_t(0x4F22316668A95E41ull)};
        static constexpr Symbol kLowPassCutoff{uint64_t(0xD41AE4123FB6B39Dull)};
        static constexpr Symbol kHighPassCutoff{uint64_t(0xE8AEE2BB8331938Bull)};
        static constexpr Symbol kBusSnapshot{uint64_t(0x92584886314F0515ull)};
        // Not in the default set: a sound's own set may give the 3D
        // distances a play did not override (the keys of the 3D sound
        // module's distance settings).
        static constexpr Symbol kMinDistance{uint64_t(0xA32E5C2979B23BB8ull)};
        static constexpr Symbol kMaxDistance{uint64_t(0xD03E269D5DDC687Bull)};
    };
    static constexpr const char* kDefaultsFile = "module_sound_data.prop";
    static constexpr const char* k3DDefaultsFile = "module_sound_3d_params.prop";
    static constexpr const char* kBusHolderFile = "master.audiobus";

    Symbol mName;
    Ptr<ResourceConcreteLocation> mpLocation;
    float mLength = -1.0f;  // not above 0: unknown
    bool mbStream = false;
    HandleObjectInfo* mpCacheInfo = nullptr;  // keeps no count

    // The default-file writer of "module_sound_data.prop": its keys with
    // their defaults merged into the file at the location.
    static void CreateDefaultPropertySet(ResourceConcreteLocation* location);
    // The set named by the sound's name continued over ".prop" when it loads
    // and inherits the default sound set; otherwise the default handle.
    static Handle<PropertySet> GetSoundPropertySet(Symbol name);
    // Whether the handle's set loads (now, when need be) and is the default
    // sound set or inherits it: a set that holds a sound's keys.
    static bool IsSoundPropertySet(const Handle<PropertySet>& handle);
    // The default sound property handle: empty until the sound system
    // points it at "module_sound_data.prop".
    static Handle<PropertySet>& DefaultPropertyHandle();

    static void SetServices(const SoundDataServices& services);
    // Test double's entry: the engine never calls this; tests read the services in place.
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
    // Asks the sample cache to load the sound now (synchronously), kept
    // through the current engine frame, soonest needed at `order`; or to
    // drop its reference.
    void Preload(float order = 0.0f);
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
    // A chore track of this sound (the user data is the ChoreResourceContext,
    // animation/chore/choreinst.h) plays it in the track's blocks under the track's
    // controller (sound/engine/soundchore.cpp).
    static int32_t MetaOperation_AddToPlaybackController(void* object, MetaClassDescription* d,
                                                         MetaMemberDescription* m, void* userData);
};

QV_META_TYPE_NAME(SoundData, "class SoundData");
template <>
struct MetaType<SoundData> {
    static void RegisterMetaClass(MetaClassDescription* description);
};

QV_DECLARE_HANDLES(SoundData);
