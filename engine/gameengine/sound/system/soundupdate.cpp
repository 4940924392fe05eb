// The main-thread side of the audio thread's reports (queue C's handlers) and
// the reconciliation of the owners' event bank references.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <vector>

#include "gameengine/animation/chore/chore.h"
#include "gameengine/core/jobs/threadsync.h"
#include "gameengine/meta/system/callbacks/delegate.h"
#include "gameengine/resource/tree/resourcelocation.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/common/soundengine.h"
#include "gameengine/sound/common/soundambience.h"
#include "gameengine/sound/resources/sounddata.h"
#include "gameengine/sound/system/soundeventdata.h"
#include "gameengine/sound/system/soundsystemimpl.h"
#include "platform/os/sync.h"

namespace {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// Takes in the audio thread's reports, turns the owners' bank requests into sample reference
// messages, and runs plays from request to end. DispatchReturned feeds queue C to the handlers,
// which reach their object through the owner pointer. A play starts in CreateScheduler, and its
// channel records share the scheduler's SoundInstance. UpdateChannelRecords lists the changed
// records and SendChannelRequests writes their messages from that list, so no listed record may be
// erased between the two. A finished report erases the record, after which SweepSchedulers can
// drop a scheduler that nothing keeps alive.
Impl& Self(void* owner) { return *static_cast<Impl*>(owner); }

// A message needs its 16-byte header and its payload, with room to spare as
// the senders have always kept it.
bool HasRoom(const AudioMessageBuffer* buffer, uint64_t bytes) {
    // An exact fit passes: with capacity 100 and 72 bytes used, a 28-byte message ends at 100 and
    // goes in, while at 73 used it is refused.
    return buffer->used + bytes <= buffer->capacity;
}

}  // namespace

void Impl::DispatchReturned() { DispatchAudioMessages(mQueueC, mReturnHandlers); }

void Impl::OnAudioThreadState(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<AudioThreadStateMsg>(payload);
    Impl& self = Self(owner);
    // Failed and up are opposites of one report, but both start out false, so before the first
    // report neither holds; mbAudioStatusValid tells that state apart. Once failed is set,
    // AddSpeakerBank and RemoveSpeakerBank return without doing anything.
    self.mbAudioStartFailed = msg.mbFailed != 0;
    self.mbAudioThreadUp = msg.mbFailed == 0;
    self.mbCustomBusTree = msg.mbBusesFromBusHolder != 0;
    self.mbStudioMode = msg.mbStudioMode != 0;
    self.mbAudioStatusValid = true;
}

void Impl::OnAudioInfoReport(void* owner, const uint8_t* payload) {
    Impl& self = Self(owner);
    MainThread::MirrorReportedBus(self.mBuses, self.mpStandardBuses,
                                  ReadPayload<AudioInfoReportMsg>(payload));
}

// Channel records and music entries are not kept on this side yet, so a
// finished or unloaded channel leaves nothing to erase; the handlers keep the
// rest of the batch flowing.
void Impl::OnChannelNotifications(void* owner, const uint8_t* payload) {
    // The channel finished: its record goes; a music entry whose event was
    // unloaded goes with it, so that the next update starts the music anew.
    const auto msg = ReadPayload<ChannelReportMsg>(payload);
    // Erasing an id that is not in the map has no effect, so a repeated report changes nothing
    // here. A scheduler may still list the id among its window channels; SweepSchedulers looks it
    // up in mChannels, finds nothing and no longer counts it.
    Self(owner).mChannels.erase(msg.mChannelId);
    Self(owner).mMusic.OnChannelFinished(msg.mChannelId, msg.mbFlag != 0);
}

// Only music channels report their start.
void Impl::OnChannelEnded(void* owner, const uint8_t* payload) {
    // In spite of the handler's name, the report is passed on as a start and mChannels is left
    // alone. The end of a channel comes through OnChannelNotifications.
    const auto msg = ReadPayload<ChannelReportMsg>(payload);
    Self(owner).mMusic.OnChannelStarted(msg.mChannelId, msg.mbFlag != 0);
}

