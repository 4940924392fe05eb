// ObjectLightSelection: attaching to the light manager's group lists, the
// per-frame choice of at most four lights from the view slot's stationary
// and moveable lists, and the rewrite of the lights block only when the
// choice or a weight changed.
#include "gameengine/render/lighting/objectlightselection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7gfxresource.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/materials/k7materialinstance.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/base/renderlog.h"

namespace {

// An object's group index: its light group when the light scene's table
// has it, else -1 (no group: it takes only the lights of no group).
int32_t ObjectGroupIndex(const LightSceneLights& lights, int32_t group) {
    return group >= 0 && uint32_t(group) < lights.mLightGroupCount ? group : -1;
}

// A gathered light: its index, whether it is a point light, and its sort key.
using Candidate = CollectedLight;

constexpr int32_t kLightEnvDataKind = 18;  // BufferLightEnvData_Low
constexpr uint32_t kViewSlots = 8;

float Fade(const LightSceneLights& s, uint32_t i) { return s.mpFades ? s.mpFades[i] : 1.0f; }
int32_t Channel(const LightSceneLights& s, uint32_t i) {
    return s.mpStationaryChannels ? s.mpStationaryChannels[i] : -1;
}
const void* Source(const LightSceneLights& s, uint32_t i) { return s.mpSources ? s.mpSources[i] : nullptr; }

}  // namespace

void FillObjectLightParameters(float* block, uint32_t slot, const LightSceneEntry& light, float weight,
                               int32_t stationaryChannel) {
    if (!block || slot >= ObjectLightSelection::kMaxLights) return;
    const EnvLightDesc& d = light.mDesc;
    float* position = block + 4 * slot;        // floats 0..15
    float* colour = block + 16 + 4 * slot;     // 16..31
    float* axis = block + 36 + 4 * slot;       // 36..51
    float* extra = block + 52 + 4 * slot;      // 52..67
    position[0] = d.mPosition.x;
    position[1] = d.mPosition.y;
    position[2] = d.mPosition.z;
    position[3] = d.mRadius > 1e-6f ? 1.0f / d.mRadius : 0.0f;
    const float scale = d.mIntensity * d.mIntensityDimmer;
    colour[0] = d.mColor.r * scale;
    colour[1] = d.mColor.g * scale;
    colour[2] = d.mColor.b * scale;
    colour[3] = weight;
    const Vector3 a = (Vector3(0, 0, 1) * d.mRotation).Normalized();
    const Vector2 cone = GetSpotConeCosines(d);
    axis[0] = a.x;
    axis[1] = a.y;
    axis[2] = a.z;
    axis[3] = d.mType == eLightEnvType_Spot ? cone.x : -2.0f;
    extra[0] = d.mType == eLightEnvType_Spot ? cone.y : 0.0f;
    extra[1] = float(stationaryChannel);
    extra[2] = float(d.mType);
    extra[3] = float(d.mMobility);
}

void ObjectLightSelection::Attach(LightManager* manager, const ObjectLightInfo* info, int32_t viewSlot) {
    mpInfo = info;
    mViewSlot = viewSlot;
    mDirty |= 1u;
    if (manager) manager->AttachSelection(this, viewSlot);
}

void ObjectLightSelection::Detach(LightManager* manager) {
    for (Entry& e : mEntries) e = Entry();
    mCount = 0;
    mpInfo = nullptr;
    if (mViewSlot == -2) return;
    if (manager) manager->DetachSelection(this);
    mViewSlot = -2;
}

void ObjectLightSelection::Invalidate() {
    for (Entry& e : mEntries) e = Entry();
    mCount = 0;
    mDirty |= 1u;
}

void ObjectLightSelection::OnLightChanged(int32_t type, const void* light) {
    if (type >= eLightEnvType_DirectionalKey && type <= eLightEnvType_DirectionalAmbient) {
        Invalidate();
        return;
    }
    if (type != eLightEnvType_Point && type != eLightEnvType_Spot) return;
    for (uint32_t i = 0; i < mCount; ++i)
        if (light && mEntries[i].mpSource == light) {
            Invalidate();
            return;
        }
}

