// RenderLighting: the light manager's step after the render objects' updates.
#include "gameengine/render/lighting/lightscene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/core/math/sh9color.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/k7effectparameterbuffer.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/effects/k7lightblocks.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/lighting/cinematiclight.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/environmentmodules.h"
#include "gameengine/render/lighting/shadows/keylightshadows.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightprobe.h"
#include "gameengine/render/lighting/renderenlighten.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/base/renderlog.h"
#include "gameengine/render/pipeline/environmenttile.h"
#include "gameengine/render/renderobjects/rendermesh.h"
#include "gameengine/render/pipeline/renderobjectinterface.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/core/math/geometrytypes.h"
#include "gameengine/meta/hosted/node.h"
#include "gameengine/scene/world/agents/agent.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"
#include "gameengine/scene/world/settings/scenerender.h"

// The visible lights and their shadow maps, the ambient blocks, the light
// environment blocks, the traced and deferred shadows, light clustering and
// deferred lighting, the indirect lighting's jobs and the frame statistics.

namespace {

float Linear(float c) { return c > 0.0f ? std::pow(c, 2.2f) : 0.0f; }
Color ToLinear(const Color& c) { return {Linear(c.r), Linear(c.g), Linear(c.b), c.a}; }

void AddScaled(Color& into, const Color& c, float s) {
    into.r += c.r * s;
    into.g += c.g * s;
    into.b += c.b * s;
}

}  // namespace

namespace {

// 256-byte blocks: a constant buffer is bound at a multiple of 16 constants.
uint32_t BlockWords(uint32_t kind) {
    return (K7EffectParameterTable::GetEntry(kind).mSize + 63u) / 64u * 64u;
}

}  // namespace

uint32_t LightEnvironmentBufferWords(int32_t entries) {
    const uint32_t env = BlockWords(kBufferLightEnv);
    const uint32_t ambient = BlockWords(kBufferLightAmbient);
    const uint32_t e = uint32_t(entries > 0 ? entries : 1);
    return uint32_t(kLightSceneGroupCount) * (ambient + (e + 1u) * env);
}

uint32_t LightEnvironmentEntryOffset(int32_t group, int32_t entry, int32_t entries) {
    const uint32_t env = BlockWords(kBufferLightEnv);
    const uint32_t ambient = BlockWords(kBufferLightAmbient);
    const uint32_t e = uint32_t(entries > 0 ? entries : 1);
    const uint32_t perGroup = ambient + (e + 1u) * env;
    return uint32_t(std::max(group, 0)) * perGroup + env + ambient + uint32_t(std::max(entry, 0)) * env;
}

