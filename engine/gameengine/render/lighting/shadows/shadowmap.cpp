// Local light shadow maps: caster culling, the static/dynamic cache and the
// EVSM program choice.
#include "gameengine/render/lighting/shadows/shadowmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/base/threadscratch.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/lighting/lightscene.h"

namespace {

// The light volume's test for the casters' spheres, with the cone's terms
// worked out once per light.
struct LightVolume {
    // Held by reference, so the light must outlive the volume; the culling builds it on the stack
    // for one run.
    const ShadowCasterLight& mLight;
    bool mbCone = false;  // a spot light narrower than a half space
    float mCos = 1.0f;
    float mSin = 0.0f;

    explicit LightVolume(const ShadowCasterLight& light) : mLight(light) {
        const float half = light.mConeAngle * 0.5f;
        // At a half angle of 90 degrees or more the side test no longer describes a cone, so such
        // a spot light is tested by range alone, like a point light.
        mbCone = light.mType == 1 && !(half >= 1.5707963f);
        if (mbCone) {
            mCos = std::cos(half);
            mSin = std::sin(half);
        }
    }
    // Sphere against range first, then against the cone's side. Take a light at the origin facing
    // +Z with a half angle of 45 degrees and range 10, and a sphere at (4, 0, 2): along is 2,
    // across is 4, and the side is about 1.41 away, so radius 1 misses and radius 2 reaches. The
    // direction must have unit length for `along` to be a distance.
    bool Reaches(const Vector3& centre, float radius) const {
        const Vector3 v = centre - mLight.mPosition;
        const float reach = mLight.mRange + radius;
        const float distanceSquared = v.LengthSquared();
        if (distanceSquared > reach * reach) return false;
        // A sphere that contains the light's position is reached whichever way the cone faces.
        if (!mbCone || distanceSquared <= radius * radius) return true;
        const float along = Dot(v, mLight.mDirection);
        // Rounding can push the difference slightly below zero, which would make the root NaN.
        const float across = std::sqrt(std::max(distanceSquared - along * along, 0.0f));
        // Signed distance from the centre to the cone's side.
        return across * mCos - along * mSin <= radius;
    }
};

// Compares bytes, not values: +0 and -0 differ, and a NaN equals its own copy. A needless
// difference merely costs a fresh culling.
template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Covers the light fields the culling reads. A field it starts to read must be added here too, or
// the memo would go on answering for a light that has changed.
bool SameLight(const ShadowCasterLight& a, const ShadowCasterLight& b) {
    return a.mType == b.mType && a.mMobility == b.mMobility && a.mLightGroupMask == b.mLightGroupMask &&
           a.mEnvGroupIndex == b.mEnvGroupIndex && SameBits(a.mPosition, b.mPosition) &&
           SameBits(a.mDirection, b.mDirection) && SameBits(a.mRange, b.mRange) && SameBits(a.mConeAngle, b.mConeAngle);
}

// The visibility tests are replayed from their records, so whatever in the camera could alter a
// test has to match.
bool SameCamera(const K7OcclusionCamera& a, const K7OcclusionCamera& b) {
    return SameBits(a.mViewMatrix, b.mViewMatrix) && SameBits(a.mProjectionMatrix, b.mProjectionMatrix) &&
           SameBits(a.mViewProjectionMatrix, b.mViewProjectionMatrix) && SameBits(a.mPlanes, b.mPlanes) &&
           SameBits(a.mNearClip, b.mNearClip) && SameBits(a.mVisibilityThreshold, b.mVisibilityThreshold) &&
           a.mPlaneCount == b.mPlaneCount && a.mbOrthographic == b.mbOrthographic;
}

// The render object index and flags are compared as well because they are copied into the entries
// handed out.
bool SameCaster(const LocalShadowCaster& a, const LocalShadowCaster& b) {
    return a.mStaticKey == b.mStaticKey && a.mDynamicKey == b.mDynamicKey &&
           a.mRenderObjectIndex == b.mRenderObjectIndex && a.mEnvGroupIndex == b.mEnvGroupIndex &&
           a.mLightGroupMask == b.mLightGroupMask && a.mFlags == b.mFlags && SameBits(a.mCentre, b.mCentre) &&
           SameBits(a.mRadius, b.mRadius) && SameBits(a.mDistance, b.mDistance);
}

// Whether the memo was given what this culling is.
bool MemoMatches(const ShadowCullingMemo& memo, const LocalShadowCaster* casters, uint32_t casterCount,
                 const ShadowCasterLight& light, K7OcclusionQuerySet* const* cameras, int32_t cameraCount,
                 bool staticWanted, bool cacheCounts) {
    // Cheap checks come first and the walk over all casters last. Casters are compared by
    // position, so the same set in another order is a miss. The cache's recorded keys are left out
    // on purpose: CullFromMemo can sort the lists again without repeating the tests.
    if (!memo.mbValid || memo.mbStaticWanted != staticWanted || memo.mbCacheCounts != cacheCounts ||
        memo.mCameraCount != cameraCount || memo.mCasters.size() != casterCount || !SameLight(memo.mLight, light))
        return false;
    for (int32_t i = 0; i < cameraCount; ++i)
        if (!cameras[i] || !SameCamera(memo.mCameras[i], cameras[i]->GetCamera())) return false;
    for (uint32_t c = 0; c < casterCount; ++c)
        if (!SameCaster(memo.mCasters[c], casters[c])) return false;
    return true;
}

bool SortedHas(const std::vector<uint64_t>& keys, uint64_t key) {
    return std::binary_search(keys.begin(), keys.end(), key);
}

// Appends, so the caller clears keys and flags beforehand. Sorting at the end is what SortedHas
// needs for its binary search, and it also lets the memo compare two key sets with a plain
// equality.
void RecordKeys(std::vector<uint64_t>& keys, uint32_t& flags, const ShadowCasterLists& lists, int32_t a, int32_t b) {
    for (int32_t list : {a, b})
        for (uint32_t i = 0; i < lists.mCounts[list]; ++i) {
            keys.push_back(lists.mpEntries[list][i].mKey);
            flags |= lists.mpEntries[list][i].mFlags;
        }
    std::sort(keys.begin(), keys.end());
}

}  // namespace

