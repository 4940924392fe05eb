// Sound instances, channel records and playback schedulers: the per-frame
// computation of a channel's parameters, its low-level creation and change
// messages, and the scheduling of channels by a controller's time windows.
#include "gameengine/sound/system/soundchannel.h"

#include <cmath>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/app/shell/gameengine.h"
#include "gameengine/meta/properties/propertyset.h"
#include "gameengine/scene/world/cameras/cameralayer.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/mix/soundbussnapshot.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/os/time.h"

namespace {

using namespace SoundSystemInternal;
using namespace SoundSystemInternal::MainThread;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// Turns a playing sound's controller, property set and tracks into channel parameters and passes
// changes on to the audio thread. A PlaybackScheduler creates a ChannelRecord when the driving
// controller's time enters a window, or at once if so configured. The record's Update reads its
// SoundInstance and writes through the ChannelParams setters, which raise dirty bits when a value
// really changes. The creation and change messages are built from those parameters and bits, so a
// record has to be updated before its messages are pushed.
bool Differs(float stored, float value) { return !(stored >= value - 1e-6f && stored <= value + 1e-6f); }

// A message is written only when the header and payload fit.
template <class T>
void Write(AudioMessageBuffer* buffer, Symbol key, const T& payload) {
    if (buffer->used + AudioMessageQueue::kHeaderBytes + sizeof(T) <= buffer->capacity)
        PushMessage(buffer, key, payload);
}

// A null set and a key the set does not hold both give `fallback`, so callers can pass on the
// result of GetObject without testing it.
template <class T>
T ReadKey(PropertySet* set, Symbol key, T fallback) {
    if (!set) return fallback;
    const T* value = set->GetKeyValue<T>(key);
    return value ? *value : fallback;
}

bool RootPaused(const PlaybackController* controller) { return controller->IsRootPaused(); }

}  // namespace

// ---- the parameter block's setters ----------------------------------------

void ChannelParams::SetFloat(float& field, float value, uint32_t bit) {
    // Changes within 1e-6 are ignored and the old value is kept, so a slow creep is measured from
    // the last stored value and gets through once it adds up. A NaN on either side counts as
    // different.
    if (!Differs(field, value)) return;
    field = value;
    mDirtyFlags |= bit;
}

void ChannelParams::SetFlag(bool& field, bool value, uint32_t bit) {
    if (field == value) return;
    field = value;
    mDirtyFlags |= bit;
}

void ChannelParams::SetSurroundMode(bool value) {
    if (mbPanDsp == value) return;
    mbPanDsp = value;
    // PushLowLevelChanges sends different pan values in the two modes, so a switch marks them all:
    // those of the new mode may have changed unsent while the other was in use.
    mDirtyFlags |= eChannelParam_PanDsp | eChannelParam_Pan | eChannelParam_PanDirection |
                   eChannelParam_PanExtent | eChannelParam_PanLfeLevel;
}

// The tail time can just grow here: with 0.69 stored, a request for 0.65 changes nothing.
void ChannelParams::RaiseTailTime(float value) {
    if (value < mfTailTime || std::fabs(value - mfTailTime) <= 1e-6f) return;
    mfTailTime = value;
    mDirtyFlags |= eChannelParam_TailTime;
}

void ChannelParams::RequestStop() {
    if (mbStopRequested) return;
    mbStopRequested = true;
    mDirtyFlags |= eChannelParam_StopRequested;
}

void ChannelParams::SetPosition(const Vector3& position) {
    const Vector3 d = position - mPosition;
    // The squared distance is compared, so a move of up to 0.001 units is ignored. The old
    // position is kept, and small moves add up until they pass that limit.
    if (d.x * d.x + d.y * d.y + d.z * d.z <= 1e-6f) return;
    mPosition = position;
    mDirtyFlags |= eChannelParam_Position;
}

void ChannelParams::SetBus(Symbol bus) {
    if (mBusName == bus) return;
    mBusName = bus;
    mDirtyFlags |= eChannelParam_BusName;
}

