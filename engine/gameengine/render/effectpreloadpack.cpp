// Shader preload packs: the recording stream, the recorder's entries and
// their index, the pack's bytes written and read, and playback through the
// effect cache.
#include "gameengine/render/effectpreloadpack.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gameengine/app/gameengine.h"
#include "gameengine/core/jobscheduler.h"
#include "gameengine/core/timer.h"
#include "gameengine/core/unaligned.h"
#include "gameengine/render/k7effectcache.h"
#include "gameengine/render/renderconfig.h"
#include "gameengine/render/renderdevice.h"
#include "gameengine/render/renderframe.h"
#include "gameengine/render/renderlog.h"
#include "gameengine/render/renderthread.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/os/time.h"

namespace {

// Used when the description names no location.
constexpr const char* kUserLocation = "<User>/";
// A pack is read whole; nothing recorded comes near this.
constexpr uint64_t kMaxPackBytes = 256ull << 20;

// ---- the engine's target ----------------------------------------------------------

class EngineTarget final : public K7EffectPreloadTarget {
public:
    // PlayPack starts its budget from this figure, so programs already in the cache's count leave
    // less room for a pack. Without a cache it is 0.
    uint32_t GetInFlightCount() override {
        K7EffectCache* cache = K7EffectCache::Get();
        if (!cache) return 0;
        K7EffectCacheStatistics statistics;
        cache->GetStatistics(&statistics);
        return statistics.mCreatingOrCreated;
    }
    const GFXPlatformVertexLayout* FindOrCreateVertexLayout(const GFXPlatformVertexLayout& layout) override {
        K7EffectCache* cache = K7EffectCache::Get();
        // Entries compare layouts by pointer, so recognising duplicates depends on equal layouts
        // giving the same pointer here.
        return cache ? cache->GetVertexLayout(layout) : nullptr;
    }
    // The cache's preload takes the effect, its features and material key;
    // the pass data and the layout stay with the pack.
    bool StartPreload(const K7EffectPreloadEntry& entry, float jobTime, int32_t priority,
                      JobHandleBase* handle) override {
        // Without a cache this returns false, which playback counts as a missed program.
        K7EffectCache* cache = K7EffectCache::Get();
        return cache &&
               cache->PreloadEffect(entry.mEffectType, entry.mFeatures, entry.mUserValue, jobTime, priority, handle);
    }
    void AddFrameDependency(const JobHandleBase& handle) override {
        // Outside a frame there is nothing to attach to and the call does nothing; PlayPack waits
        // for the jobs itself in either case.
        if (RenderFrame* frame = RenderThread::GetCurrentFrame()) frame->AddJobDependency(handle, false);
    }
};

EngineTarget gEngineTarget;
// Null stands for the engine's own target, so Get works before Set has been called.
std::atomic<K7EffectPreloadTarget*> gTarget{nullptr};

// ---- the recorder's index ------------------------------------------------------------

uint64_t Mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 0x100000001B3ull; }

// Hashes the fields that SameEntry compares and leaves out the time. A field added to one of the
// two functions has to go into the other, or equal entries would start their search at different
// slots.
uint64_t HashEntry(const K7EffectPreloadEntry& e) {
    uint64_t h = 0xCBF29CE484222325ull;
    h = Mix(h, uint32_t(e.mEffectType));
    h = Mix(h, uint64_t(e.mFeatures.mWords[0]) | uint64_t(e.mFeatures.mWords[1]) << 32);
    h = Mix(h, uint64_t(e.mFeatures.mWords[2]) | uint64_t(e.mState.mData[0]) << 32);
    h = Mix(h, uint64_t(e.mState.mData[1]) | uint64_t(e.mState.mData[2]) << 32);
    // The layout counts by its address, so a hash is good for this run alone; the index is not
    // part of the written pack.
    h = Mix(h, reinterpret_cast<uintptr_t>(e.mpLayout));
    h = Mix(h, e.mUserValue);
    // FindSlot keeps just the low bits, while multiplication carries upwards only. These shifts
    // bring the high bits down so that they affect the slot as well.
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// The time is left out on purpose: the same program seen at another moment is the same entry, and
// AddEntry then keeps the earlier time.
bool SameEntry(const K7EffectPreloadEntry& a, const K7EffectPreloadEntry& b) {
    return a.mEffectType == b.mEffectType && a.mState == b.mState && a.mpLayout == b.mpLayout &&
           a.mFeatures == b.mFeatures && a.mUserValue == b.mUserValue;
}

// The slot that holds an entry equal to `entry`, or the free slot where it goes.
uint32_t& FindSlot(std::vector<uint32_t>& slots, const std::vector<K7EffectPreloadEntry>& entries,
                   const K7EffectPreloadEntry& entry) {
    // The mask needs a slot count that is a power of two, and the endless probe needs a free slot
    // to stop at. PrepareIndex provides both and has to run first.
    const size_t mask = slots.size() - 1;
    for (size_t at = size_t(HashEntry(entry)) & mask;; at = (at + 1) & mask) {
        uint32_t& slot = slots[at];
        // A slot holds the entry's position plus one, so that 0 can mean free.
        if (slot == 0 || SameEntry(entries[slot - 1], entry)) return slot;
    }
}

// Rebuilt when it would pass half full or no longer covers the entries (an
// entry list filled or emptied from outside).
void PrepareIndex(K7EffectPreloadEntryIndex& index, const std::vector<K7EffectPreloadEntry>& entries) {
    // Counts the entry about to be added as well. With 31 entries, 64 slots are enough; with 32,
    // 33 are wanted, 66 slots are needed and the table grows to 128.
    const size_t wanted = entries.size() + 1;
    if (index.mSlots.size() >= 2 * wanted && index.mCovered == entries.size()) return;
    size_t size = 64;
    while (size < 2 * wanted)
        size *= 2;
    // Sizes start at 64 and double, which keeps them powers of two, and the table does not shrink
    // when the entry list was emptied.
    index.mSlots.assign(std::max(size, index.mSlots.size()), 0u);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t& slot = FindSlot(index.mSlots, entries, entries[i]);
        // If an outside list holds equal entries, the first keeps the slot and later ones are not
        // indexed.
        if (slot == 0) slot = uint32_t(i + 1);
    }
    index.mCovered = entries.size();
}

