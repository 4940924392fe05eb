// Shader preload packs: the recording stream, the recorder's entries and
// their index, the pack's bytes written and read, and playback through the
// effect cache.
#include "gameengine/render/gfx/effects/effectpreloadpack.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "gameengine/app/shell/gameengine.h"
#include "gameengine/core/jobs/jobscheduler.h"
#include "gameengine/core/diag/timer.h"
#include "gameengine/core/data/unaligned.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderdevice.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/stream/resourcestreams.h"
#include "platform/os/time.h"

namespace {

constexpr const char* kUserLocation = "<User>/";
// A pack is read whole; nothing recorded comes near this.
constexpr uint64_t kMaxPackBytes = 256ull << 20;

// ---- the recorder's index ------------------------------------------------------------

uint64_t Mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 0x100000001B3ull; }

uint64_t HashEntry(const K7EffectPreloadEntry& e) {
    uint64_t h = 0xCBF29CE484222325ull;
    h = Mix(h, uint32_t(e.mEffectType));
    h = Mix(h, uint64_t(e.mFeatures.mWords[0]) | uint64_t(e.mFeatures.mWords[1]) << 32);
    h = Mix(h, uint64_t(e.mFeatures.mWords[2]) | uint64_t(e.mState.mData[0]) << 32);
    h = Mix(h, uint64_t(e.mState.mData[1]) | uint64_t(e.mState.mData[2]) << 32);
    h = Mix(h, reinterpret_cast<uintptr_t>(e.mpLayout));
    h = Mix(h, e.mUserValue);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

bool SameEntry(const K7EffectPreloadEntry& a, const K7EffectPreloadEntry& b) {
    return a.mEffectType == b.mEffectType && a.mState == b.mState && a.mpLayout == b.mpLayout &&
           a.mFeatures == b.mFeatures && a.mUserValue == b.mUserValue;
}

// The slot that holds an entry equal to `entry`, or the free slot where it goes.
uint32_t& FindSlot(std::vector<uint32_t>& slots, const std::vector<K7EffectPreloadEntry>& entries,
                   const K7EffectPreloadEntry& entry) {
    const size_t mask = slots.size() - 1;
    for (size_t at = size_t(HashEntry(entry)) & mask;; at = (at + 1) & mask) {
        uint32_t& slot = slots[at];
        if (slot == 0 || SameEntry(entries[slot - 1], entry)) return slot;
    }
}

// Rebuilt when it would pass half full or no longer covers the entries (an
// entry list filled or emptied from outside).
void PrepareIndex(K7EffectPreloadEntryIndex& index, const std::vector<K7EffectPreloadEntry>& entries) {
    const size_t wanted = entries.size() + 1;
    if (index.mSlots.size() >= 2 * wanted && index.mCovered == entries.size()) return;
    size_t size = 64;
    while (size < 2 * wanted)
        size *= 2;
    index.mSlots.assign(std::max(size, index.mSlots.size()), 0u);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint32_t& slot = FindSlot(index.mSlots, entries, entries[i]);
        if (slot == 0) slot = uint32_t(i + 1);
    }
    index.mCovered = entries.size();
}

// ---- bytes -------------------------------------------------------------------------------

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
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