void Impl::OnSoundLength(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SoundLengthMsg>(payload);
    // The report names the sound, which is looked up again here. If no object is found, the length
    // is dropped and the flag stays as it was; otherwise the flag makes the next ApplySoundLengths
    // go through the channels.
    Handle<SoundData> sound(ResourceAddress(msg.mName), GetMetaClassDescription<SoundData>());
    if (SoundData* data = sound.GetObject()) {
        data->SetLength(msg.mfSeconds);
        Self(owner).mbSoundLengthsArrived = true;
    }
}

void Impl::OnFence(void*, const uint8_t* payload) {
    const auto msg = ReadPayload<FenceMsg>(payload);
    // Answered before the lock is entered, because the sender holds the lock while it waits for
    // this answer; the other order would leave both sides waiting. Enter then blocks until the
    // sender has done its work and left.
    AudioReply(payload, uint8_t(1));
    if (!msg.mpLock) return;
    msg.mpLock->Enter();
    msg.mpLock->Leave();
    // The receiving side frees the lock. A sender whose fence was delivered does not touch it
    // after its Leave.
    delete msg.mpLock;
}

void Impl::ReconcileEventBanks(AudioMessageQueue& queueB, SyncEvent* wake) {
    if (mBanksToLoad.empty() && mBanksToRelease.empty()) return;
    // A bank asked to load and to release in one go is neither.
    for (auto load = mBanksToLoad.begin(); load != mBanksToLoad.end();) {
        auto release = mBanksToRelease.find(load->first);
        if (release != mBanksToRelease.end()) {
            // Both differences are taken before either set is replaced. With load {A, B} and
            // release {B, C}, onlyLoad becomes {A} and onlyRelease {C}; B drops out of both and
            // stays held or not held as it was.
            std::set<Symbol> onlyLoad, onlyRelease;
            std::set_difference(load->second.begin(), load->second.end(), release->second.begin(),
                                release->second.end(), std::inserter(onlyLoad, onlyLoad.end()));
            std::set_difference(release->second.begin(), release->second.end(), load->second.begin(),
                                load->second.end(), std::inserter(onlyRelease, onlyRelease.end()));
            if (onlyRelease.empty())
                mBanksToRelease.erase(release);
            else
                release->second = std::move(onlyRelease);
            if (onlyLoad.empty()) {
                // The erase already yields the next owner, so the increment at the end of the loop
                // has to be skipped.
                load = mBanksToLoad.erase(load);
                continue;
            }
            load->second = std::move(onlyLoad);
        }
        ++load;
    }

    AudioMessageBuffer* buffer = queueB.GetWriteBuffer();
    constexpr uint64_t kRoom = AudioMessageQueue::kHeaderBytes + sizeof(SampleReferenceMsg);
    BankOwners unsentLoad, unsentRelease;
    for (auto& [owner, banks] : mBanksToLoad) {
        // mHeldBanks shows the state before this batch throughout both sending loops and is
        // updated after them. Indexing gives a new owner an empty set.
        const std::set<Symbol>& held = mHeldBanks[owner];
        for (Symbol bank : banks) {
            // A reference that is already held is not sent twice. The bank is not listed as unsent
            // either, so the request simply ends.
            if (held.count(bank)) continue;
            Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(bank);
            // A bank no location holds is recorded as held all the same.
            if (!location) continue;
            if (!HasRoom(buffer, kRoom) || !PushMessage(buffer, K::kAddSampleReference,
                                                        SampleReferenceMsg{bank, location->GetName(), owner}))
                unsentLoad[owner].insert(bank);
        }
    }
    for (auto& [owner, banks] : mBanksToRelease) {
        const std::set<Symbol>& held = mHeldBanks[owner];
        if (held == banks) {
            if (!HasRoom(buffer, kRoom) || !PushMessage(buffer, K::kReleaseSampleReference,
                                                        SampleReferenceMsg{Symbol(), Symbol(), owner}))
                unsentRelease[owner] = banks;
            continue;
        }
        for (Symbol bank : banks) {
            Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(bank);
            // A bank that no location holds any more is still released; the message just lacks the
            // location's name.
            const Symbol where = location ? location->GetName() : Symbol();
            if (!HasRoom(buffer, kRoom) ||
                !PushMessage(buffer, K::kReleaseSampleReference, SampleReferenceMsg{bank, where, owner}))
                unsentRelease[owner].insert(bank);
        }
    }
    // An empty buffer is not published, and the event, which may be null, is set only when Publish
    // reports success.
    if (!buffer->IsEmpty() && queueB.Publish() && wake) wake->Set();

    // Whatever is not listed as unsent now counts as held. If A and B were to load and only A
    // fitted, A is added here while B stays out and returns to mBanksToLoad below, to be tried on
    // the next call.
    for (auto& [owner, banks] : mBanksToLoad) {
        const auto unsent = unsentLoad.find(owner);
        for (Symbol bank : banks)
            if (unsent == unsentLoad.end() || !unsent->second.count(bank)) mHeldBanks[owner].insert(bank);
    }
    for (auto& [owner, banks] : mBanksToRelease) {
        std::set<Symbol>& held = mHeldBanks[owner];
        const auto unsent = unsentRelease.find(owner);
        for (Symbol bank : banks)
            if (unsent == unsentRelease.end() || !unsent->second.count(bank)) held.erase(bank);
    }
    if (!unsentLoad.empty() || !unsentRelease.empty())
        SoundLog("sound system: bank references did not fit queue B; the rest go next frame");
    mBanksToLoad = std::move(unsentLoad);
    mBanksToRelease = std::move(unsentRelease);
    mbEventBanksSettled = mBanksToLoad.empty() && mBanksToRelease.empty();
}

