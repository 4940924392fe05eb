// The 3D sound, snapshot and event emitter modules: their default files,
// key callbacks and the three hooks of the generic playback module.
#include "gameengine/sound/modules/soundplaybackmodules.h"

#include <cmath>

#include "gameengine/app/tools/defaultmodulefiles.h"
#include "gameengine/meta/system/types/metacommon.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/agents/agentmodules.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundsystem.h"

namespace {

using SoundAgentModules::Watch;

// Null both for a null agent and for an agent whose property handle yields no object, so callers
// need a single test before they watch or read keys.
PropertySet* PropsOf(Agent* agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

// A float that differs from the stored one and is a number.
bool Changes(float stored, float value) { return value != stored && !std::isunordered(value, stored); }

// Pairs a handle with the kind that tells how to read it. The parameter is the base handle type,
// so sound data, event and snapshot handles all fit, and the kind is what still tells them apart
// afterwards.
HandleAndSoundEventName Record(const HandleBase& handle, int32_t kind) {
    HandleAndSoundEventName record;
    record.mHandle = handle;
    record.mKind = kind;
    return record;
}

// Builds the handle from the file name alone. Callers that need the set itself must still test
// GetObject for null, as DiscoverParameters does.
Handle<PropertySet> NamedSet(const char* name) {
    return Handle<PropertySet>(ResourceAddress(Symbol(name)), GetMetaClassDescription<PropertySet>());
}

}  // namespace

// ---- 3D sound ---------------------------------------------------------------------

Sound3dInstance::Sound3dInstance(Agent* agent) : SoundGenericPlaybackModuleInstance(agent) {
    // Without properties the instance keeps its member defaults and watches nothing.
    PropertySet* props = PropsOf(agent);
    if (!props) return;
    Watch(props, kSoundKey, this, &Sound3dInstance::SetSound);
    Watch(props, kPlayKey, this, &Sound3dInstance::SetPlayKey);
    Watch(props, kMinDistanceKey, this, &Sound3dInstance::SetMinDistance);
    Watch(props, kMaxDistanceKey, this, &Sound3dInstance::SetMaxDistance);
    Watch(props, kLoopKey, this, &Sound3dInstance::SetLoopKey);
    Watch(props, kVolumeKey, this, &Sound3dInstance::SetVolumeKey);
    Watch(props, kPitchKey, this, &Sound3dInstance::SetPitch);
    Watch(props, kStreamKey, this, &Sound3dInstance::SetStream);
    Watch(props, kParamsFlagKey, this, &Sound3dInstance::SetParamsFlag);
    // Has to come after the Watch calls: it runs the callbacks registered for this instance, which
    // is how the values already in the properties reach the members.
    props->CallAllCallbacks(this);
}

// Writes two files. The distances and the params flag go only into the params set, which the
// module set then takes as its parent, so a module gets 5 and 30 by inheritance unless a nearer
// set overrides them.
void Sound3dInstance::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet params;
    params.SetKeyValue(kMinDistanceKey, 5.0f);
    params.SetKeyValue(kMaxDistanceKey, 30.0f);
    params.SetKeyValue(kParamsFlagKey, false);
    PropertySet::CreateOrMergePropFile(location, String(kParamsFile), params);
    PropertySet module;
    module.SetKeyValue(kSoundKey, Handle<SoundData>());
    module.SetKeyValue(kPlayKey, false);
    module.SetKeyValue(kLoopKey, false);
    module.SetKeyValue(kVolumeKey, 1.0f);
    module.SetKeyValue(kPitchKey, 1.0f);
    module.SetKeyValue(kStreamKey, false);
    module.AddParent(NamedSet(kParamsFile));
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), module);
}

// A static forwarder whose address fills the set-up slot of the module table; the template
// argument picks the instance class.
void Sound3dInstance::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<Sound3dInstance>(agent, moduleProps);
}

// The stream flag is stored on the SoundData object, not in the record, so the sound must be
// loaded and flagged before the record is handed out. If the load gives null, the flag is skipped
// and the record still carries the handle.
HandleAndSoundEventName Sound3dInstance::GetPlayRecord() {
    if (auto* data = static_cast<SoundData*>(LoadNow(mhSound))) data->SetStream(mbStream);
    return Record(mhSound, HandleAndSoundEventName::eSoundData);
}

