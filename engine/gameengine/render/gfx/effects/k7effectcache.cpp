// K7EffectCache: the effect and program tables, program states, requests
// and creation, GPU release and trimming, input bindings and layouts.
#include "gameengine/render/gfx/effects/k7effectcache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "gameengine/app/shell/platform/qvplatform.h"
#include "gameengine/core/base/memory.h"
#include "gameengine/core/text/symbol.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/gfx/dx11/gfxplatformcontext_dx11.h"
#include "gameengine/render/gfx/effects/effectpreload.h"
#include "gameengine/render/gfx/effects/k7effectcachejobs.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7gfxvertexstate.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/script/framer/resourceframer.h"
#include "gameengine/stream/datastream.h"
#include "platform/os/thread.h"

namespace {

// Create stores the pointer with release order and Get loads it with acquire order, so a thread
// that sees the pointer also sees the fully constructed cache behind it.
std::atomic<K7EffectCache*> gCache{nullptr};
std::atomic<bool> gPackagesLoaded{false};

constexpr uint32_t kFnvBasis = 0x050C5D1Fu;
constexpr uint32_t kFnvPrime = 16777619u;

// Picks the program bucket count for a new effect, taking v variants as up to 2^(v - 1) keys.
// Three variants need 4, which gives 11 buckets; five need 16, which gives 37; eight need 128,
// which is past 67 and gives 131. Zero or fewer needs 0.5 and gives 2. The shift is capped at 62
// so that a large count cannot shift past the 64-bit word.
uint16_t BucketCountFor(int32_t variants) {
    // The first of 2, 11, 37, 67 at least 2^(v - 1).
    const double need = variants <= 0 ? 0.5 : double(uint64_t(1) << std::min(variants - 1, 62));
    for (uint16_t n : {2, 11, 37, 67})
        if (double(n) >= need) return n;
    return 131;
}

// key mod the bucket count, which is one of the five above: each case divides by a constant.
inline uint32_t ProgramBucket(K7EffectDynamicFeatures key, uint16_t count) {
    switch (count) {
        case 2:
            return key % 2u;
        case 11:
            return key % 11u;
        case 37:
            return key % 37u;
        case 67:
            return key % 67u;
        case 131:
            return key % 131u;
        default:
            return key % count;
    }
}

}  // namespace

// ---- Life cycle ----

// The heap's pages come from any engine heap and count as effect memory.
K7EffectCache::K7EffectCache() : mHeap(0x40000, eHeap_All, eEffectAlloc) {
    // The bucket heads must start as null, because the look-up walks each chain until it meets
    // null. If the allocation fails the table pointer stays null, and FindOrCreateEffect then
    // answers null for each request.
    void* table = Memory::Alloc(sizeof(EffectNode*) * kEffectBucketCount, 16);
    mpEffectTable = static_cast<EffectNode**>(table);
    if (mpEffectTable) std::memset(mpEffectTable, 0, sizeof(EffectNode*) * kEffectBucketCount);
}

// Tears down from the users to what they use: bindings first, then the zero-stride buffers,
// programs, shaders, and last the heap that holds the nodes, effects and layouts. Freeing the heap
// earlier would leave the list walks below reading freed memory.
K7EffectCache::~K7EffectCache() {
    for (K7EffectCacheVertexState& b : mBindings)
        ReleaseBinding(b);
    mBindings.clear();
    for (K7EffectCacheZeroStrideBuffer& z : mZeroStrideBuffers)
        GFXPlatformBuffer_DX11::Destroy(z.mpBuffer);
    mZeroStrideBuffers.clear();
    // Creation jobs still running would write into what goes next. A job
    // that finishes moves its program to another list, so the programs are
    // taken under the lock first and waited for afterwards: walking the
    // lists while waiting would skip those behind a program that moved.
    std::vector<K7EffectCacheProgram*> programs;
    {
        os::ScopedLock lock(mProgramLock);
        for (ProgramList& list : mPrograms)
            for (K7EffectCacheProgram* p = list.mpFirst; p; p = p->mpNext)
                programs.push_back(p);
    }
    for (K7EffectCacheProgram* p : programs)
        WaitForProgram(p);
    for (ProgramList& list : mPrograms) {
        for (K7EffectCacheProgram* p = list.mpFirst; p;) {
            // The link is read before DestroyProgram runs the program's destructor, since the
            // object must not be read afterwards.
            K7EffectCacheProgram* next = p->mpNext;
            DestroyProgram(p);
            p = next;
        }
        list = ProgramList();
    }
    for (K7EffectCacheShader* s = mpShaders; s;) {
        K7EffectCacheShader* next = s->mpNext;
        // A shader can still have its own creation job. It is waited for before the platform
        // object is destroyed, so that the job does not work on a shader that is gone.
        if (!s->mPendingJob.IsEmpty()) JobScheduler::Wait(s->mPendingJob);
        GFXPlatformContext_DX11::DestroyShader(s->mpPlatformShader);
        // Only the destructor is run, without a delete: the memory goes back in one piece when the
        // heap's pages are freed at the end.
        s->~K7EffectCacheShader();
        s = next;
    }
    mpShaders = nullptr;
    mpProgramCacheLocation = nullptr;
    Memory::Free(mpEffectTable);
    mpEffectTable = nullptr;
    mHeap.FreeAll();
}

void K7EffectCache::Create() {
    // A second call while a cache exists does nothing. The loader callback is registered only
    // after the pointer is stored, because LoadFoundShaderPackages goes through Get and drops the
    // packages when there is no cache.
    if (gCache.load(std::memory_order_acquire)) return;
    auto* cache = new K7EffectCache();
    gCache.store(cache, std::memory_order_release);
    gPackagesLoaded.store(false, std::memory_order_relaxed);
    ResourceFramer::SetShaderPackageLoader(&K7EffectCache::LoadFoundShaderPackages);
}

void K7EffectCache::Destroy() {
    // The pointer is taken out before the cache is deleted. While the destructor waits for running
    // jobs, static entry points such as ResubmitFailed and ForgetVertexState then get null from
    // Get and leave the dying cache alone, so no new creation starts through them.
    K7EffectCache* cache = gCache.exchange(nullptr, std::memory_order_acq_rel);
    if (cache) ResourceFramer::SetShaderPackageLoader(nullptr);
    gPackagesLoaded.store(false, std::memory_order_relaxed);
    ClearLoadedPackageNames();
    delete cache;
}

K7EffectCache* K7EffectCache::Get() { return gCache.load(std::memory_order_acquire); }

bool K7EffectCache::AreShaderPackagesLoaded() { return gPackagesLoaded.load(std::memory_order_relaxed); }

// The flag is set once the load call has returned, whatever it found, so an empty search is not
// repeated. ReloadShaderPackages called directly neither reads nor sets the flag. Without a cache
// the flag stays clear, and a later call can still load.
void K7EffectCache::LoadShaderPackagesOnce() {
    if (!Get() || AreShaderPackagesLoaded()) return;
    ReloadShaderPackages();
    gPackagesLoaded.store(true, std::memory_order_relaxed);
}

