// The scene sound interface modules: their default files, set-up, key
// callbacks and the sources the ambience and music modules send.
#include "gameengine/sound/system/soundinterfaces.h"

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/app/prefs/propertyfiles.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/system/soundsystem.h"

namespace {

using SoundAgentModules::Watch;
using Source = HandleAndSoundEventName;

// Wraps a typed handle in the form the sound system takes. The event name keeps its default value,
// and kind must match the handle's real type, because nothing here checks one against the other.
Source MakeSource(const HandleBase& handle, int32_t kind) {
    Source source;
    source.mHandle = handle;
    source.mKind = kind;
    return source;
}

// Whether the handle's object is loaded or loads now.
bool Loads(const HandleBase& handle, int32_t kind) { return MakeSource(handle, kind).IsLoaded(); }

}  // namespace

// ---- shared ---------------------------------------------------------------

SoundSceneInterfaceModule::SoundSceneInterfaceModule(Agent* agent, Scene::SoundAgent subject)
    : mpAgent(agent), mSubject(subject) {
    // The slot holds one name per subject, so a second module for the same subject replaces the
    // first one's name. GetScene already works here because mpAgent is set in the initialiser
    // list, and a null agent yields no scene, so agent is not dereferenced then.
    if (Scene* scene = GetScene()) scene->mSoundAgentNames[mSubject] = agent->mNameSymbol;
}

// The order matters: GetScene and GetProps both go through mpAgent, so it is cleared last. The
// callbacks were registered with this object's address and must be gone before its memory is, or a
// later key change would call into a dead module.
SoundSceneInterfaceModule::~SoundSceneInterfaceModule() {
    if (Scene* scene = GetScene()) scene->mSoundAgentNames[mSubject] = Symbol();
    if (PropertySet* props = GetProps()) props->RemoveAllCallbacks(this);
    mpAgent = nullptr;
}

// Resolves the agent's handle on each call instead of keeping a pointer, so callers have to test
// the result every time.
PropertySet* SoundSceneInterfaceModule::GetProps() const {
    return mpAgent ? mpAgent->mhAgentProps.GetObject() : nullptr;
}

// Belongs at the end of a constructor, after its Watch calls: a key watched later would leave its
// field at the initialiser value until that key next changes.
void SoundSceneInterfaceModule::CallAllCallbacks() {
    if (PropertySet* props = GetProps()) props->CallAllCallbacks(this);
}

// ---- ambience ---------------------------------------------------------------

SoundAmbienceInterface::SoundAmbienceInterface(Agent* agent) : SoundSceneInterfaceModule(agent, kSubject) {
    // Without a property set the module stays registered with the scene but keeps its initial
    // values: volume 1, disabled, no handles. mbEnabled starts false, so SetAmbience and
    // SetSoundData only store until SetEnabled(true) has run, which then sends the selection from
    // the stored handles.
    PropertySet* props = GetProps();
    if (!props) return;
    Watch(props, kAmbienceKey, this, &SoundAmbienceInterface::SetAmbience);
    Watch(props, kSoundDataKey, this, &SoundAmbienceInterface::SetSoundData);
    Watch(props, kVolumeKey, this, &SoundAmbienceInterface::SetVolume);
    Watch(props, kEnabledKey, this, &SoundAmbienceInterface::SetEnabled);
    CallAllCallbacks();
}

// These values repeat the field initialisers in the class, so an agent without properties and one
// with untouched defaults behave alike. Change both together.
void SoundAmbienceInterface::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kAmbienceKey, Handle<SoundAmbience::AmbienceDefinition>());
    defaults.SetKeyValue(kSoundDataKey, Handle<SoundData>());
    defaults.SetKeyValue(kVolumeKey, 1.0f);
    defaults.SetKeyValue(kEnabledKey, false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

// A plain function around the shared template, which gives Install an address of the signature
// that the set-up registry takes.
void SoundAmbienceInterface::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<SoundAmbienceInterface>(agent, moduleProps);
}

bool SoundAmbienceInterface::IsModuleKey(Symbol key) {
    return key == kAmbienceKey || key == kVolumeKey || key == kEnabledKey;
}

// The definition is tried first and may be loaded by the test; if it loads, the sound data is not
// touched. Neither loading gives false, so false does not prove that there is a usable definition.
bool SoundAmbienceInterface::UsesSoundData() const {
    return !Loads(mhAmbience, Source::eAmbience) && Loads(mhSoundData, Source::eSoundData);
}