void Sound3dInstance::FillPlayOptions(ThreePtrRecord& options) { options.mbPositional = true; }

// Sends the values that can change on a channel already playing. The setters for distance and
// pitch therefore mark eUpdate, while a new sound marks eSourceChange.
void Sound3dInstance::UpdateController(PlayingSound& sound) {
    SoundSystem::SetChannelDistances(sound.mChannelId, mfMinDistance, mfMaxDistance);
    SoundSystem::SetChannelPitch(sound.mChannelId, mfPitch);
}

// Setting the same handle again returns early, so it does not mark the source as changed.
void Sound3dInstance::SetSound(const Handle<SoundData>& sound) {
    if (sound == mhSound) return;
    mhSound = sound;
    MarkDirty(eSourceChange);
}

void Sound3dInstance::SetMinDistance(float distance) {
    if (!Changes(mfMinDistance, distance)) return;
    mfMinDistance = distance;
    MarkDirty(eUpdate);
}

void Sound3dInstance::SetMaxDistance(float distance) {
    if (!Changes(mfMaxDistance, distance)) return;
    mfMaxDistance = distance;
    MarkDirty(eUpdate);
}

// Changes filters both repeats and NaN. With 1.0 stored, 1.0 is equal and ignored, and NaN
// compares unequal but is unordered, so it is ignored too; 1.5 passes and is stored.
void Sound3dInstance::SetPitch(float pitch) {
    if (!Changes(mfPitch, pitch)) return;
    mfPitch = pitch;
    MarkDirty(eUpdate);
}

// Marks eReplay rather than eUpdate because the flag is applied in GetPlayRecord, and
// UpdateController never sends it.
void Sound3dInstance::SetStream(bool stream) {
    if (stream == mbStream) return;
    mbStream = stream;
    MarkDirty(eReplay);
}

// ---- snapshot ---------------------------------------------------------------------

SoundSnapshotInstance::SoundSnapshotInstance(Agent* agent) : SoundGenericPlaybackModuleInstance(agent) {
    // Set before the property test, so it holds for an instance without properties too. No loop
    // key is watched below that could change it.
    mbLooping = true;  // snapshots hold while play is set
    PropertySet* props = PropsOf(agent);
    if (!props) return;
    Watch(props, kSnapshotKey, this, &SoundSnapshotInstance::SetSnapshotName);
    Watch(props, kVolumeKey, this, &SoundSnapshotInstance::SetVolumeKey);
    Watch(props, kPlayKey, this, &SoundSnapshotInstance::SetPlayKey);
    props->CallAllCallbacks(this);
}

void SoundSnapshotInstance::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kSnapshotKey, SoundEventName<1>());
    defaults.SetKeyValue(kVolumeKey, 1.0f);
    defaults.SetKeyValue(kPlayKey, false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void SoundSnapshotInstance::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<SoundSnapshotInstance>(agent, moduleProps);
}

// An empty GUID means no snapshot is chosen and gives a default record. Otherwise the handle is
// found or made from the GUID; the display name plays no part.
HandleAndSoundEventName SoundSnapshotInstance::GetPlayRecord() {
    if (mSnapshotName.mEventGuid.IsEmpty()) return HandleAndSoundEventName();
    return Record(SoundEventSnapshotData::FindOrCreateHandle(mSnapshotName.mEventGuid),
                  HandleAndSoundEventName::eSnapshot);
}

// The GUID alone decides whether the snapshot changed. A name with the same GUID but another
// display text returns early, and the stored text stays as it was.
void SoundSnapshotInstance::SetSnapshotName(const SoundEventName<1>& name) {
    if (name.mEventGuid == mSnapshotName.mEventGuid) return;
    mSnapshotName.mEventGuid = name.mEventGuid;
    mSnapshotName.mEventDisplayName = name.mEventDisplayName;
    MarkDirty(eSourceChange);
}

// ---- event emitter ----------------------------------------------------------------