// ---- bytes -------------------------------------------------------------------------------

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // The value is copied in the machine's own byte order, and memcpy lets it start at any offset.
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
}

void PutU64(std::vector<uint8_t>& out, uint64_t v) {
    const size_t at = out.size();
    out.resize(at + 8);
    std::memcpy(out.data() + at, &v, 8);
}

void PutFeatures(std::vector<uint8_t>& out, const K7EffectFeatures& f) {
    for (uint32_t w : f.mWords)
        PutU32(out, w);
}

// A cursor over the pack's bytes; each take checks the room first.
struct PackReader {
    const uint8_t* mpBytes;
    size_t mSize;
    size_t mAt = 0;

    // mAt stays within mSize, so the subtraction cannot wrap, and comparing with the rest avoids
    // an overflowing sum. U32, U64 and Features do not test for themselves: the caller asks Has
    // for the whole stretch first.
    bool Has(uint64_t bytes) const { return bytes <= mSize - mAt; }
    uint32_t U32() {
        const uint32_t v = LoadU32(mpBytes + mAt);
        mAt += 4;
        return v;
    }
    uint64_t U64() {
        const uint64_t v = LoadU64(mpBytes + mAt);
        mAt += 8;
        return v;
    }
    void Features(K7EffectFeatures& f) {
        for (uint32_t& w : f.mWords)
            w = U32();
    }
};

