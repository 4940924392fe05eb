// The scene sound interface modules: agents of a scene that speak for it
// about one subject each (its ambience, music, reverb snapshot, listener,
// event preloads, effects). Each module keeps its keys' values; the ambience
// and music modules tell the sound system at once when their selection
// changes. The scene names the carrier of each (the one set up last); the
// ambience and music systems, the listener and the reverb lookups find the
// modules through those names. Main thread only.
#pragma once

#include <cstdint>

#include "gameengine/animation/values/soundeventname.h"
#include "gameengine/core/handles/handle.h"
#include "gameengine/core/handles/ptr.h"
#include "gameengine/core/base/string.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/meta/system/containers/dcarray.h"
#include "gameengine/meta/system/handles/metahandle.h"
#include "gameengine/meta/system/description/objowner.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundmodules.h"
#include "gameengine/sound/system/soundplay.h"

class PropertySet;
class ResourceConcreteLocation;

// What every interface module shares: the agent, and the scene's name slot
// for its subject, written at set-up and emptied at destruction (nothing for
// an agent without a scene).
class SoundSceneInterfaceModule {
public:
    SoundSceneInterfaceModule(Agent* agent, Scene::SoundAgent subject);
    SoundSceneInterfaceModule(const SoundSceneInterfaceModule&) = delete;
    SoundSceneInterfaceModule& operator=(const SoundSceneInterfaceModule&) = delete;
    // Empties the scene's name slot and removes the object's key callbacks.
    ~SoundSceneInterfaceModule();

    Scene* GetScene() const { return mpAgent ? mpAgent->GetScene() : nullptr; }
    // The agent's property set, or null.
    PropertySet* GetProps() const;
    // The module of that subject carried by the scene's named agent, or null.
    template <class T>
    static T* FindForScene(Scene* scene);

protected:
    // Starts the object from the current values (its callbacks are registered).
    void CallAllCallbacks();

    Ptr<Agent> mpAgent;

private:
    Scene::SoundAgent mSubject;
};

class SoundAmbienceInterface : public SoundSceneInterfaceModule {
public:
    static constexpr const char* kModuleFile = "module_sound_ambience_interface.prop";
    static constexpr Scene::SoundAgent kSubject = Scene::eSoundAgent_Ambience;
    static constexpr Symbol kAmbienceKey = Symbol(uint64_t(0x5549C66DE73E18DAull));
    static constexpr Symbol kSoundDataKey = Symbol(uint64_t(0x78FC88DAC147BB93ull));
    static constexpr Symbol kVolumeKey = Symbol(uint64_t(0x9E9322EB043ADB2Eull));
    static constexpr Symbol kEnabledKey = Symbol(uint64_t(0xF22A16A63DE7E32Aull));

    explicit SoundAmbienceInterface(Agent* agent);

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    // The definition, volume and enabled keys (never sent as parameters).
    static bool IsModuleKey(Symbol key);

    // Nothing while disabled; the definition when it loads, else the sound data.
    HandleAndSoundEventName GetCurrentSource() const;
    // Whether the definition does not load and the sound data does.
    bool UsesSoundData() const;

    // The key callbacks.
    void SetAmbience(const Handle<SoundAmbience::AmbienceDefinition>& ambience);
    void SetSoundData(const Handle<SoundData>& sound);
    void SetVolume(float volume) { mfVolume = volume; }
    void SetEnabled(bool enabled);

    Handle<SoundAmbience::AmbienceDefinition> mhAmbience;
    Handle<SoundData> mhSoundData;
    float mfVolume = 1.0f;
    bool mbEnabled = false;

private:
    void Send(const HandleAndSoundEventName& source) const;
};

class SoundMusicInterface : public SoundSceneInterfaceModule {
public:
    static constexpr const char* kModuleFile = "module_sound_music_interface.prop";
    static constexpr Scene::SoundAgent kSubject = Scene::eSoundAgent_Music;
    static constexpr Symbol kEventNameKey = Symbol(uint64_t(0xA1A62F05359E6C38ull));
    static constexpr Symbol kSoundDataKey = Symbol(uint64_t(0x819EC0CCFF65855Bull));
    static constexpr Symbol kVolumeKey = Symbol(uint64_t(0xB535DD11EF6F0668ull));
    static constexpr Symbol kFadeTimeKey = Symbol(uint64_t(0xEA609D5E21DE4614ull));
    static constexpr Symbol kEnabledKey = Symbol(uint64_t(0x935469EF3DDD23F1ull));
    static constexpr Symbol kLoopingKey = Symbol(uint64_t(0x5FEFA77E999AADB5ull));
    static constexpr Symbol kStopWithSceneKey = Symbol(uint64_t(0x81BD117E56843D42ull));

    explicit SoundMusicInterface(Agent* agent);

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static bool IsModuleKey(Symbol key);

    // Nothing while disabled; the sound data when no event is named and it
    // loads, else the event by name.
    HandleAndSoundEventName GetCurrentSource() const;

    void SetEventName(const SoundEventName<0>& name);
    void SetSoundData(const Handle<SoundData>& sound);
    void SetVolume(float volume) { mfVolume = volume; }
    void SetFadeTime(float seconds) { mfFadeTime = seconds; }
    void SetEnabled(bool enabled);
    void SetLooping(bool looping) { mbLooping = looping; }
    void SetStopWithScene(bool stop) { mbStopWithScene = stop; }

    SoundEventName<0> mEventName;
    Handle<SoundData> mhSoundData;
    float mfVolume = 1.0f;
    float mfFadeTime = 0.0f;
    bool mbEnabled = false;
    bool mbLooping = false;
    bool mbStopWithScene = false;

private:
    void Send(const HandleAndSoundEventName& source) const;
};