// ---- schedulers and channel records ------------------------------------------

int32_t Impl::CreateScheduler(const ExtendedRequest& request) {
    // Schedulers and channel records draw from one counter, so an id is in at most one of the two
    // maps. SweepSchedulers and ChannelHolder count on this when they look up an id without
    // knowing its kind.
    const int32_t id = mCount++;
    // std::map does not move its elements, so the address given to the controller's stop callbacks
    // below stays good while other schedulers are added. It ends when this one is erased.
    MainThread::PlaybackScheduler& scheduler = mSchedulers[id];
    scheduler.mId = id;
    scheduler.mpImpl = this;
    scheduler.mpInstance = Ptr<MainThread::SoundInstance>(new MainThread::SoundInstance());
    MainThread::SoundInstance& instance = *scheduler.mpInstance;
    instance.mRequest = request.mRequest;
    scheduler.mbStartAtOnce = request.mbStartAtOnce;
    scheduler.mbStopWhenPaused = request.mbStopWhenPaused;
    scheduler.mWindows = request.mWindows;
    // The fallback is filled into the instance's copy, after the request was copied in; the
    // caller's request stays unchanged.
    if (!instance.mRequest.mpDrivingController)
        instance.mRequest.mpDrivingController = instance.mRequest.mpController;
    if (PlaybackController* controller = instance.mRequest.mpController.get())
        controller->GetStopCallbacks().Add(
            MakeMethodDelegate(&scheduler, &MainThread::PlaybackScheduler::OnControllerGone));
    // The tracks of the chore track that started it and of the chores that play it.
    const HandleAndSoundEventName& asset = instance.mRequest.mAsset;
    instance.mParameters.Bind(static_cast<const ChoreResource*>(instance.mRequest.mpChoreResource),
                              instance.mRequest.mpChoreAgentInst, instance.mRequest.mpController.get(),
                              instance.mRequest.mpAgent.Get(), instance.mRequest.mbLanguageTracks,
                              asset.IsEvent() || asset.IsSnapshot() || asset.IsNamedEvent());
    scheduler.Update();
    return id;
}