void K7EffectCache::ReloadShaderPackages() {
    K7EffectCache* cache = Get();
    if (!cache) return;
    ResourceLocationMap packages;
    const String filter("*.k7fxpack");
    ResourceLogicalLocation::GetResourceLocationsAll(packages, &filter);
    cache->LoadShaderPackages(packages);
}

void K7EffectCache::LoadFoundShaderPackages(const ResourceLocationMap& packages) {
    if (K7EffectCache* cache = Get()) cache->LoadShaderPackages(packages);
}

void K7EffectCache::ForgetVertexState(K7GFXVertexState* state) {
    if (K7EffectCache* cache = Get(); cache && state) cache->ForgetVertexStateBindings(state);
}

// Blocks come back zeroed, and callers count on it: a new effect's program bucket table is used as
// empty chains without further setup. Nothing is freed singly, so a block lives until the cache is
// destroyed, which is what lets readers follow effect nodes without a lock. Returns null when the
// heap has no room.
void* K7EffectCache::HeapAlloc(size_t size, size_t alignment) {
    os::ScopedLock lock(mHeapLock);
    void* block = mHeap.Alloc(size, alignment);
    if (block) std::memset(block, 0, size);
    return block;
}

size_t K7EffectCache::GetHeapBytes() {
    os::ScopedLock lock(mHeapLock);
    return size_t(mHeap.GetTotalPageBytes());
}

// ---- Effects ----

namespace {

// The hash after its first three steps (type, type >> 8, quality) for every type and effect quality, and
// the multiplier of eight zero bytes: the hit path hashes the static features only (and a user value when
// there is one). The result is the stored FNV-1a sequence exactly.
constexpr uint32_t HashPrefix(uint32_t type, uint32_t quality) {
    // These steps must match the start of the full sequence, because HashKey continues from this
    // value whether it came from the table or from a direct call.
    uint32_t h = kFnvBasis;
    h = (h ^ type) * kFnvPrime;
    h = (h ^ (type >> 8)) * kFnvPrime;
    return (h ^ quality) * kFnvPrime;
}

struct HashPrefixTable {
    uint32_t mValue[kEffectTypeCount][kEffectQualityCount] = {};
    constexpr HashPrefixTable() {
        for (uint32_t t = 0; t < uint32_t(kEffectTypeCount); ++t)
            for (uint32_t q = 0; q < uint32_t(kEffectQualityCount); ++q)
                mValue[t][q] = HashPrefix(t, q);
    }
};

constexpr HashPrefixTable kHashPrefixes;

// Hashing a zero byte leaves only the multiplication, as h ^ 0 is h. A run of n zero bytes
// therefore equals one multiplication by the prime to the power n, with the same wrap at 32 bits
// as the single steps.
constexpr uint32_t PrimePower(int n) {
    uint32_t m = 1;
    for (int i = 0; i < n; ++i)
        m *= kFnvPrime;
    return m;
}

constexpr uint32_t kEightZeroBytes = PrimePower(8);
constexpr uint32_t kFourZeroBytes = PrimePower(4);
// Three and not four, because the last byte of the key is mixed in without a multiplication after
// it. When that byte is zero its step changes nothing, which leaves three multiplications for the
// word.
constexpr uint32_t kThreeZeroBytes = PrimePower(3);

// Eight FNV-1a steps over the bytes of the word from the most significant down.
inline uint32_t HashWordDown(uint32_t h, uint32_t word) {
    h = (h ^ (word >> 24)) * kFnvPrime;
    h = (h ^ ((word >> 16) & 0xFFu)) * kFnvPrime;
    h = (h ^ ((word >> 8) & 0xFFu)) * kFnvPrime;
    return (h ^ (word & 0xFFu)) * kFnvPrime;
}

}  // namespace

namespace {

// Mixes type, quality, user value and then the two static feature words, from the high byte to the
// low byte of each. The zero shortcuts give the same result as the byte steps. A type or quality
// outside the table takes the direct computation, so the table is not read out of range.
inline uint32_t HashKey(uint32_t type, const K7EffectCacheEffectKey& key) {
    uint32_t h = type < uint32_t(kEffectTypeCount) && uint32_t(key.mQuality) < uint32_t(kEffectQualityCount)
                     ? kHashPrefixes.mValue[type][key.mQuality]
                     : HashPrefix(type, uint32_t(key.mQuality));
    if (key.mUserValue == 0) {
        h *= kEightZeroBytes;
    } else {
        h = HashWordDown(h, uint32_t(key.mUserValue >> 32));
        h = HashWordDown(h, uint32_t(key.mUserValue));
    }
    const uint32_t w0 = key.mStaticFeatures.mWords[0], w1 = key.mStaticFeatures.mWords[1];
    h = w0 == 0 ? h * kFourZeroBytes : HashWordDown(h, w0);
    if (w1 == 0) return h * kThreeZeroBytes;
    // Written out because HashWordDown would multiply once more after the last byte and give a
    // different hash.
    h = (h ^ (w1 >> 24)) * kFnvPrime;
    h = (h ^ ((w1 >> 16) & 0xFFu)) * kFnvPrime;
    h = (h ^ ((w1 >> 8) & 0xFFu)) * kFnvPrime;
    return h ^ (w1 & 0xFFu);
}

}  // namespace

uint32_t K7EffectCache::HashEffectKey(uint32_t type, const K7EffectCacheEffectKey& key) {
    return HashKey(type, key);
}

// Compares the features stored in the node and not those of the effect, because one effect can be
// filed under several feature sets that normalize to the same one. Type, quality and user value
// come from the effect, since they are the same for all its nodes. The bucket must be computed
// from the same key that is passed in.
inline K7EffectCacheEffect* K7EffectCache::LookUpEffect(uint32_t bucket, int32_t type,
                                                        const K7EffectCacheEffectKey& key,
                                                        const K7EffectStaticFeatures& features) {
    // Nodes are never unlinked while the cache lives and are filled before they are published, so a
    // reader needs only the acquiring load of the bucket head.
    for (EffectNode* node =
             std::atomic_ref<EffectNode*>(mpEffectTable[bucket]).load(std::memory_order_acquire);
         node; node = node->mpNext) {
        const K7EffectCacheEffect* e = node->mpEffect;
        if (node->mFeatures == features && e->mType == uint16_t(type) && e->mQuality == key.mQuality &&
            e->mUserValue == key.mUserValue)
            return node->mpEffect;
    }
    return nullptr;
}

// The caller holds mEffectLock, which makes the read of the old head and the store of the new one
// a single step among writers. The node's fields and link are written before the release store, so
// a reader without the lock sees either the old chain or the new one complete.
void K7EffectCache::AddToEffectTable(uint32_t hash, const K7EffectStaticFeatures& features,
                                     K7EffectCacheEffect* effect) {
    auto* node = static_cast<EffectNode*>(HeapAlloc(sizeof(EffectNode), 8));
    if (!node) return;
    node->mFeatures = features;
    node->mpEffect = effect;
    const uint32_t bucket = hash % kEffectBucketCount;
    node->mpNext = mpEffectTable[bucket];
    std::atomic_ref<EffectNode*>(mpEffectTable[bucket]).store(node, std::memory_order_release);
    ++mEffectNodeCount;
}