// The attribute lets the compiler check the arguments against the format. The result is false in
// every case, so a check can log, empty the pack and leave in a single return statement.
bool Refuse(K7EffectPreloadPack* pack, const char* source, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

bool Refuse(K7EffectPreloadPack* pack, const char* source, const char* format, ...) {
    char reason[256];
    va_list args;
    va_start(args, format);
    // A reason longer than 255 characters is cut, not overrun.
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    RenderLog("K7EffectPreload: refused the preload pack %s: %s", source, reason);
    *pack = K7EffectPreloadPack();
    return false;
}

// A pack's bytes; the room a read goes to is not cleared first.
struct PackBytes {
    std::unique_ptr<uint8_t[]> mpData;
    size_t mSize = 0;
    size_t mCapacity = 0;

    // Gives room for `bytes` more after the data held, without counting them: the reader adds to
    // mSize what really arrived. The pointer holds until the next call, which may move the data.
    uint8_t* Room(size_t bytes) {
        if (mSize + bytes > mCapacity) {
            // At least doubling the capacity keeps the copying small when a stream arrives in many
            // chunks.
            const size_t capacity = std::max(mSize + bytes, 2 * mCapacity);
            std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
            // An empty buffer has no memory yet, so there is nothing to copy from.
            if (mSize) std::memcpy(grown.get(), mpData.get(), mSize);
            mpData = std::move(grown);
            mCapacity = capacity;
        }
        return mpData.get() + mSize;
    }
    const uint8_t* Data() const { return mpData.get(); }
};

// Every byte of the stream, or false when it cannot be read.
bool ReadWholeStream(DataStream* stream, PackBytes& out) {
    const uint64_t size = stream->GetSize();
    // The limit of 256 MiB also makes sure that the size fits the 32-bit chunk below.
    if (size > kMaxPackBytes) return false;
    // A stream that cannot tell its size is read in chunks up to its end.
    const uint32_t chunk = size ? uint32_t(size) : 0x10000u;
    DataStreamCursor cursor(Ptr<DataStream>(stream), 0, nullptr);
    for (;;) {
        uint8_t* room = out.Room(chunk);
        uint32_t done = 0;
        // A failed read after some data counts as the end of the stream; whether the bytes suffice
        // is for Decode to find out.
        if (!cursor.Read(room, chunk, &done)) return out.mSize > 0;
        out.mSize += done;
        // With a known size one read is made. Otherwise a short chunk marks the end: 150,000 bytes
        // arrive as 65,536, 65,536 and 18,928. Reaching the size limit ends the reading too.
        if (size || done < chunk || out.mSize >= kMaxPackBytes) return true;
    }
}

// The quality context as word masks, made once per playback. Features 60
// and 64, 65 lie in word 1; 76 to 78 in word 2.
constexpr uint32_t Bit(int32_t feature) { return 1u << (feature & 31); }

// Holds what the quality settings do to a feature set: a mask per word that can just take features
// away, and a replacement for the tier features. By `feature >> 5`, feature 60 is bit 28 of word
// 1, while 64, 65 and 76 to 78 are bits 0, 1 and 12 to 14 of word 2.
struct FeatureRule {
    uint32_t mKeep[3] = {~0u, ~0u, ~0u};
    bool mTierApplies = false;
    uint32_t mTierBits = 0;  // of 76 to 78, in word 2

    static constexpr uint32_t kTierMask = Bit(76) | Bit(77) | Bit(78);

    explicit FeatureRule(const K7EffectPreloadQuality& q) {
        // Indexed by tier, and not a rising scale: tier 0 has none of the three features, tier 1
        // has 76, tier 2 has all three and tier 3 has 76 and 77.
        static constexpr uint32_t kTiers[4] = {0, Bit(76), Bit(76) | Bit(77) | Bit(78), Bit(76) | Bit(77)};
        // Checked before the table is indexed. A tier outside 0 to 3 leaves the recorded tier
        // features as they are.
        mTierApplies = q.mTier >= 0 && q.mTier <= 3;
        if (mTierApplies) mTierBits = kTiers[q.mTier];
        if (q.mbDeferredShadows) mKeep[60 >> 5] &= ~Bit(60);
        if (!q.mbGlow) mKeep[64 >> 5] &= ~Bit(64);
        // Feature 65 survives at level 3 with a non-zero setting; in any other case it is removed.
        if (!(q.mLevel == 3 && q.mSetting != 0)) mKeep[65 >> 5] &= ~Bit(65);
    }
    void Apply(K7EffectFeatures& f) const {
        // Only a program recorded with feature 76 is switched to the current tier. With bits
        // 0x7000 recorded, tier 3 gives 0x3000, tier 1 gives 0x1000 and tier 0 clears them; a
        // program without feature 76 gains nothing.
        if (mTierApplies && (f.mWords[76 >> 5] & Bit(76)))
            f.mWords[76 >> 5] = (f.mWords[76 >> 5] & ~kTierMask) | mTierBits;
        for (int32_t w = 0; w < 3; ++w)
            f.mWords[w] &= mKeep[w];
    }
};
// Apply tests and replaces the three tier features in a single word, which is correct only while
// they share it.
static_assert(76 >> 5 == 2 && 78 >> 5 == 2, "the tier's features share a word");

// An entry record as stored.
#pragma pack(push, 1)
struct StoredEntry {
    // The fields follow the order in which EncodeEffectPreloadPack writes them; EntryAt and Decode
    // find them by their offsets. They add up to 44 bytes. Without packing, the 8-byte alignment
    // of mUserValue could pad the record to 48 and throw off the step from one record to the next.
    int32_t mEffectType;
    uint32_t mFeatures[3];
    uint64_t mUserValue;
    uint32_t mPassData[3];
    int32_t mLayoutIndex;
    float mTime;
};
#pragma pack(pop)
static_assert(sizeof(StoredEntry) == kEffectPreloadEntryBytes);

}  // namespace

K7EffectPreloadQuality K7EffectPreloadQuality::Current() {
    K7EffectPreloadQuality q;
    // The level comes first because the tier and the deferred shadow flag are derived from it.
    q.mLevel = RenderConfig::GetQualityLevel();
    q.mTier = RenderDevice::GetTierForKind(q.mLevel);
    q.mSetting = RenderConfig::GetShadowQuality();
    q.mbGlow = RenderConfig::IsGlowEnabled();
    q.mbDeferredShadows = RenderConfig::IsDeferredShadowKind(q.mLevel);
    return q;
}

bool K7EffectPreloadQuality::Skips(int32_t type) const {
    // These effect types are left out when the shadow quality setting is 0. Type 74 lies between
    // them and is still preloaded.
    return mSetting == 0 && ((type >= 68 && type <= 73) || type == 75 || type == 76);
}

// Builds the masks anew on each call; playback makes one FeatureRule and uses it for the whole
// pack.
void K7EffectPreloadQuality::Apply(K7EffectFeatures& f) const { FeatureRule(*this).Apply(f); }