bool LocalShadowMapCache::HasStaticKey(uint64_t key) const { return SortedHas(mStaticKeys, key); }
bool LocalShadowMapCache::HasDynamicKey(uint64_t key) const { return SortedHas(mDynamicKeys, key); }

bool LocalShadowMaps::CacheCounts(const LocalShadowMapCache* cache, int32_t mobility) {
    // Without a cache the answer is false, so a true answer also tells the culling that the
    // pointer may be followed.
    if (!cache) return false;
    // A light of mobility 2 has to reach three unchanged frames before its cache is used; the
    // others use it at once.
    return mobility != 2 || cache->mUnchangedFrames > 2;
}

namespace {

// Copies the gathered entries list by list to the heap; false (the lists
// emptied) when the heap has no room.
template <class Gathered>
bool CopyLists(LinearHeap* heap, ShadowCasterLists& out, const Gathered* gathered, uint32_t kept) {
    // One write position per list. The counts in `out` must already match the entries, because
    // each list is allocated to exactly that size and then filled in gathering order.
    ShadowCasterEntry* next[ShadowCasterLists::eListCount] = {};
    for (int32_t list = 0; list < ShadowCasterLists::eListCount; ++list) {
        if (!out.mCounts[list]) continue;
        out.mpEntries[list] = static_cast<ShadowCasterEntry*>(
            heap->Alloc(sizeof(ShadowCasterEntry) * out.mCounts[list], alignof(ShadowCasterEntry)));
        // Lists allocated earlier are dropped as well, so no count is left standing over entries
        // that were never filled.
        if (!out.mpEntries[list]) {
            out = ShadowCasterLists();
            return false;
        }
        next[list] = out.mpEntries[list];
    }
    for (uint32_t i = 0; i < kept; ++i) *next[gathered[i].mList]++ = gathered[i].mEntry;
    return true;
}

// The memo's answers for this culling: the in-cache lists sorted again
// where the cache's keys changed since, every visible result made again in
// its camera's set, the lists copied to the heap.
uint32_t CullFromMemo(ShadowCullingMemo& memo, LinearHeap* heap, ShadowCasterLists& out,
                      const LocalShadowMapCache* cache, K7OcclusionQuerySet* const* cameras, int32_t cameraCount) {
    using L = ShadowCasterLists;
    if (memo.mbCacheCounts && cache) {
        // A cache that recorded exactly the seen casters holds every one of them.
        auto resort = [&](bool isStatic, const std::vector<uint64_t>& keys, std::vector<uint64_t>& sortedAgainst,
                          const std::vector<uint64_t>& seenKeys) {
            // The lists were last sorted against these keys, so with equal keys each entry is
            // still in the right one.
            if (keys == sortedAgainst) return;
            const bool all = keys == seenKeys;
            const int32_t cached = isStatic ? L::eStaticCached : L::eDynamicCached;
            const int32_t fresh = isStatic ? L::eStaticNew : L::eDynamicNew;
            for (ShadowCullingMemo::Seen& seen : memo.mSeen)
                if (seen.mbStatic == isStatic)
                    seen.mList = all || std::binary_search(keys.begin(), keys.end(), seen.mEntry.mKey) ? cached : fresh;
            sortedAgainst = keys;
        };
        resort(true, cache->mStaticKeys, memo.mStaticKeys, memo.mSeenStaticKeys);
        resort(false, cache->mDynamicKeys, memo.mDynamicKeys, memo.mSeenDynamicKeys);
    }
    K7OcclusionQueryDesc desc;  // the culling's queries carry no name
    for (ShadowCullingMemo::Seen& seen : memo.mSeen) {
        // The key carries the bits of the cameras that saw the caster, so only those get a result
        // again. Bits 0101, for example, mean cameras 0 and 2.
        const uint32_t cameraBits = uint32_t(seen.mEntry.mKey >> LocalShadowMaps::kCameraKeyShift) & 0xFu;
        for (int32_t i = 0; i < cameraCount; ++i) {
            if (!(cameraBits & (1u << i))) continue;
            seen.mEntry.mpQueries[i] = cameras[i]->AddVisibleQuery(seen.mTests[i], desc);
            // A set out of room answers no result: the culling is made afresh.
            if (!seen.mEntry.mpQueries[i]) {
                // Drops the pointers made so far, so the memo holds none from a run that was given
                // up.
                for (ShadowCullingMemo::Seen& s : memo.mSeen)
                    for (K7OcclusionQuery*& q : s.mEntry.mpQueries) q = nullptr;
                // A real mask uses only the low four bits, so this value can't be mistaken for
                // one. The caller then empties `out`, whose counts are partly raised by now.
                return ~0u;
            }
        }
        ++out.mCounts[seen.mList];
    }
    // The copy must come before the pointers are cleared below, since the heap entries carry the
    // results to the caller.
    const bool copied = CopyLists(heap, out, memo.mSeen.data(), uint32_t(memo.mSeen.size()));
    for (ShadowCullingMemo::Seen& seen : memo.mSeen)
        for (K7OcclusionQuery*& q : seen.mEntry.mpQueries) q = nullptr;  // they go with the frame
    return copied ? memo.mMask : 0;
}

}  // namespace