HandleAndSoundEventName SoundAmbienceInterface::GetCurrentSource() const {
    if (!mbEnabled) return Source();
    // The definition has priority even when both handles load. The sound data returned below is
    // not tested, so a caller can receive a source whose object does not load.
    if (Loads(mhAmbience, Source::eAmbience)) return MakeSource(mhAmbience, Source::eAmbience);
    return MakeSource(mhSoundData, Source::eSoundData);
}

void SoundAmbienceInterface::SetAmbience(const Handle<SoundAmbience::AmbienceDefinition>& ambience) {
    // Stored even while disabled, so that a later SetEnabled(true) finds the current definition.
    mhAmbience = ambience;
    if (mbEnabled) Send(MakeSource(mhAmbience, Source::eAmbience));
}

void SoundAmbienceInterface::SetSoundData(const Handle<SoundData>& sound) {
    mhSoundData = sound;
    // A change of sound data behind a definition that loads is kept but not sent, since it would
    // replace the ambience in use. For example, with a loadable definition A and new sound B, the
    // scene stays on A.
    if (mbEnabled && UsesSoundData()) Send(MakeSource(mhSoundData, Source::eSoundData));
}

void SoundAmbienceInterface::SetEnabled(bool enabled) {
    // The flag is set first, then one source is sent in every case, even when the value has not
    // changed. Disabling sends a default source instead of skipping the call, so the scene's
    // previous selection is replaced. The handles stay stored for the next enable.
    mbEnabled = enabled;
    if (!mbEnabled)
        Send(Source());
    else if (UsesSoundData())
        Send(MakeSource(mhSoundData, Source::eSoundData));
    else
        Send(MakeSource(mhAmbience, Source::eAmbience));
}

void SoundAmbienceInterface::Send(const HandleAndSoundEventName& source) const {
    // An agent without a scene has nobody to send for, so the source is dropped; the module's
    // fields still hold the selection.
    if (Scene* scene = GetScene()) SoundSystem::SetSceneAmbience(scene, source);
}

// ---- music ------------------------------------------------------------------

SoundMusicInterface::SoundMusicInterface(Agent* agent) : SoundSceneInterfaceModule(agent, kSubject) {
    // Only the event name, sound data and enabled callbacks can reach the sound system. Volume,
    // fade time, looping and stop-with-scene are just stored for whoever reads the module. As with
    // ambience, nothing is sent for a name or sound until mbEnabled is true.
    PropertySet* props = GetProps();
    if (!props) return;
    Watch(props, kEventNameKey, this, &SoundMusicInterface::SetEventName);
    Watch(props, kSoundDataKey, this, &SoundMusicInterface::SetSoundData);
    Watch(props, kVolumeKey, this, &SoundMusicInterface::SetVolume);
    Watch(props, kFadeTimeKey, this, &SoundMusicInterface::SetFadeTime);
    Watch(props, kEnabledKey, this, &SoundMusicInterface::SetEnabled);
    Watch(props, kLoopingKey, this, &SoundMusicInterface::SetLooping);
    Watch(props, kStopWithSceneKey, this, &SoundMusicInterface::SetStopWithScene);
    CallAllCallbacks();
}

// Matches the field initialisers: full volume, no fade, and all three switches off. A new key
// needs an entry here, a Watch in the constructor and a place in IsModuleKey.
void SoundMusicInterface::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kEventNameKey, SoundEventName<0>());
    defaults.SetKeyValue(kSoundDataKey, Handle<SoundData>());
    defaults.SetKeyValue(kVolumeKey, 1.0f);
    defaults.SetKeyValue(kFadeTimeKey, 0.0f);
    defaults.SetKeyValue(kEnabledKey, false);
    defaults.SetKeyValue(kLoopingKey, false);
    defaults.SetKeyValue(kStopWithSceneKey, false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void SoundMusicInterface::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<SoundMusicInterface>(agent, moduleProps);
}

// Covers all seven keys the constructor watches. IsInterfaceKey relies on this list, so a key left
// out would not be recognised as belonging to the module.
bool SoundMusicInterface::IsModuleKey(Symbol key) {
    return key == kEventNameKey || key == kSoundDataKey || key == kVolumeKey || key == kFadeTimeKey ||
           key == kEnabledKey || key == kLoopingKey || key == kStopWithSceneKey;
}

HandleAndSoundEventName SoundMusicInterface::GetCurrentSource() const {
    if (!mbEnabled) return Source();
    // A named event wins, and the GUID test comes first so that the sound data is not loaded
    // needlessly. With GUID E and sound S the result is E; with no GUID and a loadable S it is S;
    // with no GUID and no loadable S it is a named event whose GUID is empty, which callers must
    // expect.
    if (mEventName.mEventGuid.IsEmpty() && Loads(mhSoundData, Source::eSoundData))
        return MakeSource(mhSoundData, Source::eSoundData);
    Source source;
    source.mEventName = mEventName;
    source.mKind = Source::eNamedEvent;
    return source;
}