namespace {

// ---- the pack code behind the recorder's services ------------------------------------

bool AddEntryService(K7EffectPreload* recorder, const K7EffectPreloadEntry& entry) {
    return K7EffectPreload::AddEntry(recorder, entry.mEffectType, entry.mFeatures, entry.mUserValue, entry.mState,
                                     entry.mpLayout, entry.mTime);
}

void WritePackService(K7EffectPreload* recorder, DataStream* stream) {
    // A sorted copy: the recorder's index keeps the entries' places.
    std::vector<K7EffectPreloadEntry> sorted = recorder->mEntries;
    // Playback takes entries in file order and stops at its budget, so the earliest come first.
    // The stable sort keeps the recorded order among equal times.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const K7EffectPreloadEntry& a, const K7EffectPreloadEntry& b) { return a.mTime < b.mTime; });
    K7EffectPreload::WritePack(stream, sorted, recorder->mLayouts, recorder->mLightGroups);
    recorder->mHeaderWord = kEffectPreloadPackMagic;
}

}  // namespace

// ---- the target -------------------------------------------------------------------------

K7EffectPreloadTarget* K7EffectPreloadTarget::GetEngineTarget() { return &gEngineTarget; }

// The pointer is stored without ownership, so a target has to outlive its use. Null brings back
// the engine's own target. The release here pairs with the acquire in Get, so another thread sees
// the target fully set up.
void K7EffectPreloadTarget::Set(K7EffectPreloadTarget* target) { gTarget.store(target, std::memory_order_release); }

K7EffectPreloadTarget* K7EffectPreloadTarget::Get() {
    K7EffectPreloadTarget* target = gTarget.load(std::memory_order_acquire);
    return target ? target : &gEngineTarget;
}

const char* GetEffectPreloadPriorityName(int32_t priority) {
    switch (priority) {
        case -1:
            return "LOW";
        case 0:
            return "NORMAL";
        case 1:
            return "CRITICAL";
        default:
            return "Unknown";
    }
}

// Hands out the pack functions as pointers, so the recorder can reach them through this table.
K7EffectPreload::PackServices K7EffectPreload::GetPackCode() {
    PackServices services;
    services.mpAddEntry = &AddEntryService;
    services.mpWritePack = &WritePackService;
    services.mpPlayPack = &K7EffectPreload::PlayPack;
    return services;
}

// ---- recording ----------------------------------------------------------------------------

bool K7EffectPreload::OpenRecordingStream(const K7EffectPreloadPackDesc& desc, Ptr<DataStream>& stream,
                                          Ptr<ResourceConcreteLocation>* locationOut, String* fileNameOut) {
    // MakePackName rewrites the string in place, turning the scene name into the file name for
    // this quality and platform.
    String pack = desc.mSceneName;
    MakePackName(pack, desc.mQuality, int32_t(desc.mPlatform), desc.mbTool);
    const bool named = !desc.mLocationName.empty();
    const char* where = named ? desc.mLocationName.c_str() : kUserLocation;
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(where));
    // A given name that matches no known location is tried once more as an address; the default
    // location gets no second try.
    if (!location && named) location = ResourceConcreteLocation::FindByAddress(ResourceAddress(desc.mLocationName));
    if (!location) {
        EffectTrace("K7EffectPreload - FAILED to record shader preloads for scene \"%s\", can't find %s\n",
                    desc.mSceneName.c_str(), where);
        return false;
    }
    Ptr<DataStream> opened = ResourceConcreteLocation::OpenResource(location.get(), pack, kResourceStreamWrite);
    if (!opened) {
        EffectTrace(
            "K7EffectPreload - FAILED to record shader preloads for scene \"%s\", unable to create file \"%s\" in "
            "location \"%s\"\n",
            desc.mSceneName.c_str(), pack.c_str(), where);
        return false;
    }
    EffectTrace("K7EffectPreload - Open shader preload stream \"%s\" at path \"%s\"\n", pack.c_str(), where);
    // The outputs are set after the last check, so a failed call leaves the caller's values as
    // they were.
    stream = opened;
    if (locationOut) *locationOut = location;
    if (fileNameOut) *fileNameOut = pack;
    return true;
}