bool Refuse(K7EffectPreloadPack* pack, const char* source, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

bool Refuse(K7EffectPreloadPack* pack, const char* source, const char* format, ...) {
    char reason[256];
    va_list args;
    va_start(args, format);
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

    uint8_t* Room(size_t bytes) {
        if (mSize + bytes > mCapacity) {
            const size_t capacity = std::max(mSize + bytes, 2 * mCapacity);
            std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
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
    if (size > kMaxPackBytes) return false;
    // A stream that cannot tell its size is read in chunks up to its end.
    const uint32_t chunk = size ? uint32_t(size) : 0x10000u;
    DataStreamCursor cursor(Ptr<DataStream>(stream), 0, nullptr);
    for (;;) {
        uint8_t* room = out.Room(chunk);
        uint32_t done = 0;
        if (!cursor.Read(room, chunk, &done)) return out.mSize > 0;
        out.mSize += done;
        if (size || done < chunk || out.mSize >= kMaxPackBytes) return true;
    }
}

// The quality context as word masks, made once per playback. Features 60
// and 64, 65 lie in word 1; 76 to 78 in word 2.
constexpr uint32_t Bit(int32_t feature) { return 1u << (feature & 31); }

// A record's first four words, the effect type and its three feature words,
// as one vector; an entry holds them in the same order.
using RecordHead = uint32_t __attribute__((vector_size(16)));
static_assert(offsetof(K7EffectPreloadEntry, mFeatures) == offsetof(K7EffectPreloadEntry, mEffectType) + 4 &&
                  sizeof(K7EffectFeatures) == 12,
              "an entry holds its effect type and feature words together");

// The rule works on a record head, all four words at once (the effect type
// passes unchanged): where feature 76 is set word 2 takes the tier's bits,
// then every word its keep mask.
struct FeatureRule {
    static constexpr uint32_t kTierMask = Bit(76) | Bit(77) | Bit(78);

    RecordHead mKeep = {~0u, ~0u, ~0u, ~0u};
    RecordHead mTierClear = {0, 0, 0, 0};  // the tier's features, in word 2, where a tier applies
    RecordHead mTierBits = {0, 0, 0, 0};   // what the tier sets of them, kept

    explicit FeatureRule(const K7EffectPreloadQuality& q) {
        static constexpr uint32_t kTiers[4] = {0, Bit(76), Bit(76) | Bit(77) | Bit(78), Bit(76) | Bit(77)};
        if (q.mbDeferredShadows) mKeep[1 + (60 >> 5)] &= ~Bit(60);
        if (!q.mbGlow) mKeep[1 + (64 >> 5)] &= ~Bit(64);
        if (!(q.mLevel == 3 && q.mSetting != 0)) mKeep[1 + (65 >> 5)] &= ~Bit(65);
        if (q.mTier >= 0 && q.mTier <= 3) {
            mTierClear[1 + (76 >> 5)] = kTierMask;
            mTierBits[1 + (76 >> 5)] = kTiers[q.mTier] & mKeep[1 + (76 >> 5)];
        }
    }
    RecordHead Head(RecordHead head) const {
        constexpr RecordHead kHas76 = {0, 0, 0, Bit(76)};
        // All ones in word 2 where feature 76 is set (and in the words that have no such bit).
        const RecordHead tier = RecordHead((head & kHas76) == kHas76);
        return ((head & ~(tier & mTierClear)) & mKeep) | (tier & mTierBits);
    }
};
static_assert(76 >> 5 == 2 && 78 >> 5 == 2, "the tier's features share a word");

// Effects 68 to 73, 75 and 76 (bit n is effect 68 + n): the environment-light
// shadow mark and apply effects that need a quality setting.
constexpr uint32_t kSkippedShadowEffects = 0x3Fu | 1u << (75 - 68) | 1u << (76 - 68);

// The job handles playback started, kept out of line: the loop that starts
// them keeps its registers for the records.
struct JobHandles {
    std::vector<JobHandleBase> mHandles;
    // Moves `handle` in, leaving it empty.
    [[gnu::noinline]] void Take(JobHandleBase& handle) { mHandles.push_back(std::move(handle)); }
};

// An entry record as stored.
#pragma pack(push, 1)
struct StoredEntry {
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
    q.mLevel = RenderConfig::GetQualityLevel();
    q.mTier = RenderDevice::GetTierForKind(q.mLevel);
    q.mSetting = RenderConfig::GetShadowQuality();
    q.mbGlow = RenderConfig::IsGlowEnabled();
    q.mbDeferredShadows = RenderConfig::IsDeferredShadowKind(q.mLevel);
    return q;
}

bool K7EffectPreloadQuality::Skips(int32_t type) const {
    // Worked unsigned: a stored type may be any word.
    const uint32_t from68 = uint32_t(type) - 68u;
    return mSetting == 0 && from68 < 9u && ((kSkippedShadowEffects >> from68) & 1u);
}

void K7EffectPreloadQuality::Apply(K7EffectFeatures& f) const {
    const RecordHead head = FeatureRule(*this).Head(RecordHead{0, f.mWords[0], f.mWords[1], f.mWords[2]});
    for (int32_t w = 0; w < 3; ++w)
        f.mWords[w] = head[1 + w];
}

namespace {

// ---- the pack code behind the recorder's services ------------------------------------

bool AddEntryService(K7EffectPreload* recorder, const K7EffectPreloadEntry& entry) {
    return K7EffectPreload::AddEntry(recorder, entry.mEffectType, entry.mFeatures, entry.mUserValue, entry.mState,
                                     entry.mpLayout, entry.mTime);
}

void WritePackService(K7EffectPreload* recorder, DataStream* stream) {
    // A sorted copy: the recorder's index keeps the entries' places.
    std::vector<K7EffectPreloadEntry> sorted = recorder->mEntries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const K7EffectPreloadEntry& a, const K7EffectPreloadEntry& b) { return a.mTime < b.mTime; });
    K7EffectPreload::WritePack(stream, sorted, recorder->mLayouts, recorder->mLightGroups);
    recorder->mHeaderWord = kEffectPreloadPackMagic;
}

}  // namespace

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
    String pack = desc.mSceneName;
    MakePackName(pack, desc.mQuality, int32_t(desc.mPlatform), desc.mbTool);
    const bool named = !desc.mLocationName.empty();
    const char* where = named ? desc.mLocationName.c_str() : kUserLocation;
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol(where));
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
    stream = opened;
    if (locationOut) *locationOut = location;
    if (fileNameOut) *fileNameOut = pack;
    return true;
}