void SoundMusicInterface::SetEventName(const SoundEventName<0>& name) {
    // Both parts are copied before the enabled test, so a name set while disabled is used by the
    // next SetEnabled(true).
    mEventName.mEventGuid = name.mEventGuid;
    mEventName.mEventDisplayName = name.mEventDisplayName;
    if (!mbEnabled) return;
    Source source;
    source.mEventName = mEventName;
    source.mKind = Source::eNamedEvent;
    Send(source);
}

void SoundMusicInterface::SetSoundData(const Handle<SoundData>& sound) {
    mhSoundData = sound;
    // The same conditions as in GetCurrentSource: sound data is sent only when no event is named,
    // so editing it does not interrupt a named event.
    if (mbEnabled && mEventName.mEventGuid.IsEmpty() && Loads(mhSoundData, Source::eSoundData))
        Send(MakeSource(mhSoundData, Source::eSoundData));
}

void SoundMusicInterface::SetEnabled(bool enabled) {
    // Must be stored before GetCurrentSource, which reads it. With false that call returns an
    // empty source, and sending it replaces the scene's music selection.
    mbEnabled = enabled;
    Send(GetCurrentSource());
}

void SoundMusicInterface::Send(const HandleAndSoundEventName& source) const {
    if (Scene* scene = GetScene()) SoundSystem::SetSceneMusic(scene, source);
}

// ---- reverb -----------------------------------------------------------------

SoundReverbInterface::SoundReverbInterface(Agent* agent) : SoundSceneInterfaceModule(agent, kSubject) {
    // This module sends nothing. The snapshot name is read from the module by the scene's reverb
    // query, while the level is read from the agent's key, so both take effect at the next lookup.
    PropertySet* props = GetProps();
    if (!props) return;
    Watch(props, kSnapshotKey, this, &SoundReverbInterface::SetSnapshot);
    Watch(props, kSnapshotLevelKey, this, &SoundReverbInterface::SetSnapshotLevel);
    CallAllCallbacks();
}

void SoundReverbInterface::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kSnapshotKey, SoundEventName<1>());
    defaults.SetKeyValue(kSnapshotLevelKey, 1.0f);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void SoundReverbInterface::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<SoundReverbInterface>(agent, moduleProps);
}

bool SoundReverbInterface::IsModuleKey(Symbol key) { return key == kSnapshotKey || key == kSnapshotLevelKey; }

// Only stores the name. Starting or replacing the playing snapshot is left to the sound system's
// reverb update, which compares GUIDs.
void SoundReverbInterface::SetSnapshot(const SoundEventName<1>& name) {
    mReverbSnapshot.mEventGuid = name.mEventGuid;
    mReverbSnapshot.mEventDisplayName = name.mEventDisplayName;
}

// ---- listener ---------------------------------------------------------------

SoundListenerInterface::SoundListenerInterface(Agent* agent) : SoundSceneInterfaceModule(agent, kSubject) {
    // Also passive: the two agent names are read through the module when a scene asks for its
    // listener or player origin, and the distance is read straight from the key during the
    // listener update.
    PropertySet* props = GetProps();
    if (!props) return;
    Watch(props, kListenerAgentKey, this, &SoundListenerInterface::SetListenerAgentName);
    Watch(props, kPlayerOriginAgentKey, this, &SoundListenerInterface::SetPlayerOriginAgentName);
    Watch(props, kSmoothDistanceKey, this, &SoundListenerInterface::SetSmoothDistance);
    CallAllCallbacks();
}

// Empty names mean that this interface picks no agent, and a distance of 0 makes the listener
// follow every move at once, without gliding.
void SoundListenerInterface::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kListenerAgentKey, String());
    defaults.SetKeyValue(kPlayerOriginAgentKey, String());
    defaults.SetKeyValue(kSmoothDistanceKey, 0.0f);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void SoundListenerInterface::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<SoundListenerInterface>(agent, moduleProps);
}

bool SoundListenerInterface::IsModuleKey(Symbol key) {
    return key == kListenerAgentKey || key == kPlayerOriginAgentKey || key == kSmoothDistanceKey;
}

// ---- event preload ----------------------------------------------------------