void ChannelParams::SetSnapshot(Symbol snapshot) {
    if (mSnapshotName == snapshot) return;
    mSnapshotName = snapshot;
    mDirtyFlags |= eChannelParam_SnapshotName;
}

// Compares the target with a position advanced by the real time since the last call. With a tail
// time of 0.5 and a predicted 3.2, a target of 3.4 is tolerated, while 3.9 is 0.7 away and raises
// the start offset's dirty bit.
void ChannelParams::SyncTimeline(float target, bool force) {
    // Written as a negation so that NaN is turned away along with negative targets. mSyncTime is
    // left alone, so the elapsed time counts in the next accepted call.
    if (!(target >= 0.0f)) return;
    const int64_t now = os::QueryPerformanceCounter();
    mfPredictedPosition += float(double(now - mSyncTime) / double(os::QueryPerformanceFrequency()));
    if (force || std::fabs(mfPredictedPosition - target) >= mfTailTime) {
        if (Differs(mfStartOffset, target)) {
            mfStartOffset = target;
            mDirtyFlags |= eChannelParam_StartOffset;
        }
        mfPredictedPosition = target;
    } else {
        // The offset follows the target without its dirty bit: the parameter block copied by
        // CreateLowLevelChannel has the latest time, yet no change is announced.
        mfStartOffset = target;
    }
    mSyncTime = now;
}