int32_t Impl::CreateChannelRecord(MainThread::PlaybackScheduler& scheduler) {
    const int32_t id = mCount++;
    MainThread::ChannelRecord& record = mChannels[id];
    record.mParams.mChannelId = id;
    // The scheduler and its records hold the same instance, so a change to its request, such as
    // ApplySoundLengths clearing mbLengthPending, is seen by all of them.
    record.mpInstance = scheduler.mpInstance;
    if (record.mpInstance) {
        record.mpInstance->BindTracks();
        PlaybackController* controller = record.mpInstance->mRequest.mpController.get();
        record.mParams.mbLooping = controller && controller->TestFlags(PlaybackController::eLooping);
    }
    record.Update(*this, true);
    // Makes SendRecordRequests create the channel and not send single changes. It also keeps
    // ChangedRecord::Of from treating the new record as a lone volume change.
    record.mParams.mDirtyFlags |= MainThread::kCreationPending;
    return id;
}

MainThread::ChannelRecord* Impl::FindChannelRecord(int32_t id) {
    // The pointer stays good while other records are added but not once this one is erased, as
    // OnChannelNotifications does, so keep the id across frames and look it up again.
    auto it = mChannels.find(id);
    return it == mChannels.end() ? nullptr : &it->second;
}

MainThread::PlaybackScheduler* Impl::FindScheduler(int32_t id) {
    auto it = mSchedulers.find(id);
    return it == mSchedulers.end() ? nullptr : &it->second;
}

void Impl::UpdateSchedulers() {
    for (auto& [id, scheduler] : mSchedulers)
        scheduler.Update();
}

void Impl::SweepSchedulers() {
    for (auto it = mSchedulers.begin(); it != mSchedulers.end();) {
        // A scheduler lives while it has its instance or while one of its windows' ids still names
        // a channel or another scheduler. Ids are visited upwards: if scheduler 4 waits only on
        // scheduler 7, 7 is still there when 4 is checked, so 4 goes in the next sweep at the
        // earliest.
        bool alive = it->second.mpInstance != nullptr;
        for (const auto& [window, channel] : it->second.mWindowChannels)
            alive = alive || mChannels.count(channel) || mSchedulers.count(channel);
        it = alive ? std::next(it) : mSchedulers.erase(it);
    }
}

Impl::ChangedRecord Impl::ChangedRecord::Of(MainThread::ChannelRecord& record) {
    const ChannelParams& p = record.mParams;
    // The unscaled volume travels only as the weight of a mixer snapshot.
    const uint32_t silent = p.mSnapshotName.IsEmpty() ? uint32_t(eChannelParam_UnscaledVolume) : 0u;
    ChangedRecord entry;
    entry.mpRecord = &record;
    entry.mChannelId = p.mChannelId;
    entry.mfVolume = p.mfVolume;
    // Without a snapshot name, dirty bits Volume and UnscaledVolume together reduce to Volume, and
    // the entry alone is enough for the message. With a snapshot name the second bit counts, and
    // the record takes the long way through SendRecordRequests. Pending creation, a stop or a
    // changed event value does the same.
    entry.mbVolumeOnly = (p.mDirtyFlags & ~silent) == eChannelParam_Volume && record.mChangedEvents.empty();
    return entry;
}

void Impl::UpdateChannelRecords(RecordList& changed) {
    changed.clear();
    for (auto& [id, record] : mChannels) {
        record.Update(*this);
        // The entry holds a pointer into mChannels and a copy of the volume as it is now. A volume
        // changed after this point would not be in the message.
        if (record.HasChanges()) changed.push_back(ChangedRecord::Of(record));
    }
}