// Per group: its light-environment block, its ambient block, then one
// light-environment block per environment entry, in one buffer kept while
// its size stays; the groups' and slots' parameter groups bind them by
// offset. With a visible light, the slots of groups 0..7 also bind their
// two light masks in the frame's "LightGroupMask" buffer.
void LightManager::BuildLightEnvironmentBlocks(LightScene& ls) {
    const uint32_t envWords = BlockWords(kBufferLightEnv);
    const uint32_t ambientWords = BlockWords(kBufferLightAmbient);
    const int32_t entries = ls.envEntryCount > 0 ? ls.envEntryCount : 1;
    const uint32_t total = LightEnvironmentBufferWords(entries);
    if (!lightEnvBuffer || lightEnvBuffer->GetSize() != total) {
        auto* buffer = new K7EffectParameterBuffer;
        buffer->ModifyRefCount(1);
        buffer->Configure(total, K7EffectParameterBuffer::eUsage_Dynamic);
        K7EffectParameterBuffer* previous = lightEnvBuffer;
        lightEnvBuffer = buffer;
        if (previous) previous->ModifyRefCount(-1);
    }
    RenderFrame* frame = ls.GetRenderFrame();
    auto* mapped = frame ? static_cast<float*>(frame->AllocateResourceUpdate(lightEnvBuffer, 0, total * 4, -1))
                         : nullptr;
    LinearHeap* heap = ls.mpHeap;

    // The frame's light masks: 256 words per entry, slot (i, j < 8) at (j + 8 i) x 32.
    ls.lightGroupMaskBuffer = nullptr;
    ls.lightGroupMaskWords = nullptr;
    if (ls.visibleLightCount > 0 && frame && heap && ls.envEntries) {
        K7GFXBufferKey key;
        key.mFormat = eGFXPlatformFormat_U32;
        key.mAccess = K7GFXBufferKey::eAccess_CPUWrite;
        key.mUsage = eGFXPlatformBuffer_ShaderResource;
        key.mCount = kLightGroupMaskWordsPerEntry * uint32_t(ls.envEntryCount);
        K7GFXBufferPool::BufferResult result;
        if (K7GFXBufferPool::Acquire(frame, &result, key) && result.mpBuffer) {
            ls.lightGroupMaskBuffer = result.mpBuffer;
            ls.lightGroupMaskWords = static_cast<uint32_t*>(result.mpWrite);
            if (!ls.lightGroupMaskWords)
                ls.lightGroupMaskWords = static_cast<uint32_t*>(heap->Alloc(size_t(key.mCount) * 4, 16));
            // Every word is written below: each entry's 256 are its eight groups' two masks.
        }
    }

    // The two layouts most slots take (the light-env block; with the masks),
    // copied per slot; the groups' own layout (the light-env and ambient
    // blocks) likewise.
    K7EffectParameterGroup* templates[3] = {nullptr, nullptr, nullptr};
    if (heap) {
        K7EffectParameterMask plain;
        plain.Set(kBufferLightEnv);
        templates[0] = K7EffectParameterGroup::Create(heap, plain);
        plain.Set(kLightGroupMaskParameter);
        templates[1] = K7EffectParameterGroup::Create(heap, plain);
        K7EffectParameterMask own;
        own.Set(kBufferLightEnv);
        own.Set(kBufferLightAmbient);
        templates[2] = K7EffectParameterGroup::Create(heap, own);
    }

    uint32_t offset = 0;
    for (int32_t j = 0; j < kLightSceneGroupCount; ++j) {
        LightSceneGroup& g = ls.groups[j];
        KeyLightFogDesc desc;
        desc.mLevel = ls.qualityLevel;
        desc.mEnvLightCount = uint32_t(ls.visibleLightCount);
        desc.mEnlightenIntensity = g.mpLightGroup ? g.mEnlightenIntensity : 0.0f;
        if (Environment* env = g.mpEnvironment) {
            desc.mbFog = (env->mFlags & Environment::eFlag_FogEnabled) != 0;
            desc.mFogColor = env->mFogColor;
            desc.mFogStartDistance = env->mFogStartDistance;
            desc.mFogOpacity = env->mFogMaxOpacity;
            desc.mFogDensity = env->mFogDensity;
            desc.mFogHeightFalloff = env->mFogHeightFalloff;
            desc.mFogHeight = env->mFogHeight;
        }
        if (ls.viewCount > 0) {
            desc.mCameraFar = ls.views[0].mFar;
            desc.mCameraHeight = ls.views[0].mPosition.y;
        }
        const uint32_t groupOffset = offset;
        if (mapped) {
            // The blocks' words past their table size stay zero.
            std::memset(mapped + offset, 0, size_t(envWords + ambientWords) * 4);
            FillBufferLightEnvParameters(mapped + offset, desc);
        }
        if (K7EffectParameterGroup* group = heap ? K7EffectParameterGroup::Copy(heap, templates[2]) : nullptr) {
            group->SetBuffer(kBufferLightEnv, lightEnvBuffer, offset);
            group->SetBuffer(kBufferLightAmbient, lightEnvBuffer, offset + envWords);
            g.mpDefaultParameters = group;
        }
        if (mapped) {
            Vector4 diffuse[4], specular[4];
            for (int n = 0; n < 4; ++n) {
                diffuse[n] = Vector4(g.mAmbient[0][n].r, g.mAmbient[0][n].g, g.mAmbient[0][n].b, 0.0f);
                specular[n] = Vector4(g.mAmbient[1][n].r, g.mAmbient[1][n].g, g.mAmbient[1][n].b, 0.0f);
            }
            FillBufferLightAmbientParameters(mapped + offset + envWords, diffuse, specular);
        }
        offset += envWords + ambientWords;
        // Levels 0 and 1 light the group's visible point and spot lights of
        // every mobility per pixel.
        const uint32_t baseFlags = ls.qualityLevel <= 1 && g.mLightTotal > 0 ? 8u : 0u;
        const bool masks = ls.lightGroupMaskBuffer && j < 8;
        for (int32_t i = 0; i < entries; ++i, offset += envWords) {
            if (i >= ls.envEntryCount || !ls.envEntries) continue;
            LightEnvGroupSlot& slot = ls.envEntries[i].mSlots[j];
            slot.mFlags = baseFlags;
            slot.mKeyLightShadow = -1;
            K7GFXBuffer* cascades = nullptr;
            if (slot.mKeyLight >= 0) {
                const KeyLightRecord& r = ls.keyLights[slot.mKeyLight];
                slot.mKeyLightShadow = r.mShadowTarget;
                cascades = r.mpCascadeBuffer;
                if (ls.qualityLevel <= 1) slot.mFlags |= 0x20u;
                if (mapped) {
                    KeyLightFogDesc entry = desc;
                    entry.mKeyPresence = 7;
                    entry.mKey.mKind = r.mType;
                    entry.mKey.mDirection = r.mDirection;
                    entry.mKey.mColor = r.mColor;
                    entry.mKey.mIntensity = r.mIntensity;
                    entry.mKey.mDiffuseIntensity = r.mIntensityDiffuse;
                    entry.mKey.mSpecularIntensity = r.mIntensitySpecular;
                    std::memset(mapped + offset, 0, size_t(envWords) * 4);
                    FillBufferLightEnvParameters(mapped + offset, entry);
                }
            } else if (mapped) {
                // Without a key light the entry's block is the group's own.
                std::memcpy(mapped + offset, mapped + groupOffset, size_t(envWords) * 4);
            }
            if (!heap) continue;
            const uint32_t maskOffset = LightGroupMaskOffset(i, j);
            const bool plain = !cascades && slot.mKeyLightShadow == -1;
            // Without masks the two lists bind the same and share one group.
            for (int k = 0; k < (masks ? 2 : 1); ++k) {
                K7EffectParameterGroup* group = nullptr;
                if (plain) {
                    group = K7EffectParameterGroup::Copy(heap, masks ? templates[1] : templates[0]);
                } else {
                    K7EffectParameterMask slotMask;
                    slotMask.Set(kBufferLightEnv);
                    if (masks) slotMask.Set(kLightGroupMaskParameter);
                    if (cascades) slotMask.Set(kCascadeBufferParameter);
                    if (slot.mKeyLightShadow != -1) slotMask.Set(kKeyShadowParameter);
                    group = K7EffectParameterGroup::Create(heap, slotMask);
                }
                slot.mpParameters[k] = group;
                if (!group) continue;
                group->SetBuffer(kBufferLightEnv, lightEnvBuffer, offset);
                if (masks) {
                    const uint32_t first = maskOffset + uint32_t(k) * 16u;
                    if (ls.lightGroupMaskWords) std::memcpy(ls.lightGroupMaskWords + first, slot.mMasks[k], 64);
                    group->SetBufferWithDesc(kLightGroupMaskParameter, ls.lightGroupMaskBuffer,
                                             ResourceViewDesc::ForBuffer(first, 16));
                }
                if (cascades) group->SetBufferWithDesc(kCascadeBufferParameter, cascades, ZeroResourceView());
                if (slot.mKeyLightShadow != -1)
                    group->SetRenderTarget(kKeyShadowParameter, slot.mKeyLightShadow, false, ZeroResourceView());
            }
            if (!masks) slot.mpParameters[1] = slot.mpParameters[0];
        }
    }
}