// Returns true when the recording changed, by a new entry or an earlier time for a known one, and
// false when the entry adds nothing or there is no recorder.
bool K7EffectPreload::AddEntry(K7EffectPreload* recorder, int32_t type, const K7EffectFeatures& features,
                               uint64_t userValue, const K7RenderStateBlock& passData,
                               const GFXPlatformVertexLayout* layout, float time) {
    if (!recorder) return false;
    K7EffectPreloadEntry entry;
    entry.mEffectType = type;
    entry.mFeatures = features;
    entry.mState = passData;
    // The layout is swapped for the target's shared one, so equal layouts compare equal by
    // pointer. This happens before the lock is taken, which keeps the call into the target out of
    // the locked section.
    entry.mpLayout = layout ? K7EffectPreloadTarget::Get()->FindOrCreateVertexLayout(*layout) : nullptr;
    entry.mTime = time;
    entry.mUserValue = userValue;

    os::ScopedLock lock(recorder->mLock);
    std::vector<K7EffectPreloadEntry>& entries = recorder->mEntries;
    K7EffectPreloadEntryIndex& index = recorder->mEntryIndex;
    // Has to come before FindSlot: it makes the index match the entries and leaves a free slot for
    // the one that may be added.
    PrepareIndex(index, entries);
    uint32_t& slot = FindSlot(index.mSlots, entries, entry);
    if (slot != 0) {
        K7EffectPreloadEntry& known = entries[slot - 1];
        // Only an earlier time is taken: with 5.0 known, 3.0 replaces it and 7.0 returns false.
        // Written as a negated less-than, the test also turns away a NaN.
        if (!(time < known.mTime)) return false;
        known.mTime = time;
        return true;
    }
    entries.push_back(entry);
    // After the push the size is the new position plus one, which is what a slot holds. The
    // reference is still good, since the push changed the entries and not the slots.
    slot = uint32_t(entries.size());
    // Without this step the next call would take the index for outdated and rebuild it.
    index.mCovered = entries.size();
    if (entry.mpLayout) recorder->mLayouts.insert(entry.mpLayout);
    return true;
}

// ---- the file ---------------------------------------------------------------------------------

std::vector<uint8_t> EncodeEffectPreloadPack(const std::vector<K7EffectPreloadEntry>& entries,
                                             const std::set<const GFXPlatformVertexLayout*>& layouts,
                                             const K7EffectPreloadLightGroups& lightGroups) {
    std::vector<uint8_t> out;
    // An estimate that saves reallocation: 256 bytes stand in for a layout of varying length, and
    // light groups are not counted.
    out.reserve(kEffectPreloadHeaderBytes + layouts.size() * 256 + entries.size() * kEffectPreloadEntryBytes);
    // Four header words: magic, then the counts of entries, layouts and light groups. The sections
    // follow in another order, layouts before entries, and Decode relies on both orders.
    PutU32(out, kEffectPreloadPackMagic);
    PutU32(out, uint32_t(entries.size()));
    PutU32(out, uint32_t(layouts.size()));
    PutU32(out, uint32_t(lightGroups.size()));
    // Numbered in the set's order, which is the pointers' order: found again by a binary search.
    std::vector<const GFXPlatformVertexLayout*> numbered(layouts.begin(), layouts.end());
    for (const GFXPlatformVertexLayout* l : numbered) {
        // The record holds what the layout holds: counts past its arrays are cut.
        const uint32_t attributes = std::min(l->mAttributeCount, kGFXPlatformMaxAttributes);
        const uint32_t buffers = std::min(l->mBufferCount, kGFXPlatformMaxVertexBuffers);
        PutU32(out, l->mHeaderWord0);
        PutU32(out, attributes);
        PutU32(out, buffers);
        PutU32(out, l->mHeaderWord1);
        // Only the buffers and attributes in use are written, so layout records differ in length
        // and have to be read one after another.
        for (uint32_t b = 0; b < buffers; ++b)
            PutU32(out, l->mBufferEntries[b]);
        for (uint32_t a = 0; a < attributes; ++a) {
            const GFXPlatformAttributeParams& p = l->mAttributes[a];
            for (int32_t word : {p.mAttribute, p.mFormat, p.mReserved, p.mAttributeIndex, p.mBufferIndex,
                                 p.mBufferOffset})
                PutU32(out, uint32_t(word));
        }
    }
    for (const K7EffectPreloadEntry& e : entries) {
        // -1 stands for no layout. An entry whose layout is not in the set is written with -1 as
        // well.
        int32_t number = -1;
        if (e.mpLayout) {
            auto it = std::lower_bound(numbered.begin(), numbered.end(), e.mpLayout);
            if (it != numbered.end() && *it == e.mpLayout) number = int32_t(it - numbered.begin());
        }
        PutU32(out, uint32_t(e.mEffectType));
        PutFeatures(out, e.mFeatures);
        PutU64(out, e.mUserValue);
        for (uint32_t w : e.mState.mData)
            PutU32(out, w);
        PutU32(out, uint32_t(number));
        // The float is stored as its bit pattern, so it comes back exactly.
        uint32_t time;
        std::memcpy(&time, &e.mTime, 4);
        PutU32(out, time);
    }
    for (const auto& [name, lights] : lightGroups) {
        // A group is stored under the CRC of its name; the text itself is not in the pack.
        PutU64(out, name.GetCRC());
        PutU32(out, uint32_t(lights.size()));
        for (const K7EffectPreloadEntryLight& light : lights) {
            PutU32(out, uint32_t(light.mEffectType));
            PutFeatures(out, light.mFeatures);
            PutU64(out, light.mUserValue);
        }
    }
    return out;
}