void Impl::SendChannelRequests(AudioMessageBuffer* buffer, const RecordList& changed,
                               std::vector<int32_t>& erase) {
    erase.clear();
    // The common frame is a volume that moved and nothing else: those
    // messages come from the list's entries, written with the cursor kept in
    // registers (the buffer's bytes may alias its fields) and each field
    // stored where it goes: a payload put together on the stack first would
    // be read back wider than it was written, which stalls every message.
    static_assert(sizeof(ChannelTimeControlMsg) == 12 && offsetof(ChannelTimeControlMsg, mCode) == 4 &&
                  offsetof(ChannelTimeControlMsg, mfValue) == 8);
    // 16 bytes of header and 12 of payload make 28: key at 0, payload size at 8, channel id at 16,
    // code at 20 and value at 24. The assertion above holds the payload's offsets to this layout.
    constexpr uint64_t kVolumeBytes = AudioMessageQueue::kHeaderBytes + sizeof(ChannelTimeControlMsg);
    const uint64_t volumeKey = K::kChannelTimeControl.GetCRC();
    constexpr uint64_t volumeSize = sizeof(ChannelTimeControlMsg);
    constexpr int32_t volumeCode = eChannelCode_Volume;
    uint8_t* const data = buffer->data;
    const uint64_t capacity = buffer->capacity;
    uint64_t used = buffer->used;
    for (const ChangedRecord& entry : changed) {
        if (entry.mbVolumeOnly) {
            // A volume that does not fit is left out, and the loop goes on with the remaining
            // entries.
            if (used + kVolumeBytes <= capacity) {
                uint8_t* at = data + used;
                // Messages follow each other without padding, so after one of 28 bytes the next
                // starts at an offset that is no multiple of 8. Copying bytes works at any
                // alignment, where storing through a uint64_t pointer would not be allowed.
                __builtin_memcpy(at, &volumeKey, 8);
                __builtin_memcpy(at + 8, &volumeSize, 8);
                __builtin_memcpy(at + 16, &entry.mChannelId, 4);
                __builtin_memcpy(at + 20, &volumeCode, 4);
                __builtin_memcpy(at + 24, &entry.mfVolume, 4);
                used += kVolumeBytes;
            }
            continue;
        }
        // The local cursor is ahead of the buffer's own. Without this store the record's messages
        // would overwrite the volumes just written, and without the reload afterwards the next
        // volume would overwrite the record's messages.
        buffer->used = used;
        SendRecordRequests(buffer, *entry.mpRecord, erase);
        used = buffer->used;
    }
    // Volumes written since the last handover are counted only in the local cursor; without this
    // store they would not be part of the buffer.
    buffer->used = used;
}

void Impl::SendRecordRequests(AudioMessageBuffer* buffer, MainThread::ChannelRecord& record,
                              std::vector<int32_t>& erase) {
    // Each message is checked on its own: one that does not fit is dropped, and a shorter one
    // after it may still go in.
    const auto write = [buffer](Symbol key, const auto& payload) {
        if (buffer->used + AudioMessageQueue::kHeaderBytes + sizeof(payload) <= buffer->capacity)
            PushMessage(buffer, key, payload);
    };
    const ChannelParams& p = record.mParams;
    const int32_t id = p.mChannelId;
    if (p.mDirtyFlags & MainThread::kCreationPending) {
        bool created = false;
        // A play stopped before its creation was sent is never created: no message goes out and
        // the id is put on the erase list. The same happens when there is no instance or the asset
        // is of none of the kinds below.
        if (!(p.mDirtyFlags & eChannelParam_StopRequested) && record.mpInstance) {
            const HandleAndSoundEventName& asset = record.mpInstance->mRequest.mAsset;
            if (asset.IsSoundData()) {
                record.CreateLowLevelChannel(buffer);
                created = true;
            } else if (asset.IsEvent() || asset.IsSnapshot() || asset.IsNamedEvent()) {
                created = CreateEventChannel(buffer, id, record);
            } else if (asset.IsAmbience()) {
                created = CreateAmbienceChannel(buffer, id, record);
            }
        }
        // The id is only noted, because `record` is still a reference into mChannels and the list
        // being sent points there too.
        if (!created) erase.push_back(id);
        return;
    }
    // A stop goes out alone; other changes made to the record in the same frame are not sent.
    if (p.mDirtyFlags & eChannelParam_StopRequested) {
        write(K::kStopChannel, ChannelIdMsg{id});
        return;
    }
    if (p.mDirtyFlags & eChannelParam_Paused) write(K::kPauseChannel, ChannelFlagMsg{id, p.mbPaused, {}});
    if (p.mDirtyFlags & eChannelParam_Looping)
        write(K::kSetChannelLooping, ChannelFlagMsg{id, p.mbLooping, {}});
    for (uint32_t bit : {eChannelParam_StartOffset, eChannelParam_Volume, eChannelParam_TailTime})
        MainThread::PushParameter(buffer, id, p, bit);
    record.PushLowLevelChanges(buffer);
    if (p.mDirtyFlags & eChannelParam_Position)
        write(K::kSetChannel3DAttributes, SetChannel3DAttributesMsg{id, p.mPosition});
    for (Symbol key : record.mChangedEvents) {
        auto value = record.mEventValues.find(key);
        // A key marked as changed but without a stored value has nothing to send.
        if (value == record.mEventValues.end()) continue;
        SetChannelParametersMsg msg;
        msg.mChannelId = id;
        msg.mName = key;
        msg.mfValue = value->second;
        write(K::kSetChannelParameters, msg);
    }
}