float* ObjectLightSelection::Update(const LightSceneLights& s, RenderFrame* frame, const ObjectLightInfo* info) {
    if (mViewSlot < 0 || uint32_t(mViewSlot) >= kViewSlots || !info) return nullptr;
    const uint32_t v = uint32_t(mViewSlot);
    const uint32_t n = std::min(s.mGroups[v].mTotal, s.mEntryCount);
    // The walks write a slot for every light they visit (at most the table's
    // lights each), past the object's own stationary lights.
    const uint32_t own = info->mbOwnStationaryList && info->mpStationaryLights ? info->mStationaryLightCount : 0u;
    const uint32_t room = own + 2 * s.mEntryCount;

    // 1. Candidates: the thread's scratch, or the frame heap beyond it.
    thread_local Candidate scratch[kObjectLightScratchCandidates];
    Candidate* candidates = scratch;
    std::vector<Candidate> fallback;
    if (room > kObjectLightScratchCandidates) {
        candidates = frame && frame->GetHeap() ? frame->GetHeap()->NewArray<Candidate>(int32_t(room)) : nullptr;
        if (!candidates) {
            fallback.resize(room);
            candidates = fallback.data();
        }
    }
    uint32_t count = 0;

    // 2. The object's group index.
    const int32_t g = ObjectGroupIndex(s, info->mLightGroup);

    // 3. Stationary lights: the object's own list, or the slot's.
    if (info->mbOwnStationaryList) {
        for (uint32_t k = 0; k < info->mStationaryLightCount && info->mpStationaryLights && count < n; ++k) {
            const uint32_t id = info->mpStationaryLights[k];
            if (id >= s.mEntryCount) continue;
            if (int32_t(s.mpEntries[id].mLightGroup) == g)
                candidates[count++] = {id, s.mpEntries[id].mDesc.mType == eLightEnvType_Point ? 1u : 0u,
                                       s.mpEntries[id].mImportance};
        }
    } else {
        CollectGroupLights(candidates, count, s, v, eLightEnvMobility_Stationary, info->mCentre, info->mRadius,
                           info->mbExcluded, uint32_t(g));
    }
    // 4. Moveable lights.
    CollectGroupLights(candidates, count, s, v, eLightEnvMobility_Moveable, info->mCentre, info->mRadius,
                       info->mbExcluded, uint32_t(g));

    // 6. The group's key light.
    uint32_t keyFlags = 0;
    if (g >= 0 && uint32_t(g) < s.mLightGroupCount && g < int32_t(kLightEnvGroupCount) &&
        (s.mKeyLights[v] & (1u << g))) {
        keyFlags |= eShader_KeyLight;
        if ((s.mKeyLights[v] & (0x100u << g)) && !RenderConfig::IsDeferredShadowKind(s.mShadowKind))
            keyFlags |= eShader_KeyLightShadows;
    }

    // 7. The four largest keys, largest first; equal keys keep their
    // gathering order, so an unchanged scene keeps its choice. Only the
    // first four places of the order are needed: each candidate is placed
    // among them after every kept one of its key or larger.
    Candidate top[kMaxLights];
    uint32_t kept = 0;
    for (uint32_t c = 0; c < count; ++c) {
        const Candidate next = candidates[c];
        uint32_t at = kept;
        while (at > 0 && top[at - 1].mImportance < next.mImportance) --at;
        if (at >= kMaxLights) continue;
        for (uint32_t k = std::min(kept, kMaxLights - 1); k > at; --k) top[k] = top[k - 1];
        top[at] = next;
        if (kept < kMaxLights) ++kept;
    }
    const bool overflow = count > kMaxLights;

    // 8. Compare and store.
    bool dirty = (mDirty & 1u) || kept != mCount;
    for (uint32_t i = 0; i < kept; ++i) {
        const uint32_t index = top[i].mIndex;
        Entry next{&s.mpEntries[index], Source(s, index), Fade(s, index), Channel(s, index)};
        Entry& stored = mEntries[i];
        if (stored.mpLight != next.mpLight || stored.mStationaryChannel != next.mStationaryChannel ||
            std::fabs(stored.mWeight - next.mWeight) > 0.001f)
            dirty = true;
        stored = next;
    }
    for (uint32_t i = kept; i < kMaxLights; ++i) mEntries[i] = Entry();

    // 9. Shader flags.
    mShaderFlags = keyFlags;
    if (kept > 0) mShaderFlags |= eShader_OneLight;
    if (kept >= 2) mShaderFlags |= eShader_TwoLights;
    if (kept >= 3) mShaderFlags |= eShader_ThreeLights;

    // 10. and 11. The block.
    if (dirty) {
        EnsureParameterBuffer(*this);
        mDirty &= ~1u;
        mCount = kept;
        auto* block = frame && mpLightsBuffer
                          ? static_cast<float*>(frame->AllocateResourceUpdate(mpLightsBuffer, 0, kObjectLightBlockBytes,
                                                                              kLightEnvDataKind))
                          : nullptr;
        if (block) {
            std::memset(block, 0, kObjectLightBlockBytes);
            for (uint32_t i = 0; i < kept; ++i)
                FillObjectLightParameters(block, i, *mEntries[i].mpLight, mEntries[i].mWeight,
                                          mEntries[i].mStationaryChannel);
            block[kObjectLightCountOffset / 4] = overflow ? -1.0f : float(kept);
        } else if (frame) {
            RenderLog("light selection: no room for the lights block this frame");
            mDirty |= 1u;
        }
        return block;
    }
    if (frame && mpLightsBuffer) K7GFXResource::MarkUsedInFrame(mpLightsBuffer, frame->GetFrameNumber());
    return nullptr;
}

void ObjectLightSelection::BindParameters(K7EffectParameterGroup* group) {
    EnsureParameterBuffer(*this);
    if (group) group->SetBuffer(kMaterialLightEnvParameter, mpLightsBuffer, 0);
}

void ObjectLightSelection::UnbindParameters(K7EffectParameterGroup* group) {
    if (group) group->SetBuffer(kMaterialLightEnvParameter, nullptr, 0);
}