namespace {

// Entry record i of the checked bytes into `e` (its layout pointer is not touched).
inline void EntryAt(const uint8_t* records, uint32_t i, K7EffectPreloadPackEntry& e) {
    // Layout records vary in length and entries are 44 bytes apart, so a record may start at any
    // address. The fields are therefore copied out, not read through a StoredEntry pointer.
    const uint8_t* r = records + size_t(i) * sizeof(StoredEntry);
    e.mEffectType = int32_t(LoadU32(r + offsetof(StoredEntry, mEffectType)));
    std::memcpy(e.mFeatures.mWords, r + offsetof(StoredEntry, mFeatures), sizeof e.mFeatures.mWords);
    std::memcpy(e.mState.mData, r + offsetof(StoredEntry, mPassData), sizeof e.mState.mData);
    e.mUserValue = LoadU64(r + offsetof(StoredEntry, mUserValue));
    e.mLayoutIndex = int32_t(LoadU32(r + offsetof(StoredEntry, mLayoutIndex)));
    const uint32_t time = LoadU32(r + offsetof(StoredEntry, mTime));
    std::memcpy(&e.mTime, &time, 4);
}

// The checks and the reading of a pack. With `entryRecords` the entries are
// checked but left in the bytes, whose record 0 it receives (playback reads
// them from there instead of copying them all first).
bool Decode(const uint8_t* bytes, size_t size, K7EffectPreloadPack* pack, const char* source,
            const uint8_t** entryRecords) {
    *pack = K7EffectPreloadPack();
    // From here on a refusal empties the pack again, so a caller does not see half-read contents.
    PackReader in{bytes, size};
    // A header cut short keeps 0 for the words it lacks.
    uint32_t header[4] = {0, 0, 0, 0};
    std::memcpy(header, bytes, std::min<size_t>(size, sizeof header));
    // Four bytes holding just the right magic are thus accepted as a pack with nothing in it.
    in.mAt = std::min<size_t>(size, sizeof header);
    if (header[0] != kEffectPreloadPackMagic) {
        EffectTrace("K7EffectPreload: Magic Mismatch! Found %d Expected %d\n", int32_t(header[0]),
                    int32_t(kEffectPreloadPackMagic));
        return Refuse(pack, source, "magic 0x%08X is not a preload pack's", header[0]);
    }
    pack->mMagic = header[0];
    pack->mEntryCount = header[1];
    pack->mLayoutCount = header[2];
    pack->mLightGroupCount = header[3];
    // The least size the counts can mean, taking layouts and groups at their fixed part. Checking
    // it before the resize stops a damaged count from asking for far more memory than the data
    // could fill. The products are made in 64 bits, so 32-bit counts cannot wrap them.
    const uint64_t least = uint64_t(pack->mLayoutCount) * kEffectPreloadLayoutBytes +
                           uint64_t(pack->mEntryCount) * kEffectPreloadEntryBytes +
                           uint64_t(pack->mLightGroupCount) * kEffectPreloadGroupBytes;
    if (!in.Has(least))
        return Refuse(pack, source, "%u entries, %u layouts and %u light groups need %" PRIu64
                      " bytes after the header, it holds %zu",
                      pack->mEntryCount, pack->mLayoutCount, pack->mLightGroupCount, least, size - in.mAt);

    pack->mLayouts.resize(pack->mLayoutCount);
    for (uint32_t i = 0; i < pack->mLayoutCount; ++i) {
        // An earlier layout may have used more than its fixed part, so the room is checked again
        // for each one.
        if (!in.Has(kEffectPreloadLayoutBytes)) return Refuse(pack, source, "layout %u is cut short", i);
        GFXPlatformVertexLayout& l = pack->mLayouts[i];
        l.mHeaderWord0 = in.U32();
        l.mAttributeCount = in.U32();
        l.mBufferCount = in.U32();
        l.mHeaderWord1 = in.U32();
        // Has to come before the loops below, which write into the layout's fixed arrays by these
        // counts.
        if (l.mAttributeCount > kGFXPlatformMaxAttributes || l.mBufferCount > kGFXPlatformMaxVertexBuffers)
            return Refuse(pack, source, "layout %u has %u attributes and %u buffers, at most %u of each", i,
                          l.mAttributeCount, l.mBufferCount, kGFXPlatformMaxAttributes);
        if (!in.Has(uint64_t(l.mBufferCount) * 4 + uint64_t(l.mAttributeCount) * kEffectPreloadAttributeBytes))
            return Refuse(pack, source, "layout %u is cut short", i);
        for (uint32_t b = 0; b < l.mBufferCount; ++b)
            l.mBufferEntries[b] = in.U32();
        for (uint32_t a = 0; a < l.mAttributeCount; ++a) {
            GFXPlatformAttributeParams& p = l.mAttributes[a];
            for (int32_t* word : {&p.mAttribute, &p.mFormat, &p.mReserved, &p.mAttributeIndex, &p.mBufferIndex,
                                  &p.mBufferOffset})
                *word = int32_t(in.U32());
        }
    }

    // Checked again because the layouts' buffers and attributes were not part of the first sum.
    if (!in.Has(uint64_t(pack->mEntryCount) * kEffectPreloadEntryBytes))
        return Refuse(pack, source, "%u entries need %" PRIu64 " bytes after the layouts, it holds %zu",
                      pack->mEntryCount, uint64_t(pack->mEntryCount) * kEffectPreloadEntryBytes, size - in.mAt);
    const uint8_t* records = bytes + in.mAt;
    for (uint32_t i = 0; i < pack->mEntryCount; ++i) {
        int32_t layout;
        std::memcpy(&layout, records + size_t(i) * sizeof(StoredEntry) + offsetof(StoredEntry, mLayoutIndex), 4);
        // Valid numbers run from -1, for no layout, to the layout count less one. PlayPack relies
        // on this check when it indexes its layout list. Widening to 64 bits keeps -1 from turning
        // into a large unsigned number.
        if (layout < -1 || layout >= int64_t(pack->mLayoutCount))
            return Refuse(pack, source, "entry %u names layout %d of %u", i, layout, pack->mLayoutCount);
    }
    in.mAt += size_t(pack->mEntryCount) * sizeof(StoredEntry);
    // The pointer handed out leads into the caller's bytes, which must stay alive as long as the
    // records are read.
    if (entryRecords) {
        *entryRecords = records;
    } else {
        pack->mEntries.resize(pack->mEntryCount);
        for (uint32_t i = 0; i < pack->mEntryCount; ++i)
            EntryAt(records, i, pack->mEntries[i]);
    }

    for (uint32_t g = 0; g < pack->mLightGroupCount; ++g) {
        if (!in.Has(kEffectPreloadGroupBytes)) return Refuse(pack, source, "light group %u is cut short", g);
        const Symbol name(in.U64());
        const uint32_t count = in.U32();
        // Checked before the reserve and the loop, so the count is known to fit the bytes that are
        // left.
        if (!in.Has(uint64_t(count) * kEffectPreloadLightBytes))
            return Refuse(pack, source, "light group %u lists %u programs past the end", g, count);
        // A name that comes again adds to its group.
        std::vector<K7EffectPreloadEntryLight>& lights = pack->mLightGroups[name];
        lights.reserve(lights.size() + count);
        for (uint32_t i = 0; i < count; ++i) {
            K7EffectPreloadEntryLight light;
            light.mEffectType = int32_t(in.U32());
            in.Features(light.mFeatures);
            light.mUserValue = in.U64();
            lights.push_back(light);
        }
    }
    // Bytes left over after the last group are ignored.
    return true;
}

// Every byte of the stream, or false (with a log line) when it cannot be read.
bool ReadPackBytes(DataStream* stream, const String& source, PackBytes& bytes) {
    if (ReadWholeStream(stream, bytes)) return true;
    RenderLog("K7EffectPreload: the preload pack %s cannot be read", source.c_str());
    return false;
}

}  // namespace

