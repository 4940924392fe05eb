// The main-thread side of the audio thread's reports (queue C's handlers) and
// the reconciliation of the owners' event bank references.
#include <algorithm>
#include <iterator>
#include <vector>

#include "gameengine/core/threadsync.h"
#include "gameengine/resource/resourcelocation.h"
#include "gameengine/sound/audiothread/audiomessages.h"
#include "gameengine/sound/audiothread/soundengine.h"
#include "gameengine/sound/sounddata.h"
#include "gameengine/sound/soundsystemimpl.h"
#include "platform/os/sync.h"

namespace {

using namespace SoundSystemInternal;
namespace K = AudioMessageKey;
using Impl = SoundSystem::Implementation;

// Takes in the audio thread's reports on the main thread and turns the owners' pending bank
// requests into messages for it. DispatchReturned runs queue C through mReturnHandlers, whose
// static handlers get the Implementation back from an untyped owner pointer and store what was
// reported in its members. In the other direction ReconcileEventBanks cancels opposing requests,
// writes the remainder to queue B and brings mHeldBanks up to date. Requests that did not fit stay
// pending for the next call.
Impl& Self(void* owner) { return *static_cast<Impl*>(owner); }

// A message needs its 16-byte header and its payload, with room to spare as
// the senders have always kept it.
bool HasRoom(const AudioMessageBuffer* buffer, uint64_t bytes) {
    return buffer->used + bytes <= buffer->capacity;
}

}  // namespace

void Impl::DispatchReturned() { DispatchAudioMessages(mQueueC, mReturnHandlers); }

void Impl::OnAudioThreadState(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<AudioThreadStateMsg>(payload);
    Impl& self = Self(owner);
    self.mbAudioStartFailed = msg.mbFailed != 0;
    self.mbCustomBusTree = msg.mbBusesFromBusHolder != 0;
    self.mbStudioMode = msg.mbStudioMode != 0;
    // Set after a failed start as well as a good one: it means that the thread has answered, and
    // mbAudioStartFailed tells how.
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
void Impl::OnChannelNotifications(void*, const uint8_t*) {}
void Impl::OnChannelEnded(void*, const uint8_t*) {}

void Impl::OnSoundLength(void* owner, const uint8_t* payload) {
    const auto msg = ReadPayload<SoundLengthMsg>(payload);
    Handle<SoundData> sound(ResourceAddress(msg.mName), GetMetaClassDescription<SoundData>());
    // The report names the sound instead of pointing at it. When the name gives no object the
    // length is dropped and mbSoundLengthsArrived stays as it was.
    if (SoundData* data = sound.GetObject()) {
        data->SetLength(msg.mfSeconds);
        Self(owner).mbSoundLengthsArrived = true;
    }
}

void Impl::OnFence(void*, const uint8_t* payload) {
    const auto msg = ReadPayload<FenceMsg>(payload);
    // The reply is given before the lock is entered, so it does not wait for whoever holds that
    // lock.
    AudioReply(payload, uint8_t(1));
    if (!msg.mpLock) return;
    // Entering and leaving at once waits until the current holder lets go. The message hands the
    // lock over, so it is deleted here and the sender must not use it afterwards.
    msg.mpLock->Enter();
    msg.mpLock->Leave();
    delete msg.mpLock;
}

void Impl::ReconcileEventBanks(AudioMessageQueue& queueB, SyncEvent* wake) {
    if (mBanksToLoad.empty() && mBanksToRelease.empty()) return;
    // A bank asked to load and to release in one go is neither.
    for (auto load = mBanksToLoad.begin(); load != mBanksToLoad.end();) {
        auto release = mBanksToRelease.find(load->first);
        if (release != mBanksToRelease.end()) {
            // With load {A, B} and release {B, C}, A is left to load and C to release, while B
            // keeps its present state. Both differences are taken before either set is replaced,
            // because each reads the other.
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
                // erase already gives the next owner, so the increment at the end of the loop has
                // to be skipped.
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
        // Indexing creates an empty set for an owner not seen before, so a first request compares
        // against nothing held.
        const std::set<Symbol>& held = mHeldBanks[owner];
        for (Symbol bank : banks) {
            // A bank the owner already holds sends no second reference; inserting it again further
            // down changes nothing.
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
        // When the release covers exactly what the owner holds, one message with empty name and
        // location stands for the whole set: two held banks cost one message instead of two.
        if (held == banks) {
            if (!HasRoom(buffer, kRoom) || !PushMessage(buffer, K::kReleaseSampleReference,
                                                        SampleReferenceMsg{Symbol(), Symbol(), owner}))
                unsentRelease[owner] = banks;
            continue;
        }
        for (Symbol bank : banks) {
            Ptr<ResourceConcreteLocation> location = ResourceFindConcreteLocation(bank);
            // A bank whose location can't be found is still released, with an empty location in
            // the message.
            const Symbol where = location ? location->GetName() : Symbol();
            if (!HasRoom(buffer, kRoom) ||
                !PushMessage(buffer, K::kReleaseSampleReference, SampleReferenceMsg{bank, where, owner}))
                unsentRelease[owner].insert(bank);
        }
    }
    if (!buffer->IsEmpty() && queueB.Publish() && wake) wake->Set();

    // mHeldBanks changes after both sending loops, so the comparisons there see what was held
    // before this call. Requests listed as unsent are left out.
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
    // The unsent requests replace the pending ones, so the next call retries just those, and the
    // banks count as settled once a call leaves nothing over.
    mBanksToLoad = std::move(unsentLoad);
    mBanksToRelease = std::move(unsentRelease);
    mbEventBanksSettled = mBanksToLoad.empty() && mBanksToRelease.empty();
}