SoundEventPreloadInterface::SoundEventPreloadInterface(Agent* agent)
    : SoundSceneInterfaceModule(agent, kSubject) {
    // Both list callbacks raise a refresh request, so set-up alone may raise it more than once;
    // the request has to tolerate repeats.
    PropertySet* props = GetProps();
    if (!props) return;
    Watch(props, kPreloadList1Key, this, &SoundEventPreloadInterface::SetPreloadList1);
    Watch(props, kPreloadList2Key, this, &SoundEventPreloadInterface::SetPreloadList2);
    CallAllCallbacks();
}

// Runs before the base destructor, so the scene's name slot and the key callbacks are still in
// place when the request is raised.
SoundEventPreloadInterface::~SoundEventPreloadInterface() { SoundSystem::RequestSoundInstanceRefresh(); }

void SoundEventPreloadInterface::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kPreloadList1Key, DCArray<String>());
    defaults.SetKeyValue(kPreloadList2Key, DCArray<String>());
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
    // The common file is made once: if any location already holds one, it is left as it is. The
    // module file is written above first, because the common set names it as its parent.
    if (!location || ResourceFindConcreteLocation(Symbol(kCommonFile))) return;
    // Written whole or not at all: a failed write leaves no file that later
    // starts would take as the common set.
    PropertySet common;
    Handle<PropertySet> module(ResourceAddress(Symbol(kModuleFile)), GetMetaClassDescription<PropertySet>());
    common.AddParent(module);
    // A failure is only logged. As the common file is then still not found, the next call tries
    // again.
    if (!PropertyFiles::WriteSet(location, String(kCommonFile), common))
        SoundLog("sound modules: \"%s\" could not be written", kCommonFile);
}

void SoundEventPreloadInterface::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<SoundEventPreloadInterface>(agent, moduleProps);
}

bool SoundEventPreloadInterface::IsModuleKey(Symbol key) {
    return key == kPreloadList1Key || key == kPreloadList2Key;
}

void SoundEventPreloadInterface::SetPreloadList1(const DCArray<String>& list) {
    // Stored before the request, so a refresh that reads the module sees the new list.
    mPreloadList1 = list;
    SoundSystem::RequestSoundInstanceRefresh();
}

void SoundEventPreloadInterface::SetPreloadList2(const DCArray<String>& list) {
    mPreloadList2 = list;
    SoundSystem::RequestSoundInstanceRefresh();
}

// ---- effects ----------------------------------------------------------------

SoundSfxInterface::SoundSfxInterface(Agent* agent) : SoundSceneInterfaceModule(agent, kSubject) {}

void SoundSfxInterface::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    // The file is written although it has no keys, so this module has a property file like the
    // others.
    PropertySet empty;
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), empty);
}

void SoundSfxInterface::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<SoundSfxInterface>(agent, moduleProps);
}

// ---- the registry -----------------------------------------------------------

namespace SoundInterfaceModules {

// The effects module is absent because it has no keys. A new interface module with keys must be
// added here as well as in Install.
bool IsInterfaceKey(Symbol key) {
    return SoundAmbienceInterface::IsModuleKey(key) || SoundMusicInterface::IsModuleKey(key) ||
           SoundReverbInterface::IsModuleKey(key) || SoundListenerInterface::IsModuleKey(key) ||
           SoundEventPreloadInterface::IsModuleKey(key);
}

// Each of the six modules needs two entries, a set-up routine under its class name and a writer
// under its file name without the "module_" prefix and ".prop" ending. For example,
// "module_sound_sfx_interface.prop" is written by the "sound_sfx_interface" entry.
void Install() {
    AgentModules::SetSetupRoutine("SoundAmbienceInterface", &SoundAmbienceInterface::SetupAgent);
    AgentModules::SetSetupRoutine("SoundListenerInterface", &SoundListenerInterface::SetupAgent);
    AgentModules::SetSetupRoutine("SoundMusicInterface", &SoundMusicInterface::SetupAgent);
    AgentModules::SetSetupRoutine("SoundReverbInterface", &SoundReverbInterface::SetupAgent);
    AgentModules::SetSetupRoutine("SoundSfxInterface", &SoundSfxInterface::SetupAgent);
    AgentModules::SetSetupRoutine("SoundEventPreloadInterface", &SoundEventPreloadInterface::SetupAgent);
    DefaultModuleFiles::SetWriter("sound_ambience_interface", &SoundAmbienceInterface::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("sound_listener_interface", &SoundListenerInterface::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("sound_music_interface", &SoundMusicInterface::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("sound_reverb_interface", &SoundReverbInterface::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("sound_sfx_interface", &SoundSfxInterface::CreateDefaultPropFile);
    DefaultModuleFiles::SetWriter("sound_event_preload_interface",
                                  &SoundEventPreloadInterface::CreateDefaultPropFile);
}

}  // namespace SoundInterfaceModules