bool DecodeEffectPreloadPack(const uint8_t* bytes, size_t size, K7EffectPreloadPack* pack, const char* source) {
    // Without a record pointer the entries are copied into the pack, so the bytes can be freed
    // afterwards.
    return Decode(bytes, size, pack, source, nullptr);
}

void K7EffectPreload::WritePack(DataStream* stream, const std::vector<K7EffectPreloadEntry>& entries,
                                const std::set<const GFXPlatformVertexLayout*>& layouts,
                                const K7EffectPreloadLightGroups& lightGroups) {
    // Without a stream nothing is written. The caller gets no result in any case: a failed or
    // short write shows up in the log alone.
    if (!stream) return;
    const std::vector<uint8_t> bytes = EncodeEffectPreloadPack(entries, layouts, lightGroups);
    DataStreamCursor cursor(Ptr<DataStream>(stream), 0, nullptr);
    uint32_t done = 0;
    if (!cursor.Write(bytes.data(), uint32_t(bytes.size()), &done) || done != bytes.size())
        RenderLog("K7EffectPreload: wrote %u of the %zu bytes of the preload pack %s", done, bytes.size(),
                  stream->GetResourceAddress().ToString().c_str());
}

bool K7EffectPreload::ReadPack(DataStream* stream, K7EffectPreloadPack* pack) {
    // The pack is emptied before the stream is looked at, so a false result leaves no entries of
    // an earlier read in it.
    if (!pack) return false;
    *pack = K7EffectPreloadPack();
    if (!stream) return false;
    const String source = stream->GetResourceAddress().ToString();
    PackBytes bytes;
    return ReadPackBytes(stream, source, bytes) && Decode(bytes.Data(), bytes.mSize, pack, source.c_str(), nullptr);
}