bool Impl::CreateAmbienceChannel(AudioMessageBuffer* buffer, int32_t id,
                                 const MainThread::ChannelRecord& record) {
    const HandleAndSoundEventName& asset = record.mpInstance->mRequest.mAsset;
    const auto* loaded = static_cast<const SoundAmbience::AmbienceDefinition*>(asset.mHandle.GetObject());
    if (!loaded) return false;
    CreateAmbienceChannelMsg msg;
    // Not written when queue A has no room; the creation still counts as done
    // (no definition copy is made for it).
    if (!HasRoom(buffer, AudioMessageQueue::kHeaderBytes + sizeof msg)) {
        SoundLog("sound system: no room for the ambience channel of %s",
                 asset.mHandle.GetObjectName().AsDebugString());
        return true;
    }
    msg.mChannelId = id;
    msg.mParams = record.mParams;
    // The flag is bookkeeping of this side. It is taken out of the travelling copy, while the
    // record, const here, keeps its own.
    msg.mParams.mDirtyFlags &= ~MainThread::kCreationPending;
    msg.mName = asset.mHandle.GetObjectName();
    // The audio thread's own copy: it takes the count and frees it.
    msg.mpDefinition = SoundAmbience::AmbienceDefinition::CreateCopy(*loaded);
    if (!msg.mpDefinition) return false;
    // The definition copy goes over to the receiver with this message. That is why room was
    // checked before the copy was made: without a message to carry it, nobody would free it.
    PushMessage(buffer, K::kCreateAmbienceChannel, msg);
    return true;
}

bool Impl::CreateEventChannel(AudioMessageBuffer* buffer, int32_t id,
                              const MainThread::ChannelRecord& record) {
    const SoundSystem::PlayRequest& request = record.mpInstance->mRequest;
    const HandleAndSoundEventName& asset = request.mAsset;
    CreateEventChannelMsg msg;
    msg.mChannelId = id;
    msg.mParams = record.mParams;
    msg.mParams.mDirtyFlags &= ~MainThread::kCreationPending;
    bool mayBeDialog = false;
    // Decides the kind and whether the play can be a dialog line. Events and named events of kind
    // 2 can; snapshots and named events of kind 1 are sent as kind 1 and cannot; named events of
    // kind 0 keep the message's default. Any other kind gets no channel.
    if (asset.IsEvent()) {
        msg.mEventName = static_cast<SoundEventData*>(asset.mHandle.GetObject())->mEventName;
        mayBeDialog = true;
    } else if (asset.IsSnapshot()) {
        msg.mEventName = static_cast<SoundEventSnapshotData*>(asset.mHandle.GetObject())->mEventName;
        msg.mKind = 1;
    } else {
        msg.mEventName = asset.mEventName.mEventGuid;
        switch (asset.mEventName.GetKind()) {
            case 0:
                break;
            case 1:
                msg.mKind = 1;
                break;
            case 2:
                mayBeDialog = true;
                break;
            default:
                return false;
        }
    }
    // A voice line id or a voice data name turns the play into dialog, kind 2. With neither, the
    // event plays as a plain one.
    if (mayBeDialog && (request.mVoiceLineId != 0 || !request.mVoiceDataName.IsEmpty())) {
        msg.mKind = 2;
        Symbol speaker = request.mSpeaker;
        // The agent's name wins over the speaker in the request, which is used when there is no
        // agent.
        if (Agent* agent = request.mpAgent.Get()) speaker = agent->mNameSymbol;
        char number[24];
        std::snprintf(number, sizeof number, "%d.wav", request.mVoiceLineId);
        const Symbol wave = request.mVoiceDataName.IsEmpty() ? Symbol(number) : request.mVoiceDataName;
        // Finds the wave in the banks AddSpeakerBank entered for this speaker; the length then
        // comes from the wave map and needs no question to the audio thread.
        if (const SoundBankWaveMapEntry* entry = mWaveTable.Find(speaker, wave)) {
            msg.mSpeaker = speaker;
            msg.mWaveName = wave;
            msg.mfKnownLength = entry->fLengthSeconds;
        } else {
            // A loose file of the line's name, where some location holds it.
            Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(wave);
            // Neither bank nor loose file has the line. False makes SendRecordRequests put the
            // record on the erase list.
            if (!location) return false;
            msg.mVoiceName = wave;
            msg.mVoiceLocation = location->GetName();
        }
    }
    // The creation is written ahead of the parameters, which refer to the channel by its id.
    if (HasRoom(buffer, AudioMessageQueue::kHeaderBytes + sizeof msg))
        PushMessage(buffer, K::kCreateEventChannel, msg);
    for (const auto& [key, value] : record.mEventValues) {
        SetChannelParametersMsg parameter;
        parameter.mChannelId = id;
        parameter.mName = key;
        parameter.mfValue = value;
        if (HasRoom(buffer, AudioMessageQueue::kHeaderBytes + sizeof parameter))
            PushMessage(buffer, K::kSetChannelParameters, parameter);
    }
    return true;
}