// The frame's lights as the indirect lighting takes them: the visible point
// and spot lights and the key lights of the records, each answering its
// visibility records through its environment light, with the frame's tiles.
void LightManager::BuildEnlightenLightEnvironment(LightScene& ls, EnlightenLightEnvironment& env) {
    constexpr float kHalfAngleDegrees = 0.5f * 180.0f / 3.14159265358979f;
    env.mTiles.resize(1);
    for (int32_t i = 1; i < ls.envEntryCount; ++i) {
        EnlightenEnvTile tile;
        tile.mName = ls.envEntries[i].mName;
        tile.mTransform = ls.envEntries[i].mTransform;
        env.mTiles.push_back(tile);
    }
    auto input = [&](EnvironmentLight* l, std::vector<EnlightenLightInput>& out) {
        auto* visibility = ls.mpHeap ? ls.mpHeap->New<EnvironmentLightVisibility>(l) : nullptr;
        if (!visibility) return;
        EnlightenLightInput in;
        in.mpLight = visibility;
        in.mKind = l->mType;
        in.mColor = ToLinear(l->mColor);
        in.mIntensity = l->mIntensity;
        in.mColorMultiplier[0] = l->mEnlightenIntensity;
        in.mPose = l->mWorldTransform;
        in.mRadius = l->mRadius;
        in.mFalloffExponent = l->mDistanceFalloff;
        // The light keeps full cone angles in radians; the kit takes half
        // angles in degrees.
        in.mInnerConeAngle = l->mSpotAngleInner * kHalfAngleDegrees;
        in.mOuterConeAngle = l->mSpotAngleOuter * kHalfAngleDegrees;
        in.mGroupMask = l->mGroups.mFlags.mFlags;
        // Its three enable bits: enabled, its tile shown, enabled by its group.
        in.mbEnabled[0] = (l->mFlags & EnvironmentLight::eFlag_Enabled) != 0;
        in.mbEnabled[1] = (l->mFlags & EnvironmentLight::eFlag_TileVisible) != 0;
        in.mbEnabled[2] = (l->mFlags & EnvironmentLight::eFlag_GroupEnabled) != 0;
        const int32_t tile = ls.FindGroupIndex(l->GetTile());
        in.mEnvTileIndex = l->GetTile() ? tile : -1;
        in.mpShadow = l->HasShadowState() ? l->mpShadowState : nullptr;
        out.push_back(in);
    };
    env.mLocalLights.reserve(size_t(ls.visibleLightCount > 0 ? ls.visibleLightCount : 0));
    for (int32_t i = 0; i < ls.visibleLightCount; ++i) input(ls.visibleLights[i], env.mLocalLights);
    for (int32_t k = 0; k < ls.keyLightCount; ++k)
        if (ls.keyLights[k].mpLight) input(ls.keyLights[k].mpLight, env.mDirectionalLights);
}