SoundEventEmitterInstance::SoundEventEmitterInstance(Agent* agent) : SoundGenericPlaybackModuleInstance(agent) {
    PropertySet* props = PropsOf(agent);
    if (!props) return;
    Watch(props, kEventNameKey, this, &SoundEventEmitterInstance::SetEventName);
    Watch(props, kSoundDataKey, this, &SoundEventEmitterInstance::SetSoundData);
    Watch(props, k3DSoundDataKey, this, &SoundEventEmitterInstance::Set3DSoundData);
    Watch(props, kStreamKey, this, &SoundEventEmitterInstance::SetStream);
    Watch(props, kMinDistanceKey, this, &SoundEventEmitterInstance::SetMinDistance);
    Watch(props, kMaxDistanceKey, this, &SoundEventEmitterInstance::SetMaxDistance);
    Watch(props, kVolumeKey, this, &SoundEventEmitterInstance::SetVolumeKey);
    Watch(props, kLoopingKey, this, &SoundEventEmitterInstance::SetLoopingKey);
    Watch(props, kPlayKey, this, &SoundEventEmitterInstance::SetPlayKey);
    Watch(props, kInertKey, this, &SoundEventEmitterInstance::SetInert);
    // Runs before CallAllCallbacks so that the parameter keys are already watched when the
    // callbacks are run.
    DiscoverParameters(props);
    props->CallAllCallbacks(this);
}

// Picks which float keys are passed on as event parameters. If the agent's properties have the
// audio mix set as a parent, its floats are used; otherwise the scene's floats are. In both cases
// the watch goes on the agent's own properties, where UpdateController later reads the values.
void SoundEventEmitterInstance::DiscoverParameters(PropertySet* props) {
    const Handle<PropertySet> audioMix = NamedSet(kAudioMixFile);
    PropertySet* mix = audioMix.GetObject();
    if (mix && props->IsMyParent(audioMix, true)) {
        Set<Symbol> keys;
        mix->GetKeys(keys, false);
        // The test is on the returned pointer, not on the number: a float key holding 0.0 counts,
        // while a key for which no float is returned is skipped.
        for (Symbol key : keys)
            if (mix->GetKeyValue<float>(key, false)) {
                Watch(props, key, this, &SoundEventEmitterInstance::OnParameterChanged);
                mParameterKeys.insert(key);
            }
        // The audio mix decides alone. Even if it held no float key, the scene properties would
        // not be searched.
        return;
    }
    // Every float of the agent's scene properties that is not the emitter's own.
    const Handle<PropertySet> sceneProps = Agent::GetSceneProperties(mpAgent.get());
    PropertySet* scene = sceneProps.GetObject();
    if (!scene) return;
    Set<Symbol> keys;
    scene->GetKeys(keys, false);
    const Handle<PropertySet> moduleProps = NamedSet(kModuleFile);
    PropertySet* module = moduleProps.GetObject();
    for (Symbol key : keys) {
        // Keys that the module file defines are the emitter's settings, not parameters. For
        // example, a scene float stored under kMinDistanceKey is skipped, because the default file
        // holds that key.
        if (module && module->ExistKey(key, true)) continue;
        if (!scene->GetKeyValue<float>(key, false)) continue;
        Watch(props, key, this, &SoundEventEmitterInstance::OnParameterChanged);
        mParameterKeys.insert(key);
    }
}

// Unlike the 3D sound module, this one keeps its distances in its single file, with no params
// parent, and its default maximum is 10 instead of 30.
void SoundEventEmitterInstance::CreateDefaultPropFile(ResourceConcreteLocation* location) {
    PropertySet defaults;
    defaults.SetKeyValue(kEventNameKey, SoundEventName<0>());
    defaults.SetKeyValue(kSoundDataKey, Handle<SoundData>());
    defaults.SetKeyValue(k3DSoundDataKey, false);
    defaults.SetKeyValue(kStreamKey, false);
    defaults.SetKeyValue(kMinDistanceKey, 5.0f);
    defaults.SetKeyValue(kMaxDistanceKey, 10.0f);
    defaults.SetKeyValue(kVolumeKey, 1.0f);
    defaults.SetKeyValue(kLoopingKey, false);
    defaults.SetKeyValue(kPlayKey, false);
    defaults.SetKeyValue(kInertKey, false);
    PropertySet::CreateOrMergePropFile(location, String(kModuleFile), defaults);
}

