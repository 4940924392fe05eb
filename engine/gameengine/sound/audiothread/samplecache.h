// Sample cache: the audio thread's loaded sounds, event sample data and
// sample banks, with keep-alive requests that expire by time or frame and
// release under memory pressure.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "gameengine/sound/audiothread/audiothread.h"

namespace SoundSystemInternal {

enum SampleEntryState : int32_t {
    eSampleEntry_OutOfMemory = 0,
    eSampleEntry_Failed = 1,
    eSampleEntry_Loading = 2,
    eSampleEntry_Ready = 3,
    eSampleEntry_Releasing = 4,
    eSampleEntry_Released = 5,
};

class AudioThread::SampleCache {
public:
    static constexpr int64_t kMemoryBudget = 0xF700000;
    static constexpr int32_t kRecordsPerTick = 10;
    static constexpr uint32_t kStreamAboveMs = 9999;

    struct SampleRequest {
        float mfOrder = 0.0f;
        float mfExpiry = -1.0f;
        int32_t mKeepUntil = -1;
    };
    // The open callback writes the playable sound and then publishes the
    // state; the audio thread reads the state first.
    struct CacheEntry {
        SampleCache* mpOwner = nullptr;
        SampleKey mKey;
        audio::Sound mSound;
        audio::Sound mPlayable;
        std::atomic<int32_t> mState{eSampleEntry_Loading};
        std::atomic<bool> mbOpenPending{false};
        std::atomic<bool> mbOpenSkipped{false};  // the callback found the entry releasing
        int32_t mRefCount = 0;
        bool mbStream = false;
    };
    struct SoundPreload {
        audio::Sound mOpened, mFile;
        Symbol mName, mLocation;
        float mfOrder = 0.0f, mfExpiry = -1.0f;
        int32_t mKeepUntil = -1;
        bool mbDone = false;
    };
    struct EventSampleLoad {
        Symbol mEvent;
        float mfOrder = 0.0f, mfExpiry = -1.0f;
        int32_t mKeepUntil = -1;
        bool mbDone = false;
    };
    struct BankKey {
        uint64_t mFirst = 0;   // the bank's name
        uint64_t mSecond = 0;  // its location
        friend auto operator<=>(const BankKey&, const BankKey&) = default;
    };
    struct SampleBank {
        audio::studio::Bank mBank;
        std::set<uint64_t> mOwners;
    };

    explicit SampleCache(AudioThread& owner) : mOwner(owner) {}
    ~SampleCache();

    // Modes: 0 compressed sample, 1 stream, 2 and 3 the same without a
    // reference; any other mode is a compressed sample with a reference.
    static bool TakesReference(int32_t mode) { return mode != 2 && mode != 3; }
    void RequestSound(const SampleKey& key, int32_t mode, float order, float expiry, int32_t keepUntil);
    void ReleaseReference(const SampleKey& key, bool atOnce);
    audio::Sound GetCachedSound(const SampleKey& key, bool addReference);
    bool IsCachedSoundFailed(const SampleKey& key);
    bool IsCachedSoundOutOfMemory(const SampleKey& key);
    void QueueSoundPreload(Symbol name, Symbol location, float order, float expiry, int32_t keepUntil);
    void QueueEventSampleLoad(Symbol event, float order, float expiry, int32_t keepUntil);
    void IsIdle(uint8_t* done) const;
    void ReleaseEntryNow(CacheEntry& entry);
    bool TryReleaseEntry(CacheEntry& entry);
    void ReleaseEntry(CacheEntry& entry);
    void RemovePending(const SampleKey& key);
    // Specified with no engine user named.
    void ReleaseSoundNow(const SampleKey& key);
    void ReleaseAllSounds();
    void DropEntriesOfVanishedLocations();
    void Clear();

    void AddBankReference(BankKey bank, uint64_t owner);
    bool RemoveBankReference(BankKey bank, uint64_t owner);
    bool RemoveBankReferenceByName(uint64_t first, uint64_t owner);
    bool RemoveOwnerEverywhere(uint64_t owner);
    void UpdateBanks();
    void ReloadMissingBanks();
    // Specified with no engine user named.
    bool IsBankSettled(const SampleBank& bank);
    // Specified with no engine user named.
    void UnloadBanks(bool all);

    void Tick();

    // Before the middleware goes: every sound and bank handle is let go,
    // the bank records stay for ReloadMissingBanks.
    void ForgetMiddleware();

    CacheEntry* FindEntry(const SampleKey& key);
    // Test double's entry: the engine never calls this; tests read the cache's requests.
    const std::map<SampleKey, SampleRequest>& GetRequests() const { return mRequests; }
    // Test double's entry: the engine never calls this; tests read the cache's banks.
    const std::map<BankKey, SampleBank>& GetBanks() const { return mBanks; }

    bool mbBankReferencesChanged = false;

private:
    static audio::Result OnSoundOpened(audio::Sound sound, audio::Result result);
    static void SettleOpened(CacheEntry& entry, audio::Sound sound, audio::Result result);
    void SettleSkippedOpens();
    void CreateSound(CacheEntry& entry);
    SampleRequest& TouchRequest(const SampleKey& key, float order, float expiry, int32_t keepUntil,
                                bool* created);
    void ReleaseRequest(const SampleKey& key);
    void ProcessSoundPreloads(int32_t count);
    void ProcessEventSampleLoads(int32_t count);
    void MarkUnloadedEvents();
    void ReleaseOpened(audio::Sound& sound);
    bool LoadBank(const BankKey& key, SampleBank& bank);

    AudioThread& mOwner;
    std::vector<SoundPreload> mPreloads;
    bool mbPreloadsResort = false;
    std::vector<EventSampleLoad> mEventLoads;
    bool mbEventLoadsResort = false;
    std::map<SampleKey, SampleRequest> mRequests;
    std::map<SampleKey, std::unique_ptr<CacheEntry>> mEntries;
    std::map<BankKey, SampleBank> mBanks;
    std::vector<SampleKey> mPendingReleases;
    bool mbBanksChanged = false;
    std::set<uint64_t> mExclusions[2];
    bool mbBusy = false;
};

}  // namespace SoundSystemInternal