void ShadowCullingMemo::Clear() {
    // The light and cameras may keep old values, because they are read only while this flag is
    // set. Clearing the vectors keeps their capacity for the next record.
    mbValid = false;
    mCasters.clear();
    mSeen.clear();
    mStaticKeys.clear();
    mDynamicKeys.clear();
    mSeenStaticKeys.clear();
    mSeenDynamicKeys.clear();
    mMask = 0;
}

// Sorts the casters that reach the light and are seen by at least one camera into four lists:
// static or dynamic, each split into already cached and new. The answer has bit i set when camera
// i saw something. With a matching memo the visibility tests are skipped and only their results
// are made again. An answer of 0 means nothing was kept or memory ran out, and the lists are then
// empty.
uint32_t LocalShadowMaps::CullShadowCasters(LinearHeap* heap, ShadowCasterLists& out,
                                            const LocalShadowCaster* casters, uint32_t casterCount,
                                            const ShadowCasterLight& light, const LocalShadowMapCache* cache,
                                            K7OcclusionQuerySet* const* cameras, int32_t cameraCount,
                                            bool staticWanted, ShadowCullingMemo* memo) {
    out = ShadowCasterLists();
    if (!heap || !casters || casterCount == 0 || !cameras) {
        if (memo) memo->Clear();
        return 0;
    }
    // Four cameras at most, in step with the four camera bits that are read back from a key.
    cameraCount = std::clamp(cameraCount, 0, 4);
    const bool cacheCounts = CacheCounts(cache, light.mMobility);
    if (memo && MemoMatches(*memo, casters, casterCount, light, cameras, cameraCount, staticWanted, cacheCounts)) {
        const uint32_t mask = CullFromMemo(*memo, heap, out, cache, cameras, cameraCount);
        if (mask != ~0u) return mask;
        out = ShadowCasterLists();
    }
    // Emptied before the work starts, so an early return can't leave a record of an older culling.
    if (memo) memo->Clear();

    // Gathered in one working block, then copied list by list to the heap.
    using Gathered = ShadowCullingMemo::Seen;
    TempBuffer buffer;
    // The byte count is worked out in 64 bits and capped, because Allocate takes a signed 32-bit
    // size. The room is then counted from what the buffer really holds.
    auto* gathered = static_cast<Gathered*>(
        buffer.Allocate(int32_t(std::min<uint64_t>(uint64_t(casterCount) * sizeof(Gathered), 0x7FFFFFF0u)),
                        alignof(Gathered)));
    if (!gathered) return 0;
    const uint32_t room = uint32_t(buffer.GetSize() / int32_t(sizeof(Gathered)));
    const LightVolume volume(light);
    uint32_t kept = 0, mask = 0, c = 0;
    // When the block is full the loop ends with c short of casterCount, and that is how a
    // shortened run is recognised further down.
    for (; c < casterCount && kept < room; ++c) {
        const LocalShadowCaster& caster = casters[c];
        if (!(caster.mLightGroupMask & light.mLightGroupMask)) continue;
        const bool isStatic = caster.IsStatic();
        if (isStatic && !staticWanted) continue;
        // A negative group on the light means no restriction.
        if (light.mEnvGroupIndex >= 0 && caster.mEnvGroupIndex != light.mEnvGroupIndex) continue;
        if (!volume.Reaches(caster.mCentre, caster.mRadius)) continue;
        // A static caster is handled as dynamic when the cache doesn't count yet or when it is
        // flagged as never cached. It then uses its dynamic key.
        const bool toStatic = cacheCounts && isStatic && !(caster.mFlags & eShadowCaster_NeverCached);
        if (!toStatic && light.mMobility == 0) continue;  // a static light draws no dynamic casters

        K7OcclusionQueryDesc desc;
        desc.mSphere.mCenter = caster.mCentre;
        desc.mSphere.mRadius = caster.mRadius;
        // Only casters bound for the dynamic lists pass on their own distance; static ones get -1
        // whatever their mDistance says.
        desc.mMaxDistance = !toStatic && caster.mDistance > 0.0f ? caster.mDistance : -1.0f;
        // The block is raw memory, so each record is constructed in place. A caster that no camera
        // sees doesn't advance `kept`, and the next one is built over it.
        Gathered& g = *new (&gathered[kept]) Gathered();
        uint32_t seen = 0;
        for (int32_t i = 0; i < cameraCount; ++i) {
            if (!cameras[i]) continue;
            // The set's QueryObject, keeping the test's record: a hidden
            // result is not kept by the culling, so none is made.
            if (!cameras[i]->TestBounds(&g.mTests[i], desc, desc.mSphere, nullptr)) continue;
            K7OcclusionQuery* query = cameras[i]->AddVisibleQuery(g.mTests[i], desc);
            if (!K7OcclusionQuery::IsNotHidden(query)) continue;
            g.mEntry.mpQueries[i] = query;
            seen |= 1u << i;
        }
        if (!seen) continue;
        // The seen bits are part of the key, so a caster that moves from faces 0 and 1 to face 1
        // alone gets a different key. It counts as new and the map is redrawn.
        g.mEntry.mKey = MakeCasterKey(seen, toStatic ? caster.mStaticKey : caster.mDynamicKey);
        g.mEntry.mFlags = caster.mFlags;
        g.mEntry.mRenderObjectIndex = uint32_t(caster.mRenderObjectIndex);
        g.mbStatic = toStatic;
        // The dynamic branch follows `cache` without a test of its own, because cacheCounts is
        // true only when there is one.
        if (toStatic)
            g.mList = cache && cache->HasStaticKey(g.mEntry.mKey) ? ShadowCasterLists::eStaticCached
                                                                   : ShadowCasterLists::eStaticNew;
        else
            g.mList = cacheCounts && cache->HasDynamicKey(g.mEntry.mKey) ? ShadowCasterLists::eDynamicCached
                                                                          : ShadowCasterLists::eDynamicNew;
        ++kept;
        // CopyLists sizes its allocations by these counts, so each kept record must raise exactly
        // one.
        ++out.mCounts[g.mList];
        mask |= seen;
    }
    if (!CopyLists(heap, out, gathered, kept)) return 0;

    // Kept for the next culling, unless the working block cut it short or a set had no room.
    bool complete = c == casterCount;
    // Recording copies each camera, so a set with a null entry can't be remembered.
    for (int32_t i = 0; i < cameraCount && complete; ++i) complete = cameras[i] != nullptr;
    if (memo && complete) {
        memo->mbValid = true;
        memo->mbStaticWanted = staticWanted;
        memo->mbCacheCounts = cacheCounts;
        memo->mCameraCount = cameraCount;
        memo->mLight = light;
        for (int32_t i = 0; i < cameraCount; ++i) memo->mCameras[i] = cameras[i]->GetCamera();
        memo->mCasters.assign(casters, casters + casterCount);
        memo->mSeen.assign(gathered, gathered + kept);
        for (ShadowCullingMemo::Seen& seen : memo->mSeen)
            for (K7OcclusionQuery*& q : seen.mEntry.mpQueries) q = nullptr;  // they go with the frame
        // These are the keys the lists were sorted against. The next run compares them with the
        // cache's keys to learn whether entries must change lists.
        if (cache) {
            memo->mStaticKeys = cache->mStaticKeys;
            memo->mDynamicKeys = cache->mDynamicKeys;
        }
        for (const ShadowCullingMemo::Seen& seen : memo->mSeen)
            (seen.mbStatic ? memo->mSeenStaticKeys : memo->mSeenDynamicKeys).push_back(seen.mEntry.mKey);
        // Sorted to match the order RecordKeys gives the cache. If the cache recorded exactly
        // these casters, one comparison then moves them all to the cached list.
        std::sort(memo->mSeenStaticKeys.begin(), memo->mSeenStaticKeys.end());
        std::sort(memo->mSeenDynamicKeys.begin(), memo->mSeenDynamicKeys.end());
        memo->mMask = mask;
    }
    return mask;
}

