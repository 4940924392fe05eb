// Sample cache: requests, non-blocking opens, releases, preloads, event
// sample data, sample banks and the per-tick expiry.
#include "gameengine/sound/audiothread/samplecache.h"

#include <algorithm>

#include "gameengine/sound/audiothread/channel.h"
#include "gameengine/sound/common/soundengine.h"
#include "platform/os/thread.h"

namespace SoundSystemInternal {

using namespace audio;
using ::Vector3;

namespace {

constexpr Mode kStreamMode = 0x0A01008A;
constexpr Mode kSampleMode = 0x0A01020A;
constexpr Mode kPreloadMode = 0x12080;

// Returns true once the open can make no further progress, so a failed open counts as finished. A
// query that itself fails also counts, otherwise the wait loop in ReleaseEntryNow could spin
// forever on a bad handle. In all other states, playing included, the sound is still busy.
bool IsOpened(Sound sound) {
    OpenState state = kOpenError;
    if (sound.getOpenState(&state) != kOk) return true;
    return state == kOpenReady || state == kOpenError;
}

void Diagnose(Result r) { SoundLog("FMOD Sound call failed with error code %d.\n", int(r)); }

}  // namespace

AudioThread::SampleCache::~SampleCache() = default;

// Entries are stored with the third key field at 0, so it is forced to 0 here whatever the caller
// passed. The pointer stays good while other entries come and go, because the map owns each entry
// through a unique_ptr; it dies when this entry is erased, which Tick can do.
AudioThread::SampleCache::CacheEntry* AudioThread::SampleCache::FindEntry(const SampleKey& key) {
    auto it = mEntries.find(SampleKey{key.mName, key.mLocation, 0});
    return it == mEntries.end() ? nullptr : it->second.get();
}

// Creates or refreshes the keep-alive record. The caller must add a reference to the entry when
// `created` comes back true, since a sound request owns exactly one reference, given back by
// ReleaseRequest.
AudioThread::SampleCache::SampleRequest& AudioThread::SampleCache::TouchRequest(const SampleKey& key,
                                                                                float order, float expiry,
                                                                                int32_t keepUntil,
                                                                                bool* created) {
    auto [it, inserted] = mRequests.try_emplace(key);
    *created = inserted;
    SampleRequest& r = it->second;
    // The newest call decides frame limit and order, even if that shortens the frame limit.
    r.mKeepUntil = keepUntil;
    r.mfOrder = order;
    // An expiry only moves later: 12.0 followed by 9.0 stays 12.0. A negative expiry means no time
    // limit, yet it compares lower, so a timed call replaces it and it never replaces a timed one.
    if (inserted || expiry > r.mfExpiry) r.mfExpiry = expiry;
    return r;
}

// Ensures an entry exists, starts its open if it has no sound, and refreshes its request. The
// request holds one reference and a counted mode adds one for the caller: a first call with mode 0
// leaves the count at 2, with mode 2 at 1. The sound is usually not playable on return; callers
// poll GetCachedSound.
void AudioThread::SampleCache::RequestSound(const SampleKey& key, int32_t mode, float order, float expiry,
                                            int32_t keepUntil) {
    // With -1 the request lasts for the current frame only. Made in frame 100, it survives a Tick
    // in frame 100 and is dropped in frame 101, unless it has been requested again.
    if (keepUntil == -1) keepUntil = GetEngineFrame();
    CacheEntry* entry = FindEntry(key);
    if (!entry) {
        // Expires old sounds before a new one takes memory. The lookup is repeated because Tick
        // also runs preloads, which may have just created this entry. When called from inside
        // Tick, mbBusy makes this a no-op.
        Tick();
        entry = FindEntry(key);
    }
    const bool counted = TakesReference(mode);
    if (entry) {
        const auto pending = std::find(mPendingReleases.begin(), mPendingReleases.end(), entry->mKey);
        // The sound is wanted again before its delayed release happened, so the release is called
        // off and the loaded data is reused.
        if (pending != mPendingReleases.end() || entry->mState.load() == eSampleEntry_Releasing) {
            if (pending != mPendingReleases.end()) mPendingReleases.erase(pending);
            // A playable sound means the open was settled earlier, so the entry is ready at once.
            // Otherwise it goes back to Loading, and either the callback still to come or
            // SettleSkippedOpens finishes it.
            entry->mState.store(entry->mPlayable ? eSampleEntry_Ready : eSampleEntry_Loading);
            SettleSkippedOpens();
        }
        // A sound that ran out of memory opening is made again; its callback has run.
        if (entry->mSound && entry->mState.load() == eSampleEntry_OutOfMemory &&
            !entry->mbOpenPending.load(std::memory_order_acquire)) {
            // Detaches the entry from the old sound first, so that a callback arriving through
            // that sound finds null and leaves the entry alone.
            entry->mSound.setUserData(nullptr);
            entry->mSound.release();
            entry->mSound = Sound();
            entry->mPlayable = Sound();
        }
        if (entry->mSound) {
            if (counted) ++entry->mRefCount;
            bool created = false;
            TouchRequest(entry->mKey, order, expiry, keepUntil, &created);
            if (created) ++entry->mRefCount;
            return;
        }
    } else {
        auto made = std::make_unique<CacheEntry>();
        entry = made.get();
        mEntries[SampleKey{key.mName, key.mLocation, 0}] = std::move(made);
    }
    // Reached by new entries and by existing ones without a sound, such as those already released
    // or whose createSound failed. Setting Loading also keeps Tick from erasing an entry that was
    // Released, and it must come before CreateSound because the callback settles only entries in
    // that state.
    entry->mpOwner = this;
    entry->mKey = SampleKey{key.mName, key.mLocation, 0};
    entry->mState.store(eSampleEntry_Loading);
    entry->mbStream = mode == 1 || mode == 3;
    CreateSound(*entry);
    bool created = false;
    TouchRequest(entry->mKey, order, expiry, keepUntil, &created);
    if (created) ++entry->mRefCount;
    // If no sound could be made, only the request's reference is counted.
    if (entry->mSound && counted) ++entry->mRefCount;
}

// Starts the open and returns without waiting; OnSoundOpened completes it. A createSound failure
// leaves the entry in Loading with no sound, which makes the next RequestSound try again.
void AudioThread::SampleCache::CreateSound(CacheEntry& entry) {
    // While the middleware is away the entry stays soundless; the next request makes it.
    System* core = mOwner.GetCore();
    if (!core || mOwner.IsMiddlewareReleased()) return;
    char name[40];
    FormatMiddlewareFileName(name, entry.mKey.mLocation, entry.mKey.mName);
    CreateSoundExInfo ex;
    ex.cbSize = 232;
    ex.nonBlockCallback = &SampleCache::OnSoundOpened;
    // The callback gets the entry's address, so the entry must not be destroyed while
    // mbOpenPending is true.
    ex.userData = &entry;
    ex.suggestedSoundType = kSoundTypeContainer;
    Sound sound;
    // Set before createSound, as the callback may run on another thread before that call returns;
    // setting it afterwards could overwrite the callback's false and block the release forever.
    entry.mbOpenPending.store(true);
    entry.mbOpenSkipped.store(false);
    const Result r = core->createSound(name, entry.mbStream ? kStreamMode : kSampleMode, &ex, &sound);
    if (r != kOk) {
        entry.mbOpenPending.store(false);
        if (sound) sound.release();
        return;
    }
    entry.mSound = sound;
}

// What the open callback settles: the playable sound first, then the state
// that publishes it.
void AudioThread::SampleCache::SettleOpened(CacheEntry& entry, Sound sound, Result result) {
    OpenState state = kOpenError;
    // The open state is checked even when the result is kOk, because SettleSkippedOpens passes kOk
    // without knowing how the open ended.
    if (result != kOk || sound.getOpenState(&state) != kOk || state == kOpenError) {
        entry.mState.store(result == kErrMemory ? eSampleEntry_OutOfMemory : eSampleEntry_Failed,
                           std::memory_order_release);
        return;
    }
    Sound playable;
    int count = 0;
    Result r;
    // Sleeps and retries on the calling thread, which may be the middleware's or the audio thread.
    while ((r = sound.getNumSubSounds(&count)) == kErrNotReady)
        os::SleepMs(1);
    if (r != kOk) Diagnose(r);
    if (r == kOk && count > 0) {
        while ((r = sound.getSubSound(0, &playable)) == kErrNotReady)
            os::SleepMs(1);
        if (r != kOk) Diagnose(r);
    }
    // A file without subsounds, or one whose first subsound can't be fetched, is played through
    // its own handle.
    if (!playable) playable = sound;
    entry.mPlayable = playable;
    // The release store pairs with the acquire load in GetCachedSound: a reader that sees Ready
    // also sees mPlayable.
    entry.mState.store(playable ? eSampleEntry_Ready : eSampleEntry_Failed, std::memory_order_release);
}

// Runs when the middleware reports an open finished. It settles an entry still in Loading; an
// entry being released is only marked as skipped, so that no playable sound appears on it.
Result AudioThread::SampleCache::OnSoundOpened(Sound sound, Result result) {
    void* user = nullptr;
    sound.getUserData(&user);
    auto* entry = static_cast<CacheEntry*>(user);
    // Null means the sound was detached by setUserData(nullptr) before its release.
    if (!entry) return kOk;
    if (entry->mState.load(std::memory_order_acquire) == eSampleEntry_Loading)
        SettleOpened(*entry, sound, result);
    else
        entry->mbOpenSkipped.store(true, std::memory_order_relaxed);
    // Must stay the last access to the entry: once the audio thread sees false it may release and
    // destroy it. The release order also makes the relaxed mbOpenSkipped store visible to whoever
    // reads this flag with acquire.
    entry->mbOpenPending.store(false, std::memory_order_release);
    return kOk;
}

// An entry taken back from its release after its open callback passed it by
// would wait for a callback that never comes: the audio thread settles it.
void AudioThread::SampleCache::SettleSkippedOpens() {
    for (auto& [key, entry] : mEntries) {
        // All conditions are needed: the entry is wanted, has a sound, its callback has finished,
        // and that callback did not settle it.
        if (entry->mState.load(std::memory_order_acquire) != eSampleEntry_Loading || !entry->mSound ||
            entry->mbOpenPending.load(std::memory_order_acquire) ||
            !entry->mbOpenSkipped.load(std::memory_order_relaxed))
            continue;
        entry->mbOpenSkipped.store(false, std::memory_order_relaxed);
        SettleOpened(*entry, entry->mSound, kOk);
    }
}

// Gives an empty sound unless the entry is Ready, and takes a reference only when a sound is
// returned, so a caller that gets nothing has nothing to give back.
Sound AudioThread::SampleCache::GetCachedSound(const SampleKey& key, bool addReference) {
    CacheEntry* entry = FindEntry(key);
    if (!entry || entry->mState.load(std::memory_order_acquire) != eSampleEntry_Ready) return Sound();
    if (addReference) ++entry->mRefCount;
    return entry->mPlayable;
}

// False also for an unknown key or a sound still loading, so false alone doesn't mean the sound
// can be played.
bool AudioThread::SampleCache::IsCachedSoundFailed(const SampleKey& key) {
    CacheEntry* entry = FindEntry(key);
    return entry && entry->mState.load(std::memory_order_acquire) == eSampleEntry_Failed;
}

bool AudioThread::SampleCache::IsCachedSoundOutOfMemory(const SampleKey& key) {
    CacheEntry* entry = FindEntry(key);
    return entry && entry->mState.load(std::memory_order_acquire) == eSampleEntry_OutOfMemory;
}

// Gives back one reference to a sound, or unloads an event's sample data directly, as events have
// no cache entry or count. At count zero the sound goes only if `atOnce` is set; otherwise it
// stays loaded and can be requested again without a new open.
void AudioThread::SampleCache::ReleaseReference(const SampleKey& key, bool atOnce) {
    if (key.mbEvent) {
        const GuidEntry* guid = mOwner.FindEventGuid(key.mName);
        studio::EventDescription description;
        if (guid && mOwner.GetStudio() && !mOwner.IsMiddlewareReleased() &&
            mOwner.GetStudio()->getEventByID(&guid->mGuid, &description) == kOk)
            description.unloadSampleData();
        return;
    }
    CacheEntry* entry = FindEntry(key);
    // The entry may be gone already: ReleaseSoundNow and ReleaseAllSounds erase entries but leave
    // their requests to expire.
    if (!entry) return;
    --entry->mRefCount;
    if (entry->mRefCount <= 0) {
        // Clamped so that a surplus release can't linger. At -1, the next reference would only
        // bring the count to 0 and the sound would look unused.
        entry->mRefCount = 0;
        if (atOnce) ReleaseEntry(*entry);
    }
}

void AudioThread::SampleCache::RemovePending(const SampleKey& key) { std::erase(mPendingReleases, key); }

// Releases now if the open is over, else queues the key for Tick. Removing the key first keeps it
// from being queued twice. The Releasing state hides the sound from GetCachedSound and makes the
// open callback skip the entry.
void AudioThread::SampleCache::ReleaseEntry(CacheEntry& entry) {
    RemovePending(entry.mKey);
    if (TryReleaseEntry(entry)) return;
    entry.mState.store(eSampleEntry_Releasing);
    mPendingReleases.push_back(entry.mKey);
}

// Never waits. False means an open is still running and nothing was changed. On success the entry
// stays in the map as Released, and Tick erases it later, so this can be called while iterating
// over mEntries.
bool AudioThread::SampleCache::TryReleaseEntry(CacheEntry& entry) {
    if (entry.mSound && (entry.mbOpenPending.load(std::memory_order_acquire) || !IsOpened(entry.mSound)))
        return false;
    if (entry.mSound) {
        entry.mSound.setUserData(nullptr);
        entry.mSound.release();
    }
    entry.mState.store(eSampleEntry_Released);
    entry.mSound = Sound();
    entry.mPlayable = Sound();
    return true;
}

// The blocking release: it stops the channels playing the sound, then waits for the open to end.
// Unlike ReleaseEntry it leaves nothing for Tick, so the caller may erase the entry straight away.
void AudioThread::SampleCache::ReleaseEntryNow(CacheEntry& entry) {
    RemovePending(entry.mKey);
    bool stopped = false;
    System* core = mOwner.GetCore();
    if (core && entry.mSound) {
        for (int i = 0; i < AudioThread::kMaxChannels; ++i) {
            audio::Channel channel;
            Sound current;
            if (core->getChannel(i, &channel) != kOk || channel.getCurrentSound(&current) != kOk) continue;
            // Both handles are compared because a channel may play the first subsound rather than
            // the container that owns it.
            if (current == entry.mSound || current == entry.mPlayable) {
                channel.stop();
                stopped = true;
            }
        }
    }
    if (entry.mSound) {
        // The open callback must have run before the entry may go.
        while (entry.mbOpenPending.load(std::memory_order_acquire) || !IsOpened(entry.mSound)) {
            // Studio is updated during the wait only if a channel was stopped, so that the stop
            // can be processed.
            if (stopped && mOwner.GetStudio()) mOwner.GetStudio()->update();
            os::SleepMs(1);
        }
        entry.mSound.setUserData(nullptr);
        entry.mSound.release();
    }
    entry.mState.store(eSampleEntry_Released);
    entry.mSound = Sound();
    entry.mPlayable = Sound();
}

void AudioThread::SampleCache::ReleaseSoundNow(const SampleKey& key) {
    auto it = mEntries.find(SampleKey{key.mName, key.mLocation, 0});
    if (it == mEntries.end()) return;
    ReleaseEntryNow(*it->second);
    mEntries.erase(it);
}

void AudioThread::SampleCache::ReleaseAllSounds() {
    mPendingReleases.clear();
    for (auto& [key, entry] : mEntries)
        ReleaseEntryNow(*entry);
    mEntries.clear();
}

// Releases sounds whose name no longer resolves to the location they were loaded from. Entries are
// only marked here, not erased, which keeps the loop's iterator valid; Tick removes them.
void AudioThread::SampleCache::DropEntriesOfVanishedLocations() {
    for (auto& [key, entry] : mEntries) {
        if (ResourceResolvesTo(key.mName, key.mLocation)) continue;
        RemovePending(key);
        if (entry->mSound && (entry->mbOpenPending.load() || !IsOpened(entry->mSound))) {
            entry->mState.store(eSampleEntry_Releasing);
            mPendingReleases.push_back(key);
        } else {
            TryReleaseEntry(*entry);
        }
    }
}

void AudioThread::SampleCache::Clear() {
    mPendingReleases.clear();
    ReleaseAllSounds();
    // A bank record can exist without a loaded bank, for instance between AddBankReference and
    // UpdateBanks, hence the isValid test.
    for (auto& [key, bank] : mBanks)
        if (bank.mBank.isValid()) bank.mBank.unload();
    mBanks.clear();
    mRequests.clear();
    mPreloads.clear();
    mEventLoads.clear();
}

void AudioThread::SampleCache::ForgetMiddleware() {
    // Once the middleware is released its handles are dead, so they are dropped below without any
    // call through them.
    if (!mOwner.IsMiddlewareReleased()) {
        mPendingReleases.clear();
        for (auto& [key, entry] : mEntries)
            ReleaseEntryNow(*entry);
        for (auto& [key, bank] : mBanks)
            if (bank.mBank.isValid()) bank.mBank.unload();
        for (SoundPreload& p : mPreloads) {
            ReleaseOpened(p.mOpened);
            ReleaseOpened(p.mFile);
        }
    }
    mEntries.clear();
    for (auto& [key, bank] : mBanks)
        bank.mBank = studio::Bank();
    mPreloads.clear();
    mRequests.clear();
}

// Only records the wish; opening starts in a later Tick, lowest order first.
void AudioThread::SampleCache::QueueSoundPreload(Symbol name, Symbol location, float order, float expiry,
                                                 int32_t keepUntil) {
    SoundPreload p;
    p.mName = name;
    p.mLocation = location;
    p.mfOrder = order;
    p.mfExpiry = expiry;
    p.mKeepUntil = keepUntil;
    mPreloads.push_back(p);
    mbPreloadsResort = true;
}

void AudioThread::SampleCache::QueueEventSampleLoad(Symbol event, float order, float expiry,
                                                    int32_t keepUntil) {
    // Excluded events are dropped without notice to the caller.
    if (mExclusions[0].count(event.GetCRC()) || mExclusions[1].count(event.GetCRC())) return;
    mEventLoads.push_back(EventSampleLoad{event, order, expiry, keepUntil, false});
    mbEventLoadsResort = true;
}

// Writes 1 when both queues are empty and otherwise leaves the value alone, so the caller must set
// it to 0 beforehand.
void AudioThread::SampleCache::IsIdle(uint8_t* done) const {
    if (done && mPreloads.empty() && mEventLoads.empty()) *done = 1;
}

void AudioThread::SampleCache::ReleaseRequest(const SampleKey& key) { ReleaseReference(key, true); }

// The upkeep pass. Expired requests go first, then those dropped for memory, so that the sounds
// they free can be released and erased before preloads open new ones.
void AudioThread::SampleCache::Tick() {
    // Between a middleware shutdown and its restart nothing here may reach the middleware.
    if (mbBusy || mOwner.IsMiddlewareReleased()) return;
    // Blocks re-entry: a finished preload calls RequestSound, which may call Tick again while the
    // loops here hold iterators and references. An early return added below would have to clear
    // the flag, or the cache would stop ticking.
    mbBusy = true;
    SettleSkippedOpens();
    const int64_t inUse = QueryMemoryInUse();
    const float now = GetEngineTime();
    const int32_t frame = GetEngineFrame();
    for (auto it = mRequests.begin(); it != mRequests.end();) {
        const SampleRequest& r = it->second;
        // Either limit ends a request. With expiry 20.0 and keep-until frame 500, it goes at time
        // 20.1 even in frame 300, and in frame 501 even at time 10.0. A negative expiry leaves
        // just the frame limit.
        if ((r.mfExpiry >= 0.0f && r.mfExpiry < now) || r.mKeepUntil < frame) {
            // Copied because erasing the node destroys the key.
            const SampleKey key = it->first;
            it = mRequests.erase(it);
            ReleaseRequest(key);
        } else {
            ++it;
        }
    }
    // The budget equals 247 * 1048576. Over it, or when pressure was signalled, requests without a
    // time limit are given up early; timed ones are kept. The figure was taken before the expiry
    // pass, so memory freed there isn't counted.
    if (inUse > kMemoryBudget || IsMemoryPressure()) {
        for (auto it = mRequests.begin(); it != mRequests.end();) {
            if (it->second.mfExpiry < 0.0f) {
                const SampleKey key = it->first;
                it = mRequests.erase(it);
                ReleaseRequest(key);
            } else {
                ++it;
            }
        }
    }
    // Retries the releases that had to wait for an open. A key whose entry has vanished is simply
    // dropped.
    for (auto it = mPendingReleases.begin(); it != mPendingReleases.end();) {
        CacheEntry* entry = FindEntry(*it);
        if (entry && entry->mSound &&
            (entry->mbOpenPending.load(std::memory_order_acquire) || !IsOpened(entry->mSound))) {
            ++it;
            continue;
        }
        if (entry) {
            if (entry->mSound) {
                entry->mSound.setUserData(nullptr);
                entry->mSound.release();
            }
            entry->mSound = Sound();
            entry->mPlayable = Sound();
            entry->mState.store(eSampleEntry_Released);
        }
        it = mPendingReleases.erase(it);
    }
    // Comes after the pending loop so that entries released there go in the same tick.
    std::erase_if(mEntries, [](const auto& e) { return e.second->mState.load() == eSampleEntry_Released; });
    // Lower order goes first, and the stable sort keeps equal orders in the sequence they were
    // queued.
    const auto byOrder = [](const auto& a, const auto& b) { return a.mfOrder < b.mfOrder; };
    if (mbPreloadsResort) std::stable_sort(mPreloads.begin(), mPreloads.end(), byOrder);
    if (mbEventLoadsResort) std::stable_sort(mEventLoads.begin(), mEventLoads.end(), byOrder);
    mbPreloadsResort = mbEventLoadsResort = false;
    ProcessSoundPreloads(kRecordsPerTick);
    ProcessEventSampleLoads(kRecordsPerTick);
    // UpdateBanks raises this flag. The GUID maps must be rebuilt before MarkUnloadedEvents, which
    // looks events up in them.
    if (mbBanksChanged) {
        mbBanksChanged = false;
        mOwner.BuildGuidMaps();
        if (mOwner.IsStudioMode()) mOwner.RebuildStudioBuses();
        MarkUnloadedEvents();
    }
    ClearMemoryPressure();
    mbBusy = false;
}

// Sets the flag both ways, so an event channel marked unloaded is unmarked once a bank brings its
// GUID back. Snapshots are looked up in a map of their own.
void AudioThread::SampleCache::MarkUnloadedEvents() {
    for (const auto& [serial, channel] : mOwner.GetChannels()) {
        auto* event = dynamic_cast<EventChannel*>(channel.get());
        if (!event) continue;
        const bool found = channel->GetKind() == eChannelKind_Snapshot
                               ? mOwner.GetSnapshotGuids().count(channel->GetName()) != 0
                               : mOwner.FindEventGuid(channel->GetName()) != nullptr;
        event->SetEventUnloaded(!found);
    }
}

void AudioThread::SampleCache::ReleaseOpened(Sound& sound) {
    if (sound) sound.release();
    sound = Sound();
}

// Moves each visited record one step: open the file, pick its first subsound, then measure it and
// request it. A preload therefore needs at least three ticks. Unfinished records keep their places
// at the front, so with 12 queued the last two wait until earlier ones are done.
void AudioThread::SampleCache::ProcessSoundPreloads(int32_t count) {
    System* core = mOwner.GetCore();
    if (!core) return;
    int32_t visited = 0;
    for (size_t i = 0; i < mPreloads.size() && visited < count; ++visited) {
        SoundPreload& p = mPreloads[i];
        OpenState state = kOpenLoading;
        if (p.mOpened) {
            if (p.mOpened.getOpenState(&state) != kOk) state = kOpenError;
            if (state == kOpenReady) {
                unsigned int ms = 0;
                // The length has to be read before the file is released, since the subsound
                // belongs to it. That is also why mOpened is only reset below. If the call fails,
                // ms stays 0 and the sound is treated as short.
                p.mOpened.getLength(&ms, kTimeUnitMs);
                ReleaseOpened(p.mFile);
                p.mOpened = Sound();
                p.mbDone = true;
                // 10000 ms gives mode 3, a stream; 9999 ms gives mode 2, a sample. Both take no
                // caller reference, so the request alone keeps the sound alive. RequestSound opens
                // the file afresh in the chosen mode.
                RequestSound(SampleKey{p.mName, p.mLocation, 0}, ms > kStreamAboveMs ? 3 : 2, p.mfOrder,
                             p.mfExpiry, p.mKeepUntil);
            } else if (state == kOpenError || state == kOpenPlaying || int(state) > 7) {
                ReleaseOpened(p.mFile);
                p.mOpened = Sound();
                p.mbDone = true;
            }
        } else if (p.mFile) {
            if (p.mFile.getOpenState(&state) != kOk) state = kOpenError;
            if (state == kOpenReady) {
                int subs = 0;
                Sound sub;
                if (p.mFile.getNumSubSounds(&subs) == kOk && subs > 0 &&
                    p.mFile.getSubSound(0, &sub) == kOk && sub)
                    p.mOpened = sub;
                else
                    p.mOpened = p.mFile;
            } else if (state == kOpenError || state == kOpenPlaying || int(state) > 7) {
                ReleaseOpened(p.mFile);
                p.mbDone = true;
            }
        } else {
            char name[40];
            FormatMiddlewareFileName(name, p.mLocation, p.mName);
            CreateSoundExInfo ex;
            ex.cbSize = 232;
            ex.suggestedSoundType = kSoundTypeContainer;
            if (core->createSound(name, kPreloadMode, &ex, &p.mFile) != kOk) {
                ReleaseOpened(p.mFile);
                p.mbDone = true;
            }
        }
        // After an erase the next record has moved to index i, so i advances only when the record
        // stays.
        if (p.mbDone)
            mPreloads.erase(mPreloads.begin() + std::ptrdiff_t(i));
        else
            ++i;
    }
}

// Takes up to `count` records from the front. Each is removed before it is tried, so an event that
// can't be found is dropped, not retried.
void AudioThread::SampleCache::ProcessEventSampleLoads(int32_t count) {
    studio::StudioSystem* studio = mOwner.GetStudio();
    for (int32_t n = 0; n < count && !mEventLoads.empty(); ++n) {
        const EventSampleLoad load = mEventLoads.front();
        mEventLoads.erase(mEventLoads.begin());
        const GuidEntry* guid = mOwner.FindEventGuid(load.mEvent);
        studio::EventDescription description;
        if (!guid || !studio || studio->getEventByID(&guid->mGuid, &description) != kOk) continue;
        const SampleKey key{load.mEvent, Symbol(), 1};
        auto it = mRequests.find(key);
        // A live request means the data was loaded before, so it is only extended. This keeps one
        // loadSampleData for the one unload made when the request expires.
        if (it == mRequests.end()) {
            description.loadSampleData();
            // With -1 no request is stored, so Tick never unloads the data. Stored as it is, -1
            // would lie below the current frame and expire at the next Tick.
            if (load.mKeepUntil != -1)
                mRequests[key] = SampleRequest{load.mfOrder, load.mfExpiry, load.mKeepUntil};
        } else if (load.mKeepUntil != -1) {
            bool created = false;
            TouchRequest(key, load.mfOrder, load.mfExpiry, load.mKeepUntil, &created);
        }
    }
}

// Only records the owner; UpdateBanks does the loading. Owners form a set, so adding the same one
// twice still takes a single removal.
void AudioThread::SampleCache::AddBankReference(BankKey bank, uint64_t owner) {
    mBanks[bank].mOwners.insert(owner);
    mbBankReferencesChanged = true;
}

// True means the bank is known, not that this owner held it. The bank is unloaded later by
// UpdateBanks.
bool AudioThread::SampleCache::RemoveBankReference(BankKey bank, uint64_t owner) {
    auto it = mBanks.find(bank);
    if (it == mBanks.end()) return false;
    it->second.mOwners.erase(owner);
    mbBankReferencesChanged = true;
    return true;
}

// Works on the first record with this name, whatever its location. Keys sort by name and then
// location, so that is the one with the lowest location value.
bool AudioThread::SampleCache::RemoveBankReferenceByName(uint64_t first, uint64_t owner) {
    for (auto& [key, bank] : mBanks) {
        if (key.mFirst != first) continue;
        bank.mOwners.erase(owner);
        mbBankReferencesChanged = true;
        return true;
    }
    return false;
}

// Unlike the single-bank removals, this returns true only if the owner really held some bank.
bool AudioThread::SampleCache::RemoveOwnerEverywhere(uint64_t owner) {
    bool found = false;
    for (auto& [key, bank] : mBanks)
        found |= bank.mOwners.erase(owner) != 0;
    mbBankReferencesChanged = true;
    return found;
}

bool AudioThread::SampleCache::LoadBank(const BankKey& key, SampleBank& bank) {
    studio::StudioSystem* studio = mOwner.GetStudio();
    if (!studio || mOwner.IsMiddlewareReleased()) return false;
    char name[40];
    FormatMiddlewareFileName(name, Symbol(key.mSecond), Symbol(key.mFirst));
    return studio->loadBankFile(name, studio::kLoadBankNormal, &bank.mBank) == kOk && bank.mBank.isValid();
}

// Applies the recorded changes: banks without owners are unloaded first, then missing ones loaded.
// A load that fails is not tried again here until some reference changes, because the flag is
// already cleared.
void AudioThread::SampleCache::UpdateBanks() {
    if (!mbBankReferencesChanged) return;
    mbBankReferencesChanged = false;
    bool removed = false;
    for (auto it = mBanks.begin(); it != mBanks.end();) {
        if (it->second.mOwners.empty()) {
            if (it->second.mBank.isValid()) it->second.mBank.unload();
            it = mBanks.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) mbBanksChanged = true;
    for (auto& [key, bank] : mBanks)
        if (!bank.mBank.isValid() && LoadBank(key, bank)) mbBanksChanged = true;
}

void AudioThread::SampleCache::ReloadMissingBanks() {
    for (auto& [key, bank] : mBanks)
        if (!bank.mBank.isValid()) LoadBank(key, bank);
}

// A bank with no valid handle counts as settled, so that waiting on it ends even if it was never
// loaded.
bool AudioThread::SampleCache::IsBankSettled(const SampleBank& bank) {
    studio::LoadingState state = studio::kLoadingLoaded;
    if (!bank.mBank.isValid()) return true;
    studio::Bank handle = bank.mBank;
    return handle.getLoadingState(&state) == kOk && state == studio::kLoadingLoaded;
}

// Unloads the banks but keeps their records and owners, so ReloadMissingBanks can bring them back.
// Unless `all` is set, a bank holding an event collected in `playing` stays loaded.
void AudioThread::SampleCache::UnloadBanks(bool all) {
    // The events that live channels reporting their start still play.
    std::vector<studio::Guid> playing;
    if (!all) {
        for (const auto& [serial, channel] : mOwner.GetChannels()) {
            auto* event = dynamic_cast<EventChannel*>(channel.get());
            if (!event || !channel->GetReportStart()) continue;
            studio::EventInstance instance = event->GetInstance();
            studio::EventDescription description;
            studio::Guid id;
            if (instance.isValid() && instance.getDescription(&description) == kOk &&
                description.getID(&id) == kOk)
                playing.push_back(id);
        }
    }
    for (auto& [key, bank] : mBanks) {
        if (!bank.mBank.isValid()) continue;
        bool inUse = false;
        // With `all` set the list is empty, so the event lists aren't fetched and no bank is
        // spared.
        if (!playing.empty()) {
            int count = 0;
            bank.mBank.getEventCount(&count);
            std::vector<studio::EventDescription> events(size_t(count > 0 ? count : 0));
            int got = 0;
            if (count > 0) bank.mBank.getEventList(events.data(), count, &got);
            for (int i = 0; i < got && !inUse; ++i) {
                studio::Guid id;
                if (events[size_t(i)].getID(&id) != kOk) continue;
                inUse = std::find(playing.begin(), playing.end(), id) != playing.end();
            }
        }
        if (inUse) continue;
        bank.mBank.unload();
        // Resetting the handle makes isValid false, which is how the loaders recognise a bank to
        // load.
        bank.mBank = studio::Bank();
    }
}

}  // namespace SoundSystemInternal
