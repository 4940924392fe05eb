// The light scene's construction and lookups, and the light manager's two
// per-frame entry points on it: PrepareFrame (views, environment entries,
// the dynamic shadow view, the per-group environment choice, the key
// lights, the local lights) and RenderLighting (the ambient blocks and the
// frame statistics).
#include "gameengine/render/lighting/lightscene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "gameengine/core/linearheap.h"
#include "gameengine/core/sh9color.h"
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
#include "gameengine/core/geometrytypes.h"
#include "gameengine/meta/node.h"
#include "gameengine/scene/agent.h"
#include "gameengine/scene/camera.h"
#include "gameengine/scene/scene.h"
#include "gameengine/scene/scenerender.h"

namespace {

constexpr float kEnlightenEpsilon = 1e-6f;

Vector3 NormalisedOrAsIs(const Vector3& v) {
    const float lsq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (lsq < kNormalizeMinLengthSquared) return v;
    const float inv = 1.0f / std::sqrt(lsq);
    return {v.x * inv, v.y * inv, v.z * inv};
}

Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

float Linear(float c) { return c > 0.0f ? std::pow(c, 2.2f) : 0.0f; }
Color ToLinear(const Color& c) { return {Linear(c.r), Linear(c.g), Linear(c.b), c.a}; }

void AddScaled(Color& into, const Color& c, float s) {
    into.r += c.r * s;
    into.g += c.g * s;
    into.b += c.b * s;
}

// FNV-1a over a block of bytes.
uint64_t HashBytes(const void* bytes, size_t size) {
    uint64_t h = 1469598103934665603ull;
    const auto* b = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// A caster's record from its mesh: flags, groups, sort keys, LOD factor,
// its world matrix's hash, world bounds (its world sphere) and the box of
// its eight world corners.
void FillShadowCaster(ShadowCaster& c, const RenderObject_Mesh& mesh, int32_t index) {
    c.mObjectIndex = index;
    c.mpObject = const_cast<RenderObject_Mesh*>(&mesh);
    c.mCastFlags = (mesh.mbCastShadows ? ShadowCaster::eCast_Shadows : 0u) |
                   (mesh.mbEnvShadowCaster ? ShadowCaster::eCast_EnvShadows : 0u);
    // Its groups: the set and those of its shadow-casting materials.
    c.mLightGroupMask = mesh.mLightEnvGroupMask;
    c.mFlags = mesh.GetEffectiveCategory() &
               (eShadowCaster_Static | eShadowCaster_NeverCached | eShadowCaster_StaticAlt);
    c.mSortKeys[0] = uint32_t(mesh.GetRebuildCacheKey());
    c.mSortKeys[1] = uint32_t(mesh.GetChangeCacheKey());
    c.mLODFactor = mesh.mLODScale;
    c.mTransformKey = HashBytes(&mesh.mWorldMatrix, sizeof(Matrix4));
    const Sphere sphere = mesh.GetWorldBoundingSphere();
    const Vector3 r(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    c.mBoundsMin = sphere.mCenter - r;
    c.mBoundsMax = sphere.mCenter + r;
    const BoundingBox& box = mesh.mBoundingBox;
    if (!(box.mMin.x <= box.mMax.x && box.mMin.y <= box.mMax.y && box.mMin.z <= box.mMax.z)) {
        c.mCornersMin = c.mBoundsMin;  // no local box: the sphere's
        c.mCornersMax = c.mBoundsMax;
        return;
    }
    Agent* agent = mesh.mpAgent.get();
    const Transform world = agent && agent->GetNode() ? agent->GetNode()->GetGlobalTransform() : Transform();
    WorldCornerBox(box, world, c.mCornersMin, c.mCornersMax);
}

// A probe's static shadow volume: world to its local box, world to the
// volume texture (the scaled box mapped to 0..1), the LOD entry's scale and bias.
void MakeStaticShadowVolume(StaticShadowVolume& v, const LightProbe& probe, int32_t lod) {
    const Transform t = probe.GetGlobalTransform();
    Matrix4 localToWorld;
    MatrixRotationTranslation(localToWorld, t.mRot, t.mTrans);
    v.mWorldToLocal = localToWorld.Inverse();
    v.mBoxMin = probe.GetScaledMinimum();
    v.mBoxMax = probe.GetScaledMaximum();
    const Vector3 size = v.mBoxMax - v.mBoxMin;
    auto inv = [](float f) { return std::fabs(f) > 1e-12f ? 1.0f / f : 0.0f; };
    Matrix4 toTexture;
    MatrixTranslationScaling(toTexture, -v.mBoxMin.x * inv(size.x), -v.mBoxMin.y * inv(size.y),
                             -v.mBoxMin.z * inv(size.z), inv(size.x), inv(size.y), inv(size.z));
    v.mWorldToTexture = v.mWorldToLocal * toTexture;
    const K7LightProbeInternalData::QualityEntry& q = probe.GetInternalData().mEntryForQuality[lod];
    v.mScale = q.mShadowTextureScale;
    v.mBias = q.mShadowTextureBias;
}

// Scenes (by name) whose key-light overflow was logged this run.
std::set<std::string>& LoggedKeyLightOverflow() {
    static std::set<std::string> scenes;
    return scenes;
}

}  // namespace

void WorldCornerBox(const BoundingBox& box, const Transform& world, Vector3& outMin, Vector3& outMax) {
    // The box of the eight turned corners: the turned centre, widened on
    // each axis by the turned half-axes' lengths along it.
    const Vector3 centre = ((box.mMin + box.mMax) * 0.5f) * world;
    const Vector3 half = (box.mMax - box.mMin) * 0.5f;
    const Vector3 a = Vector3(half.x, 0.0f, 0.0f) * world.mRot;
    const Vector3 b = Vector3(0.0f, half.y, 0.0f) * world.mRot;
    const Vector3 c = Vector3(0.0f, 0.0f, half.z) * world.mRot;
    const Vector3 extent(std::fabs(a.x) + std::fabs(b.x) + std::fabs(c.x), std::fabs(a.y) + std::fabs(b.y) + std::fabs(c.y),
                         std::fabs(a.z) + std::fabs(b.z) + std::fabs(c.z));
    outMin = centre - extent;
    outMax = centre + extent;
}

float ComputeScreenFade(float size, float threshold) {
    if (threshold <= 1e-6f) return 1.0f;
    const float f = (size - threshold) / (0.1f * threshold);
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

float ComputeScreenSize(const LightSceneView& view, const Vector3& centre, float radius) {
    const float distance = (centre - view.mPosition).Length();
    if (distance <= radius) return 1.0f;
    const float size = radius * std::fabs(view.mProjection.m[1][1]) / distance;
    return size < 1.0f ? size : 1.0f;
}

int32_t LightSceneLODIndex(int32_t qualityLevel) {
    return qualityLevel == 0 ? 0 : qualityLevel == 1 ? 1 : qualityLevel == 4 ? 3 : 2;
}

bool IsLightEnabledForLOD(const EnvironmentLight& light, int32_t lodIndex, bool bakedLighting) {
    constexpr uint32_t kOn = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                             EnvironmentLight::eFlag_GroupEnabled;
    if ((light.mFlags & kOn) != kOn) return false;
    // A LOD bit marks the quality at which the light's LOD behaviour
    // applies: Disable turns the light off there; BakeOnly leaves only its
    // baked share, so it is off for a scene item that draws baked lighting.
    const uint32_t bit = lodIndex == 0   ? EnvironmentLight::eFlag_LODHigh
                         : lodIndex == 1 ? EnvironmentLight::eFlag_LODMedium
                         : lodIndex >= 2 && lodIndex <= 3 ? EnvironmentLight::eFlag_LODLow
                                                          : 0u;
    const bool lodActive = bit != 0 && (light.mFlags & bit) != 0;
    if (!lodActive) return true;
    if (light.mLODBehavior == eLightEnvLODBehavior_Disable) return false;
    return !(bakedLighting && light.mLODBehavior == eLightEnvLODBehavior_BakeOnly);
}

LightScene::LightScene(LightManager* manager, LinearHeap* heap) : mpManager(manager), mpHeap(heap) {
    shadowAtlasDesc.mFormat = -1;
    shadowAtlasDesc.mSize = 0;
    lightBoundsMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    lightBoundsMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

int32_t LightScene::FindGroupIndex(const EnvironmentTile* tile) const {
    if (!tile) return 0;
    for (int32_t i = 1; i < envEntryCount; ++i)
        if (envEntries[i].mpTile == tile) return i;
    return -1;
}

int32_t LightScene::FindGroupIndexByName(Symbol name) const {
    if (name == Symbol()) return 0;
    for (int32_t i = 1; i < envEntryCount; ++i)
        if (envEntries[i].mName == name) return i;
    return -1;
}

int32_t LightScene::AddGroup(EnvironmentTile* tile) {
    if (!tile) return 0;
    const int32_t found = FindGroupIndex(tile);
    if (found >= 0) return found;
    if (!envEntries || envEntryCount >= envEntryCapacity) return -1;
    LightEnvEntry& e = envEntries[envEntryCount];
    e = LightEnvEntry{};
    e.mpTile = tile;
    e.mName = tile->GetAgent() ? tile->GetName() : Symbol();
    e.mTransform = tile->mTransform;
    return envEntryCount++;
}

K7EffectParameterGroup* LightScene::GetGroupParameters(int32_t& mask, int32_t entry, int32_t group,
                                                       bool first) const {
    if (group < 0 || group >= kLightSceneGroupCount) return nullptr;
    if (uint32_t(entry) >= uint32_t(envEntryCount)) return groups[group].mpDefaultParameters;
    const LightEnvGroupSlot& slot = envEntries[entry].mSlots[group];
    mask |= slot.mParameterMask;
    return slot.mpParameters[first ? 0 : 1];
}

void LightScene::SelectStaticShadowVolumes(ShadowVolumeSelection& out, int32_t entry, const Vector3& center,
                                           float radius) const {
    out.mCount = 0;
    for (int32_t i = 0; i < shadowVolumeCount && out.mCount < 3; ++i) {
        const StaticShadowVolume& v = shadowVolumes[i];
        if (v.mGroup != entry) continue;
        const Vector3 p = TransformPoint(center, v.mWorldToLocal);
        const float dx = p.x < v.mBoxMin.x ? v.mBoxMin.x - p.x : p.x > v.mBoxMax.x ? p.x - v.mBoxMax.x : 0.0f;
        const float dy = p.y < v.mBoxMin.y ? v.mBoxMin.y - p.y : p.y > v.mBoxMax.y ? p.y - v.mBoxMax.y : 0.0f;
        const float dz = p.z < v.mBoxMin.z ? v.mBoxMin.z - p.z : p.z > v.mBoxMax.z ? p.z - v.mBoxMax.z : 0.0f;
        if (dx * dx + dy * dy + dz * dz > radius * radius) continue;
        const int32_t s = out.mCount++;
        for (int c = 0; c < 3; ++c)
            out.mMatrix[s * 3 + c] = Vector4(v.mWorldToTexture.m[0][c], v.mWorldToTexture.m[1][c],
                                             v.mWorldToTexture.m[2][c], v.mWorldToTexture.m[3][c]);
        out.mScale[s] = Vector4(v.mScale.x, v.mScale.y, v.mScale.z, 0.0f);
        out.mBias[s] = Vector4(v.mBias.x, v.mBias.y, v.mBias.z, 0.0f);
    }
    for (int32_t s = out.mCount; s < 3; ++s) {
        for (int c = 0; c < 3; ++c) out.mMatrix[s * 3 + c] = Vector4(0.0f, 0.0f, 0.0f, -1.0f);
        out.mScale[s] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        out.mBias[s] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

int32_t LightScene::AddRigShadowLights(CinematicLightRig* rig, const Matrix4& view) {
    if (!rigShadowLights || !rig) return 0;
    for (int32_t i = 1; i < rigCount; ++i)
        if (rigs[i] == rig) return i;
    if (rigCount >= kLightSceneRigSlots) return 0;
    const int32_t slot = rigCount++;
    rigs[slot] = rig;
    static constexpr int32_t kRigSlots[2] = {0, 2};  // key, rim
    for (int k = 0; k < 2; ++k) {
        Vector4& out = rigShadowLights[2 * slot + k];
        out = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        const CinematicLight* light = rig->GetLight(kRigSlots[k]);
        if (!light || !(light->shadowIntensity > kEnlightenEpsilon) ||
            !(light->shadowTraceLength > kEnlightenEpsilon))
            continue;
        const Vector3 d(-light->direction.x, -light->direction.y, -light->direction.z);
        out = Vector4(d.x * view.m[0][0] + d.y * view.m[1][0] + d.z * view.m[2][0],
                      d.x * view.m[0][1] + d.y * view.m[1][1] + d.z * view.m[2][1],
                      d.x * view.m[0][2] + d.y * view.m[1][2] + d.z * view.m[2][2], light->shadowTraceLength);
    }
    return slot;
}

int32_t LightScene::AddKeyLight(EnvironmentLight* light, bool shadowData) {
    if (keyLightCount >= kLightSceneKeyLightCapacity) {
        const Scene* scene = mpManager ? mpManager->GetScene() : nullptr;
        const std::string name = scene ? scene->GetName().c_str() : "";
        if (LoggedKeyLightOverflow().insert(name).second)
            RenderLog("Scene \"%s\" needs more than %d key-light records; the extra key lights are left out",
                      name.c_str(), kLightSceneKeyLightCapacity);
        return -1;
    }
    KeyLightRecord& r = keyLights[keyLightCount];
    r = KeyLightRecord{};
    r.mpLight = light;
    r.mType = light->mType;
    r.mMobility = light->mMobility;
    r.mShadowType = light->mShadowType;
    r.mColor = light->mColor;
    r.mIntensity = light->mIntensity;
    r.mIntensityDiffuse = light->mIntensityDiffuse;
    r.mIntensitySpecular = light->mIntensitySpecular;
    r.mGroupMask = light->mGroups.mFlags;
    r.mLODFlags = light->mFlags & EnvironmentLight::eFlag_LODMask;
    r.mbShadowData = shadowData;
    r.mDirection = NormalisedOrAsIs(Vector3(0.0f, 0.0f, 1.0f) * light->mWorldTransform.mRot);
    return keyLightCount++;
}

bool LightScene::ReserveShadowInstances(const ShadowInstanceOwner* owner, ShadowInstanceReservation& out,
                                        uint32_t n) {
    out = ShadowInstanceReservation{};
    if (!owner || !owner->mpHeap || n == 0) return false;
    ShadowInstanceChunk* chunk = nullptr;
    for (ShadowInstanceChunk* c = shadowInstanceChunks; c && !chunk; c = c->mpNext)
        if (c->mpOwner == owner && c->mUsed + n <= c->mCapacity) chunk = c;
    if (!chunk) {
        const uint32_t capacity = n > ShadowInstanceChunk::kMinCapacity ? n : ShadowInstanceChunk::kMinCapacity;
        if (capacity > (1u << 24)) return false;
        K7GFXBufferKey keys[3];
        keys[0].mFormat = eGFXPlatformFormat_U32;  // "ShadowInstanceStart"
        keys[0].mAccess = K7GFXBufferKey::eAccess_Upload;
        keys[0].mUsage = eGFXPlatformBuffer_ShaderResource | eGFXPlatformBuffer_UnorderedAccess;
        keys[0].mCount = capacity;
        keys[1].mFormat = eGFXPlatformFormat_U32;  // "ShadowIndirectDraw"
        keys[1].mAccess = K7GFXBufferKey::eAccess_Upload;
        keys[1].mUsage = eGFXPlatformBuffer_UnorderedAccess | eGFXPlatformBuffer_IndirectArgs;
        keys[1].mCount = capacity * ShadowInstanceChunk::kIndirectWords;
        keys[2].mFormat = eGFXPlatformFormat_U32x4;  // "ShadowBatchData"
        keys[2].mAccess = K7GFXBufferKey::eAccess_CPUWrite;
        keys[2].mUsage = eGFXPlatformBuffer_ShaderResource;
        keys[2].mCount = capacity * 2;
        K7GFXBufferPool::BufferResult results[3];
        for (int i = 0; i < 3; ++i)
            if (!K7GFXBufferPool::Acquire(owner->mpFrame, &results[i], keys[i]) || !results[i].mpBuffer) return false;
        chunk = owner->mpHeap->New<ShadowInstanceChunk>();
        if (!chunk) return false;
        chunk->mpOwner = owner;
        chunk->mpInstanceStart = results[0].mpBuffer;
        chunk->mpIndirectDraw = results[1].mpBuffer;
        chunk->mpBatchData = results[2].mpBuffer;
        chunk->mpBatchWrite = static_cast<uint8_t*>(results[2].mpWrite);
        if (!chunk->mpBatchWrite)
            chunk->mpBatchWrite = static_cast<uint8_t*>(
                owner->mpHeap->Alloc(size_t(capacity) * ShadowInstanceChunk::kBatchBytes, 16));
        if (chunk->mpBatchWrite)
            std::memset(chunk->mpBatchWrite, 0, size_t(capacity) * ShadowInstanceChunk::kBatchBytes);
        chunk->mCapacity = capacity;
        chunk->mpNext = shadowInstanceChunks;
        shadowInstanceChunks = chunk;
    }
    out.mpBatchData = chunk->mpBatchWrite ? chunk->mpBatchWrite + size_t(chunk->mUsed) * 32 : nullptr;
    out.mpIndirectDraw = chunk->mpIndirectDraw;
    out.mpInstanceStart = chunk->mpInstanceStart;
    out.mFirstArgument = chunk->mUsed * ShadowInstanceChunk::kIndirectWords;
    out.mFirstInstance = chunk->mUsed;
    out.mCount = n;
    chunk->mUsed += n;
    return true;
}

RenderFrame* LightScene::GetRenderFrame() const {
    if (renderFrame) return renderFrame;
    return sceneRenderData && sceneRenderData->mpOwner ? sceneRenderData->mpOwner->GetFrame() : nullptr;
}

const ShadowInstanceOwner* LightScene::OwnerFor(RenderFrame* frame, LinearHeap* heap, RenderPass* pass) {
    for (ShadowInstanceOwner* o = shadowInstanceOwners; o; o = o->mpNext)
        if (o->mpFrame == frame && o->mpHeap == heap && o->mpPass == pass) return o;
    ShadowInstanceOwner* o = heap ? heap->New<ShadowInstanceOwner>() : nullptr;
    if (!o) return nullptr;
    o->mpFrame = frame;
    o->mpHeap = heap;
    o->mpPass = pass;
    o->mFrameNumber = sceneRenderData ? sceneRenderData->mFrameNumber : 0;
    o->mpNext = shadowInstanceOwners;
    shadowInstanceOwners = o;
    return o;
}

int32_t LightScene::DispatchShadowCulling() {
    constexpr uint32_t kBatchData = 34, kIndirectDraw = 36, kInstanceStart = 37;
    int32_t recorded = 0;
    K7EffectCache* cache = K7EffectCache::Get();
    for (ShadowInstanceChunk* c = shadowInstanceChunks; c; c = c->mpNext) {
        const ShadowInstanceOwner* owner = c->mpOwner;
        if (!owner || !owner->mpPass || !owner->mpHeap) continue;
        K7EffectCacheProgram* program =
            cache ? cache->GetProgramByType(owner->mpFrame, owner->mFrameNumber, kEffectCullShadowCasters,
                                            "LightManager_ShadowCulling")
                  : nullptr;
        K7EffectParameterMask mask;
        mask.Set(kBatchData);
        mask.Set(kIndirectDraw);
        mask.Set(kInstanceStart);
        K7EffectParameterGroup* group = K7EffectParameterGroup::Create(owner->mpHeap, mask);
        GFXDispatch* dispatch = owner->mpPass->AddDispatch();
        if (!group || !dispatch) continue;
        const ResourceViewDesc none = ZeroResourceView();
        group->SetBufferWithDesc(kBatchData, c->mpBatchData, none);
        group->SetBufferWithDesc(kIndirectDraw, c->mpIndirectDraw, none);
        group->SetBufferWithDesc(kInstanceStart, c->mpInstanceStart, none);
        if (owner->mpFrame) group->MarkResourcesUsed(owner->mpFrame);
        dispatch->mParameters.AddGroupSettingIds(owner->mpHeap, group);
        dispatch->mpProgram = program;
        dispatch->mThreads[0] = c->mUsed;
        dispatch->mThreads[1] = 1;
        dispatch->mThreads[2] = 1;
        ++recorded;
    }
    return recorded;
}

// ---- the light manager's frame ----------------------------------------------------

void LightManager::SelectEnvironments(LightScene& ls) {
    for (EnvironmentLightGroup* g = environmentLightGroups.GetHead(); g;
         g = LinkedList<EnvironmentLightGroup, 0>::Next(g)) {
        if (!(g->mFlags & EnvironmentLightGroup::eFlag_Enabled)) continue;
        for (int32_t k = 0; k < kLightSceneGroupCount; ++k) {
            if (!(g->mGroups.mFlags & (1u << k))) continue;
            LightSceneGroup& group = ls.groups[k];
            if (group.mpLightGroup && g->mPriority <= group.mLightGroupPriority) continue;
            group.mpLightGroup = g;
            group.mLightGroupPriority = g->mPriority;
            group.mEnlightenIntensity = g->mEnlightenIntensity;
        }
    }
    ls.enlightenGroupMask = 0;
    for (int32_t k = 0; k < 8; ++k)
        if (ls.groups[k].mpLightGroup && ls.groups[k].mEnlightenIntensity > kEnlightenEpsilon)
            ls.enlightenGroupMask |= 1u << k;
    const uint32_t lodBit = ls.lodIndex == 0   ? Environment::eFlag_EnabledOnHigh
                            : ls.lodIndex == 1 ? Environment::eFlag_EnabledOnMedium
                            : ls.lodIndex == 2 || ls.lodIndex == 3 ? Environment::eFlag_EnabledOnLow
                                                                    : 0u;
    for (Environment* env = environments.GetHead(); env; env = LinkedList<Environment, 0>::Next(env)) {
        if (!(env->mFlags & Environment::eFlag_Enabled) || !(env->mFlags & lodBit)) continue;
        for (int32_t k = 0; k < kLightSceneGroupCount; ++k) {
            if (!(env->mGroups.mFlags & (1u << k))) continue;
            LightSceneGroup& group = ls.groups[k];
            if (group.mpEnvironment && env->mPriority <= group.mEnvironmentPriority) continue;
            group.mpEnvironment = env;
            group.mEnvironmentPriority = env->mPriority;
            group.mFogColor = env->mFogColor;
            const float fog[5] = {env->mFogStartDistance, env->mFogMaxOpacity, env->mFogDensity,
                                  env->mFogHeightFalloff, env->mFogHeight};
            std::memcpy(group.mFogValues, fog, sizeof(fog));
        }
    }
}

void LightManager::GatherLocalLights(LightScene& ls, bool bakedLighting) {
    if (internalData.mStationaryLightCount > 0 && ls.mpHeap) {
        ls.stationarySlotCount = int32_t(internalData.mStationaryLightCount);
        ls.stationarySlots = ls.mpHeap->NewArray<int32_t>(ls.stationarySlotCount);
        for (int32_t i = 0; ls.stationarySlots && i < ls.stationarySlotCount; ++i) ls.stationarySlots[i] = -1;
        if (!ls.stationarySlots) ls.stationarySlotCount = 0;
    }
    const int32_t staticCount = localLights[eLightEnvMobility_Static].GetCount();
    const int32_t capacity = localLightCount - (bakedLighting ? staticCount : 0);
    if (capacity <= 0 || !ls.mpHeap) return;
    ls.visibleLights = ls.mpHeap->NewArray<EnvironmentLight*>(capacity);
    if (!ls.visibleLights) return;
    ls.visibleLightCapacity = capacity;
    static constexpr int32_t kOrder[3] = {eLightEnvMobility_Moveable, eLightEnvMobility_Stationary,
                                          eLightEnvMobility_Static};
    for (int32_t mobility : kOrder) {
        if (mobility == eLightEnvMobility_Static && bakedLighting) continue;
        for (EnvironmentLight* l = localLights[mobility].GetHead(); l; l = LinkedList<EnvironmentLight, 0>::Next(l)) {
            if (ls.visibleLightCount >= ls.visibleLightCapacity) break;
            if (!IsLightEnabledForLOD(*l, ls.lodIndex, bakedLighting)) continue;
            ls.AddGroup(l->GetTile());
            ls.visibleLights[ls.visibleLightCount] = l;
            ++ls.visibleLightCount;
        }
    }
}

// The casters' flags are the meshes' category option bits.
static_assert(int(eShadowCaster_Static) == int(RenderObject_Mesh::eCategory_LockTransform));
static_assert(int(eShadowCaster_NeverCached) == int(RenderObject_Mesh::eCategory_Skinned));
static_assert(int(eShadowCaster_StaticAlt) == int(RenderObject_Mesh::eCategory_OptionB));

void HoldTargetForMainPasses(RenderView* view, RenderTargetRegistry* targets, int32_t target) {
    static constexpr int32_t kMainPassIds[] = {13, 9, 10, 7, 6, 11, 12};
    if (!view || !targets || target < 0) return;
    for (int32_t id : kMainPassIds)
        if (RenderPass* main = view->GetPass(id)) main->AddTargetDependency(targets, target);
}

void MarkViewRecord(LightSceneView& view) {
    const RenderView* v = view.mpView;
    if (!v) return;
    const bool secondary = (v->mFlags & RenderView::eFlag_SecondaryKind) != 0;
    // A skipped view draws nothing, and a secondary view has no light grid
    // at the level that computes deferred lighting: neither gets it.
    view.mbSkipLighting = !v->mParams.mbExecute || secondary;
    // The main camera's view shows the debug overlay while a debug render
    // mode other than "Standard" is chosen.
    view.mbDebugOverlay = v->mParams.mKind == eRenderView_Main && RenderConfig::GetDebugRenderMode() != 0;
}

void LightManager::PrepareFrame(LightScene& ls, RenderSceneData* sceneData, bool bakedLighting) {
    ls.mpManager = this;
    ls.sceneRenderData = sceneData;
    ls.bakedLighting = bakedLighting;
    if (sceneData) ls.frameNumber = sceneData->mFrameNumber;
    if (!ls.mpHeap && sceneData) ls.mpHeap = sceneData->mpHeap;
    LinearHeap* heap = ls.mpHeap;
    const bool shadows = RenderConfig::GetShadowQuality() != 0 && ls.qualityLevel != 4;
    ls.deferredChannelCount = ls.qualityLevel <= 1 ? 8u : 4u;
    if (scene) ls.shadowUpdateBudget = scene->mSettings.mLightEnvShadowMaxUpdates;
    // The scene asks for the traced-shadow pass by its trace distance or its ambient occlusion.
    ls.tracedShadowsWanted = scene && KeyLightShadows::TracedShadowsWanted(scene->mSettings.mLightShadowTraceMaxDistance,
                                                                           scene->mSettings.mbHBAOEnabled);

    // The view records: the scene's views (kinds 0, 5, 6 and 7), then the
    // frame's secondary views of the scene (kinds 2 and 4, which the scene's
    // list leaves out), each with a camera and a pass.
    if (sceneData && heap) {
        const RenderFrame::RecordList* frameViews =
            sceneData->mpOwner ? &sceneData->mpOwner->GetViews() : nullptr;
        auto secondaryOfScene = [sceneData](const RenderView* v) {
            return v->mpScene == sceneData && (v->mFlags & RenderView::eFlag_SecondaryKind) != 0;
        };
        int32_t capacity = sceneData->mViews.mCount;
        for (const RenderFrame::Record* r = frameViews ? frameViews->mpHead : nullptr; r; r = r->mpNext)
            capacity += secondaryOfScene(static_cast<const RenderView*>(r)) ? 1 : 0;
        ls.views = capacity > 0 ? heap->NewArray<LightSceneView>(capacity) : nullptr;
        auto record = [&](RenderView* v) {
            if (!ls.views || !v->mParams.mpCamera || ls.viewCount >= capacity) return;
            RenderPass* main = nullptr;
            for (int32_t p = 0; p < RenderPass::kSlotCount && !main; ++p) main = v->GetPass(p);
            if (!main) return;
            Camera* cam = v->mParams.mpCamera;
            LightSceneView& out = ls.views[ls.viewCount++];
            out.mpView = v;
            out.mView = cam->GetViewMatrix();
            out.mProjection = cam->GetProjectionMatrix();
            out.mViewProjection = out.mView * out.mProjection;
            if (const Vector4* planes = cam->GetFrustumPlanes())
                for (int i = 0; i < 6; ++i) out.mPlanes[i] = planes[i];
            out.mNear = cam->GetNearClip();
            out.mFar = cam->GetFarClip();
            out.mPosition = cam->GetWorldPosition();
            out.mWidth = main->mWidth;
            out.mHeight = main->mHeight;
            MarkViewRecord(out);
        };
        for (RenderView* v = sceneData->mViews.mpHead; v; v = v->mpSceneNext)
            if (v->IsSceneKind()) record(v);
        for (RenderFrame::Record* r = frameViews ? frameViews->mpHead : nullptr; r; r = r->mpNext)
            if (secondaryOfScene(static_cast<RenderView*>(r))) record(static_cast<RenderView*>(r));
    }

    // Environment entries: the default one, one more per registered tile.
    ls.envEntryCapacity = environmentTiles.GetCount() + 1;
    ls.envEntries = heap ? heap->NewArray<LightEnvEntry>(ls.envEntryCapacity) : nullptr;
    ls.envEntryCount = ls.envEntries ? 1 : 0;
    if (!ls.envEntries) ls.envEntryCapacity = 0;

    // The dynamic shadow view, in the frame's views ahead of the scene's
    // cameras that read the maps it draws.
    if (sceneData) {
        RenderViewParams p;
        p.mKind = eRenderView_Light;
        ls.envLightShadowView =
            sceneData->mpOwner ? sceneData->mpOwner->AddViewFirst(sceneData, p) : sceneData->CreateView(p);
        if (ls.envLightShadowView)
            ls.envLightShadowView->SetName("\"%s\" EnvLight dynamic shadow view",
                                           scene ? scene->GetName().c_str() : "");
    }

    // The shadow casters and their bounds; an unset box is zero-size.
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(ls.qualityLevel);
    BoundingBox bounds;
    bounds.SetEmpty();
    if (shadows && scene && heap) {
        const std::vector<SceneRenderObject*>& order = SceneRender::GetRenderObjectOrder(scene);
        ls.casters = heap->NewArray<ShadowCaster>(int32_t(order.size()));
        for (size_t i = 0; ls.casters && i < order.size(); ++i) {
            auto* object = dynamic_cast<RenderObjectInterface*>(order[i]);
            // Only meshes cast: other objects may carry the mesh category.
            RenderObject_Mesh* mesh =
                object && object->GetVisibleMesh() ? dynamic_cast<RenderObject_Mesh*>(object) : nullptr;
            if (!mesh || !mesh->CastsShadowThisFrame(bakedLighting)) continue;
            ShadowCaster& c = ls.casters[ls.casterCount++];
            FillShadowCaster(c, *mesh, int32_t(i));
            c.mEntry = ls.AddGroup(object->GetEnvironmentTile().get());
            const Vector3 centre = (c.mBoundsMin + c.mBoundsMax) * 0.5f;
            const Vector3 half = (c.mBoundsMax - c.mBoundsMin) * 0.5f;
            const float radius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
            for (int32_t v = 0; v < ls.viewCount; ++v)
                c.mCoverage = std::max(c.mCoverage, ComputeScreenFade(ComputeScreenSize(ls.views[v], centre, radius),
                                                                      threshold * c.mLODFactor));
            bounds.mMin = Vector3(std::min(bounds.mMin.x, c.mCornersMin.x), std::min(bounds.mMin.y, c.mCornersMin.y),
                                  std::min(bounds.mMin.z, c.mCornersMin.z));
            bounds.mMax = Vector3(std::max(bounds.mMax.x, c.mCornersMax.x), std::max(bounds.mMax.y, c.mCornersMax.y),
                                  std::max(bounds.mMax.z, c.mCornersMax.z));
        }
    }

    // The light probes' static shadow volumes (levels 1 to 3).
    const int32_t lod = ls.lodIndex >= 0 && ls.lodIndex < 4 ? ls.lodIndex : 0;
    if (shadows && heap && ls.qualityLevel >= 1 && ls.qualityLevel <= 3 && lightProbes.GetCount() > 0) {
        ls.shadowVolumes = heap->NewArray<StaticShadowVolume>(lightProbes.GetCount());
        for (LightProbe* p = lightProbes.GetHead(); ls.shadowVolumes && p; p = LinkedList<LightProbe, 0>::Next(p)) {
            if (!p->GetFlag3() || ls.shadowVolumeCount >= lightProbes.GetCount()) continue;
            StaticShadowVolume& v = ls.shadowVolumes[ls.shadowVolumeCount++];
            MakeStaticShadowVolume(v, *p, lod);
            v.mGroup = ls.AddGroup(p->GetTile());
        }
        if (ls.shadowVolumeCount > 0) {
            ls.staticShadowVolumeTexture = internalData.mEntryForQuality[lod].mhStaticShadowVolumeTexture.GetObject();
            // Grouped by environment entry, each entry's volumes in probe order.
            std::stable_sort(ls.shadowVolumes, ls.shadowVolumes + ls.shadowVolumeCount,
                             [](const StaticShadowVolume& a, const StaticShadowVolume& b) { return a.mGroup < b.mGroup; });
        }
    }

    // The shadow bounds: the casters' corner boxes; an unset box is zero-size.
    if (ls.casterCount > 0) {
        ls.shadowBoundsMin = bounds.mMin;
        ls.shadowBoundsMax = bounds.mMax;
    } else {
        ls.shadowBoundsMin = Vector3(0.0f, 0.0f, 0.0f);
        ls.shadowBoundsMax = Vector3(0.0f, 0.0f, 0.0f);
    }

    // The lightmap pages of the LOD entry, when the scene item draws baked light.
    const DCArray<K7LightSceneInternalData::LightmapPage>& pages = internalData.mEntryForQuality[lod].mLightmapPages;
    if (bakedLighting && heap && pages.GetSize() > 0) {
        ls.lightmapPages = heap->NewArray<LightmapPageBinding>(pages.GetSize());
        RenderFrame* frame = ls.GetRenderFrame();
        for (int32_t i = 0; ls.lightmapPages && i < pages.GetSize(); ++i) {
            K7Texture* texture = pages[i].mhTextureAtlas.GetObject();
            if (!texture) continue;  // a page that does not load binds nothing
            const uint32_t id = pages[i].mFlags.Test(1) ? kLightmapParameterAlternate : kLightmapParameter;
            K7EffectParameterMask mask;
            mask.Set(id);
            K7EffectParameterGroup* group = K7EffectParameterGroup::Create(heap, mask);
            if (!group) continue;
            group->SetTexture(id, texture, ZeroResourceView());
            if (frame) group->MarkResourcesUsed(frame);
            LightmapPageBinding& b = ls.lightmapPages[ls.lightmapPageCount++];
            b.mpTexture = texture;
            b.mpGroup = group;
            b.mParameter = id;
        }
    }

    // The rig table: the cinematic buffer's words, two float4 a slot.
    MapCinematicBuffer(ls);

    SelectEnvironments(ls);

    // Directional key lights.
    for (EnvironmentLight* l = directionalLights.GetHead(); l; l = LinkedList<EnvironmentLight, 0>::Next(l)) {
        const bool wanted = shadows && l->mShadowType != eLightEnvShadowType_None;
        int32_t record = -1;
        if (IsLightEnabledForLOD(*l, ls.lodIndex)) {
            const int32_t e = l->mMobility == eLightEnvMobility_Moveable ? -1 : ls.AddGroup(l->GetTile());
            const int32_t first = e >= 0 && e < ls.envEntryCount ? e : 0;
            const int32_t last = e >= 0 && e < ls.envEntryCount ? e + 1 : ls.envEntryCount;
            bool refused = false;
            for (int32_t i = first; i < last && !refused; ++i)
                for (int32_t k = 0; k < 8; ++k) {
                    if (!(l->mGroups.mFlags & (1u << k))) continue;
                    LightEnvGroupSlot& slot = ls.envEntries[i].mSlots[k];
                    if (slot.mKeyLight >= 0) continue;
                    if (record < 0) {
                        record = ls.AddKeyLight(l, wanted);
                        if (record < 0) {
                            refused = true;
                            break;
                        }
                        ls.keyLights[record].mEntry = e;
                        if (wanted) {
                            ls.keyLightEntry = i;
                            ls.keyLightGroup = k;
                            ls.keyLights[record].mpShadowData = l->GetDirectionalShadowState();
                        }
                    }
                    slot.mKeyLight = record;
                }
            if (wanted && record >= 0) {
                if (ls.qualityLevel == 0)
                    ComputeShadowCascades(ls, record);
                else if (ls.qualityLevel >= 3)
                    RenderKeyLightCascadeLayers(ls, record);
            }
        }
        if (wanted && (record >= 0 || l->mMobility == eLightEnvMobility_Stationary))
            ls.keyShadowGroupMask |= l->mGroups.mFlags;
    }

    GatherLocalLights(ls, bakedLighting);
}

uint32_t LightEnvironmentBufferWords(int32_t entries) {
    // 256-byte blocks: a constant buffer is bound at a multiple of 16 constants.
    auto rounded = [](uint32_t words) { return (words + 63u) / 64u * 64u; };
    const uint32_t env = rounded(K7EffectParameterTable::GetEntry(kBufferLightEnv).mSize);
    const uint32_t ambient = rounded(K7EffectParameterTable::GetEntry(kBufferLightAmbient).mSize);
    const uint32_t e = uint32_t(entries > 0 ? entries : 1);
    return uint32_t(kLightSceneGroupCount) * (ambient + (e + 1u) * env);
}

// Per group: its light-environment block, its ambient block, then one
// light-environment block per environment entry, in one buffer kept while
// its size stays; the groups' and slots' parameter groups bind them by
// offset. With a visible light, the slots of groups 0..7 also bind their
// two light masks in the frame's "LightGroupMask" buffer.
void LightManager::BuildLightEnvironmentBlocks(LightScene& ls) {
    auto rounded = [](uint32_t words) { return (words + 63u) / 64u * 64u; };
    const uint32_t envWords = rounded(K7EffectParameterTable::GetEntry(kBufferLightEnv).mSize);
    const uint32_t ambientWords = rounded(K7EffectParameterTable::GetEntry(kBufferLightAmbient).mSize);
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
        const uint32_t baseFlags = ls.qualityLevel <= 1 && (g.mLightCounts[1] + g.mLightCounts[2] > 0) ? 8u : 0u;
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
        in.mInnerConeAngle = l->mSpotAngleInner;
        in.mOuterConeAngle = l->mSpotAngleOuter;
        in.mGroupMask = l->mGroups.mFlags;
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
        const float weights[2] = {l->mIntensityDiffuse, l->mIntensitySpecular};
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
            if (!(l->mGroups.mFlags & (1u << k))) continue;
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