// Finds an effect in up to three look-ups: the key as given without the lock, the same key under
// the lock, and then the normalized key. Only when all three miss is an effect made. Returns null
// for a type out of range, a missing table or a failed allocation.
K7EffectCacheEffect* K7EffectCache::FindOrCreateEffect(int32_t type, const K7EffectCacheEffectKey& key) {
    if (type < 0 || type >= kEffectTypeCount || !mpEffectTable) return nullptr;
    const uint32_t hash = HashKey(uint32_t(type), key);
    // Step 1 without the lock (the hit path); a miss looks again under it.
    if (K7EffectCacheEffect* e = LookUpEffect(hash % kEffectBucketCount, type, key, key.mStaticFeatures))
        return e;
    os::ScopedLock lock(mEffectLock);
    // Another thread may have added this key between the first look-up and taking the lock.
    // Without this second look the same key could be filed twice.
    if (K7EffectCacheEffect* e = LookUpEffect(hash % kEffectBucketCount, type, key, key.mStaticFeatures))
        return e;
    // Feature sets that normalize alike share one effect. If sets A and B both become N, a request
    // for A makes the effect under N and adds a second node for A; a request for B later finds N
    // and adds only its own node. That is one effect and three nodes, and the next request for A
    // or B hits without the lock.
    K7EffectCacheEffectKey normal = key;
    normal.mStaticFeatures = NormalizeStaticFeatures(type, key.mStaticFeatures, key.mQuality);
    const uint32_t normalHash = HashKey(uint32_t(type), normal);
    K7EffectCacheEffect* effect =
        LookUpEffect(normalHash % kEffectBucketCount, type, normal, normal.mStaticFeatures);
    if (!effect) {
        const uint16_t buckets =
            BucketCountFor(CountDynamicFeatureVariants(type, normal.mStaticFeatures, normal.mQuality));
        effect = static_cast<K7EffectCacheEffect*>(HeapAlloc(sizeof(K7EffectCacheEffect), 8));
        auto** table = static_cast<K7EffectCacheProgramNode**>(HeapAlloc(sizeof(void*) * buckets, 8));
        if (!effect || !table) return nullptr;
        // The effect is filled in completely before AddToEffectTable publishes it, as readers
        // without the lock may use it straight afterwards.
        effect->mStaticFeatures = normal.mStaticFeatures;
        effect->mQuality = normal.mQuality;
        effect->mUserValue = normal.mUserValue;
        effect->mType = uint16_t(type);
        effect->mBucketCount = buckets;
        effect->mpBuckets = table;
        effect->mpNext = mpEffects;
        mpEffects = effect;
        ++mEffectCount;
        AddToEffectTable(normalHash, normal.mStaticFeatures, effect);
    }
    // Skipped when the key was already normal, because the effect is then filed under this very
    // key.
    if (!(normal.mStaticFeatures == key.mStaticFeatures)) AddToEffectTable(hash, key.mStaticFeatures, effect);
    return effect;
}

K7EffectCacheEffect* K7EffectCache::FindEffect(int32_t type, const K7EffectStaticFeatures& features,
                                               uint64_t userValue, int32_t quality) {
    K7EffectCacheEffectKey key;
    key.mStaticFeatures = features;
    key.mUserValue = userValue;
    // A quality of -1 stands for the current effect quality; other values are mapped to an effect
    // quality first. FindOrCreateEffect expects the mapped value.
    key.mQuality = quality == -1 ? GetCurrentEffectQuality() : MapQualityToEffectQuality(quality);
    return FindOrCreateEffect(type, key);
}

K7EffectCacheEffect* K7EffectCache::FindEffectByKey(int32_t type, const K7EffectCacheEffectKey& key) {
    // The key's quality is taken as FindEffect takes it, so -1 means the current quality here too
    // and other values go through the mapping.
    return FindEffect(type, key.mStaticFeatures, key.mUserValue, key.mQuality);
}

uint32_t K7EffectCache::GetEffectCount() {
    os::ScopedLock lock(mEffectLock);
    return mEffectCount;
}

uint32_t K7EffectCache::GetEffectNodeCount() {
    os::ScopedLock lock(mEffectLock);
    return mEffectNodeCount;
}

// ---- Programs ----

K7EffectCacheProgram* K7EffectCache::LookUpProgram(K7EffectCacheEffect* effect, K7EffectDynamicFeatures key) {
    // The chains are changed under mProgramLock, and the callers here hold it for the look-up.
    // This differs from the effect table, which can be read without a lock.
    for (K7EffectCacheProgramNode* n = effect->mpBuckets[ProgramBucket(key, effect->mBucketCount)]; n;
         n = n->mpNext)
        if (n->mKey == key && n->mpProgram) return n->mpProgram;
    return nullptr;
}

// Files a program under one more key of the effect. Several nodes may point at the same program,
// so the nodes of an effect do not count its programs. If the heap has no room the key is simply
// not filed.
void K7EffectCache::AddProgramNode(K7EffectCacheEffect* effect, K7EffectDynamicFeatures key,
                                   K7EffectCacheProgram* program) {
    auto* node = static_cast<K7EffectCacheProgramNode*>(HeapAlloc(sizeof(K7EffectCacheProgramNode), 8));
    if (!node) return;
    node->mKey = key;
    node->mpProgram = program;
    K7EffectCacheProgramNode*& head = effect->mpBuckets[ProgramBucket(key, effect->mBucketCount)];
    node->mpNext = head;
    head = node;
}

void K7EffectCache::Unlink(K7EffectCacheProgram* p) {
    // The state tells which list the program is on, so it must still be the old state when this
    // runs. A program with a state outside the range is on no list and is left as it is. The state
    // is not changed here: the caller follows with Append or stores a new one.
    if (p->mState < 0 || p->mState >= kEffectProgramStateCount) return;
    ProgramList& list = mPrograms[p->mState];
    (p->mpPrev ? p->mpPrev->mpNext : list.mpFirst) = p->mpNext;
    (p->mpNext ? p->mpNext->mpPrev : list.mpLast) = p->mpPrev;
    p->mpPrev = p->mpNext = nullptr;
    --list.mCount;
}

// The program must be off its old list, since its links are overwritten. Adding at the end is what
// orders the created list for Trim, which starts at the front.
void K7EffectCache::Append(K7EffectCacheProgram* p, int32_t state) {
    ProgramList& list = mPrograms[state];
    p->mpPrev = list.mpLast;
    p->mpNext = nullptr;
    (list.mpLast ? list.mpLast->mpNext : list.mpFirst) = p;
    list.mpLast = p;
    ++list.mCount;
    // A plain store: the lock orders it; readers outside the lock need only see a whole value.
    p->mState.store(int8_t(state), std::memory_order_release);
}

// Moves a program to the list of its new state and keeps the failure count. A state out of range
// takes the program off the lists and leaves it as None.
void K7EffectCache::SetProgramState(K7EffectCacheProgram* program, int32_t state) {
    os::ScopedLock lock(mProgramLock);
    Unlink(program);
    if (state < 0 || state >= kEffectProgramStateCount) {
        program->mState.store(eProgramState_None, std::memory_order_release);
        return;
    }
    // The count stops at 255 instead of wrapping to 0, which would make a program that keeps
    // failing look fresh again. Reaching the created state clears it, so only failures since the
    // last success count.
    if (state == eProgramState_Failed && program->mFailureCount < 0xFF) ++program->mFailureCount;
    if (state == eProgramState_Created) program->mFailureCount = 0;
    Append(program, state);
}

