// The agent modules that play one sound asset each, over
// SoundGenericPlaybackModuleInstance (sound/system/soundmodules.h):
//   Sound3dInstance ("module_sound_3d.prop", distances in
//     "module_sound_3d_params.prop"): sound data as a positioned sound of the
//     agent, with distances and pitch;
//   SoundSnapshotInstance ("module_soundsnapshot.prop"): a mixer snapshot
//     held while play is set, its volume the snapshot's contribution;
//   SoundEventEmitterInstance ("module_soundevent_emitter.prop"): an event
//     (or sound data when no event is named), with distances and the agent's
//     float keys sent to the event as parameters.
// Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/containers/set.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundmodules.h"
#include "gameengine/sound/system/soundplay.h"

// Three sibling module classes each pass themselves to the generic playback base as its template
// argument and supply the same three hooks: GetPlayRecord says what to play, FillPlayOptions adds
// to the play's options, and UpdateController works on a sound that is playing. Property keys
// arrive through the setters. Play, loop and volume go straight to the base and are not kept here,
// while the settings particular to a module sit in its own fields. The hooks are plain members
// found by the class's static type, so their names and signatures have to stay alike across the
// three.
class ResourceConcreteLocation;

class Sound3dInstance : public SoundGenericPlaybackModuleInstance<Sound3dInstance> {
public:
    static constexpr const char* kModuleFile = "module_sound_3d.prop";
    static constexpr const char* kParamsFile = "module_sound_3d_params.prop";
    // The two distance keys have the same values as SoundData::Keys::kMinDistance and
    // kMaxDistance, so one stored key serves both the module and a sound's own property set.
    // Changing a value here alone would part the two.
    static constexpr Symbol kMinDistanceKey = Symbol(uint64_t(0xA32E5C2979B23BB8ull));
    static constexpr Symbol kMaxDistanceKey = Symbol(uint64_t(0xD03E269D5DDC687Bull));
    static constexpr Symbol kParamsFlagKey = Symbol(uint64_t(0x6E40013E204A623Cull));
    static constexpr Symbol kSoundKey = Symbol(uint64_t(0x676985C0BEF3AB66ull));
    static constexpr Symbol kPlayKey = Symbol(uint64_t(0xEC80C69483349522ull));
    static constexpr Symbol kLoopKey = Symbol(uint64_t(0xFA106C068456CC1Dull));
    static constexpr Symbol kVolumeKey = Symbol(uint64_t(0xD29625013EE8EF2Aull));
    static constexpr Symbol kPitchKey = Symbol(uint64_t(0x146D11C1EF135F60ull));
    static constexpr Symbol kStreamKey = Symbol(uint64_t(0x37196909A3601B83ull));

    explicit Sound3dInstance(Agent* agent);

    // Both setup functions are static and so run without an instance: this one needs only a
    // location, and SetupAgent only the agent and the module's properties.
    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);

    HandleAndSoundEventName GetPlayRecord();
    void FillPlayOptions(ThreePtrRecord& options);
    void UpdateController(PlayingSound& sound);

    // The key callbacks.
    void SetSound(const Handle<SoundData>& sound);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetPitch(float pitch);
    void SetStream(bool stream);
    // Stores the flag and does nothing else. No dirty mark is set here, so a change shows only
    // when something next reads mbParamsFlag.
    void SetParamsFlag(bool flag) { mbParamsFlag = flag; }
    // The base owns the play state; this class has no field for it, and the same holds for loop
    // and volume below.
    void SetPlayKey(bool play) { SetPlaying(play); }
    void SetLoopKey(bool loop) { SetLooping(loop); }
    void SetVolumeKey(float volume) { SetVolume(volume); }

    // Empty until SetSound supplies a handle, so code that reads it has to expect no sound.
    Handle<SoundData> mhSound;
    bool mbStream = false;
    // The distances and pitch hold usable values before any key callback has run: 5 to 30 for the
    // range, and a pitch factor of 1.
    float mfMinDistance = 5.0f;
    float mfMaxDistance = 30.0f;
    float mfPitch = 1.0f;
    bool mbParamsFlag = false;
};

class SoundSnapshotInstance : public SoundGenericPlaybackModuleInstance<SoundSnapshotInstance> {
public:
    static constexpr const char* kModuleFile = "module_soundsnapshot.prop";
    static constexpr Symbol kSnapshotKey = Symbol(uint64_t(0x786E1A2C47C91C2Bull));
    static constexpr Symbol kVolumeKey = Symbol(uint64_t(0xF4203F9416A53538ull));
    static constexpr Symbol kPlayKey = Symbol(uint64_t(0x338CA03F46262E9Cull));

