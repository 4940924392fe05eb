// Audio-thread message handlers and the dispatch tables of queues A and B.
#include <cstring>

#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/bus.h"
#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/audiothread/lowlevelchannel.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/common/soundambience.h"
#include "platform/os/sync.h"
#include "platform/os/time.h"

namespace SoundSystemInternal {

using namespace audio;
using ::Vector3;
namespace K = AudioMessageKey;

namespace {

// Handlers are static functions that get their owner as void*. FillDispatchers hands the same
// AudioThread to both dispatchers, and this cast relies on that: any other pointer type as owner
// would be undefined behaviour.
AudioThread& Self(void* owner) { return *static_cast<AudioThread*>(owner); }

// Null stands both for an unknown id and for a channel of another class, so the callers' single
// null test drops either kind of message.
AudioThread::LowLevelChannel* LowLevel(AudioThread& self, int32_t id) {
    return dynamic_cast<AudioThread::LowLevelChannel*>(self.FindChannelByGameId(id));
}

// The owner under which dialog references are kept. Adding and releasing must use the same name,
// or the release would not find what was added.
constexpr Symbol kDialogOwner("__INTERNAL__DIALOG__");

// Queue A is one-way: no handler in this table answers a reply cell. A sound length asked for here
// is marked for notification instead.
const AudioMessageDispatcher::Entry kQueueA[] = {
    {&K::kSetBusVolume, &AudioThread::OnSetBusVolume},
    {&K::kSetBusMute, &AudioThread::OnSetBusMute},
    {&K::kCreateLowLevelChannel, &AudioThread::OnCreateLowLevelChannel},
    {&K::kCreateEventChannel, &AudioThread::OnCreateEventChannel},
    {&K::kCreateAmbienceChannel, &AudioThread::OnCreateAmbienceChannel},
    {&K::kCreateStreamChannel, &AudioThread::OnCreateStreamChannel},
    {&K::kStopChannel, &AudioThread::OnStopChannel},
    {&K::kPauseChannel, &AudioThread::OnPauseChannel},
    {&K::kSetChannelLooping, &AudioThread::OnSetChannelLooping},
    {&K::kSetChannelFilter, &AudioThread::OnSetChannelFilter},
    {&K::kChannelTimeControl, &AudioThread::OnChannelTimeControl},
    {&K::kSetChannelParameters, &AudioThread::OnSetChannelParameters},
    {&K::kSetBusFade, &AudioThread::OnSetBusFade},
    {&K::kSetChannel3DAttributes, &AudioThread::OnSetChannel3DAttributes},
    {&K::kSetListenerAttributes, &AudioThread::OnSetListenerAttributes},
    {&K::kSetReverbTarget, &AudioThread::OnSetReverbTarget},
    {&K::kRequestEventSampleLoad, &AudioThread::OnRequestEventSampleLoad},
    {&K::kLoadCachedSound, &AudioThread::OnLoadCachedSound},
    {&K::kUnloadEventSamples, &AudioThread::OnUnloadEventSamples},
    {&K::kAddSampleReference, &AudioThread::OnAddSampleReference},
    {&K::kReleaseSampleReference, &AudioThread::OnReleaseSampleReference},
    {&K::kAddDialogSampleReference, &AudioThread::OnAddDialogSampleReference},
    {&K::kReleaseDialogSampleReference, &AudioThread::OnReleaseDialogSampleReference},
    {&K::kLowLevelChannelSetup, &AudioThread::OnLowLevelChannelSetup},
    {&K::kSetChannelMixerSnapshot, &AudioThread::OnSetChannelMixerSnapshot},
    {&K::kRequestSoundLength, &AudioThread::OnRequestSoundLength},
    {&K::kDeleteHandedObjects, &AudioThread::OnDeleteHandedObjects},
    {&K::kStopChannelsUsingSound, &AudioThread::OnStopChannelsUsingSound},
    {&K::kStampTime, &AudioThread::OnStampTime},
};
// Adding or removing an entry breaks the build until the count is changed too, so a handler cannot
// drop out of the table unnoticed.
static_assert(std::size(kQueueA) == 29);

// Six of these keys are also in queue A's table with the same handlers, so those handlers must not
// count on a reply cell. A message sent through SendRequest is different: the sender spins until
// its cell is cleared, so its handler has to answer on every path, including failures.
const AudioMessageDispatcher::Entry kQueueB[] = {
    {&K::kRequestEventSampleLoad, &AudioThread::OnRequestEventSampleLoad},
    {&K::kLoadCachedSound, &AudioThread::OnLoadCachedSound},
    {&K::kQueryCacheIdle, &AudioThread::OnQueryCacheIdle},
    {&K::kMuteMaster, &AudioThread::OnMuteMaster},
    {&K::kSuspendMixer, &AudioThread::OnSuspendMixer},
    {&K::kAddSampleReference, &AudioThread::OnAddSampleReference},
    {&K::kReleaseSampleReference, &AudioThread::OnReleaseSampleReference},
    {&K::kAddDialogSampleReference, &AudioThread::OnAddDialogSampleReference},
    {&K::kReleaseDialogSampleReference, &AudioThread::OnReleaseDialogSampleReference},
    {&K::kGetChannelTime, &AudioThread::OnGetChannelTime},
    {&K::kGetSoundLength, &AudioThread::OnGetSoundLength},
    {&K::kGetEventLength, &AudioThread::OnGetEventLength},
    {&K::kLookupEventGuid, &AudioThread::OnLookupEventGuid},
    {&K::kShutdownFMOD, &AudioThread::OnShutdownFMOD},
    {&K::kReinitializeFMOD, &AudioThread::OnReinitializeFMOD},
    {&K::kFence, &AudioThread::OnFence},
};
static_assert(std::size(kQueueB) == 16);

}  // namespace

// Both dispatchers need the owner as well as their table, because the handlers reach the thread's
// state only through that pointer. The tables have static storage and outlive any AudioThread
// built during the program's run.
void AudioThread::FillDispatchers(AudioThread& owner) {
    owner.mDispatcherA.SetOwner(&owner);
    owner.mDispatcherA.Fill(kQueueA, int(std::size(kQueueA)));
    owner.mDispatcherB.SetOwner(&owner);
    owner.mDispatcherB.Fill(kQueueB, int(std::size(kQueueB)));
}

void AudioThread::OnSetBusVolume(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const auto msg = ReadPayload<SetBusVolumeMsg>(payload);
    // True only in low-level mode with buses that did not come from a bus holder. Only then are
    // slots 2 to 4 (voice, ambient, sfx) open to this message.
    const bool defaultSet = !self.mbStudioMode && !self.mbBusesFromBusHolder;
    // Master (0) and music (1) are accepted in every mode. Index 3 in studio mode gives defaultSet
    // false and is dropped, while index 1 passes. The range test matches the five standard slots.
    if (msg.mBusIndex < 0 || msg.mBusIndex > 4 || (msg.mBusIndex >= 2 && !defaultSet)) return;
    if (Bus* bus = self.GetStandardBus(msg.mBusIndex)) bus->SetUserVolume(msg.mfVolume);
}

void AudioThread::OnSetBusMute(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SetBusMuteMsg>(payload);
    if (Bus* bus = Self(owner).GetStandardBus(msg.mBusIndex)) {
        // This flag is separate from mbMasterMuted, which OnMuteMaster sets, so lifting one mute
        // leaves the other as it was. UpdateMute has to follow the write to take the new value
        // into account.
        bus->mbMuted = msg.mbMuted != 0;
        bus->UpdateMute();
    }
}

// No serial is drawn here, unlike in the other create handlers: the whole message goes to
// CreateLowLevelChannel, and the integer it returns is not used.
void AudioThread::OnCreateLowLevelChannel(void* owner, const uint8_t* payload) {
    Self(owner).CreateLowLevelChannel(ReadPayload<CreateLowLevelChannelMsg>(payload));
}

void AudioThread::OnCreateEventChannel(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const auto msg = ReadPayload<CreateEventChannelMsg>(payload);
    // The serial is drawn first because the new channel is built with it and must be registered
    // under the same number. It is the thread's own count, apart from the id the game chose in
    // mChannelId.
    const int32_t serial = self.NextChannelSerial();
    self.RegisterChannel(self.MakeEventChannel(serial, msg), serial, msg.mChannelId);
}

void AudioThread::OnCreateAmbienceChannel(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const auto msg = ReadPayload<CreateAmbienceChannelMsg>(payload);
    // The serial is used up even if no channel results, so serials can have gaps and their number
    // says nothing about how many channels exist.
    const int32_t serial = self.NextChannelSerial();
    Ptr<Channel> channel = self.MakeAmbienceChannel(serial, msg);
    if (!channel) {
        // No channel took the definition's copy: it goes with the message.
        Ptr<SoundAmbience::AmbienceDefinition> unclaimed(
            static_cast<SoundAmbience::AmbienceDefinition*>(msg.mpDefinition));
        // Leaving here keeps a null channel out of the registry.
        return;
    }
    self.RegisterChannel(channel, serial, msg.mChannelId);
}

void AudioThread::OnCreateStreamChannel(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const auto msg = ReadPayload<CreateStreamChannelMsg>(payload);
    const int32_t serial = self.NextChannelSerial();
    self.RegisterChannel(self.MakeStreamChannel(serial, msg), serial, msg.mChannelId);
}

void AudioThread::OnStopChannel(void* owner, const uint8_t* payload) {
    // An id that no longer names a channel is ignored, so a stop may arrive after its channel has
    // gone.
    if (Channel* channel = Self(owner).FindChannelByGameId(ReadPayload<ChannelIdMsg>(payload).mChannelId))
        channel->RequestStop();
}

void AudioThread::OnPauseChannel(void* owner, const uint8_t* payload) {
    // The same message layout serves pausing and looping. Any non-zero byte counts as true.
    const auto msg = ReadPayload<ChannelFlagMsg>(payload);
    if (Channel* channel = Self(owner).FindChannelByGameId(msg.mChannelId))
        channel->SetUserPaused(msg.mbValue != 0);
}

void AudioThread::OnSetChannelLooping(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<ChannelFlagMsg>(payload);
    if (LowLevelChannel* channel = LowLevel(Self(owner), msg.mChannelId))
        channel->SetLooping(msg.mbValue != 0);
}

void AudioThread::OnSetChannelFilter(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SetChannelFilterMsg>(payload);
    LowLevelChannel* channel = LowLevel(Self(owner), msg.mChannelId);
    if (!channel) return;
    const bool on = msg.mbEnabled != 0;
    // This only switches a stage on or off; its settings arrive separately through
    // OnChannelTimeControl. A selector other than 0, 1 or 2 changes nothing.
    switch (msg.mWhich) {
        case 0:
            channel->EnablePanDsp(on);
            break;
        case 1:
            channel->EnableLowPass(on);
            break;
        case 2:
            channel->EnableHighPass(on);
            break;
        default:
            break;
    }
}

// Works in two stages. Codes that any channel understands are handled first and return; the others
// need a low-level channel. Volume sent to an event channel reaches RequestVolume, while pitch
// sent to the same channel leaves the first switch by its default, fails the cast and is dropped.
void AudioThread::OnChannelTimeControl(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const auto msg = ReadPayload<ChannelTimeControlMsg>(payload);
    Channel* channel = self.FindChannelByGameId(msg.mChannelId);
    if (!channel) return;
    const float v = msg.mfValue;
    switch (msg.mCode) {
        case eChannelCode_StartOffset:
            channel->SetStartOffset(v);
            return;
        case eChannelCode_Volume:
            channel->RequestVolume(v);
            return;
        case eChannelCode_TailTime:
            channel->SetTailTime(v);
            return;
        default:
            break;
    }
    // Casts the channel already found instead of looking the id up again through LowLevel.
    auto* low = dynamic_cast<LowLevelChannel*>(channel);
    if (!low) return;
    switch (msg.mCode) {
        case eChannelCode_Pitch:
            low->SetPitchValue(v);
            break;
        case eChannelCode_Pan:
            low->SetPanValue(v);
            break;
        case eChannelCode_PanDirection:
            low->SetPanDirection(v);
            break;
        case eChannelCode_PanExtent:
            low->SetPanExtent(v);
            break;
        case eChannelCode_PanLfeLevel:
            low->SetPanLfeLevel(v);
            break;
        case eChannelCode_ReverbLevel:
            low->ApplyReverb(v);
            break;
        case eChannelCode_MinDistance:
            low->SetMinDistance(v);
            break;
        case eChannelCode_MaxDistance:
            low->SetMaxDistance(v);
            break;
        case eChannelCode_LowPassCutoff:
            low->SetLowPassCutoff(v);
            break;
        case eChannelCode_HighPassCutoff:
            low->SetHighPassCutoff(v);
            break;
        // Despite the name of the code, the value is a mixer snapshot weight and not a volume. It
        // changes the weight alone, without sending the snapshot again; the channel's volume is
        // set by eChannelCode_Volume above.
        case eChannelCode_UnscaledVolume:
            low->SetSnapshotWeight(v);
            break;
        default:
            break;
    }
}

// One message carries one name and one value, so setting several parameters takes several
// messages.
void AudioThread::OnSetChannelParameters(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SetChannelParametersMsg>(payload);
    if (Channel* channel = Self(owner).FindChannelByGameId(msg.mChannelId))
        channel->SetParameter(msg.mName, msg.mfValue);
}

void AudioThread::OnSetBusFade(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    // Only low-level buses have these controls, so the message has no effect in studio mode.
    if (self.mbStudioMode) return;
    const auto msg = ReadPayload<SetBusFadeMsg>(payload);
    // The bus is found by its key and not by a standard index, so buses outside the five standard
    // slots can be reached too. An unknown key and a bus of another class both end as null.
    auto* bus = dynamic_cast<LowLevelBus*>(self.FindBus(msg.mBus));
    if (!bus) return;
    // The kind picks what mfValue means: 1 volume, 2 reverb scale, 3 low-pass factor, 4 high-pass
    // factor. Zero and other kinds are ignored. Kind 1 calls SetVolume, whereas OnSetBusVolume
    // sets the user volume.
    switch (msg.mKind) {
        case 1:
            bus->SetVolume(msg.mfValue);
            break;
        case 2:
            bus->SetReverbScale(msg.mfValue);
            // Only the reverb scale raises this flag, which others read through
            // IsBusReverbChanged. It stays set when this handler ends.
            self.mbBusReverbChanged = true;
            break;
        case 3:
            bus->SetLowPassFactor(msg.mfValue);
            break;
        case 4:
            bus->SetHighPassFactor(msg.mfValue);
            break;
        default:
            break;
    }
}

void AudioThread::OnSetChannel3DAttributes(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SetChannel3DAttributesMsg>(payload);
    if (Channel* channel = Self(owner).FindChannelByGameId(msg.mChannelId))
        channel->SetPosition(msg.mPosition);
}

void AudioThread::OnSetListenerAttributes(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const auto msg = ReadPayload<SetListenerAttributesMsg>(payload);
    // All four listener values are stored before ApplyListener and the channel walks below, so
    // that none of them works with a mix of old and new values.
    self.mListenerPosition = msg.mPosition;
    self.mListenerOrientation = msg.mOrientation;
    self.mbPlayerOriginEnabled = msg.mbPlayerOrigin != 0;
    self.mPlayerOrigin = msg.mPlayerOrigin;
    self.ApplyListener();
    for (auto& [serial, channel] : self.mChannels)
        channel->ReapplyPosition();
    // Channels still waiting in mNewChannels are walked as well; otherwise one created shortly
    // before this message would keep a position worked out for the old listener.
    for (auto& [serial, channel] : self.mNewChannels)
        channel->ReapplyPosition();
}

void AudioThread::OnSetReverbTarget(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    // From where the reverb stands now, so a new target never jumps.
    self.mReverbFrom = self.mReverbApplied;
    // The payload is the reverb definition itself, with no message struct around it. If an applied
    // value stands at 5 on its way from 0 to 10 when a target of 2 arrives, the new blend runs
    // from 5 to 2.
    self.mReverbTarget = ReadPayload<SoundReverbDefinition>(payload);
    // Zero marks the start of a blend; the member's initial value of 1 means that none is under
    // way. The time stamp below belongs to this restart and must be renewed with it.
    self.mfReverbT = 0.0f;
    self.mReverbStamp = os::QueryPerformanceCounter();
}

void AudioThread::OnRequestEventSampleLoad(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<RequestEventSampleLoadMsg>(payload);
    // The load is only queued here, and no reply is sent, which is why the same handler can serve
    // both queues.
    Self(owner).mpSampleCache->QueueEventSampleLoad(msg.mEvent, msg.mfOrder, msg.mfExpiry, msg.mKeepUntil);
}

void AudioThread::OnLoadCachedSound(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<LoadCachedSoundMsg>(payload);
    Self(owner).mpSampleCache->QueueSoundPreload(msg.mName, msg.mLocation, msg.mfOrder, msg.mfExpiry,
                                                 msg.mKeepUntil);
}

void AudioThread::OnUnloadEventSamples(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SoundKeyMsg>(payload);
    // The key is built with event flag 0, so it names the entry of a sound file. An event entry
    // with the same name and location has flag 1 and is a different key.
    Self(owner).mpSampleCache->ReleaseReference(SampleKey{msg.mName, msg.mLocation, 0}, false);
}

void AudioThread::OnAddSampleReference(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SampleReferenceMsg>(payload);
    // Bank references are kept by CRC: the pair of bank and location names the bank, and the
    // owner's CRC tells who holds it. A release must give the same three values to match exactly.
    Self(owner).mpSampleCache->AddBankReference({msg.mBank.GetCRC(), msg.mLocation.GetCRC()},
                                                msg.mOwner.GetCRC());
}

namespace {

// Empty symbols widen the release. An owner alone drops that owner's references to every bank,
// bank and owner drop them for that bank in any location, and all three drop one exact reference.
void ReleaseBankReference(AudioThread::SampleCache& cache, Symbol bank, Symbol location, Symbol owner) {
    bool found;
    // The bank is tested first, so with an empty bank the location is not looked at: a message
    // with only location and owner still releases the owner everywhere.
    if (bank.IsEmpty())
        found = cache.RemoveOwnerEverywhere(owner.GetCRC());
    else if (location.IsEmpty())
        found = cache.RemoveBankReferenceByName(bank.GetCRC(), owner.GetCRC());
    else
        found = cache.RemoveBankReference({bank.GetCRC(), location.GetCRC()}, owner.GetCRC());
    // The flag is raised only if something was removed, so a release that matches nothing causes
    // no further work in the cache.
    if (found) cache.mbBankReferencesChanged = true;
}

}  // namespace

void AudioThread::OnReleaseSampleReference(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SampleReferenceMsg>(payload);
    ReleaseBankReference(*Self(owner).mpSampleCache, msg.mBank, msg.mLocation, msg.mOwner);
}

void AudioThread::OnAddDialogSampleReference(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SoundKeyMsg>(payload);
    // This message has no owner field, so the fixed dialog owner is filled in. Dialog references
    // therefore stay apart from those that other owners hold on the same bank.
    Self(owner).mpSampleCache->AddBankReference({msg.mName.GetCRC(), msg.mLocation.GetCRC()},
                                                kDialogOwner.GetCRC());
}

void AudioThread::OnReleaseDialogSampleReference(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SoundKeyMsg>(payload);
    SampleCache& cache = *Self(owner).mpSampleCache;
    // Only the exact pair is removed. The widening by empty symbols in ReleaseBankReference does
    // not apply here.
    if (cache.RemoveBankReference({msg.mName.GetCRC(), msg.mLocation.GetCRC()}, kDialogOwner.GetCRC()))
        cache.mbBankReferencesChanged = true;
}

void AudioThread::OnLowLevelChannelSetup(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<LowLevelChannelSetupMsg>(payload);
    // The only setting applied here is the output bus. Other channel classes and unknown ids are
    // ignored.
    if (LowLevelChannel* channel = LowLevel(Self(owner), msg.mChannelId)) channel->SetOutputBus(msg.mBus);
}

void AudioThread::OnSetChannelMixerSnapshot(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SetChannelMixerSnapshotMsg>(payload);
    // Take over the sender's reference; it goes when no channel keeps it.
    Ptr<MixerSnapshot> snapshot(msg.mpSnapshot);
    // The order matters: the Ptr above takes its own reference before the sender's is given back.
    // With a count of 1 on arrival it goes to 2 and back to 1; dropping first would reach 0 while
    // the snapshot is still needed. A null snapshot skips this step but is still passed to the
    // channel.
    if (msg.mpSnapshot) PtrModifyRefCount(msg.mpSnapshot, -1);
    if (LowLevelChannel* channel = LowLevel(Self(owner), msg.mChannelId))
        channel->SetMixerSnapshot(snapshot, msg.mfWeight);
}

void AudioThread::OnRequestSoundLength(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<RequestSoundLengthMsg>(payload);
    SoundLengthRequest request;
    request.mName = msg.mName;
    request.mLocation = msg.mLocation;
    // With no reply cell set, mbNotify is what asks for the result to be reported. The event flag
    // keeps its default of 0, so this asks for the length of a sound file.
    request.mbNotify = true;
    Self(owner).QueueSoundLength(request, msg.mbLoad);
}

// Ownership of both arrays comes with the message, so the sender must not use them after sending.
// They must have been allocated with new[]; a null pointer is allowed, since delete[] ignores it.
void AudioThread::OnDeleteHandedObjects(void*, const uint8_t* payload) {
    const auto msg = ReadPayload<DeleteHandedObjectsMsg>(payload);
    delete[] msg.mpB;
    delete[] msg.mpA;
}

void AudioThread::OnStopChannelsUsingSound(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const auto msg = ReadPayload<SoundKeyMsg>(payload);
    // After a middleware shutdown the cache entry is left alone, because releasing it would deal
    // with sounds of a system that is gone.
    if (self.mbMiddlewareShutDown) return;
    // The handler does not search the channels itself: it finds the cache entry of the sound file
    // and has the cache release it at once. A sound that is not cached needs nothing.
    if (SampleCache::CacheEntry* entry =
            self.mpSampleCache->FindEntry(SampleKey{msg.mName, msg.mLocation, 0}))
        self.mpSampleCache->ReleaseEntryNow(*entry);
}

void AudioThread::OnStampTime(void* owner, const uint8_t*) {
    // Records when the message is handled, not when it was sent, so time spent waiting in the
    // queue is included.
    Self(owner).mStampTime = os::QueryPerformanceCounter();
}

void AudioThread::OnQueryCacheIdle(void* owner, const uint8_t* payload) {
    // No AudioReply is made here. The cache gets the sender's mpDone pointer, so what it points to
    // must stay alive until the message has been handled.
    Self(owner).mpSampleCache->IsIdle(ReadPayload<QueryCacheIdleMsg>(payload).mpDone);
}

void AudioThread::OnMuteMaster(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    // The state is kept on the thread as well as on the bus, so it is not lost when there is no
    // master bus at this moment.
    self.mbMasterMuted = ReadPayload<ByteMsg>(payload).mbValue != 0;
    if (Bus* master = self.GetStandardBus(0)) {
        master->mbMasterMuted = self.mbMasterMuted;
        master->UpdateMute();
    }
}

void AudioThread::OnSuspendMixer(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const bool suspend = ReadPayload<ByteMsg>(payload).mbValue != 0;
    // Stored before the early return, so a request that arrives while the middleware is down is
    // still remembered.
    self.mbMixerSuspended = suspend;
    if (self.mbMiddlewareShutDown || !self.mpCore) return;
    // The master bus changes state before the mixer does: it is already paused when the mixer is
    // suspended, and already released when the mixer resumes.
    if (Bus* master = self.GetStandardBus(0)) master->SetPaused(suspend);
    if (suspend)
        self.mpCore->mixerSuspend();
    else
        self.mpCore->mixerResume();
}

void AudioThread::OnGetChannelTime(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<GetChannelTimeMsg>(payload);
    Channel* channel = Self(owner).FindChannelByGameId(msg.mChannelId);
    // An unknown channel is answered with 0 so that the waiting sender is always released. The
    // sender cannot tell this from a channel at its very start.
    AudioReply(payload, channel ? channel->GetTimelinePosition() : 0.0f);
}

void AudioThread::OnGetSoundLength(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<GetSoundLengthMsg>(payload);
    SoundLengthRequest request;
    request.mName = msg.mName;
    request.mLocation = msg.mLocation;
    // The reply cell moves into the request, and this handler does not answer it. If the sound is
    // still opening, the answer comes in a later pass through SettlePendingLengths; the sender
    // waits in SendRequest meanwhile, which keeps the cell on its stack valid.
    request.mpReply = msg.mpReply;
    Self(owner).QueueSoundLength(request, msg.mbLoad);
}

void AudioThread::OnGetEventLength(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    const auto msg = ReadPayload<KeyRequestMsg>(payload);
    // Zero is the answer for every failure: an unknown event, a middleware that is down, or a
    // failed call.
    float seconds = 0.0f;
    const GuidEntry* entry = self.FindEventGuid(msg.mKey);
    studio::EventDescription description;
    int ms = 0;
    // The tests run from left to right and each protects the next: the entry before its GUID is
    // used, the shutdown flag and mpStudio before the first call, and a valid description before
    // its length is read. A length of 2500 ms is answered as 2.5 seconds.
    if (entry && !self.mbMiddlewareShutDown && self.mpStudio &&
        self.mpStudio->getEventByID(&entry->mGuid, &description) == kOk && description.isValid() &&
        description.getLength(&ms) == kOk)
        seconds = float(ms) * 0.001f;
    AudioReply(payload, seconds);
}

void AudioThread::OnLookupEventGuid(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<KeyRequestMsg>(payload);
    // Unlike the event length, this makes no middleware call here and so has no shutdown test. The
    // reply is a Symbol, so the sender's result must have room for one.
    AudioReply(payload, Self(owner).LookupEventGuidKey(msg.mKey));
}

void AudioThread::OnShutdownFMOD(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    // A second shutdown request skips the teardown but is still answered below.
    if (!self.mbMiddlewareShutDown) {
        self.ShutdownMiddleware();
        self.ReleaseFMOD();
    }
    // Sent after the teardown, so the middleware has already been released when the waiting sender
    // goes on.
    AudioReply(payload, uint8_t(1));
}

void AudioThread::OnReinitializeFMOD(void* owner, const uint8_t* payload) {
    AudioThread& self = Self(owner);
    // A restart is tried only after a shutdown. If it fails, that is only logged and the reply is
    // still 1, so the sender cannot learn of the failure from it.
    if (self.mbMiddlewareShutDown && !self.RestartMiddleware())
        SoundLog("the middleware could not be started again; the game stays silent");
    AudioReply(payload, uint8_t(1));
}

void AudioThread::OnFence(void*, const uint8_t* payload) {
    const auto msg = ReadPayload<FenceMsg>(payload);
    // The reply must come before the lock. A sender that holds the lock is still waiting for this
    // answer; replying after Enter would leave both threads waiting for each other.
    AudioReply(payload, uint8_t(1));
    // Without a lock the fence is just a round trip: the sender learns that the thread has reached
    // this message.
    if (!msg.mpLock) return;
    // The lock protects no data here and serves as a gate. The audio thread stands still in Enter
    // until the sender leaves the lock, then passes straight through, so the sender can work in
    // between without the loop running.
    msg.mpLock->Enter();
    msg.mpLock->Leave();
    // The audio thread destroys the lock, so the sender must allocate it with new and must not
    // touch it after leaving it.
    delete msg.mpLock;
}

}  // namespace SoundSystemInternal
