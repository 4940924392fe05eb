// Audio-thread registries: channels by serial and game id, the listener
// transform, the GUID lookups, sound lengths and the mixer snapshots.
#include <cmath>
#include <thread>

#include "gameengine/sound/audiothread/audiothread.h"
#include "gameengine/sound/audiothread/bus.h"
#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/audiothread/lowlevelchannel.h"
#include "gameengine/sound/audiothread/samplecache.h"
#include "platform/os/thread.h"

namespace SoundSystemInternal {

using namespace audio;
using ::Vector3;

// Keeps the audio thread's lookup tables and answers requests from them. Channels are held by
// serial, while game ids lead to them through weak pointers. A sound length request is answered at
// once if the sample cache can settle it, and otherwise waits in mPendingLengths while the cache
// is asked for the sound. Snapshot calls only edit mRegistrations and set mbSnapshotsDirty.
// ApplyMixerSnapshots later turns those edits into bus fades, and it must finish with the buses
// before it erases removed registrations.
void AudioThread::RegisterChannel(const Ptr<Channel>& channel, int32_t serial, int32_t gameId) {
    // While the channels are being walked, a new one goes to mNewChannels, so that mChannels does
    // not change under the walk.
    if (!channel) return;
    (mbWalkingChannels ? mNewChannels : mChannels)[serial] = channel;
    // A negative game id means the channel can be reached by its serial alone.
    if (gameId >= 0) mChannelIds[gameId] = WeakPtr<Channel>(channel.get());
}

AudioThread::Channel* AudioThread::FindChannelByGameId(int32_t gameId) {
    auto it = mChannelIds.find(gameId);
    return it == mChannelIds.end() ? nullptr : it->second.Get();
}

// Searches both maps, so a channel registered during a walk can be found before it reaches
// mChannels.
AudioThread::Channel* AudioThread::FindChannelBySerial(int32_t serial) {
    if (auto it = mChannels.find(serial); it != mChannels.end()) return it->second.get();
    if (auto it = mNewChannels.find(serial); it != mNewChannels.end()) return it->second.get();
    return nullptr;
}

Ptr<AudioThread::Channel> AudioThread::MakeStreamChannel(int32_t serial, const CreateStreamChannelMsg& msg) {
    return Ptr<Channel>(new StreamChannel(*this, serial, msg));
}

Ptr<AudioThread::Channel> AudioThread::MakeLowLevelChannel(int32_t serial,
                                                           const CreateLowLevelChannelMsg& msg) {
    return Ptr<Channel>(new LowLevelChannel(*this, serial, msg));
}

int32_t AudioThread::CreateLowLevelChannel(const CreateLowLevelChannelMsg& msg) {
    const int32_t serial = NextChannelSerial();
    RegisterChannel(MakeLowLevelChannel(serial, msg), serial, msg.mChannelId);
    return serial;
}

// Places a sound in its direction from the listener but at its distance from the player origin.
// With the origin at (0,0,0), the listener at (3,0,0) and p at (3,4,0), d is 5 and the direction
// is (0,1,0), so the result is (3,5,0).
Vector3 AudioThread::ListenerTransform(const Vector3& p, bool ignoresPlayerOrigin) const {
    if (!mbPlayerOriginEnabled || ignoresPlayerOrigin) return p;
    const Vector3 fromOrigin = p - mPlayerOrigin;
    const float d =
        std::sqrt(fromOrigin.x * fromOrigin.x + fromOrigin.y * fromOrigin.y + fromOrigin.z * fromOrigin.z);
    Vector3 v = p - mListenerPosition;
    const float length2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // A point within about 1e-10 of the listener has no usable direction. It skips the division by
    // a near-zero length and ends up practically at the listener.
    if (length2 >= 1e-20f) v = v * (1.0f / std::sqrt(length2));
    return mListenerPosition + v * d;
}

namespace {

// The result points into the map itself, so it must not be kept past the life of that entry.
const GuidEntry* Find(const GuidMap& map, Symbol key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// The maps are keyed by symbol and not by path, so this is a linear scan. The first match wins and
// an empty symbol means none.
Symbol FindByPath(const GuidMap& map, Symbol path) {
    for (const auto& [key, entry] : map)
        if (entry.mPath == path) return key;
    return Symbol();
}

}  // namespace

// Events come before snapshots and snapshots before language events, so a key present in several
// maps gives the earliest. Buses are not searched here, though LookupEventGuidKey does include
// them.
const GuidEntry* AudioThread::FindEventGuid(Symbol key) const {
    if (const GuidEntry* e = Find(mEventGuids, key)) return e;
    if (const GuidEntry* e = Find(mSnapshotGuids, key)) return e;
    return Find(mLanguageEventGuids, key);
}

const GuidEntry* AudioThread::FindBusGuid(Symbol key) const { return Find(mBusGuids, key); }

Symbol AudioThread::LookupEventGuidKey(Symbol path) const {
    for (const GuidMap* map : {&mEventGuids, &mSnapshotGuids, &mLanguageEventGuids, &mBusGuids}) {
        const Symbol key = FindByPath(*map, path);
        if (!key.IsEmpty()) return key;
    }
    return Symbol();
}

Symbol AudioThread::LookupBusGuidKey(Symbol path) const { return FindByPath(mBusGuids, path); }

// Returns true once the request is settled, even if the answer is 0 seconds, and false if it has
// to wait.
bool AudioThread::ResolveSoundLength(SoundLengthRequest& request) {
    float seconds = 0.0f;
    bool answered = false;
    // After shutdown the request is answered with 0 without touching the cache or a sound handle.
    if (mbMiddlewareShutDown) {
        answered = true;
    } else if (SampleCache::CacheEntry* entry =
                   mpSampleCache->FindEntry(SampleKey{request.mName, request.mLocation, request.mbEvent})) {
        // The acquire load keeps the reads of mSound below from moving ahead of the read of the
        // state.
        const int32_t state = entry->mState.load(std::memory_order_acquire);
        if (state == eSampleEntry_Ready && entry->mSound) {
            OpenState open = kOpenError;
            if (entry->mSound.getOpenState(&open) == kOk && open != kOpenError) {
                unsigned int ms = 0;
                Result r;
                // Blocks the calling thread in 1 ms sleeps for as long as the length is not ready.
                // Any other error ends the loop and leaves 0, while 2500 ms becomes 2.5 seconds.
                while ((r = entry->mSound.getLength(&ms, kTimeUnitMs)) == kErrNotReady)
                    os::SleepMs(1);
                if (r == kOk) seconds = float(ms) * 0.001f;
            }
            answered = true;
        } else if (state == eSampleEntry_Failed || state == eSampleEntry_OutOfMemory || !entry->mSound) {
            // A failed entry, one out of memory or one whose creation failed answers 0 now; the
            // entry tries again at the next request.
            answered = true;
        }
    }
    // Reached unanswered when the cache has no entry, or when the entry has a sound but is neither
    // ready nor failed.
    if (!answered) return false;
    if (request.mbNotify) {
        PostSoundLength(request.mName, seconds);
        request.mbNotify = false;
    } else if (request.mpReply) {
        // The cell holds the address of the requester's float. The value is written first and the
        // cell set to null afterwards, so a thread that sees the null with acquire order also sees
        // the value.
        AudioReplyCell* cell = request.mpReply;
        *static_cast<float*>(cell->load(std::memory_order_acquire)) = seconds;
        cell->exchange(nullptr, std::memory_order_acq_rel);
    }
    return true;
}

void AudioThread::QueueSoundLength(SoundLengthRequest request, uint8_t mode) {
    if (ResolveSoundLength(request)) return;
    // The request byte is the cache's mode as it comes; the tick answers the
    // request from now on.
    const SampleKey key{request.mName, request.mLocation, 0};
    mpSampleCache->RequestSound(key, mode, 0.0f, -1.0f, -1);
    // Set before the push, because the list stores its own copy of the request.
    request.mbHoldsReference = SampleCache::TakesReference(mode);
    mPendingLengths.push_back(request);
}

void AudioThread::PostSoundLength(Symbol name, float seconds) {
    SoundLengthMsg msg;
    msg.mName = name;
    msg.mfSeconds = seconds;
    PostReturn(AudioMessageKey::kSoundLength, msg);
}

int32_t AudioThread::AddMixerSnapshot(const Ptr<MixerSnapshot>& snapshot, float weight) {
    if (!snapshot) return -1;
    const int32_t id = mNextSnapshotId++;
    Registration& r = mRegistrations[id];
    r.mpSnapshot = snapshot;
    r.mfWeight = weight;
    mbSnapshotsDirty = true;
    return id;
}

// Only marks the entry. Buses may still refer to this id, and its fade time is needed when they
// let go of it.
void AudioThread::RemoveMixerSnapshot(int32_t id) {
    auto it = mRegistrations.find(id);
    if (it == mRegistrations.end()) return;
    it->second.mbRemoved = true;
    mbSnapshotsDirty = true;
}

void AudioThread::SetMixerSnapshotWeight(int32_t id, float weight) {
    auto it = mRegistrations.find(id);
    if (it == mRegistrations.end()) return;
    it->second.mfWeight = weight;
    mbSnapshotsDirty = true;
}

// For each bus the lowest weighted level in dB wins. A level of -10 at weight 0.5 gives -5 and one
// of -8 at weight 1 gives -8, so the second takes the bus. On a tie the registration visited first
// stays.
void AudioThread::ApplyMixerSnapshots() {
    if (!mbSnapshotsDirty) return;
    mbSnapshotsDirty = false;
    struct Winner {
        float mfValue;
        int32_t mId;
    };
    std::map<Symbol, Winner> winners;
    std::vector<int32_t> dead, fresh;
    for (auto& [id, r] : mRegistrations) {
        if (r.mbRemoved || !r.mpSnapshot) {
            dead.push_back(id);
            continue;
        }
        if (r.mbNew) fresh.push_back(id);
        for (const auto& [bus, level] : r.mpSnapshot->mLevels) {
            const float value = level * r.mfWeight;
            auto it = winners.find(bus);
            if (it == winners.end() || value < it->second.mfValue) winners[bus] = Winner{value, id};
        }
    }
    const auto fadeTimeOf = [this](int32_t id) {
        auto it = mRegistrations.find(id);
        return it != mRegistrations.end() && it->second.mpSnapshot ? it->second.mpSnapshot->mfFadeTime : 0.0f;
    };
    // An id that is no longer in the map counts as not removed, so this works only while the dead
    // entries are still there.
    const auto isRemoved = [this](int32_t id) {
        auto it = mRegistrations.find(id);
        return it != mRegistrations.end() && (it->second.mbRemoved || !it->second.mpSnapshot);
    };
    for (const auto& [key, winner] : winners) {
        // The cast gives null both for a bus that does not exist and for a studio bus, and such
        // keys are skipped.
        auto* bus = dynamic_cast<LowLevelBus*>(FindBus(key));
        if (!bus || bus->mSnapshotRegistration == winner.mId) continue;
        // A new winner fades over its own time. An older one taking over from a removed snapshot
        // uses the removed one's time, and any other change of winner is nearly instant.
        float duration = 0.0f;
        if (mRegistrations[winner.mId].mbNew)
            duration = fadeTimeOf(winner.mId);
        else if (bus->mSnapshotRegistration >= 0 && isRemoved(bus->mSnapshotRegistration))
            duration = fadeTimeOf(bus->mSnapshotRegistration);
        // Starting from the current level avoids a jump and keeps LowLevelBus::GetVolume right,
        // since it divides by the present fade gain. The 0.001 minimum gives Update a step in
        // which to apply the target.
        bus->mFade = BusFade{bus->mFade.Current(), winner.mfValue, std::max(duration, 0.001f), 0.0f};
        bus->mSnapshotRegistration = winner.mId;
    }
    // Buses still tied to a removed snapshot found no new winner above, so they fade back to 0 dB.
    for (auto& [key, bus] : mBuses) {
        auto* low = dynamic_cast<LowLevelBus*>(bus.get());
        if (!low || low->mSnapshotRegistration < 0 || !isRemoved(low->mSnapshotRegistration)) continue;
        low->mFade = BusFade{low->mFade.Current(), 0.0f,
                             std::max(fadeTimeOf(low->mSnapshotRegistration), 0.001f), 0.0f};
        low->mSnapshotRegistration = -1;
    }
    for (int32_t id : dead)
        mRegistrations.erase(id);
    // Cleared only now, so that a new snapshot uses its own fade time on every bus it wins.
    for (int32_t id : fresh)
        if (auto it = mRegistrations.find(id); it != mRegistrations.end()) it->second.mbNew = false;
}

// Compares name hashes, so the two reserved names do not appear as text.
bool IsReservedParameter(Symbol name) {
    return name.GetCRC() == 0xA4387A9E0BEFE4F4ull || name.GetCRC() == 0xF2A2B40CF06B5467ull;
}

// The name pointer is tested before a Symbol is built from it.
bool IsRandomizableParameter(const studio::ParameterDescription& parameter) {
    return parameter.type == studio::kParameterGameControlled && parameter.name &&
           !IsReservedParameter(Symbol(parameter.name));
}

Sound AudioThread::GetCachedSound(const SampleKey& key, bool addReference) {
    return mpSampleCache->GetCachedSound(key, addReference);
}
bool AudioThread::IsCachedSoundFailed(const SampleKey& key) {
    return mpSampleCache->IsCachedSoundFailed(key);
}
bool AudioThread::IsCachedSoundOutOfMemory(const SampleKey& key) {
    return mpSampleCache->IsCachedSoundOutOfMemory(key);
}

}  // namespace SoundSystemInternal