    explicit SoundSnapshotInstance(Agent* agent);

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);

    HandleAndSoundEventName GetPlayRecord();
    // A snapshot has no distances, pitch or parameters to add, so the options stay as the base
    // passed them. The empty body must remain, since it fills the same hook as in the other two
    // classes.
    void FillPlayOptions(ThreePtrRecord&) {}
    // Nothing is refreshed here while the snapshot is held; its volume travels through
    // SetVolumeKey to the base instead.
    void UpdateController(PlayingSound&) {}

    // SoundEventName<1> is a different type from the SoundEventName<0> that the event emitter
    // takes, which keeps snapshot names and event names apart at compile time.
    void SetSnapshotName(const SoundEventName<1>& name);
    void SetPlayKey(bool play) { SetPlaying(play); }
    void SetVolumeKey(float volume) { SetVolume(volume); }

    SoundEventName<1> mSnapshotName;
};

class SoundEventEmitterInstance : public SoundGenericPlaybackModuleInstance<SoundEventEmitterInstance> {
public:
    static constexpr const char* kModuleFile = "module_soundevent_emitter.prop";
    // The file whose float keys, when an agent inherits it, are the
    // emitter's parameters.
    static constexpr const char* kAudioMixFile = "audioMix.prop";
    static constexpr Symbol kEventNameKey = Symbol(uint64_t(0x1F371FD7AF0A33E4ull));
    static constexpr Symbol kSoundDataKey = Symbol(uint64_t(0x600713050B25C951ull));
    static constexpr Symbol k3DSoundDataKey = Symbol(uint64_t(0xE3B754EA7C483CF4ull));
    static constexpr Symbol kStreamKey = Symbol(uint64_t(0xC6F108E0EE2E4411ull));
    // These distance keys differ in value from those of Sound3dInstance, so a distance stored for
    // one module is not found under the other's key.
    static constexpr Symbol kMinDistanceKey = Symbol(uint64_t(0x932817A6462DD40Full));
    static constexpr Symbol kMaxDistanceKey = Symbol(uint64_t(0xD167B4A76D2E3D9Eull));
    static constexpr Symbol kVolumeKey = Symbol(uint64_t(0x50BA87B892893148ull));
    static constexpr Symbol kLoopingKey = Symbol(uint64_t(0x483FAA069C58BA62ull));
    static constexpr Symbol kPlayKey = Symbol(uint64_t(0xF557BB62ADA9D56Cull));
    static constexpr Symbol kInertKey = Symbol(uint64_t(0x477B8AECC4013237ull));

    explicit SoundEventEmitterInstance(Agent* agent);

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);

    HandleAndSoundEventName GetPlayRecord();
    void FillPlayOptions(ThreePtrRecord& options);
    void UpdateController(PlayingSound& sound);

    // The key callbacks.
    void SetEventName(const SoundEventName<0>& name);
    void SetSoundData(const Handle<SoundData>& sound);
    void Set3DSoundData(bool on);
    void SetStream(bool stream);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    void SetVolumeKey(float volume) { SetVolume(volume); }
    void SetLoopingKey(bool looping) { SetLooping(looping); }
    void SetPlayKey(bool play) { SetPlaying(play); }
    // Accepts the value and drops it: setting kInertKey changes no state of the emitter.
    void SetInert(bool) {}
    // The new value is ignored and only an update is requested, so one callback can serve any
    // number of float keys. It does not learn which key changed, so the current values have to be
    // read again from the properties.
    void OnParameterChanged(float) { MarkDirty(eUpdate); }

    SoundEventName<0> mEventName;
    Handle<SoundData> mhSoundData;
    // Holds the names of the parameter keys and not their values, which is why a changed value
    // needs no change here.
    Set<Symbol> mParameterKeys;
    bool mb3DSoundData = false;
    bool mbStream = false;
    float mfMinDistance = 5.0f;
    // The default range ends at 10, not at the 30 of Sound3dInstance, so the same sound moved
    // between the modules without explicit distances gets another range.
    float mfMaxDistance = 10.0f;

private:
    void DiscoverParameters(PropertySet* props);
    // The sound data when no event is named and it loads now, else null.
    SoundData* PlayedSoundData();
};

// Each type gets its name string first and its declaration second, after the class is complete. A
// further module type in this header would take the same pair.
QV_META_TYPE_NAME(Sound3dInstance, "class Sound3dInstance");
QV_META_DECLARE_TYPE(Sound3dInstance);
QV_META_TYPE_NAME(SoundSnapshotInstance, "class SoundSnapshotInstance");
QV_META_DECLARE_TYPE(SoundSnapshotInstance);
QV_META_TYPE_NAME(SoundEventEmitterInstance, "class SoundEventEmitterInstance");
QV_META_DECLARE_TYPE(SoundEventEmitterInstance);