// ---- playback ---------------------------------------------------------------------------------

bool K7EffectPreload::PlayPack(const String& name, DataStream* stream, float time, int32_t priority,
                               bool blocking) {
    const int64_t started = os::QueryPerformanceCounter();
    // Only the opening message tells it: playback always waits for its programs.
    const double blockingTime = !blocking ? 0.0 : GFXPlatform::HasCapability(0) ? 20.0 : 999999.0;
    // Read as ReadPack reads, the entries left in the checked bytes.
    if (!stream) return false;
    const String address = stream->GetResourceAddress().ToString();
    // Declared here so that it lives through the loop below: `records` points into these bytes.
    PackBytes bytes;
    K7EffectPreloadPack pack;
    const uint8_t* records = nullptr;
    if (!ReadPackBytes(stream, address, bytes) || !Decode(bytes.Data(), bytes.mSize, &pack, address.c_str(), &records))
        return false;

    // Read once, so a settings change during playback does not split the pack between two
    // qualities.
    const K7EffectPreloadQuality quality = K7EffectPreloadQuality::Current();
    K7EffectPreloadTarget* target = K7EffectPreloadTarget::Get();
    // Counts from what is already in flight, not from 0.
    uint32_t budget = target->GetInFlightCount();
    EffectTrace(
        "K7EffectPreload: Preloading %d shaders in pack \"%s\" (%s) at time %f and priority %s, blocking time %f\n",
        int32_t(pack.mEntryCount), name.c_str(), address.c_str(), double(time),
        GetEffectPreloadPriorityName(priority), blockingTime);

    // Resolved once per layout instead of once per entry, under the same numbers that the entries
    // use.
    std::vector<const GFXPlatformVertexLayout*> layouts(pack.mLayouts.size());
    for (size_t i = 0; i < pack.mLayouts.size(); ++i)
        layouts[i] = target->FindOrCreateVertexLayout(pack.mLayouts[i]);

    const FeatureRule rule(quality);
    // An entry's job time is this base plus its recorded time. With 2 seconds asked for, 100 on
    // the engine's clock and 3 recorded, the job gets 105.
    const float jobTimeBase = time + GameEngine::GetTotalTime();
    int32_t skipped = 0, missed = 0;
    std::vector<JobHandleBase> jobs;
    JobHandleBase handle;
    K7EffectPreloadPackEntry e;
    for (uint32_t i = 0; i < pack.mEntryCount; ++i) {
        // At the budget the rest of the pack is dropped, and these entries count neither as
        // skipped nor as missed. Since packs are written in time order, it is the latest ones that
        // go.
        if (budget >= kEffectPreloadBudget) break;
        EntryAt(records, i, e);
        // `e` is reused and EntryAt leaves the pointer alone, so without this line an entry with
        // no layout would keep that of the one before.
        e.mpLayout = nullptr;
        if (quality.Skips(e.mEffectType)) {
            ++skipped;
            continue;
        }
        if (e.mLayoutIndex >= 0) e.mpLayout = layouts[size_t(e.mLayoutIndex)];
        // Done before the preload starts, so the variant requested is the one that the current
        // settings will draw with. The effect type is not changed, so the skip test above can come
        // first.
        rule.Apply(e.mFeatures);
        if (!target->StartPreload(e, jobTimeBase + e.mTime, priority, &handle)) {
            ++missed;
            // A failed start may have left something in the shared handle; it is cleared so that
            // the next entry does not inherit it.
            if (!handle.IsEmpty()) handle.Clear();
            continue;
        }
        // Moved out, the handle is empty for the next entry.
        if (!handle.IsEmpty()) jobs.push_back(std::move(handle));
        // Counts started preloads, also those that came back without a job to wait for.
        ++budget;
    }
    if (!jobs.empty()) {
        JobHandleBase all = JobHandleBase::Combine(jobs.data(), int32_t(jobs.size()));
        // The combined job is tied to the current frame first, and then this thread waits for it
        // to finish. With no jobs at all, both steps are left out.
        target->AddFrameDependency(all);
        JobScheduler::Wait(all);
    }
    EffectTrace("K7EffectPreload: Skipped %d in pack \"%s\"\n", skipped, address.c_str());
    EffectTrace("K7EffectPreload: Missed on %d Shader Preloads out of %d\n", missed, int32_t(pack.mEntryCount));
    EffectTrace("K7EffectPreload: Spent %f Seconds Preloading Shaders\n",
                double(os::QueryPerformanceCounter() - started) * Timer::GetSecondsPerCount());
    // True means that the pack was read and played, even if some or all of its programs were
    // skipped or missed.
    return true;
}