class SoundReverbInterface : public SoundSceneInterfaceModule {
public:
    static constexpr const char* kModuleFile = "module_sound_reverb_interface.prop";
    static constexpr Scene::SoundAgent kSubject = Scene::eSoundAgent_Reverb;
    static constexpr Symbol kSnapshotKey = Symbol(uint64_t(0x86BF20710611148Bull));
    static constexpr Symbol kSnapshotLevelKey = Symbol(uint64_t(0x30D9EAC9DE332413ull));

    explicit SoundReverbInterface(Agent* agent);

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static bool IsModuleKey(Symbol key);

    void SetSnapshot(const SoundEventName<1>& name);
    void SetSnapshotLevel(float level) { mfReverbSnapshotLevel = level; }

    SoundEventName<1> mReverbSnapshot;
    float mfReverbSnapshotLevel = 1.0f;
};

class SoundListenerInterface : public SoundSceneInterfaceModule {
public:
    static constexpr const char* kModuleFile = "module_sound_listener_interface.prop";
    static constexpr Scene::SoundAgent kSubject = Scene::eSoundAgent_Listener;
    static constexpr Symbol kListenerAgentKey = Symbol(uint64_t(0xF9F63D1837F89571ull));
    static constexpr Symbol kPlayerOriginAgentKey = Symbol(uint64_t(0xEFB56C4C46135577ull));
    static constexpr Symbol kSmoothDistanceKey = Symbol(uint64_t(0xD2CE4D7BC971E3F2ull));

    explicit SoundListenerInterface(Agent* agent);

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static bool IsModuleKey(Symbol key);

    void SetListenerAgentName(const String& name) { mListenerAgentName = name; }
    void SetPlayerOriginAgentName(const String& name) { mPlayerOriginAgentName = name; }
    void SetSmoothDistance(float distance) { mfSmoothDistance = distance; }

    String mListenerAgentName;
    String mPlayerOriginAgentName;
    float mfSmoothDistance = 0.0f;
};

class SoundEventPreloadInterface : public SoundSceneInterfaceModule {
public:
    static constexpr const char* kModuleFile = "module_sound_event_preload_interface.prop";
    // Made beside the module file when no location holds it: a set whose only
    // content is the module file as its parent.
    static constexpr const char* kCommonFile = "common_sound_event_preload.prop";
    static constexpr Scene::SoundAgent kSubject = Scene::eSoundAgent_EventPreload;
    static constexpr Symbol kPreloadList1Key = Symbol(uint64_t(0x667EE5F2A0ED2918ull));
    static constexpr Symbol kPreloadList2Key = Symbol(uint64_t(0x651EA2D222899C0Aull));

    explicit SoundEventPreloadInterface(Agent* agent);
    // Raises the refresh request once more.
    ~SoundEventPreloadInterface();

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
    static bool IsModuleKey(Symbol key);

    // Each raises the sound system's preload refresh request; the lists are
    // only kept.
    void SetPreloadList1(const DCArray<String>& list);
    void SetPreloadList2(const DCArray<String>& list);

    DCArray<String> mPreloadList1;
    DCArray<String> mPreloadList2;
};

// Marks the scene's effects agent; no keys.
class SoundSfxInterface : public SoundSceneInterfaceModule {
public:
    static constexpr const char* kModuleFile = "module_sound_sfx_interface.prop";
    static constexpr Scene::SoundAgent kSubject = Scene::eSoundAgent_Effects;

    explicit SoundSfxInterface(Agent* agent);

    static void CreateDefaultPropFile(ResourceConcreteLocation* location);
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps);
};

namespace SoundInterfaceModules {

// A key that belongs to one of the interface modules (ambience, music,
// reverb, listener, event preload).
bool IsInterfaceKey(Symbol key);
// The set-up routines and default-file writers, in their registry slots.
void Install();

}  // namespace SoundInterfaceModules

template <class T>
T* SoundSceneInterfaceModule::FindForScene(Scene* scene) {
    if (!scene) return nullptr;
    const Symbol name = scene->mSoundAgentNames[T::kSubject];
    return name.IsEmpty() ? nullptr : FindAgentModule<T>(Agent::FindAgent(name));
}

QV_META_TYPE_NAME(SoundAmbienceInterface, "class SoundAmbienceInterface");
QV_META_DECLARE_TYPE(SoundAmbienceInterface);
QV_META_TYPE_NAME(SoundMusicInterface, "class SoundMusicInterface");
QV_META_DECLARE_TYPE(SoundMusicInterface);
QV_META_TYPE_NAME(SoundReverbInterface, "class SoundReverbInterface");
QV_META_DECLARE_TYPE(SoundReverbInterface);
QV_META_TYPE_NAME(SoundListenerInterface, "class SoundListenerInterface");
QV_META_DECLARE_TYPE(SoundListenerInterface);

// An agent carries one listener: it is found by its type alone, whatever
// its entry's name, and never made through the lookup (its New makes none).
template <>
inline SoundListenerInterface* ObjOwner::GetObjData<SoundListenerInterface>(Symbol, bool) {
    return static_cast<SoundListenerInterface*>(
        FindObjDataOfType(GetMetaClassDescription<SoundListenerInterface>()));
}
QV_META_TYPE_NAME(SoundEventPreloadInterface, "class SoundEventPreloadInterface");
QV_META_DECLARE_TYPE(SoundEventPreloadInterface);
QV_META_TYPE_NAME(SoundSfxInterface, "class SoundSfxInterface");
QV_META_DECLARE_TYPE(SoundSfxInterface);