float LightManager::RenderLighting(LightScene& ls) {
    // The visible lights, their groups and their shadow maps come first.
    CollectVisibleLights(ls);

    // Ambient light.
    const Color sceneAmbient = scene ? ToLinear(scene->mAmbientColor) : Color{0.0f, 0.0f, 0.0f, 1.0f};
    for (LightSceneGroup& g : ls.groups) AddScaled(g.mAmbient[0][0], sceneAmbient, 1.0f);
    for (EnvironmentLight* l = ambientLights.GetHead(); l; l = LinkedList<EnvironmentLight, 0>::Next(l)) {
        if (!IsLightEnabledForLOD(*l, ls.lodIndex)) continue;
        Color c = ToLinear(l->mColor);
        c.r *= l->mIntensity;
        c.g *= l->mIntensity;
        c.b *= l->mIntensity;
        const float weights[2] = {l->mIntensityDiffuse,
                                  RenderConfig::IsAmbientSpecularEnabled() ? l->mIntensitySpecular : 0.0f};
        SH9Color sh;
        const bool directional = l->mType == eLightEnvType_DirectionalAmbient;
        if (directional) {
            sh.Clear();
            const Vector3 d = Vector3(0.0f, 0.0f, 1.0f) * l->mWorldTransform.mRot;
            sh.AddDirectionalLight(NormalisedOrAsIs(Vector3(-d.x, -d.y, -d.z)), c, l->mWrap);
        } else if (l->mType != eLightEnvType_Ambient) {
            continue;
        }
        for (int32_t k = 0; k < kLightSceneGroupCount; ++k) {
            if (!(l->mGroups.mFlags.mFlags & (1u << k))) continue;
            for (int b = 0; b < 2; ++b) {
                if (!directional) {
                    AddScaled(ls.groups[k].mAmbient[b][0], c, weights[b]);
                    continue;
                }
                for (int n = 0; n < 4; ++n) {
                    const Vector4& s = sh.mCoefficients[n];
                    AddScaled(ls.groups[k].mAmbient[b][n], Color{s.x, s.y, s.z, 0.0f}, weights[b]);
                }
            }
        }
    }

    BuildLightEnvironmentBlocks(ls);

    // Forward key-light shadows: every view's pass 13 waits for the maps.
    if (ls.qualityLevel >= 1 && ls.qualityLevel <= 4 && !RenderConfig::IsDeferredShadowKind(ls.qualityLevel) &&
        ls.targets)
        for (int32_t v = 0; v < ls.viewCount; ++v)
            for (int32_t k = 0; k < ls.keyLightCount; ++k)
                if (ls.keyLights[k].mShadowTarget >= 0 && ls.views[v].mpView)
                    if (RenderPass* pass = ls.views[v].mpView->GetPass(13))
                        pass->AddTargetDependency(ls.targets, ls.keyLights[k].mShadowTarget);

    // The traced and deferred shadows.
    RecordDeferredShadows(ls);

    // Light clustering and, at level 1, deferred lighting; their
    // low-resolution filter with the shadow work recorded above.
    bool deferredLighting = false;
    if (ls.visibleLightCount > 0 && ls.qualityLevel <= 1) {
        BuildLightClusters(ls);
        if (ls.qualityLevel == 1) deferredLighting = ComputeDeferredLighting(ls) > 0;
    }
    const int32_t lowRes = RenderConfig::FindFeature(Symbol("lowreslight"));
    if ((deferredLighting || ls.deferredShadowWork) && lowRes >= 0 && RenderConfig::IsFeatureEnabled(lowRes))
        ls.deferredFilterPass = FilterDeferredLighting(ls, ls.viewCount > 0 ? ls.views[0].mpView : nullptr,
                                                       deferredLighting, ls.deferredShadowWork);

    // The indirect lighting's jobs, per view, with the frame's tiles.
    RenderFrame* frame = ls.GetRenderFrame();
    if (renderEnlighten && frame && RenderConfig::IsEnlightenEnabledForKind(ls.qualityLevel)) {
        EnlightenLightEnvironment env;
        BuildEnlightenLightEnvironment(ls, env);
        auto* giScene = static_cast<RenderEnlightenScene*>(renderEnlighten);
        for (int32_t v = 0; v < ls.viewCount; ++v) {
            JobHandleBase jobs;
            RenderEnlighten::ScheduleJobs(giScene, &jobs, env, frame, this, ls.views[v].mpView);
        }
    }

    // Statistics: the ring of 32; "frames so far" counts this frame.
    ++framesSoFar;
    statsIndex = (statsIndex + 1) % kStatsFrames;
    const int32_t frames = framesSoFar < kStatsFrames ? framesSoFar : kStatsFrames;
    const float load = float(ls.shadowTexelLoad) / float(16 * frames);
    FrameStats& s = stats[statsIndex];
    s.mValues[0] = float(ls.visibleLightCount);
    s.mValues[1] = float(ls.shadowMapsInUse);
    s.mValues[2] = float(ls.shadowMapsRendered);
    s.mValues[3] = float(ls.spareCounter);
    s.mValues[4] = load;
    return load;
}