uint32_t K7EffectCache::GetProgramCount(int32_t state) {
    os::ScopedLock lock(mProgramLock);
    return state >= 0 && state < kEffectProgramStateCount ? mPrograms[state].mCount : 0;
}

// The lock covers only the reading of the list head. The program returned may move to another list
// as soon as the lock is let go.
K7EffectCacheProgram* K7EffectCache::GetFirstProgram(int32_t state) {
    os::ScopedLock lock(mProgramLock);
    return state >= 0 && state < kEffectProgramStateCount ? mPrograms[state].mpFirst : nullptr;
}

uint32_t K7EffectCache::GetShaderCount() {
    os::ScopedLock lock(mProgramLock);
    return mShaderCount;
}

bool K7EffectCache::IsComputeProgram(const K7EffectCacheProgram* program) {
    return program && program->mpEffect &&
           GetEffectDescription(program->mpEffect->mType).mCategory == eEffectCategory_Compute;
}

int32_t K7EffectCache::GetProgramName(const K7EffectCacheProgram* program, char* buffer, int32_t size,
                                      const char* extension) const {
    if (!program || !program->mpEffect || !buffer || size <= 0) return 0;
    const K7EffectCacheEffect* e = program->mpEffect;
    // MakeEffectName takes a mask of qualities, so the single quality becomes one bit: quality 2
    // gives 4.
    const uint32_t quality = 1u << e->mQuality;
    return MakeEffectName(buffer, size, e->mType,
                          JoinEffectFeatures(e->mStaticFeatures, program->mDynamicFeatures), &quality,
                          e->mUserValue, false, extension);
}

K7EffectCacheProgram* K7EffectCache::FindProgram(K7EffectCacheEffect* effect,
                                                 K7EffectDynamicFeatures features, bool preload) {
    if (!effect) return nullptr;
    os::ScopedLock lock(mProgramLock);
    return FindProgramLocked(effect, features, preload);
}

K7EffectCacheProgram* K7EffectCache::FindProgramLocked(K7EffectCacheEffect* effect,
                                                       K7EffectDynamicFeatures features, bool preload) {
    // Looks for the exact key first and for the normalized one after a miss, then files the exact
    // key so that the next request is found at once. Programs are not made here: if neither key is
    // known the name is traced and null is returned. The caller holds mProgramLock.
    K7EffectCacheProgram* program = LookUpProgram(effect, features);
    if (!program) {
        const K7EffectDynamicFeatures normal =
            NormalizeDynamicFeatures(effect->mType, effect->mStaticFeatures, features, effect->mQuality,
                                     QVPlatform::GetPlatformType());
        program = LookUpProgram(effect, normal);
        if (!program) {
            char name[512];
            const uint32_t quality = 1u << effect->mQuality;
            MakeEffectName(name, sizeof name, effect->mType,
                           JoinEffectFeatures(effect->mStaticFeatures, features), &quality,
                           effect->mUserValue, false, nullptr);
            EffectTrace("Effect cache has no program %s\n", name);
            return nullptr;
        }
        if (normal != features) AddProgramNode(effect, features, program);
    }
    // A created program moves to the end of its list on a request, which puts it last in line for
    // Trim. One without a successor is already there. The state stays the same, so the failure
    // count needs no update and SetProgramState is not used.
    if (program->mState == eProgramState_Created && program->mpNext) {
        Unlink(program);
        Append(program, eProgramState_Created);
    }
    // After too many failures the program is treated as absent, which keeps callers from waiting
    // for something that is no longer retried.
    if (program->mState == eProgramState_Failed && program->mFailureCount > kMaxFailures) return nullptr;
    // A request for use clears the preload mark, and from then on Trim judges the program by its
    // last used frame. A preload request sets the mark only while the busy flag is up; otherwise
    // an earlier mark stays as it is.
    if (!preload)
        program->mPreloadGeneration = 0;
    else if (mbBusy.load(std::memory_order_relaxed))
        program->mPreloadGeneration = mPreloadGeneration;
    return program;
}

K7EffectCacheProgram* K7EffectCache::GetProgram(RenderFrame* frame, uint32_t frameNumber, int32_t type,
                                                const K7EffectStaticFeatures& staticFeatures,
                                                K7EffectDynamicFeatures dynamicFeatures, int32_t quality,
                                                const char* name) {
    // The user value is fixed at 0 on this path. A caller that needs another one gets the effect
    // itself and goes through GetProgramForEffect.
    K7EffectCacheEffect* effect = FindEffect(type, staticFeatures, 0, quality);
    return GetProgramForEffect(frame, frameNumber, effect, dynamicFeatures, name);
}

K7EffectCacheProgram* K7EffectCache::GetProgramForEffect(RenderFrame* frame, uint32_t frameNumber,
                                                         K7EffectCacheEffect* effect,
                                                         K7EffectDynamicFeatures dynamicFeatures,
                                                         const char* name, const K7RenderStateBlock* renderState) {
    (void)renderState;
    if (!effect) return nullptr;
    K7EffectCacheProgram* program = nullptr;
    {
        // One hold of the program lock for the look-up and the request (the lock is recursive); a created
        // program needs no request: it submits nothing and files no frame callback.
        os::ScopedLock lock(mProgramLock);
        // A created program already asked for in this frame went to the end of the created list then,
        // behind every program last used in an earlier frame: asking again in the frame keeps that order
        // without moving it, so only its preload mark is cleared.
        program = frameNumber != 0 ? LookUpProgram(effect, dynamicFeatures) : nullptr;
        if (program && program->mState == eProgramState_Created && program->mLastUsedFrame == frameNumber) {
            program->mPreloadGeneration = 0;
        } else {
            program = FindProgramLocked(effect, dynamicFeatures, false);
            if (!program) return nullptr;
            // The frame is noted whatever the program's state. The program returned may still be
            // in creation, so a caller must look at its state before drawing with it.
            program->mLastUsedFrame = frameNumber;
            if (program->mState != eProgramState_Created) RequestProgram(program, gGameTime, 0, frame, name, false);
        }
    }
    // While a scene is recorded every program it is drawn with goes into its preload pack, timed from
    // the recording's start. The recorder takes its own lock, so the program lock is let go first.
    K7EffectPreload* recorder = K7EffectPreload::Get();
    if (recorder && recorder->IsRecording())
        recorder->RecordEffect(effect->mType, effect->mStaticFeatures, dynamicFeatures, effect->mUserValue, -1.0f);
    return program;
}

K7EffectCacheProgram* K7EffectCache::GetProgramByType(RenderFrame* frame, uint32_t frameNumber, int32_t type,
                                                      const char* name) {
    return GetProgram(frame, frameNumber, type, K7EffectStaticFeatures(), 0, -1, name);
}