bool K7EffectPreload::AddEntry(K7EffectPreload* recorder, int32_t type, const K7EffectFeatures& features,
                               uint64_t userValue, const K7RenderStateBlock& passData,
                               const GFXPlatformVertexLayout* layout, float time) {
    if (!recorder) return false;
    K7EffectPreloadEntry entry;
    entry.mEffectType = type;
    entry.mFeatures = features;
    entry.mState = passData;
    entry.mpLayout = layout ? K7EffectPreloadTarget::Get()->FindOrCreateVertexLayout(*layout) : nullptr;
    entry.mTime = time;
    entry.mUserValue = userValue;

    os::ScopedLock lock(recorder->mLock);
    std::vector<K7EffectPreloadEntry>& entries = recorder->mEntries;
    K7EffectPreloadEntryIndex& index = recorder->mEntryIndex;
    PrepareIndex(index, entries);
    uint32_t& slot = FindSlot(index.mSlots, entries, entry);
    if (slot != 0) {
        K7EffectPreloadEntry& known = entries[slot - 1];
        if (!(time < known.mTime)) return false;
        known.mTime = time;
        return true;
    }
    entries.push_back(entry);
    slot = uint32_t(entries.size());
    index.mCovered = entries.size();
    if (entry.mpLayout) recorder->mLayouts.insert(entry.mpLayout);
    return true;
}

// ---- the file ---------------------------------------------------------------------------------