void SoundEventEmitterInstance::SetupAgent(Agent* agent, const Handle<PropertySet>& moduleProps) {
    SoundAgentModules::SetupAgent<SoundEventEmitterInstance>(agent, moduleProps);
}

// Gives the event priority over the sound data: with an event GUID set it returns null and loads
// nothing, even if a sound is assigned too. It can also return null when the sound does not load.
SoundData* SoundEventEmitterInstance::PlayedSoundData() {
    return mEventName.mEventGuid.IsEmpty() ? static_cast<SoundData*>(LoadNow(mhSoundData)) : nullptr;
}

// Follows the same priority. Only the sound data path applies the stream flag, so mbStream has no
// effect on the record of an event.
HandleAndSoundEventName SoundEventEmitterInstance::GetPlayRecord() {
    if (!mEventName.mEventGuid.IsEmpty())
        return Record(SoundEventData::FindOrCreateHandle(mEventName.mEventGuid), HandleAndSoundEventName::eEvent);
    if (SoundData* data = PlayedSoundData()) data->SetStream(mbStream);
    return Record(mhSoundData, HandleAndSoundEventName::eSoundData);
}

// For an event, or when no sound data loads, the option keeps the value it arrived with;
// mb3DSoundData counts only for plain sound data.
void SoundEventEmitterInstance::FillPlayOptions(ThreePtrRecord& options) {
    if (PlayedSoundData()) options.mbPositional = mb3DSoundData;
}

void SoundEventEmitterInstance::UpdateController(PlayingSound& sound) {
    // Values are read afresh from the agent's properties on each call, and a key that yields no
    // float at that moment is passed over. The distances below are sent even when the agent has no
    // properties.
    if (PropertySet* props = PropsOf(mpAgent.get()))
        for (Symbol key : mParameterKeys)
            if (const float* value = props->GetKeyValue<float>(key, true))
                SoundSystem::SetChannelEventParameter(sound.mChannelId, key, *value);
    SoundSystem::SetChannelDistances(sound.mChannelId, mfMinDistance, mfMaxDistance);
}

// As with snapshots, only a different GUID counts as a change. Going to or from an empty GUID also
// switches between event and sound data, since PlayedSoundData tests it.
void SoundEventEmitterInstance::SetEventName(const SoundEventName<0>& name) {
    if (name.mEventGuid == mEventName.mEventGuid) return;
    mEventName.mEventGuid = name.mEventGuid;
    mEventName.mEventDisplayName = name.mEventDisplayName;
    MarkDirty(eSourceChange);
}

void SoundEventEmitterInstance::SetSoundData(const Handle<SoundData>& sound) {
    if (sound == mhSoundData) return;
    mhSoundData = sound;
    MarkDirty(eSourceChange);
}

// Needs eReplay because the flag is read in FillPlayOptions, among the options for a play, and is
// not sent by UpdateController.
void SoundEventEmitterInstance::Set3DSoundData(bool on) {
    if (on == mb3DSoundData) return;
    mb3DSoundData = on;
    MarkDirty(eReplay);
}

void SoundEventEmitterInstance::SetStream(bool stream) {
    if (stream == mbStream) return;
    mbStream = stream;
    MarkDirty(eReplay);
}

// The distance setters use eUpdate since UpdateController sends both values to the channel.
// Neither compares minimum with maximum, so the pair is passed on just as the keys give it.
void SoundEventEmitterInstance::SetMinDistance(float distance) {
    if (!Changes(mfMinDistance, distance)) return;
    mfMinDistance = distance;
    MarkDirty(eUpdate);
}

void SoundEventEmitterInstance::SetMaxDistance(float distance) {
    if (!Changes(mfMaxDistance, distance)) return;
    mfMaxDistance = distance;
    MarkDirty(eUpdate);
}