// Decides what must be drawn again and records the casters the new map will hold. When nothing
// changed it answers false with `out` cleared, and the update frame keeps its old value.
bool LocalShadowMaps::UpdateCache(LocalShadowMapCache& cache, const ShadowCasterLists& lists, int32_t mobility,
                                  int32_t quality, uint32_t frame, ShadowMapRedraw& out) {
    out = ShadowMapRedraw();
    using L = ShadowCasterLists;
    // The static part: redrawn when a static caster is new or one has gone.
    const bool staticChanged = lists.mCounts[L::eStaticNew] != 0 ||
                               cache.mStaticKeys.size() != lists.mCounts[L::eStaticCached];
    // The counts are enough to notice a caster that left: with three recorded keys and only two
    // found as cached, one is gone even though nothing is new.
    if (staticChanged) {
        cache.mStaticKeys.clear();
        cache.mStaticFlags = 0;
        cache.mbHasStaticMap = false;
        cache.mbStaticDirty = true;
        // When the last static caster has gone no static draw is asked for, and mbHasStaticMap
        // stays false.
        if (lists.mCounts[L::eStaticNew] + lists.mCounts[L::eStaticCached] != 0) {
            RecordKeys(cache.mStaticKeys, cache.mStaticFlags, lists, L::eStaticNew, L::eStaticCached);
            // Only stationary and moveable lights keep their static map between updates.
            cache.mbHasStaticMap = mobility == 1 || mobility == 2;
            out.mbStatic = true;
        }
    }
    // A static change also brings the dynamic part along. A never-cached caster in the last
    // recorded set forces a redraw on each call, even with the same keys.
    const bool redraw = staticChanged || (cache.mDynamicFlags & eShadowCaster_NeverCached) != 0 ||
                        lists.mCounts[L::eDynamicNew] != 0 ||
                        cache.mDynamicKeys.size() != lists.mCounts[L::eDynamicCached];
    if (!redraw) return false;
    cache.mDynamicKeys.clear();
    cache.mDynamicFlags = 0;
    // With no dynamic casters left this stays unset, but the function still answers true, so that
    // the casters that vanished also leave the finished map.
    if (lists.mCounts[L::eDynamicNew] + lists.mCounts[L::eDynamicCached] != 0) {
        RecordKeys(cache.mDynamicKeys, cache.mDynamicFlags, lists, L::eDynamicNew, L::eDynamicCached);
        out.mbDynamic = true;
    }
    if (quality == 0) {
        out.mbEVSM = true;
        out.mBlurKind = BlurKind(cache.mSoftness);
    }
    cache.mLastUpdateFrame = frame;
    return true;
}