void Impl::ApplySoundLengths() {
    if (!mbSoundLengthsArrived) return;
    for (auto& [id, record] : mChannels) {
        if (!record.mpInstance) continue;
        SoundSystem::PlayRequest& request = record.mpInstance->mRequest;
        // The pending mark is in the shared instance, so when several records belong to one play,
        // the first of them sets the length and the others are passed over here.
        if (!request.mbLengthPending || !request.mAsset.IsSoundData()) continue;
        // Without a controller there is nothing to give the length to, so the request stops
        // waiting.
        if (!request.mpController) {
            request.mbLengthPending = false;
            continue;
        }
        const float length = static_cast<SoundData*>(request.mAsset.mHandle.GetObject())->GetCachedLength();
        if (length >= 0.0f) {
            request.mpController->SetLength(length);
            request.mbLengthPending = false;
        }
    }
    // Lowered after the whole pass. Requests still pending are looked at again when OnSoundLength
    // next stores a length.
    mbSoundLengthsArrived = false;
}

Symbol Impl::ResolveBus(Symbol requested, Symbol fromProperties) const {
    // Both names are looked up in mBuses, which OnAudioInfoReport feeds. A requested bus missing
    // there does not fail the play: the properties' bus is tried next.
    if (mBuses.count(requested)) return requested;
    if (mBuses.count(fromProperties)) return fromProperties;
    return Symbol();
}

Impl::ChannelHolder::~ChannelHolder() {
    SoundSystem* system = SoundSystem::Get();
    // A holder that was never tied to a play has id -1, and at shutdown the sound system may
    // already be gone; there is nothing to stop in either case.
    if (!system || mId < 0) return;
    Impl& impl = *system->GetImplementation();
    if (MainThread::PlaybackScheduler* scheduler = impl.FindScheduler(mId)) {
        // The controller may be on its way out: let go of it without holding it.
        if (scheduler->mpInstance)
            if (PlaybackController* controller = scheduler->mpInstance->mRequest.mpController.get())
                controller->GetStopCallbacks().RemoveMethod(scheduler,
                                                            &MainThread::PlaybackScheduler::OnControllerGone);
        // Called directly, with no controller, after the callback was removed, so the controller's
        // own end does not call it a second time. It also runs when the scheduler has no instance
        // left.
        scheduler->OnControllerGone(nullptr);
    } else if (MainThread::ChannelRecord* record = impl.FindChannelRecord(mId)) {
        // Only marks the record. When it is next sent, SendRecordRequests writes a stop message,
        // or, if the channel was not created yet, puts the id on the erase list and sends nothing.
        record->mParams.RequestStop();
    }
}
