// Local light shadow maps: caster culling, the static/dynamic cache and the
// EVSM program choice.
#include "gameengine/render/lighting/shadowmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/core/geometrytypes.h"
#include "gameengine/core/linearheap.h"
#include "gameengine/core/threadscratch.h"
#include "gameengine/render/k7effectcache.h"
#include "gameengine/render/k7effectfeatures.h"
#include "gameengine/render/k7effectparametergroup.h"
#include "gameengine/render/k7effectparameterlist.h"
#include "gameengine/render/k7occlusion.h"
#include "gameengine/render/renderframeviews.h"
#include "gameengine/render/rendertargettable.h"
#include "gameengine/render/renderview.h"

namespace {

// Tests sphere against sphere first, then, for type 1, the sphere against the cone. mDirection has
// to be of unit length, since the distance from the axis is derived from the dot product with it.
bool SphereReachesLight(const ShadowCasterLight& light, const Vector3& centre, float radius) {
    const Vector3 v = centre - light.mPosition;
    const float reach = light.mRange + radius;
    const float distanceSquared = v.LengthSquared();
    if (distanceSquared > reach * reach) return false;
    if (light.mType != 1) return true;
    const float half = light.mConeAngle * 0.5f;
    // A sphere that holds the light's position touches the cone whatever its direction, and from a
    // half angle of 90 degrees up no side test is made, so both are accepted here.
    if (half >= 1.5707963f || distanceSquared <= radius * radius) return true;
    const float along = Dot(v, light.mDirection);
    // Rounding can make the difference slightly negative for a centre on the axis, so it is held
    // at 0 before the root. With a half angle of 45 degrees, along 0 and across 10, the signed
    // distance is about 7.07: a radius of 8 is kept, one of 7 is not.
    const float across = std::sqrt(std::max(distanceSquared - along * along, 0.0f));
    // Signed distance from the centre to the cone's side.
    return across * std::cos(half) - along * std::sin(half) <= radius;
}

bool SortedHas(const std::vector<uint64_t>& keys, uint64_t key) {
    return std::binary_search(keys.begin(), keys.end(), key);
}

// Appends to both outputs, so the caller clears them first. The sort is what lets SortedHas use a
// binary search.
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

// For mobility 2 the unchanged frames have to reach 3. Until a cache counts, CullShadowCasters
// puts every caster it keeps in the dynamic new list, which makes UpdateCache ask for a redraw.
bool LocalShadowMaps::CacheCounts(const LocalShadowMapCache* cache, int32_t mobility) {
    if (!cache) return false;
    return mobility != 2 || cache->mUnchangedFrames > 2;
}

// Returns the union of the camera bits that saw a kept caster, or 0 with empty lists when nothing
// is seen or an allocation fails. It has to run before UpdateCache, which overwrites the keys the
// casters are compared with here.
uint32_t LocalShadowMaps::CullShadowCasters(LinearHeap* heap, ShadowCasterLists& out,
                                            const LocalShadowCaster* casters, uint32_t casterCount,
                                            const ShadowCasterLight& light, const LocalShadowMapCache* cache,
                                            K7OcclusionQuerySet* const* cameras, int32_t cameraCount,
                                            bool staticWanted) {
    out = ShadowCasterLists();
    if (!heap || !casters || casterCount == 0 || !cameras) return 0;
    cameraCount = std::clamp(cameraCount, 0, 4);
    const bool cacheCounts = CacheCounts(cache, light.mMobility);

    // Gathered in one working block, then copied list by list to the heap.
    struct Gathered {
        ShadowCasterEntry mEntry;
        int32_t mList;
    };
    TempBuffer buffer;
    auto* gathered = static_cast<Gathered*>(
        buffer.Allocate(int32_t(std::min<uint64_t>(uint64_t(casterCount) * sizeof(Gathered), 0x7FFFFFF0u)),
                        alignof(Gathered)));
    if (!gathered) return 0;
    // The room follows from the size the buffer reports, and the loop stops once it is used up, so
    // casters past that point are left out.
    const uint32_t room = uint32_t(buffer.GetSize() / int32_t(sizeof(Gathered)));
    uint32_t kept = 0, mask = 0;
    for (uint32_t c = 0; c < casterCount && kept < room; ++c) {
        const LocalShadowCaster& caster = casters[c];
        if (!(caster.mLightGroupMask & light.mLightGroupMask)) continue;
        const bool isStatic = caster.IsStatic();
        if (isStatic && !staticWanted) continue;
        if (light.mEnvGroupIndex >= 0 && caster.mEnvGroupIndex != light.mEnvGroupIndex) continue;
        if (!SphereReachesLight(light, caster.mCentre, caster.mRadius)) continue;
        // Without a cache that counts, nothing is static here, and a light of mobility 0 then
        // keeps no caster at all. A static caster flagged eShadowCaster_NeverCached goes the
        // dynamic way.
        const bool toStatic = cacheCounts && isStatic && !(caster.mFlags & eShadowCaster_NeverCached);
        if (!toStatic && light.mMobility == 0) continue;  // a static light draws no dynamic casters

        K7OcclusionQueryDesc desc;
        desc.mSphere.mCenter = caster.mCentre;
        desc.mSphere.mRadius = caster.mRadius;
        desc.mMaxDistance = !toStatic && caster.mDistance > 0.0f ? caster.mDistance : -1.0f;
        ShadowCasterEntry entry;
        uint32_t seen = 0;
        // A null camera is skipped without shifting the others, so bit i and mpQueries[i] both
        // stand for cameras[i]. A caster seen by cameras 0 and 2 gets 1 | 4 = 5.
        for (int32_t i = 0; i < cameraCount; ++i) {
            if (!cameras[i]) continue;
            K7OcclusionQuery* query = cameras[i]->QueryObject(desc);
            if (!K7OcclusionQuery::IsNotHidden(query)) continue;
            entry.mpQueries[i] = query;
            seen |= 1u << i;
        }
        if (!seen) continue;
        // The camera bits are part of the key: a caster that becomes visible to another set of
        // cameras no longer matches its recorded key and counts as new.
        entry.mKey = MakeCasterKey(seen, toStatic ? caster.mStaticKey : caster.mDynamicKey);
        entry.mFlags = caster.mFlags;
        entry.mRenderObjectIndex = uint32_t(caster.mRenderObjectIndex);
        int32_t list = 0;
        if (toStatic)
            list = cache && cache->HasStaticKey(entry.mKey) ? ShadowCasterLists::eStaticCached
                                                             : ShadowCasterLists::eStaticNew;
        else
            list = cacheCounts && cache->HasDynamicKey(entry.mKey) ? ShadowCasterLists::eDynamicCached
                                                                    : ShadowCasterLists::eDynamicNew;
        gathered[kept++] = {entry, list};
        ++out.mCounts[list];
        mask |= seen;
    }
    for (int32_t list = 0; list < ShadowCasterLists::eListCount; ++list) {
        if (!out.mCounts[list]) continue;
        out.mpEntries[list] = static_cast<ShadowCasterEntry*>(
            heap->Alloc(sizeof(ShadowCasterEntry) * out.mCounts[list], alignof(ShadowCasterEntry)));
        // One failed allocation empties every list, so that no count is left standing without its
        // array.
        if (!out.mpEntries[list]) {
            out = ShadowCasterLists();
            return 0;
        }
        uint32_t n = 0;
        for (uint32_t i = 0; i < kept; ++i)
            if (gathered[i].mList == list) out.mpEntries[list][n++] = gathered[i].mEntry;
    }
    return mask;
}

// Expects lists culled against this same cache. Returns true when the map has to be drawn again
// and then records the new keys, so the same casters report no change at the next call unless one
// of them is flagged eShadowCaster_NeverCached.
bool LocalShadowMaps::UpdateCache(LocalShadowMapCache& cache, const ShadowCasterLists& lists, int32_t mobility,
                                  int32_t quality, uint32_t frame, ShadowMapRedraw& out) {
    out = ShadowMapRedraw();
    using L = ShadowCasterLists;
    // The static part: redrawn when a static caster is new or one has gone.
    const bool staticChanged = lists.mCounts[L::eStaticNew] != 0 ||
                               cache.mStaticKeys.size() != lists.mCounts[L::eStaticCached];
    // With 5 recorded keys, 4 matched and none new, the sizes 5 and 4 differ and the missing
    // caster is noticed. When no static caster remains, the keys stay empty and only the redraw
    // below is left to remove the old shadow.
    if (staticChanged) {
        cache.mStaticKeys.clear();
        cache.mStaticFlags = 0;
        cache.mbHasStaticMap = false;
        cache.mbStaticDirty = true;
        if (lists.mCounts[L::eStaticNew] + lists.mCounts[L::eStaticCached] != 0) {
            RecordKeys(cache.mStaticKeys, cache.mStaticFlags, lists, L::eStaticNew, L::eStaticCached);
            // Only stationary and moveable lights keep their static map between updates.
            cache.mbHasStaticMap = mobility == 1 || mobility == 2;
            out.mbStatic = true;
        }
    }
    // mDynamicFlags still holds the flags of the last recording here, so it has to be read before
    // it is cleared below. A recorded dynamic caster with eShadowCaster_NeverCached forces a
    // redraw at every call.
    const bool redraw = staticChanged || (cache.mDynamicFlags & eShadowCaster_NeverCached) != 0 ||
                        lists.mCounts[L::eDynamicNew] != 0 ||
                        cache.mDynamicKeys.size() != lists.mCounts[L::eDynamicCached];
    if (!redraw) return false;
    cache.mDynamicKeys.clear();
    cache.mDynamicFlags = 0;
    if (lists.mCounts[L::eDynamicNew] + lists.mCounts[L::eDynamicCached] != 0) {
        RecordKeys(cache.mDynamicKeys, cache.mDynamicFlags, lists, L::eDynamicNew, L::eDynamicCached);
        out.mbDynamic = true;
    }
    // Only quality 0 converts to EVSM. The blur comes from mSoftness, which the caller has to
    // store in the cache before this call.
    if (quality == 0) {
        out.mbEVSM = true;
        out.mBlurKind = BlurKind(cache.mSoftness);
    }
    cache.mLastUpdateFrame = frame;
    return true;
}

// The results 0, 1 and 2 select the Blur0, Blur3x3 and Blur9x9 names in EVSMProgram. The limits
// themselves belong to the smaller blur: 1.5 gives 1 and 0.01 gives 0.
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
    // The order of kNames has to match the program numbers, as one index serves both. Layout 0
    // with blur 2 gives 3 + 2 = 5, the last name and program 196.
    const int32_t index = (depthLayout == 1 ? 0 : 3) + std::clamp(blurKind, 0, 2);
    if (name) *name = kNames[index];
    return 191 + index;
}