namespace SoundSystemInternal::MainThread {

// ---- sound instances -------------------------------------------------------

void PtrModifyRefCount(SoundInstance* instance, int delta) {
    if (!instance) return;
    instance->mRefCount += delta;
    // The instance deletes itself from the heap here once the count reaches 0, so whoever gives up
    // a reference must not touch the pointer afterwards.
    if (instance->mRefCount <= 0) delete instance;
}

// Lets go of the controllers and tracks while the instance itself stays alive for its other
// holders. A record updated after this finds no controller and asks to stop, unless its request is
// in direct mode.
void SoundInstance::Reset() {
    mRequest.mpController.Clear();
    mRequest.mpDrivingController.Clear();
    mParameters.Clear();
}

void SoundInstance::BindTracks() {
    HandleAndSoundEventName& asset = mRequest.mAsset;
    if (!asset.IsLoaded()) return;
    // A set that holds no sound's keys (a chore track's set that does not
    // inherit the sound defaults) gives way to the sound's own.
    if (!SoundData::IsSoundPropertySet(mRequest.mhSoundProperties))
        mRequest.mhSoundProperties = SoundData::GetSoundPropertySet(asset.mHandle.GetObjectName());
    // The cast below rests on this kind test. The stream flag is put on the sound resource itself,
    // not on this play, and a false or missing key leaves it as it is.
    if (asset.mKind == HandleAndSoundEventName::eSoundData)
        if (PropertySet* set = mRequest.mhSoundProperties.GetObject())
            if (ReadKey<bool>(set, SoundData::Keys::kStream, false))
                static_cast<SoundData*>(asset.mHandle.GetObject())->SetStream(true);
}

// ---- channel records -------------------------------------------------------

void ChannelRecord::SetEventParameter(Symbol key, float value) {
    auto it = mEventValues.find(key);
    // A key not stored yet counts as 0.
    if ((it == mEventValues.end() ? 0.0f : it->second) == value) return;
    mEventValues[key] = value;
    // A name is listed once however often its value changes, and the map holds the latest value.
    // The comparison above is exact, without the tolerance of SetFloat.
    for (Symbol changed : mChangedEvents)
        if (changed == key) return;
    mChangedEvents.push_back(key);
}

void ChannelRecord::Update(Impl& impl, bool force) {
    ChannelParams& p = mParams;
    if (!mpInstance) {
        p.RequestStop();
        return;
    }
    SoundSystem::PlayRequest& request = mpInstance->mRequest;
    // Direct mode needs neither controller nor loaded asset: it takes the base volume and the bus
    // and skips the tracks, the timeline and the pause handling below.
    if (request.mbDirectMode) {
        p.SetVolume(request.mfBaseVolume);
        p.SetBus(request.mBus);
        return;
    }
    PlaybackController* c = request.mpController.get();
    const HandleAndSoundEventName& asset = request.mAsset;
    // A named event passes without being loaded, other kinds have to be loaded, and mbKeepUpdating
    // overrides both conditions.
    const bool playable = p.mbKeepUpdating ||
                          (asset.mKind != HandleAndSoundEventName::eNone &&
                           asset.mKind != HandleAndSoundEventName::eNamedEvent && asset.IsLoaded()) ||
                          asset.IsNamedEvent();
    if (!c || !playable) {
        p.RequestStop();
        return;
    }
    float e = GameEngine::GetTimeScale();
    // An inactive scene brings the time scale to 0, which counts as paused further down.
    if (Scene* scene = c->GetScene()) e *= scene->IsActive() ? scene->GetTimeScale() : 0.0f;
    const bool paused = RootPaused(c);
    float f = c->GetEffectiveContribution();
    PlaybackController* d = request.mpDrivingController.get();
    const SoundParameters& parameters = mpInstance->mParameters;
    // A driven sound that has not faded in yet takes the start contribution
    // where it holds steady (without its track both samples are 1).
    if (d && d != c && f == 0.0f && c->GetTime() < 1.0f / 15.0f) {
        const float h = parameters.EvaluateStartContribution(d, d->GetTime() + 1.0f / 30.0f);
        const float l = parameters.EvaluateStartContribution(d, d->GetTime() + 1.0f / 15.0f);
        // Samples of 0.8 and 0.8 make the contribution 0.8, so the sound does not begin silent;
        // samples of 0.2 and 0.4 show a fade in progress and leave it at 0.
        if (std::fabs(h - l) <= 1e-6f) f = h;
    }
    // Kept apart from the final volume because PushMixerSnapshot uses it as the snapshot's weight,
    // without the sound's own gain and the cut to silence.
    const float unscaled = c->GetEffectiveSoundVolume() * f *
                           parameters.mSlots[eSoundSlot_Volume].Evaluate(d, 1.0f) *
                           parameters.mSlots[eSoundSlot_Gain].Evaluate(d, 1.0f) * request.mfBaseVolume;
    PropertySet* props = request.mhSoundProperties.GetObject();
    const float gain = ReadKey<float>(props, SoundData::Keys::kGainDb, 0.0f);
    // Decibels to a linear factor: 0 dB gives 1, -6 dB about 0.5 and -20 dB gives 0.1.
    float volume = unscaled * std::pow(10.0f, gain * 0.05f);
    // In slight slow motion the controller falls behind the real time that SyncTimeline adds, so
    // the tolerance is widened: a scale of 0.9 gives about 0.69 seconds. Otherwise it is brought
    // up to at least 0.5, and a larger value is not lowered.
    if (e >= 0.9f && e < 1.0f)
        p.RaiseTailTime(0.625f / e);
    else if (p.mfTailTime < 0.499999f)
        p.SetTailTime(0.5f);
    if (volume < 0.01f) volume = 0.0f;
    p.SetVolume(volume);
    p.SetUnscaledVolume(unscaled);
    if (asset.IsSoundData()) {
        UpdateSoundData(impl, c);
    } else if (asset.IsEvent() || asset.IsSnapshot() || asset.IsNamedEvent()) {
        UpdatePosition();
        UpdateEventParameters();
    }
    // A time scale below 0.01 counts as a pause even when the controller itself is not paused.
    const bool q = e >= 0.01f ? paused : true;
    // A requested position takes precedence over the controller's time and is applied by force.
    // Going back to -1 makes it count once; 0 is a valid request for the beginning.
    if (mpInstance->mfRequestedPosition >= 0.0f) {
        p.SyncTimeline(mpInstance->mfRequestedPosition, true);
        mpInstance->mfRequestedPosition = -1.0f;
    } else if (!c->TestFlags(PlaybackController::eDisableTimeSync)) {
        // Forced during a pause because SyncTimeline goes on adding real time to the predicted
        // position while the controller stands still; each forced call sets it back to the target.
        p.SyncTimeline(c->GetTime(), force || q || c->TestFlags(PlaybackController::eTimeSetDirectly));
    }
    p.SetPaused(q);
    if (!c->TestFlags(PlaybackController::eActive)) p.RequestStop();
}

void ChannelRecord::UpdateSoundData(Impl& impl, PlaybackController* c) {
    ChannelParams& p = mParams;
    SoundSystem::PlayRequest& request = mpInstance->mRequest;
    PropertySet* props = request.mhSoundProperties.GetObject();
    float pitch = mpInstance->mfPitch;
    bool positional = request.mbPositional;
    float minDistance = mpInstance->mfMinDistance, maxDistance = mpInstance->mfMaxDistance;
    float lowCutoff = 22000.0f, highCutoff = 0.0f;
    bool lowPass = false, highPass = false;
    if (props) {
        const int32_t cents = ReadKey<int32_t>(props, SoundData::Keys::kPitchCents, 0);
        // The factor is log10(2) / 1200, so 1200 cents double the pitch, -1200 halve it and 0
        // leaves it alone.
        pitch *= std::pow(10.0f, float(cents) * 0.000250858f);
        positional = positional || ReadKey<bool>(props, SoundData::Keys::kPositional, false);
        // A distance the play did not override comes from the sound's own keys.
        using Keys = SoundData::Keys;
        if (minDistance < 0.0f) minDistance = ReadKey<float>(props, Keys::kMinDistance, minDistance);
        if (maxDistance < 0.0f) maxDistance = ReadKey<float>(props, Keys::kMaxDistance, maxDistance);
        lowPass = ReadKey<bool>(props, SoundData::Keys::kLowPassEnabled, false);
        highPass = ReadKey<bool>(props, SoundData::Keys::kHighPassEnabled, false);
        lowCutoff = ReadKey<float>(props, SoundData::Keys::kLowPassCutoff, 22000.0f);
        highCutoff = ReadKey<float>(props, SoundData::Keys::kHighPassCutoff, 0.0f);
    }
    const SoundParameters& parameters = mpInstance->mParameters;
    PlaybackController* d = request.mpDrivingController.get();
    // The pitch track moves the last value towards its own by its
    // contribution; its chore contributions scale the result.
    const AnimatedParameter& pitchSlot = parameters.mSlots[eSoundSlot_Pitch];
    if (pitchSlot.HasTrack() && d) {
        AnimatedValueResult<float> track;
        pitchSlot.mpTrack->ComputeValue(&track, d, d->GetTime(), GetFullWeightTable());
        // The last value is kept between updates: from 1.0, a track value of 2.0 with contribution
        // 0.25 gives 1.25, then 1.4375. A contribution of 1 takes the track's value at once, and
        // the additive part is added in every update.
        mfLastPitchTrack += (track.mValue - mfLastPitchTrack) * track.mContribution + track.mAdditiveValue;
    }
    p.SetPitch(pitch * mfLastPitchTrack * pitchSlot.EvaluateContributions());
    const AnimatedParameter* slots = parameters.mSlots;
    // Surround panning needs keys in both the direction and the extent track. With either missing,
    // the plain pan is used and the LFE track is not read.
    if (slots[eSoundSlot_SurroundDirection].GetTrackKeyCount() > 0 &&
        slots[eSoundSlot_SurroundExtent].GetTrackKeyCount() > 0) {
        p.SetSurroundMode(true);
        p.SetPanDirection(slots[eSoundSlot_SurroundDirection].Evaluate(d, 1.0f));
        p.SetPanExtent(slots[eSoundSlot_SurroundExtent].Evaluate(d, 1.0f));
        p.SetPanLfeLevel(slots[eSoundSlot_SurroundLfe].Evaluate(d, 1.0f));
    } else {
        p.SetSurroundMode(false);
        p.SetPan(slots[eSoundSlot_Pan].Evaluate(d, 0.0f));
    }
    // With the custom bus tree the send comes from the sound's own decibel key and its track, so
    // -20 dB at a track value of 0.5 gives 0.05. Otherwise the controller's flags and the scene
    // agent decide, and the sound's key is not read.
    if (impl.mbCustomBusTree) {
        const float reverbDb = ReadKey<float>(props, SoundData::Keys::kReverbSendDb, 0.0f);
        p.SetReverbLevel(std::pow(10.0f, reverbDb * 0.05f) * slots[eSoundSlot_Reverb].Evaluate(d, 1.0f));
    } else {
        p.SetReverbLevel(SoundSystem::Implementation::GetSceneReverbSend(c, c->GetScene()));
    }
    p.SetLowPass(lowPass);
    p.SetHighPass(highPass);
    const float k = slots[eSoundSlot_LowPass].Evaluate(d, 1.0f);
    // The track slides the cutoff between fully open and the sound's own value: for a cutoff of
    // 2000, a slot value of 1 gives 2000, 0.5 gives 12000 and 0 gives 22000. The high pass below
    // instead scales up from 0.
    p.SetLowPassCutoff((1.0f - k) * (22000.0f - lowCutoff) + lowCutoff);
    p.SetHighPassCutoff(slots[eSoundSlot_HighPass].Evaluate(d, 1.0f) * highCutoff);
    if (impl.mbStudioMode) {
        p.SetBus(request.mBus);
    } else if (impl.mbCustomBusTree) {
        // The bus has to be set before the snapshot, because ResolveSnapshot looks up the scene's
        // suite by mParams.mBusName.
        p.SetBus(impl.ResolveBus(request.mBus, ReadKey<Symbol>(props, SoundData::Keys::kBus, Symbol())));
        p.SetSnapshot(ResolveSnapshot(props, c));
    } else {
        // The first matching flag wins, so a controller marked as both voice and music goes to the
        // voice bus; without any of the three it goes to sfx.
        const Symbol bus = c->TestFlags(PlaybackController::eVoice)     ? Symbol("voice")
                           : c->TestFlags(PlaybackController::eMusic)   ? Symbol("music")
                           : c->TestFlags(PlaybackController::eAmbient) ? Symbol("ambient")
                                                                        : Symbol("sfx");
        p.SetBus(bus);
    }
    p.SetLooping(c->TestFlags(PlaybackController::eLooping));
    if (p.mb3D != positional) p.mb3D = positional;
    if (positional) {
        UpdatePosition();
        p.SetDistances(minDistance, maxDistance);
    }
}

namespace {

// The parameter-list keys of a chore track's properties: names read from
// the "logic_game" agent's properties, and from the sound's own agent's.
constexpr Symbol kLogicGameParametersKey{uint64_t(0x668C457530F5719Cull)};
constexpr Symbol kAgentParametersKey{uint64_t(0x5F6AA8F42129CA82ull)};

// Every name of the list under `listKey` that the agent's properties hold as
// a float (parents included) goes into `values`.
void ReadParameterList(PropertySet* trackProperties, Symbol listKey, Agent* agent,
                       std::map<Symbol, float>& values) {
    const auto* names = trackProperties ? trackProperties->GetKeyValue<Set<Symbol>>(listKey) : nullptr;
    PropertySet* props = agent ? agent->mhAgentProps.GetObject() : nullptr;
    if (!names || !props) return;
    // A name the agent does not hold is passed over, so a value read for it earlier stays in
    // `values`.
    for (Symbol name : *names)
        if (const float* value = props->GetKeyValue<float>(name)) values[name] = *value;
}

}  // namespace

void ChannelRecord::UpdateEventParameters() {
    SoundSystem::PlayRequest& request = mpInstance->mRequest;
    if (const auto* track = static_cast<const ChoreResource*>(request.mpChoreResource)) {
        PropertySet* trackProperties = const_cast<PropertySet*>(&track->mResourceProperties);
        ReadParameterList(trackProperties, kLogicGameParametersKey, Agent::FindAgent(Symbol("logic_game")),
                          mpInstance->mEventParameterValues);
        // Read after the "logic_game" list, so where both lists give the same name the agent's
        // value replaces the other.
        ReadParameterList(trackProperties, kAgentParametersKey, request.mpAgent.Get(),
                          mpInstance->mEventParameterValues);
    }
    PlaybackController* d = request.mpDrivingController.get();
    for (const AnimatedParameter& slot : mpInstance->mParameters.mEventSlots)
        SetEventParameter(slot.mKey, slot.Evaluate(d, 1.0f));
    // Set after the animated slots, so a name that is also a slot's key ends up with the value
    // from the map.
    for (const auto& [name, value] : mpInstance->mEventParameterValues)
        SetEventParameter(name, value);
}

void ChannelRecord::UpdatePosition() {
    SoundSystem::PlayRequest& request = mpInstance->mRequest;
    if (request.mbUsePosition) {
        mParams.SetPosition(request.mPosition);
        return;
    }
    // A fixed position in the request takes precedence over the agent. With neither, the last
    // position stays.
    if (Agent* agent = request.mpAgent.Get()) mParams.SetPosition(Agent::GetGlobalPosition(agent));
}

Symbol ChannelRecord::ResolveSnapshot(PropertySet* soundProperties, PlaybackController* controller) const {
    using SoundBusSnapshot::Snapshot;
    using SoundBusSnapshot::SnapshotSuite;
    // The sound's own snapshot comes first, then the scene suite's entry for the channel's bus. An
    // empty symbol means that neither could be loaded or found.
    if (soundProperties)
        if (const auto* own = soundProperties->GetKeyValue<Handle<Snapshot>>(SoundData::Keys::kBusSnapshot))
            if (LoadNow(*own)) return own->GetObjectName();
    const HandleBase& suiteHandle = SceneCameras::GetSnapshotSuiteHandle(controller ? controller->GetScene() : nullptr);
    // The handle is untyped, so its type has to be checked before the cast to SnapshotSuite below.
    if (!suiteHandle.IsLoaded() || suiteHandle.GetTypeDescription() != GetMetaClassDescription<SnapshotSuite>())
        return Symbol();
    const auto* suite = static_cast<const SnapshotSuite*>(suiteHandle.GetObject());
    const auto entry = suite->mSnapshotMap.find(mParams.mBusName);
    if (entry == suite->mSnapshotMap.end() || !LoadNow(entry->second)) return Symbol();
    return entry->second.GetObjectName();
}

void ChannelRecord::PushMixerSnapshot(AudioMessageBuffer* buffer) const {
    SetChannelMixerSnapshotMsg msg;
    msg.mChannelId = mParams.mChannelId;
    msg.mfWeight = mParams.mfUnscaledVolume;
    // The message is sent for an empty name too, so that a channel whose snapshot was cleared
    // reports this change as well.
    if (!mParams.mSnapshotName.IsEmpty()) {
        Handle<SoundBusSnapshot::Snapshot> snapshot(ResourceAddress(mParams.mSnapshotName),
                                                    GetMetaClassDescription<SoundBusSnapshot::Snapshot>());
        if (LoadNow(snapshot)) msg.mpSnapshot = snapshot->CreateMixerSnapshot();
    }
    // The reference goes with the message, or back when it does not fit.
    if (buffer->used + AudioMessageQueue::kHeaderBytes + sizeof msg > buffer->capacity ||
        !PushMessage(buffer, K::kSetChannelMixerSnapshot, msg)) {
        if (msg.mpSnapshot) SoundSystemInternal::PtrModifyRefCount(msg.mpSnapshot, -1);
    }
}

void ChannelRecord::CreateLowLevelChannel(AudioMessageBuffer* buffer) const {
    const SoundSystem::PlayRequest& request = mpInstance->mRequest;
    auto* sound = static_cast<SoundData*>(request.mAsset.mHandle.GetObject());
    if (!sound) return;
    CreateLowLevelChannelMsg msg;
    msg.mChannelId = mParams.mChannelId;
    msg.mName = sound->mName;
    msg.mLocation = sound->GetLocationName();
    msg.mbReleaseAtOnce =
        request.mpController && request.mpController->TestFlags(PlaybackController::eVoice) ? 1 : 0;
    msg.mbStream = sound->GetStream() ? 1 : 0;
    msg.mParams = mParams;
    // Without room for the creation message the method ends here, so no snapshot message goes out
    // for a channel that was not announced. When there is room, the snapshot follows the creation
    // in the buffer.
    if (buffer->used + AudioMessageQueue::kHeaderBytes + sizeof msg > buffer->capacity) return;
    PushMessage(buffer, K::kCreateLowLevelChannel, msg);
    if (!mParams.mSnapshotName.IsEmpty()) PushMixerSnapshot(buffer);
}

void ChannelRecord::PushLowLevelChanges(AudioMessageBuffer* buffer) const {
    constexpr uint32_t kLowLevelBits =
        eChannelParam_Pitch | eChannelParam_ReverbLevel | eChannelParam_MinDistance |
        eChannelParam_MaxDistance | eChannelParam_LowPassCutoff | eChannelParam_HighPassCutoff |
        eChannelParam_Pan | eChannelParam_PanDirection | eChannelParam_PanExtent | eChannelParam_PanLfeLevel |
        eChannelParam_BusName | eChannelParam_SnapshotName | eChannelParam_UnscaledVolume |
        eChannelParam_PanDsp | eChannelParam_LowPass | eChannelParam_HighPass;
    // Volume, position, pause, stop and start offset are not among these bits, so a change in
    // those alone sends nothing from here. The dirty bits are read and left set.
    if (!(mParams.mDirtyFlags & kLowLevelBits)) return;
    const int32_t id = mParams.mChannelId;
    for (uint32_t bit :
         {eChannelParam_Pitch, eChannelParam_ReverbLevel, eChannelParam_MinDistance,
          eChannelParam_MaxDistance, eChannelParam_LowPassCutoff, eChannelParam_HighPassCutoff})
        PushParameter(buffer, id, mParams, bit);
    // Just the pan values of the current mode are sent; SetSurroundMode marks them dirty on a
    // switch so that the new mode starts with its own.
    if (mParams.mbPanDsp) {
        for (uint32_t bit : {eChannelParam_PanDirection, eChannelParam_PanExtent, eChannelParam_PanLfeLevel})
            PushParameter(buffer, id, mParams, bit);
    } else {
        PushParameter(buffer, id, mParams, eChannelParam_Pan);
    }
    if (mParams.mDirtyFlags & eChannelParam_BusName)
        Write(buffer, K::kLowLevelChannelSetup, LowLevelChannelSetupMsg{id, {}, mParams.mBusName});
    if (mParams.mDirtyFlags & eChannelParam_SnapshotName) PushMixerSnapshot(buffer);
    // The unscaled volume serves as the snapshot's weight, so it is left out while the channel has
    // no snapshot.
    if (!mParams.mSnapshotName.IsEmpty()) PushParameter(buffer, id, mParams, eChannelParam_UnscaledVolume);
    // The second number is the filter's index in the message. The choice of mbEnabled below relies
    // on the same numbering, so both have to change together.
    const std::pair<uint32_t, int32_t> filters[] = {
        {eChannelParam_PanDsp, 0}, {eChannelParam_LowPass, 1}, {eChannelParam_HighPass, 2}};
    for (const auto& [bit, which] : filters) {
        if (!(mParams.mDirtyFlags & bit)) continue;
        SetChannelFilterMsg msg;
        msg.mChannelId = id;
        msg.mWhich = which;
        msg.mbEnabled = which == 0 ? mParams.mbPanDsp : which == 1 ? mParams.mbLowPass : mParams.mbHighPass;
        Write(buffer, K::kSetChannelFilter, msg);
    }
}

// ---- playback schedulers ---------------------------------------------------

void PlaybackScheduler::Update() {
    if (!mpInstance) return;
    PlaybackController* c = mpInstance->mRequest.mpController.get();
    // An inactive controller freezes the scheduler: windows are neither opened nor closed until it
    // is active again.
    if (c && !c->TestFlags(PlaybackController::eActive)) return;
    const bool paused = c && RootPaused(c);
    if (mbStartAtOnce) {
        // The single channel is filed under window 0. Its entry stays after the channel ends, so
        // the sound is not started again by the next update.
        if (mWindowChannels.empty()) mWindowChannels[0] = mpImpl->CreateChannelRecord(*this);
        return;
    }
    PlaybackController* d = mpInstance->mRequest.mpDrivingController.get();
    if (!d) return;
    if (Scene* scene = d->GetScene())
        if (!scene->IsActive() || scene->GetTimeScale() <= 0.01f) return;
    const float t = d->GetTime();
    const float contribution = d->GetEffectiveContribution();
    for (int32_t i = 0; i < int32_t(mWindows.size()); ++i) {
        const TimeWindow& w = mWindows[size_t(i)];
        // A window from 1.0 to 2.0 takes in 1.5 but not 1.0005, because of the 0.001 margin, nor
        // 2.0, because the end is excluded. A contribution of 0 counts as outside at any time.
        const bool inside = t - 0.001f >= w.mfStart && t < w.mfEnd && contribution > 0.0f;
        auto channel = mWindowChannels.find(i);
        if (inside && channel == mWindowChannels.end()) {
            mWindowChannels[i] = mpImpl->CreateChannelRecord(*this);
        } else if (!inside && channel != mWindowChannels.end()) {
            ChannelRecord* record = mpImpl->FindChannelRecord(channel->second);
            if (!record) {
                // The channel is already gone; dropping its entry lets the window open again the
                // next time it is entered.
                mWindowChannels.erase(channel);
            } else if (t < w.mfStart || paused || (paused != mbStopWhenPaused && t > w.mfEnd)) {
                record->mParams.RequestStop();
                mWindowChannels.erase(channel);
            }
        }
    }
}

void PlaybackScheduler::OnControllerGone(PlaybackController* controller) {
    for (const auto& [window, channelId] : mWindowChannels) {
        if (ChannelRecord* record = mpImpl->FindChannelRecord(channelId)) {
            // Reset comes before the record gives up its reference, so other holders of the
            // instance lose the controllers and tracks as well.
            if (record->mpInstance) record->mpInstance->Reset();
            record->mParams.RequestStop();
            record->mpInstance.Clear();
        }
    }
    mWindows.clear();
    for (const auto& [window, channelId] : mWindowChannels)
        SoundSystem::StopChannel(channelId);
    // After Detach a controller is held, and the channel ids are kept for it; otherwise they are
    // forgotten.
    if (!mpHeldController) mWindowChannels.clear();
    mpInstance.Clear();
    // Removes the callback so that the controller does not call this scheduler again. Detach may
    // pass null when the request had no controller.
    if (controller) controller->GetStopCallbacks().RemoveMethod(this, &PlaybackScheduler::OnControllerGone);
}

void PlaybackScheduler::Detach() {
    if (!mpInstance) return;
    // Taken before the call because Reset clears the request's own controller there. Having it set
    // also makes OnControllerGone keep mWindowChannels.
    mpHeldController = mpInstance->mRequest.mpController;
    OnControllerGone(mpHeldController.get());
}

}  // namespace SoundSystemInternal::MainThread