// The limits themselves belong to the lower kind: 1.5 gives 1 and 0.01 gives 0. NaN fails both
// tests and gives 0.
int32_t LocalShadowMaps::BlurKind(float softness) {
    if (softness > 1.5f) return 2;
    if (softness > 0.01f) return 1;
    return 0;
}

int32_t LocalShadowMaps::EVSMProgram(int32_t depthLayout, int32_t blurKind, const char** name) {
    static const char* const kNames[6] = {
        "CS_EnvLightMakeEVSM_Linear_Blur0",    "CS_EnvLightMakeEVSM_Linear_Blur3x3",
        "CS_EnvLightMakeEVSM_Linear_Blur9x9",  "CS_EnvLightMakeEVSM_NonLinear_Blur0",
        "CS_EnvLightMakeEVSM_NonLinear_Blur3x3", "CS_EnvLightMakeEVSM_NonLinear_Blur9x9",
    };
    // Layout 1 picks the linear half of the table and any other value the non-linear half. Layout
    // 0 with blur 2 gives index 5, the non-linear 9x9 name and program 196. The order of the names
    // must follow the program numbers.
    const int32_t index = (depthLayout == 1 ? 0 : 3) + std::clamp(blurKind, 0, 2);
    if (name) *name = kNames[index];
    return 191 + index;
}