// Starts creation for a loaded program, or raises the priority of a creation that is already
// pending. A created program gives an empty handle. A failed one is not started again here: with a
// frame given, a callback is filed and ResubmitFailed does the retry.
JobHandleBase K7EffectCache::RequestProgram(K7EffectCacheProgram* program, float time, int32_t priority,
                                            RenderFrame* frame, const char* name, bool flag) {
    JobHandleBase handle;
    if (!program) return handle;
    os::ScopedLock lock(mProgramLock);
    if (program->mState == eProgramState_Loaded) {
        if (!frame) program->mFlags |= K7EffectCacheProgram::eFlag_Preload;
        handle = SubmitCreateProgram(program, time, priority, name, flag);
    } else if (program->mState != eProgramState_Created) {
        handle = program->mJobOwner.GetPendingHandle();
        if (!handle.IsEmpty()) JobScheduler::RaiseJobPriority(handle, priority, time);
    }
    // The callback is filed only while the job is pending or when its result was not 0. Without a
    // frame there is nowhere to file it, so a preload that fails is not retried through this call.
    if (frame && program->mState != eProgramState_Created &&
        (program->mJobOwner.IsPending() || program->mJobOwner.GetResult() != 0))
        frame->AddJobCallback(&program->mJobOwner, &K7EffectCache::ResubmitFailed, program);
    return handle;
}

JobHandleBase K7EffectCache::SubmitCreateProgram(K7EffectCacheProgram* program, float time, int32_t priority,
                                                 const char* name, bool flag) {
    // The lock is held from the change of state until the pending handle is set. Other holders of
    // the lock therefore do not meet a program in the creating state whose job cannot be found
    // yet.
    os::ScopedLock lock(mProgramLock);
    SetProgramState(program, eProgramState_Creating);
    JobHandleBase handle = StartProgramCreation(program, time, priority, name, flag);
    program->mJobOwner.SetPending(handle, &K7EffectCache::OnProgramJobDone);
    return handle;
}

Job* K7EffectCache::OnProgramJobDone(void* program, int32_t) {
    // Releasing the owner ends its pending state, which is what the loop in WaitForProgram watches
    // for.
    static_cast<K7EffectCacheProgram*>(program)->mJobOwner.Release();
    return nullptr;
}

// Builds a small job graph: byte code reads, then shader jobs, then the program job that waits for
// all of them. Shaders that already exist add nothing to wait for.
JobHandleBase K7EffectCache::StartProgramCreation(K7EffectCacheProgram* program, float time, int32_t priority,
                                                  const char* name, bool) {
    os::ScopedLock lock(mProgramLock);
    // A resubmission gives back the references of the failed attempt first,
    // so that a shader's count stays one per program holding it.
    if (program->mFlags & K7EffectCacheProgram::eFlag_HoldsShaders) ReleaseProgramShaders(program);
    const bool compute = IsComputeProgram(program);
    // Every shader job the program waits for (a program of several passes
    // can need more than a fixed few).
    std::vector<JobHandleBase> waits;
    for (uint32_t i = 0; i < program->mPassCount; ++i) {
        K7EffectCachePass& pass = program->mpPasses[i];
        // A compute pass uses only the first shader slot, the others up to three.
        // ReleaseProgramShaders must walk the same slots, because each filled slot takes one
        // reference here and gives one back there.
        for (uint32_t s = 0; s < (compute ? 1u : 3u); ++s) {
            if (!pass.mpShaders[s]) continue;
            JobHandleBase h = RequestShader(program, pass.mpShaders[s], time, priority);
            if (!h.IsEmpty()) waits.push_back(std::move(h));
        }
    }
    program->mFlags |= K7EffectCacheProgram::eFlag_HoldsShaders;
    const JobHandleBase shaders = JobHandleBase::Combine(waits.data(), int32_t(waits.size()));
    auto* job =
        new K7EffectCacheCreateProgramJob(this, program, JobPriority{priority, time, 0}, name, shaders);
    JobHandleBase handle(job);
    // With no shader job to wait for, the program job goes straight to the queue.
    if (!shaders.IsEmpty())
        JobScheduler::SubmitAfter(job, shaders);
    else
        JobScheduler::Enqueue(job);
    // Gives back the reference held since the job was made. The handle was built before that and
    // keeps the job valid for the caller.
    job->Release();
    return handle;
}

// Takes one reference and then meets one of three cases: the platform shader exists and the handle
// is empty; a job is already on its way and is shared, with its priority raised; or neither holds
// and a read and a job are started. Programs that share a shader thus load it once.
JobHandleBase K7EffectCache::RequestShader(K7EffectCacheProgram* program, K7EffectCacheShader* shader,
                                           float time, int32_t priority) {
    os::ScopedLock lock(mProgramLock);
    shader->mRefCount.fetch_add(1, std::memory_order_acq_rel);
    if (!shader->mpPlatformShader && shader->mPendingJob.IsEmpty()) {
        JobHandleBase read;
        // A size of 0 still asks for one byte, so that a null result means only that memory ran
        // out. The buffer is handed to the shader job and is not freed here.
        void* data = Memory::Alloc(shader->mByteCodeSize ? shader->mByteCodeSize : 1, 16);
        DataStreamOp op;
        if (data && program->mpStream) {
            op.mpBuffer = static_cast<uint8_t*>(data);
            op.mSize = shader->mByteCodeSize;
            op.mOffset = shader->mByteCodeOffset;
            op.mDeadline = time;
            read = program->mpStream->AsyncRead(op);
        }
        auto* job = new K7EffectCacheCreateShaderJob(this, program, shader, JobPriority{priority, time, 0},
                                                     read, static_cast<uint8_t*>(data));
        shader->mPendingJob = JobHandleBase(job);
        // The read stays empty when there is no buffer or no stream. The shader job is then queued
        // at once instead of after a read, so whoever waits for it is still released.
        if (read.IsEmpty())
            JobScheduler::Enqueue(job);
        else
            JobScheduler::SubmitAfter(job, read);
        job->Release();
    } else if (!shader->mPendingJob.IsEmpty()) {
        JobScheduler::RaiseJobPriority(shader->mPendingJob, priority, time);
    }
    return shader->mpPlatformShader ? JobHandleBase() : shader->mPendingJob;
}