std::vector<uint8_t> EncodeEffectPreloadPack(const std::vector<K7EffectPreloadEntry>& entries,
                                             const std::set<const GFXPlatformVertexLayout*>& layouts,
                                             const K7EffectPreloadLightGroups& lightGroups) {
    std::vector<uint8_t> out;
    out.reserve(kEffectPreloadHeaderBytes + layouts.size() * 256 + entries.size() * kEffectPreloadEntryBytes);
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
        uint32_t time;
        std::memcpy(&time, &e.mTime, 4);
        PutU32(out, time);
    }
    for (const auto& [name, lights] : lightGroups) {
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
    PackReader in{bytes, size};
    // A header cut short keeps 0 for the words it lacks.
    uint32_t header[4] = {0, 0, 0, 0};
    std::memcpy(header, bytes, std::min<size_t>(size, sizeof header));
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
    const uint64_t least = uint64_t(pack->mLayoutCount) * kEffectPreloadLayoutBytes +
                           uint64_t(pack->mEntryCount) * kEffectPreloadEntryBytes +
                           uint64_t(pack->mLightGroupCount) * kEffectPreloadGroupBytes;
    if (!in.Has(least))
        return Refuse(pack, source, "%u entries, %u layouts and %u light groups need %" PRIu64
                      " bytes after the header, it holds %zu",
                      pack->mEntryCount, pack->mLayoutCount, pack->mLightGroupCount, least, size - in.mAt);

    pack->mLayouts.resize(pack->mLayoutCount);
    for (uint32_t i = 0; i < pack->mLayoutCount; ++i) {
        if (!in.Has(kEffectPreloadLayoutBytes)) return Refuse(pack, source, "layout %u is cut short", i);
        GFXPlatformVertexLayout& l = pack->mLayouts[i];
        l.mHeaderWord0 = in.U32();
        l.mAttributeCount = in.U32();
        l.mBufferCount = in.U32();
        l.mHeaderWord1 = in.U32();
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

    if (!in.Has(uint64_t(pack->mEntryCount) * kEffectPreloadEntryBytes))
        return Refuse(pack, source, "%u entries need %" PRIu64 " bytes after the layouts, it holds %zu",
                      pack->mEntryCount, uint64_t(pack->mEntryCount) * kEffectPreloadEntryBytes, size - in.mAt);
    const uint8_t* records = bytes + in.mAt;
    // Layout numbers -1..L-1 are 0..L once 1 is added: the largest of them,
    // four records at a time, tells whether one is out of range; the first
    // bad one is looked for only then.
    const uint8_t* number = records + offsetof(StoredEntry, mLayoutIndex);
    uint32_t most[4] = {0, 0, 0, 0};
    uint32_t at = 0;
    for (; at + 4 <= pack->mEntryCount; at += 4, number += 4 * sizeof(StoredEntry))
        for (uint32_t k = 0; k < 4; ++k)
            most[k] = std::max(most[k], LoadU32(number + k * sizeof(StoredEntry)) + 1u);
    for (; at < pack->mEntryCount; ++at, number += sizeof(StoredEntry))
        most[0] = std::max(most[0], LoadU32(number) + 1u);
    const bool bad = std::max(std::max(most[0], most[1]), std::max(most[2], most[3])) > pack->mLayoutCount;
    for (uint32_t i = 0; bad && i < pack->mEntryCount; ++i) {
        const uint8_t* record = records + size_t(i) * sizeof(StoredEntry);
        const int32_t layout = int32_t(LoadU32(record + offsetof(StoredEntry, mLayoutIndex)));
        if (layout < -1 || layout >= int64_t(pack->mLayoutCount))
            return Refuse(pack, source, "entry %u names layout %d of %u", i, layout, pack->mLayoutCount);
    }
    in.mAt += size_t(pack->mEntryCount) * sizeof(StoredEntry);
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
    return Decode(bytes, size, pack, source, nullptr);
}

void K7EffectPreload::WritePack(DataStream* stream, const std::vector<K7EffectPreloadEntry>& entries,
                                const std::set<const GFXPlatformVertexLayout*>& layouts,
                                const K7EffectPreloadLightGroups& lightGroups) {
    if (!stream) return;
    const std::vector<uint8_t> bytes = EncodeEffectPreloadPack(entries, layouts, lightGroups);
    DataStreamCursor cursor(Ptr<DataStream>(stream), 0, nullptr);
    uint32_t done = 0;
    if (!cursor.Write(bytes.data(), uint32_t(bytes.size()), &done) || done != bytes.size())
        RenderLog("K7EffectPreload: wrote %u of the %zu bytes of the preload pack %s", done, bytes.size(),
                  stream->GetResourceAddress().ToString().c_str());
}

bool K7EffectPreload::ReadPack(DataStream* stream, K7EffectPreloadPack* pack) {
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
    PackBytes bytes;
    K7EffectPreloadPack pack;
    const uint8_t* records = nullptr;
    if (!ReadPackBytes(stream, address, bytes) || !Decode(bytes.Data(), bytes.mSize, &pack, address.c_str(), &records))
        return false;

    const K7EffectPreloadQuality quality = K7EffectPreloadQuality::Current();
    K7EffectPreloadTarget* target = K7EffectPreloadTarget::Get();
    uint32_t budget = target->GetInFlightCount();
    EffectTrace(
        "K7EffectPreload: Preloading %d shaders in pack \"%s\" (%s) at time %f and priority %s, blocking time %f\n",
        int32_t(pack.mEntryCount), name.c_str(), address.c_str(), double(time),
        GetEffectPreloadPriorityName(priority), blockingTime);

    // Layout number n (-1 for none) is slot n + 1; slot 0 holds no layout.
    std::vector<const GFXPlatformVertexLayout*> layoutSlots(pack.mLayouts.size() + 1, nullptr);
    for (size_t i = 0; i < pack.mLayouts.size(); ++i)
        layoutSlots[i + 1] = target->FindOrCreateVertexLayout(pack.mLayouts[i]);
    const GFXPlatformVertexLayout* const* layoutOf = layoutSlots.data() + 1;

    const FeatureRule rule(quality);
    const float jobTimeBase = time + GameEngine::GetTotalTime();
    uint32_t room = budget < kEffectPreloadBudget ? kEffectPreloadBudget - budget : 0u;
    int32_t skipped = 0, missed = 0;
    // Few entries start jobs: their handles are kept out of the loop's way.
    JobHandles jobs;
    JobHandleBase handle;
    // One entry, filled from each record (the layout checked by Decode) and
    // handed on; playback stops once the budget is spent.
    K7EffectPreloadEntry e;
    const uint8_t* const end = room ? records + size_t(pack.mEntryCount) * sizeof(StoredEntry) : records;
    for (const uint8_t* r = records; r != end; r += sizeof(StoredEntry)) {
        RecordHead head;
        std::memcpy(&head, r, sizeof head);
        if (quality.Skips(int32_t(head[0]))) {
            ++skipped;
            continue;
        }
        head = rule.Head(head);
        std::memcpy(reinterpret_cast<uint8_t*>(&e) + offsetof(K7EffectPreloadEntry, mEffectType), &head, sizeof head);
        e.mUserValue = LoadU64(r + offsetof(StoredEntry, mUserValue));
        std::memcpy(e.mState.mData, r + offsetof(StoredEntry, mPassData), sizeof e.mState.mData);
        e.mpLayout = layoutOf[int32_t(LoadU32(r + offsetof(StoredEntry, mLayoutIndex)))];
        std::memcpy(&e.mTime, r + offsetof(StoredEntry, mTime), 4);
        if (!target->StartPreload(e, jobTimeBase + e.mTime, priority, &handle)) {
            ++missed;
            if (!handle.IsEmpty()) handle.Clear();
            continue;
        }
        if (!handle.IsEmpty()) jobs.Take(handle);
        if (--room == 0) break;
    }
    if (!jobs.mHandles.empty()) {
        JobHandleBase all = JobHandleBase::Combine(jobs.mHandles.data(), int32_t(jobs.mHandles.size()));
        target->AddFrameDependency(all);
        JobScheduler::Wait(all);
    }
    EffectTrace("K7EffectPreload: Skipped %d in pack \"%s\"\n", skipped, address.c_str());
    EffectTrace("K7EffectPreload: Missed on %d Shader Preloads out of %d\n", missed, int32_t(pack.mEntryCount));
    EffectTrace("K7EffectPreload: Spent %f Seconds Preloading Shaders\n",
                double(os::QueryPerformanceCounter() - started) * Timer::GetSecondsPerCount());
    return true;
}