// Bit 45 is set under the same condition that makes MakeEVSM bind a second input, so the program
// variant and its bindings have to change together.
uint64_t LocalShadowMaps::EVSMFeatureBits(bool evsmFeature, bool hasStatic, bool hasDynamic) {
    uint64_t bits = evsmFeature ? uint64_t(1) << 44 : 0;
    if (hasStatic && hasDynamic) bits |= uint64_t(1) << 45;
    return bits;
}

// Records one compute pass that turns one or two depth maps into a block of the output target. It
// checks its arguments, fetches the program, sets up the parameters and binds the targets before
// it fills in the dispatch. A true answer means the pass was recorded, not that it has run.
bool LightScene::MakeEVSM(RenderView* view, RenderTargetRegistry* registry, int32_t depthLayout,
                               int32_t blurKind, int32_t staticSource, int32_t dynamicSource, bool evsmFeature,
                               const EVSMOutputBlock& output, int32_t resolution, int32_t quality) {
    constexpr uint32_t kBufferShadow = 9, kPostOutput0 = 133, kPostInput0 = 137, kPostInput1 = 138;
    // Positions within the shadow block in 32-bit words, not bytes, since they are added to a
    // uint32_t pointer.
    constexpr uint32_t kShadowViewportWord = 96, kShadowArrayIndexWord = 152, kSourceTexelWord = 120;
    // The first input is the static map if there is one, else the dynamic map. A second input
    // exists only when both do.
    const int32_t first = staticSource >= 0 ? staticSource : dynamicSource;
    if (!view || !registry || first < 0 || output.mTarget < 0 || resolution <= 0 || !view->mpScene ||
        !view->mpScene->mpOwner)
        return false;
    RenderFrameViews* views = view->mpScene->mpOwner;
    K7EffectCache* cache = K7EffectCache::Get();
    LinearHeap* heap = view->mpHeap;
    if (!cache || !heap) return false;
    const bool both = staticSource >= 0 && dynamicSource >= 0;
    const uint64_t bits = LocalShadowMaps::EVSMFeatureBits(evsmFeature, staticSource >= 0, dynamicSource >= 0);
    K7EffectStaticFeatures features;
    for (int32_t bit = 0; bit < 64; ++bit)
        if (bits & (uint64_t(1) << bit)) features.Set(bit);
    // Fetched before the pass is added, so that a missing program doesn't leave an empty pass in
    // the view.
    K7EffectCacheProgram* program = cache->GetProgram(views->GetFrame(), views->GetFrameNumber(),
                                                      LocalShadowMaps::EVSMProgram(depthLayout, blurKind, nullptr), features, 0,
                                                      quality, "EVSM");
    if (!program) return false;
    RenderPass* pass = view->AddPass(RenderPassParams(), registry);
    if (!pass) return false;
    pass->SetName("Make EVSM");
    GFXDispatch* dispatch = pass->AddDispatch();
    if (!dispatch) return false;
    K7EffectParameterMask mask;
    mask.Set(kBufferShadow);
    mask.Set(kPostOutput0);
    mask.Set(kPostInput0);
    if (both) mask.Set(kPostInput1);
    void* blocks[kK7EffectParameterBufferCount] = {};
    K7EffectParameterGroup* group = nullptr;
    if (RenderFrame* frame = views->GetFrame()) {
        group = dispatch->mParameters.AllocateBuffers(frame, blocks, mask);
    } else {
        // A record without a frame (nothing will run it) keeps the block on its heap.
        int32_t offsets[kK7EffectParameterBufferCount];
        const uint32_t total = ComputeParameterBufferLayout(0, mask, offsets);
        group = K7EffectParameterGroup::Create(heap, mask);
        // The layout total is in words, hence the times 4. Without a group or any words `blocks`
        // stays null, which the fill step below tolerates.
        void* area = group && total ? heap->Alloc(size_t(total) * 4, 16) : nullptr;
        if (area) group->AssignCpuBlocks(area, blocks, offsets, total);
        if (group) dispatch->mParameters.AddGroupWithMask(heap, group, mask);
    }
    if (!group) return false;
    // The block: its first texel and size, and its slice.
    if (auto* words = static_cast<uint32_t*>(blocks[kBufferShadow])) {
        const float viewport[4] = {float(output.mX), float(output.mY), float(resolution), 0.0f};
        std::memcpy(words + kShadowViewportWord, viewport, sizeof viewport);
        // A negative slice becomes 0, since the word is unsigned and -1 would turn into a huge
        // index.
        words[kShadowArrayIndexWord] = uint32_t(std::max(output.mSlice, 0));
        // The maps are read from their first texel.
        const float source[2] = {0.0f, 0.0f};
        std::memcpy(words + kSourceTexelWord, source, sizeof source);
    }
    const ResourceViewDesc whole = ZeroResourceView();
    group->SetRenderTarget(kPostInput0, first, false, whole);
    if (both) group->SetRenderTarget(kPostInput1, dynamicSource, false, whole);
    group->SetRenderTarget(kPostOutput0, output.mTarget, true, whole);
    group->AddTargetUses(heap, registry, &pass->mTargetUses);
    // Ties the pass to the targets it reads. The dynamic map is added separately only when it
    // isn't already `first`.
    pass->AddTargetDependency(registry, first);
    if (both) pass->AddTargetDependency(registry, dynamicSource);
    dispatch->mpProgram = program;
    // One thread for each texel of the square block: a resolution of 512 asks for 512 x 512 x 1.
    dispatch->mThreads[0] = uint32_t(resolution);
    dispatch->mThreads[1] = uint32_t(resolution);
    dispatch->mThreads[2] = 1;
    return true;
}