void K7EffectCache::ReleaseProgramShaders(K7EffectCacheProgram* program) {
    os::ScopedLock lock(mProgramLock);
    // The flag is read and cleared before any reference is dropped, so a second call finds it
    // clear and does not give the same references back twice.
    const bool held = (program->mFlags & K7EffectCacheProgram::eFlag_HoldsShaders) != 0;
    program->mFlags &= uint16_t(~K7EffectCacheProgram::eFlag_HoldsShaders);
    const bool compute = IsComputeProgram(program);
    const auto drop = [this](K7EffectCacheShader* shader) {
        // fetch_sub returns the value before the subtraction, so 1 means this was the last
        // reference. With two programs holding a shader the first release sees 2 and keeps it, and
        // the second sees 1 and destroys it.
        if (!shader || shader->mRefCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (!shader->mpPlatformShader) return;
        // The bindings made for a vertex shader name it as their signature.
        if (shader->mStage == eEffectShader_Vertex && GFXPlatform::HasCapability(6))
            ForgetProgram(shader->mpPlatformShader);
        // The bindings are looked up by the shader's address. Destroying the shader before they
        // are dropped would let a later shader at the same address match a binding made for the
        // old one.
        GFXPlatformContext_DX11::DestroyShader(shader->mpPlatformShader);
        shader->mpPlatformShader = nullptr;
    };
    for (uint32_t i = 0; i < program->mPassCount; ++i) {
        K7EffectCachePass& pass = program->mpPasses[i];
        // The platform program is destroyed whether or not shader references are held. Its vertex
        // shader object is asked for before that, since it can only be had from a live program.
        if (!compute && pass.mpPlatformProgram) {
            if (GFXPlatform::HasCapability(5))
                ForgetProgram(GFXPlatformContext_DX11::GetVertexShaderObject(pass.mpPlatformProgram));
            GFXPlatformContext_DX11::DestroyProgram(pass.mpPlatformProgram);
            pass.mpPlatformProgram = nullptr;
        }
        // A program that took no references must not drop any: it would use up those of other
        // programs and destroy a shader they still need.
        if (!held) continue;
        for (uint32_t s = 0; s < (compute ? 1u : 3u); ++s)
            drop(pass.mpShaders[s]);
    }
}

// Runs as a job callback with the program as user data, and so finds the cache through Get. It
// returns true only when a new creation job was submitted.
bool K7EffectCache::ResubmitFailed(JobOwnerBase*, void* user) {
    K7EffectCache* cache = Get();
    auto* program = static_cast<K7EffectCacheProgram*>(user);
    if (!cache || !program) return false;
    os::ScopedLock lock(cache->mProgramLock);
    // Another request may have restarted the program before this callback ran. Only failed and
    // loaded programs are submitted, which avoids a second job beside a running one.
    if (program->mState != eProgramState_Failed && program->mState != eProgramState_Loaded) return false;
    if (program->mFailureCount > kMaxFailures) {
        char name[512];
        cache->GetProgramName(program, name, sizeof name);
        EffectTrace("Effect %s failed creation after %d attempts.\n", name, int(program->mFailureCount));
        return false;
    }
    JobHandleBase h = cache->SubmitCreateProgram(program, cache->mResubmitTime, cache->mResubmitPriority,
                                                 "Resubmit", false);
    return !h.IsEmpty();
}

// Blocks until the program's creation is over and returns its result, or -1 for a null program. It
// must not be called with mProgramLock held, as creation jobs take that lock and could then not
// finish.
int32_t K7EffectCache::WaitForProgram(K7EffectCacheProgram* program) {
    if (!program) return -1;
    const int32_t result = program->mJobOwner.Wait();
    // The completion callback finishes the owner after the jobs themselves.
    while (program->mJobOwner.IsPending())
        os::YieldThread();
    return result;
}

bool K7EffectCache::IsParameterReadByAnyProgram(uint32_t parameter) {
    os::ScopedLock lock(mProgramLock);
    return mFiledParameterMask.Test(parameter);
}

void K7EffectCache::GetProgramParameterMask(K7EffectCacheProgram* program, K7EffectParameterMask* mask,
                                            uint32_t* passCount) {
    // Blocks while a creation is pending. A null program gives an empty mask and a pass count of
    // 0, so the outputs are set in either case; each output may be null.
    WaitForProgram(program);
    if (mask) *mask = program ? program->mParameterMask : K7EffectParameterMask();
    if (passCount) *passCount = program ? program->mPassCount : 0;
}

bool K7EffectCache::GetPassParameterInfo(K7EffectCacheProgram* program, uint32_t pass,
                                         K7EffectParameterMask* mask, uint32_t groupSize[3]) {
    WaitForProgram(program);
    if (!program || pass >= program->mPassCount) return false;
    const K7EffectCachePass& p = program->mpPasses[pass];
    if (mask) *mask = p.mParameterMask;
    // The group size is written for compute programs only. For others the caller's array keeps its
    // old values although the call returns true.
    if (groupSize && IsComputeProgram(program))
        for (int32_t i = 0; i < 3; ++i)
            groupSize[i] = p.mGroupSize[i];
    return true;
}

// Neither unlinks the program nor drops its shader references. It fits the destructor only, which
// has saved the next link, resets the lists and destroys the shaders from their own list
// afterwards.
void K7EffectCache::DestroyProgram(K7EffectCacheProgram* program) {
    if (!IsComputeProgram(program))
        for (uint32_t i = 0; i < program->mPassCount; ++i)
            GFXPlatformContext_DX11::DestroyProgram(program->mpPasses[i].mpPlatformProgram);
    program->~K7EffectCacheProgram();
}

// ---- Preloading ----

bool K7EffectCache::PreloadEffect(int32_t type, const K7EffectFeatures& features, uint64_t userValue,
                                  float time, int32_t priority, JobHandleBase* handle) {
    // Splits the features into the static part, which picks the effect, and the dynamic part,
    // which picks the program. The result is true as soon as the program is known, even if it
    // already exists and the handle comes back empty.
    K7EffectCacheEffect* effect = FindEffect(type, ExtractStaticFeatures(features), userValue, -1);
    K7EffectCacheProgram* program = FindProgram(effect, ExtractDynamicFeatures(features), true);
    if (!program) return false;
    JobHandleBase h = RequestProgram(program, time, priority, nullptr, "Preload", false);
    if (handle) *handle = std::move(h);
    return true;
}

bool K7EffectCache::RequestPreload(int32_t type, const K7EffectFeatures& features, uint64_t userValue,
                                   JobHandleBase* handle) {
    return PreloadEffect(type, features, userValue, gGameTime, -1, handle);
}

void K7EffectCache::SetBusyFlag() {
    os::ScopedLock lock(mProgramLock);
    mbBusy.store(true, std::memory_order_relaxed);
    // A new generation ends the protection of programs marked in earlier busy periods, because
    // Trim compares for equality. The wrap goes from 65535 to 1 and skips 0, the value that
    // FindProgramLocked stores for no mark.
    mPreloadGeneration = mPreloadGeneration == 0xFFFF ? 1 : uint16_t(mPreloadGeneration + 1);
}

// The generation is kept, so programs preloaded during the busy period stay out of Trim until they
// are asked for or the next busy period begins.
void K7EffectCache::ClearBusyFlag() { mbBusy.store(false, std::memory_order_relaxed); }

// ---- Input bindings and layouts ----

void K7EffectCache::ReleaseBinding(K7EffectCacheVertexState& entry) {
    GFXPlatformContext_DX11::DestroyVertexState(entry.mpBinding);
    entry.mpBinding = nullptr;
}

GFXPlatformVertexState_DX11* K7EffectCache::GetVertexBinding(K7GFXVertexState* state, uint32_t slot,
                                                             uint32_t vertexOffset,
                                                             GFXPlatformProgram_DX11* program,
                                                             uint32_t frameNumber) {
    const GFXPlatformShader_DX11* signature = GFXPlatformContext_DX11::GetVertexShaderObject(program);
    if (!signature || !state || slot >= K7GFXVertexState::kMaxIndexBuffers) return nullptr;
    // Packs the index buffer slot into the top byte and the vertex offset into the lower 24 bits:
    // slot 1 with offset 0x10 gives 0x01000010.
    const uint32_t key = (vertexOffset & 0xFFFFFFu) | (slot << 24);
    // The hash only narrows the search. Different inputs can share it, so the loop below compares
    // key, state and signature for each entry with an equal hash.
    const uint32_t hash =
        uint32_t(uint64_t(slot) + (reinterpret_cast<uintptr_t>(signature) ^
                                   reinterpret_cast<uintptr_t>(state) ^ uintptr_t(vertexOffset)));
    auto it = std::lower_bound(mBindings.begin(), mBindings.end(), hash,
                               [](const K7EffectCacheVertexState& e, uint32_t h) { return e.mHash < h; });
    // Remembers the start of the run of equal hashes. A new entry goes in there, which keeps the
    // vector sorted for the binary search; nothing before the insertion changes the vector, so the
    // iterator stays valid.
    const auto at = it;
    for (; it != mBindings.end() && it->mHash == hash; ++it)
        if (it->mKey == key && it->mpVertexState == state && it->mpSignature == signature) {
            it->mLastUsedFrame = frameNumber;
            return it->mpBinding;
        }

    GFXPlatformVertexStateParams params;
    params.mpVertexShader = const_cast<GFXPlatformShader_DX11*>(signature);
    if (K7GFXBuffer* ib = state->mpIndexBuffers[slot].get()) {
        params.mpIndexBuffer = ib->GetPlatformBuffer();
        params.mIndexFormat = ib->mBufferFormat;
    }
    const uint32_t buffers = std::min(state->mVertexBufferCount, kGFXPlatformMaxVertexBuffers);
    uint32_t largestFlags = 0;
    for (uint32_t i = 0; i < buffers; ++i)
        if (K7GFXBuffer* b = state->mpVertexBuffers[i].get())
            largestFlags = std::max(largestFlags, b->mBufferUsage);
    for (uint32_t i = 0; i < buffers; ++i) {
        K7GFXBuffer* b = state->mpVertexBuffers[i].get();
        // An empty buffer slot keeps its default parameters. The numbering is not closed up, so
        // later buffers stay in their own slots.
        if (!b) continue;
        const bool zeroStride = (b->mBufferUsage & 0x80u) != 0;
        GFXPlatformVertexStateParams::VertexBuffer& vb = params.mVertexBuffers[i];
        if (GFXPlatform::HasCapability(GFXPlatform::eCap_AnyThreadBuffers) || !zeroStride) {
            vb.mStride = zeroStride ? 0 : b->mStride;
            // Turns the offset from vertices into bytes: offset 100 with a stride of 32 gives
            // 3200. With a stride of 0 it becomes 0, as all vertices read the same element.
            vb.mOffset = vertexOffset * vb.mStride;
            vb.mpBuffer = b->GetPlatformBuffer();
        } else {
            // Here the single element is replaced by a buffer full of copies read with its real
            // stride. All copies are equal, so the vertex offset does not matter and stays 0.
            vb.mStride = b->mStride;
            vb.mOffset = 0;
            (void)largestFlags;
            vb.mpBuffer = GetZeroStrideBuffer(std::max(state->mVertexCountPerInstance, 1u), b->mStride,
                                              b->GetCPUCopy());
        }
    }
    params.mVertexCountPerInstance = state->mVertexCountPerInstance;
    params.mBufferCount = buffers;
    params.mAttributeCount = std::min(state->mAttributeCount, kGFXPlatformMaxAttributes);
    for (uint32_t i = 0; i < params.mAttributeCount; ++i)
        params.mAttributes[i] = state->mAttributes[i];
    GFXPlatformVertexState_DX11* binding = GFXPlatformContext_DX11::CreateVertexState(params);
    // A failure is not stored, so the next request for the same binding tries again.
    if (!binding) return nullptr;
    K7EffectCacheVertexState entry;
    entry.mpSignature = signature;
    entry.mpVertexState = state;
    entry.mpBinding = binding;
    entry.mLastUsedFrame = frameNumber;
    entry.mHash = hash;
    entry.mKey = key;
    mBindings.insert(at, entry);
    return binding;
}

template <class Match>
void K7EffectCache::RemoveBindings(Match match) {
    // Moves the kept entries to the front in their old order, so the vector stays sorted by hash.
    // With A, B, C and a match on B, C moves to the second place and the size becomes 2. A binding
    // is released before its place is overwritten.
    size_t kept = 0;
    for (K7EffectCacheVertexState& b : mBindings) {
        if (match(b))
            ReleaseBinding(b);
        else
            mBindings[kept++] = b;
    }
    mBindings.resize(kept);
}

void K7EffectCache::ForgetVertexStateBindings(K7GFXVertexState* state) {
    RemoveBindings([state](const K7EffectCacheVertexState& b) { return b.mpVertexState == state; });
}

void K7EffectCache::ForgetProgram(const GFXPlatformShader_DX11* signature) {
    if (!signature) return;
    RemoveBindings([signature](const K7EffectCacheVertexState& b) { return b.mpSignature == signature; });
}

GFXPlatformVertexLayout* K7EffectCache::FindOrCreateVertexLayout(const GFXPlatformVertexLayout& layout) {
    const uint64_t key = GFXPlatform::GetVertexLayoutKey(0, layout);
    os::ScopedLock lock(mLayoutLock);
    auto it = std::lower_bound(mLayouts.begin(), mLayouts.end(), key,
                               [](const K7EffectCacheVertexLayout& e, uint64_t k) { return e.mKey < k; });
    if (it != mLayouts.end() && it->mKey == key) return it->mpLayout;
    // The copy lives in the heap and not in the vector, so the pointer returned stays valid when
    // later insertions move the vector's entries. Layouts with an equal key share one copy.
    auto* copy = static_cast<GFXPlatformVertexLayout*>(HeapAlloc(sizeof(GFXPlatformVertexLayout), 16));
    if (!copy) return nullptr;
    *copy = layout;
    mLayouts.insert(it, K7EffectCacheVertexLayout{key, copy});
    return copy;
}

GFXPlatformBuffer_DX11* K7EffectCache::GetZeroStrideBuffer(uint32_t minimumCount, uint32_t elementSize,
                                                           const void* element) {
    if (!element || elementSize == 0) return nullptr;
    // Buffers are told apart by a checksum of the element's bytes together with its size, so
    // states with the same constant element share one buffer.
    const uint64_t crc = ComputeCRC64(0, element, elementSize);
    // Buffers are made 1.5 times the request, rounded up to 8,192 elements,
    // and a buffer serves a request whose rounded count it holds.
    const uint32_t count = ((3u * minimumCount) / 2u + 8191u) & ~8191u;
    for (const K7EffectCacheZeroStrideBuffer& z : mZeroStrideBuffers)
        if (z.mElementCount >= count && z.mElementSize == elementSize && z.mDataCrc == crc) return z.mpBuffer;
    const uint64_t bytes = uint64_t(count) * elementSize;
    // The scratch block is asked for with a signed 32-bit size, so a larger product is refused
    // before the cast could turn it negative.
    if (count == 0 || bytes > 0x7FFFFFFFu) return nullptr;
    // The copies are made in the thread's scratch block when it has room.
    TempBuffer scratch;
    auto* block = static_cast<uint8_t*>(scratch.Allocate(int32_t(bytes), 16));
    if (!block) return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(block + size_t(i) * elementSize, element, elementSize);
    GFXPlatformBufferParams params;
    params.mUsage = eGFXPlatformBuffer_Vertex | eGFXPlatformBuffer_Index | eGFXPlatformBuffer_ShaderResource;
    // An immutable buffer gets its contents when it is created and cannot be written later. The
    // whole block is therefore filled beforehand, and the scratch memory is given back only after
    // Create.
    params.mAccessMode = eGFXPlatformAccess_Immutable;
    params.mStride = elementSize;
    params.mByteSize = uint32_t(bytes);
    params.mpInitialData = block;
    GFXPlatformBuffer_DX11* buffer = GFXPlatformBuffer_DX11::Create(params);
    scratch.Free();
    if (!buffer) return nullptr;
    // Sorted by element count, so the search above, which takes the first match, finds the
    // smallest buffer that is large enough.
    auto it = std::lower_bound(
        mZeroStrideBuffers.begin(), mZeroStrideBuffers.end(), count,
        [](const K7EffectCacheZeroStrideBuffer& z, uint32_t c) { return z.mElementCount < c; });
    mZeroStrideBuffers.insert(it, K7EffectCacheZeroStrideBuffer{buffer, crc, elementSize, count});
    return buffer;
}

// ---- Housekeeping ----

void K7EffectCache::Trim(uint32_t releaseFrame, uint32_t completedGpuFrame, int32_t limit) {
    if (limit > 0 && !mbBusy.load(std::memory_order_relaxed)) {
        os::ScopedLock lock(mProgramLock);
        int32_t released = 0;
        for (K7EffectCacheProgram* p = mPrograms[eProgramState_Created].mpFirst; p && released < limit;) {
            // SetProgramState relinks the program into another list, so its successor must be read
            // first.
            K7EffectCacheProgram* next = p->mpNext;
            // Programs preloaded in the current generation are passed over without ending the
            // walk, as they may not have been drawn with yet.
            if (p->mPreloadGeneration == mPreloadGeneration) {
                p = next;
                continue;
            }
            // The first comparison keeps the unsigned subtraction from wrapping when the program
            // was used at or after the release frame. The walk stops at the first program that is
            // too recent, since requests move programs to the end of the list.
            if (p->mLastUsedFrame >= releaseFrame || releaseFrame - p->mLastUsedFrame < kTrimFrames) break;
            ReleaseProgramShaders(p);
            // Back in the loaded state, the program is created again by the next RequestProgram.
            SetProgramState(p, eProgramState_Loaded);
            ++released;
            p = next;
        }
    }
    if (mBindings.size() >= kBindingTrimMinimum) {
        // The cursor is kept between calls, so the whole vector is covered over several calls at a
        // small cost for each. It may lie past the end after entries were removed elsewhere, and
        // then starts again at 0.
        uint32_t cursor = mBindingTrimCursor;
        for (uint32_t examined = 0; examined < kBindingTrimStep && !mBindings.empty(); ++examined) {
            if (cursor >= mBindings.size()) cursor = 0;
            K7EffectCacheVertexState& b = mBindings[cursor];
            // The age is measured against the last frame the GPU has finished. With frame 100
            // finished, a binding last used in frame 40 is 60 frames old; one used in frame 103 is
            // clamped to 100 and has age 0 instead of a huge wrapped value.
            if (completedGpuFrame - std::min(b.mLastUsedFrame, completedGpuFrame) >= kBindingTrimFrames) {
                ReleaseBinding(b);
                // Erasing moves the next entry to the cursor's place, so the cursor advances only
                // when an entry is kept.
                mBindings.erase(mBindings.begin() + cursor);
            } else {
                ++cursor;
            }
        }
        mBindingTrimCursor = cursor;
    }
}

void K7EffectCache::ReleaseAllPrograms() {
    // Creation jobs take the program lock, so they are waited for outside it.
    std::vector<K7EffectCacheProgram*> created;
    {
        os::ScopedLock lock(mProgramLock);
        for (K7EffectCacheProgram* p = mPrograms[eProgramState_Created].mpFirst; p; p = p->mpNext)
            created.push_back(p);
    }
    for (K7EffectCacheProgram* p : created)
        WaitForProgram(p);
    os::ScopedLock lock(mProgramLock);
    for (K7EffectCacheProgram* p : created) {
        // The lock was let go while waiting, so a program may have left the created state since
        // the list was taken. Releasing it regardless would pull the shaders from under a new
        // creation.
        if (p->mState != eProgramState_Created) continue;
        ReleaseProgramShaders(p);
        SetProgramState(p, eProgramState_Loaded);
    }
}

void K7EffectCache::GetStatistics(K7EffectCacheStatistics* out) {
    if (!out) return;
    os::ScopedLock lock(mProgramLock);
    // List 4 is counted in both of these sums, so the two fields overlap and must not be added
    // together.
    out->mCreating = mPrograms[3].mCount + mPrograms[4].mCount;
    out->mCreatingOrCreated = mPrograms[4].mCount + mPrograms[6].mCount;
    out->mInputBindings = uint32_t(mBindings.size());
    out->mUnused = -1;
}

void K7EffectCache::GetStatus(K7EffectCacheStatus* out) {
    if (!out) return;
    *out = K7EffectCacheStatus();
    // Can be asked before Create or after Destroy; the caller then gets the default status written
    // above.
    K7EffectCache* cache = Get();
    if (!cache) return;
    os::ScopedLock lock(cache->mProgramLock);
    out->mPendingCount = cache->mPrograms[3].mCount + cache->mPrograms[4].mCount;
}

void K7EffectCache::DumpStatus(const String& filter) {
    // Held for the whole dump, so that no program changes lists during the walk, which could make
    // it skip programs or end up in another list.
    os::ScopedLock lock(mProgramLock);
    EffectTrace("Cache Status:\n%s\n", "");
    if (!filter.empty()) EffectTrace("Using filter: %s\n", filter.c_str());
    for (const ProgramList& list : mPrograms)
        for (K7EffectCacheProgram* p = list.mpFirst; p; p = p->mpNext) {
            char name[1024];
            GetProgramName(p, name, sizeof name);
            // The filter is a plain, case-sensitive substring of the program's name; an empty one
            // lets all names through.
            if (!filter.empty() && !std::strstr(name, filter.c_str())) continue;
            EffectTrace("\t%s\n", name);
        }
}

const char* K7EffectCache::GetStatusName(int32_t status) {
    // The place in the table is the status value, so the order must follow the status numbers. A
    // value outside 0 to 6 gives an empty string and not null, which can be printed as it is.
    static const char* const kNames[7] = {
        "success",   "no program",          "no vertex state",         "no effect pass",
        "not ready", "no platform program", "no platform vertex state"};
    return status >= 0 && status < 7 ? kNames[status] : "";
}