uint64_t LocalShadowMaps::EVSMFeatureBits(bool evsmFeature, bool hasStatic, bool hasDynamic) {
    uint64_t bits = evsmFeature ? uint64_t(1) << 44 : 0;
    if (hasStatic && hasDynamic) bits |= uint64_t(1) << 45;
    return bits;
}

bool LocalShadowMaps::MakeEVSM(RenderView* view, RenderTargetRegistry* registry, int32_t depthLayout,
                               int32_t blurKind, int32_t staticSource, int32_t dynamicSource, bool evsmFeature,
                               const EVSMOutputBlock& output, int32_t resolution, int32_t quality) {
    constexpr uint32_t kBufferShadow = 9, kPostOutput0 = 133, kPostInput0 = 137, kPostInput1 = 138;
    constexpr uint32_t kShadowViewportWord = 96, kShadowArrayIndexWord = 152;
    // A negative source means there is none. The static map takes the first input when present,
    // otherwise the dynamic map moves there.
    const int32_t first = staticSource >= 0 ? staticSource : dynamicSource;
    if (!view || !registry || first < 0 || output.mTarget < 0 || resolution <= 0 || !view->mpScene ||
        !view->mpScene->mpOwner)
        return false;
    RenderFrameViews* views = view->mpScene->mpOwner;
    K7EffectCache* cache = K7EffectCache::Get();
    LinearHeap* heap = view->mpHeap;
    if (!cache || !heap) return false;
    const bool both = staticSource >= 0 && dynamicSource >= 0;
    const uint64_t bits = EVSMFeatureBits(evsmFeature, staticSource >= 0, dynamicSource >= 0);
    K7EffectStaticFeatures features;
    for (int32_t bit = 0; bit < 64; ++bit)
        if (bits & (uint64_t(1) << bit)) features.Set(bit);
    // The program is fetched before the pass is added, so a missing program leaves no pass behind
    // in the view.
    K7EffectCacheProgram* program = cache->GetProgram(views->GetFrame(), views->GetFrameNumber(),
                                                      EVSMProgram(depthLayout, blurKind, nullptr), features, 0,
                                                      quality, "EVSM");
    if (!program) return false;
    RenderPass* pass = view->AddPass(RenderPassParams(), registry);
    if (!pass) return false;
    pass->SetName("Make EVSM");
    GFXDispatch* dispatch = pass->AddDispatch();
    if (!dispatch) return false;
    // The mask decides which blocks the group is laid out with, so it has to cover the parameters
    // set further down; the second input is included only when both sources exist.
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
        // The layout's total counts 4-byte words, hence the factor. If no area can be had, the
        // blocks stay null and the writes below are skipped.
        void* area = group && total ? heap->Alloc(size_t(total) * 4, 16) : nullptr;
        if (area) group->AssignCpuBlocks(area, blocks, offsets, total);
        if (group) dispatch->mParameters.AddGroupWithMask(heap, group, mask);
    }
    if (!group) return false;
    // The block: its first texel and size, and its slice.
    if (auto* words = static_cast<uint32_t*>(blocks[kBufferShadow])) {
        // Offsets are in 4-byte words: the viewport starts at byte 384 and the slice index lies at
        // byte 608.
        const float viewport[4] = {float(output.mX), float(output.mY), float(resolution), 0.0f};
        std::memcpy(words + kShadowViewportWord, viewport, sizeof viewport);
        words[kShadowArrayIndexWord] = uint32_t(std::max(output.mSlice, 0));
    }
    const ResourceViewDesc whole = ZeroResourceView();
    group->SetRenderTarget(kPostInput0, first, false, whole);
    // This repeats the condition used for the mask, and the dependency below repeats it again; the
    // three have to stay in step.
    if (both) group->SetRenderTarget(kPostInput1, dynamicSource, false, whole);
    group->SetRenderTarget(kPostOutput0, output.mTarget, true, whole);
    group->AddTargetUses(heap, registry, &pass->mTargetUses);
    pass->AddTargetDependency(registry, first);
    if (both) pass->AddTargetDependency(registry, dynamicSource);
    dispatch->mpProgram = program;
    dispatch->mThreads[0] = uint32_t(resolution);
    dispatch->mThreads[1] = uint32_t(resolution);
    dispatch->mThreads[2] = 1;
    return true;
}
