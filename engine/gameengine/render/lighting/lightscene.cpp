// LightScene, the light manager's per-frame record: its construction, lookups, key lights, shadow instances and the casters' culling dispatch.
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

namespace {

// Lower limit for a rig light's shadow intensity and trace length. AddRigShadowLights wants both
// strictly above it, so a value of exactly 1e-6 counts as off.
constexpr float kEnlightenEpsilon = 1e-6f;

// Treats the point as a row vector with the translation in row 3. The fourth column is ignored and
// nothing is divided by w, so only affine matrices give a right answer.
Vector3 TransformPoint(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Scenes (by name) whose key-light overflow was logged this run.
std::set<std::string>& LoggedKeyLightOverflow() {
    // Lives outside LightScene because the scene record is made anew each frame; a member set
    // would forget the name and the overflow line would be logged every frame.
    static std::set<std::string> scenes;
    return scenes;
}

}  // namespace

Vector3 NormalisedOrAsIs(const Vector3& v) {
    const float lsq = v.x * v.x + v.y * v.y + v.z * v.z;
    // Keeps the division below away from zero. The caller then gets a vector that is not of unit
    // length, so the result must not be assumed to be normalised.
    if (lsq < kNormalizeMinLengthSquared) return v;
    const float inv = 1.0f / std::sqrt(lsq);
    return {v.x * inv, v.y * inv, v.z * inv};
}

void WorldCornerBox(const BoundingBox& box, const Transform& world, Vector3& outMin, Vector3& outMax) {
    // The box of the eight turned corners: the turned centre, widened on
    // each axis by the turned half-axes' lengths along it.
    const Vector3 centre = ((box.mMin + box.mMax) * 0.5f) * world;
    const Vector3 half = (box.mMax - box.mMin) * 0.5f;
    // The half-axes are directions, so they take the rotation only; the translation is already in
    // the centre. Half sizes (2, 1, 0) turned 90 degrees about z give axes along y and x, hence an
    // extent of (1, 2, 0).
    const Vector3 a = Vector3(half.x, 0.0f, 0.0f) * world.mRot;
    const Vector3 b = Vector3(0.0f, half.y, 0.0f) * world.mRot;
    const Vector3 c = Vector3(0.0f, 0.0f, half.z) * world.mRot;
    const Vector3 extent(std::fabs(a.x) + std::fabs(b.x) + std::fabs(c.x), std::fabs(a.y) + std::fabs(b.y) + std::fabs(c.y),
                         std::fabs(a.z) + std::fabs(b.z) + std::fabs(c.z));
    outMin = centre - extent;
    outMax = centre + extent;
}

float ComputeScreenFade(float size, float threshold) {
    // Turns the fade off for a zero or tiny threshold, which would otherwise make the divisor
    // below zero or nearly so.
    if (threshold <= 1e-6f) return 1.0f;
    // The fade runs over the tenth above the threshold. With threshold 0.2, a size of 0.2 gives 0,
    // 0.21 gives 0.5, and 0.22 or more gives 1.
    const float f = (size - threshold) / (0.1f * threshold);
    return f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
}

float ComputeScreenSize(const LightSceneView& view, const Vector3& centre, float radius) {
    const float distance = (centre - view.mPosition).Length();
    // Covers a camera inside or on the sphere, and also the zero distance that the division below
    // could not take.
    if (distance <= radius) return 1.0f;
    // The projection's y scale turns radius over distance into a share of the view's height:
    // radius 1 at distance 4 with a y scale of 1 gives 0.25. The absolute value lets a projection
    // with flipped y give the same size.
    const float size = radius * std::fabs(view.mProjection.m[1][1]) / distance;
    return size < 1.0f ? size : 1.0f;
}

int32_t LightSceneLODIndex(int32_t qualityLevel) {
    // Only 0, 1 and 4 are told apart; other values, negative ones included, fall to 2. The result
    // therefore stays within 0..3, the range for which IsLightEnabledForLOD has a LOD bit.
    return qualityLevel == 0 ? 0 : qualityLevel == 1 ? 1 : qualityLevel == 4 ? 3 : 2;
}

bool IsLightEnabledForLOD(const EnvironmentLight& light, int32_t lodIndex, bool bakedLighting) {
    constexpr uint32_t kOn = EnvironmentLight::eFlag_Enabled | EnvironmentLight::eFlag_TileVisible |
                             EnvironmentLight::eFlag_GroupEnabled;
    // All three bits must be set together; a plain non-zero test would let a light through with
    // only one of them.
    if ((light.mFlags & kOn) != kOn) return false;
    // A LOD bit marks the quality at which the light's LOD behaviour
    // applies: Disable turns the light off there; BakeOnly leaves only its
    // baked share, so it is off for a scene item that draws baked lighting.
    const uint32_t bit = lodIndex == 0   ? EnvironmentLight::eFlag_LODHigh
                         : lodIndex == 1 ? EnvironmentLight::eFlag_LODMedium
                         : lodIndex >= 2 && lodIndex <= 3 ? EnvironmentLight::eFlag_LODLow
                                                          : 0u;
    // An index outside 0..3 yields no bit, so the LOD behaviour cannot switch the light off there.
    const bool lodActive = bit != 0 && (light.mFlags & bit) != 0;
    if (!lodActive) return true;
    if (light.mLODBehavior == eLightEnvLODBehavior_Disable) return false;
    // Reached only with the LOD bit set. BakeOnly turns the light off just when baked lighting is
    // drawn; other behaviours leave it on.
    return !(bakedLighting && light.mLODBehavior == eLightEnvLODBehavior_BakeOnly);
}

LightScene::LightScene(LightManager* manager, LinearHeap* heap) : mpManager(manager), mpHeap(heap) {
    shadowAtlasDesc.mFormat = -1;
    shadowAtlasDesc.mSize = 0;
    // The box starts inside out, minimum above maximum, so that the first bounds merged in by min
    // and max replace both corners. Until then it must not be read as a real box.
    lightBoundsMin = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
    lightBoundsMax = Vector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

int32_t LightScene::FindGroupIndex(const EnvironmentTile* tile) const {
    // Entry 0 is the default entry and stands for "no tile", which is why both searches start at 1
    // and -1 is left to mean a tile that is not listed.
    if (!tile) return 0;
    for (int32_t i = 1; i < envEntryCount; ++i)
        if (envEntries[i].mpTile == tile) return i;
    return -1;
}

int32_t LightScene::FindGroupIndexByName(Symbol name) const {
    // The empty name means the default entry. An entry whose tile had no agent when it was added
    // has an empty name too, so it can be found by tile but not by name. Of entries sharing a
    // name, the first added wins.
    if (name == Symbol()) return 0;
    for (int32_t i = 1; i < envEntryCount; ++i)
        if (envEntries[i].mName == name) return i;
    return -1;
}

// Adding a tile twice gives the same index. The default entry must already be counted: with
// envEntryCount at 0 the tile would land in slot 0, which the lookups skip and treat as the
// default.
int32_t LightScene::AddGroup(EnvironmentTile* tile) {
    if (!tile) return 0;
    const int32_t found = FindGroupIndex(tile);
    if (found >= 0) return found;
    if (!envEntries || envEntryCount >= envEntryCapacity) return -1;
    LightEnvEntry& e = envEntries[envEntryCount];
    // Resets every group slot to its defaults, above all the key-light and shadow-target indices
    // to -1, before the tile's own values go in.
    e = LightEnvEntry{};
    e.mpTile = tile;
    e.mName = tile->GetAgent() ? tile->GetName() : Symbol();
    e.mTransform = tile->mTransform;
    return envEntryCount++;
}

K7EffectParameterGroup* LightScene::GetGroupParameters(int32_t& mask, int32_t entry, int32_t group,
                                                       bool first) const {
    if (group < 0 || group >= kLightSceneGroupCount) return nullptr;
    // The unsigned cast sends negative indices the same way as too large ones: the -1 of a failed
    // FindGroupIndex becomes 4294967295 and ends at the default parameters. `mask` is left as it
    // was on this path.
    if (uint32_t(entry) >= uint32_t(envEntryCount)) return groups[group].mpDefaultParameters;
    const LightEnvGroupSlot& slot = envEntries[entry].mSlots[group];
    // Bits are added, never cleared, so the caller must initialise the mask and can gather several
    // groups into it.
    mask |= slot.mParameterMask;
    return slot.mpParameters[first ? 0 : 1];
}

void LightScene::SelectStaticShadowVolumes(ShadowVolumeSelection& out, int32_t entry, const Vector3& center,
                                           float radius) const {
    out.mCount = 0;
    // Takes the first three matching volumes in array order, not the nearest, so the order of
    // shadowVolumes decides which ones win where more than three overlap.
    for (int32_t i = 0; i < shadowVolumeCount && out.mCount < 3; ++i) {
        const StaticShadowVolume& v = shadowVolumes[i];
        if (v.mGroup != entry) continue;
        const Vector3 p = TransformPoint(center, v.mWorldToLocal);
        // Distance from the point to the box along one axis, 0 between its faces: for a box from
        // -2 to 2, x = 3 gives 1 and x = 1 gives 0. The three together give the distance to the
        // nearest point of the box.
        const float dx = p.x < v.mBoxMin.x ? v.mBoxMin.x - p.x : p.x > v.mBoxMax.x ? p.x - v.mBoxMax.x : 0.0f;
        const float dy = p.y < v.mBoxMin.y ? v.mBoxMin.y - p.y : p.y > v.mBoxMax.y ? p.y - v.mBoxMax.y : 0.0f;
        const float dz = p.z < v.mBoxMin.z ? v.mBoxMin.z - p.z : p.z > v.mBoxMax.z ? p.z - v.mBoxMax.z : 0.0f;
        // Compares squares to spare a root. A sphere that just touches the box still counts.
        if (dx * dx + dy * dy + dz * dz > radius * radius) continue;
        const int32_t s = out.mCount++;
        // Stores the matrix by columns: the dot product of (x, y, z, 1) with vector c gives
        // texture coordinate c. Volume s takes vectors 3s to 3s + 2, so volume 1 fills 3, 4 and 5.
        for (int c = 0; c < 3; ++c)
            out.mMatrix[s * 3 + c] = Vector4(v.mWorldToTexture.m[0][c], v.mWorldToTexture.m[1][c],
                                             v.mWorldToTexture.m[2][c], v.mWorldToTexture.m[3][c]);
        out.mScale[s] = Vector4(v.mScale.x, v.mScale.y, v.mScale.z, 0.0f);
        out.mBias[s] = Vector4(v.mBias.x, v.mBias.y, v.mBias.z, 0.0f);
    }
    // Fills the unused slots so that no stale values are left in the output. The vector (0, 0, 0,
    // -1) gives -1 on each axis for whatever point is put through it, and scale and bias are zero.
    for (int32_t s = out.mCount; s < 3; ++s) {
        for (int c = 0; c < 3; ++c) out.mMatrix[s * 3 + c] = Vector4(0.0f, 0.0f, 0.0f, -1.0f);
        out.mScale[s] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        out.mBias[s] = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

int32_t LightScene::AddRigShadowLights(CinematicLightRig* rig, const Matrix4& view) {
    if (!rigShadowLights || !rig) return 0;
    // A rig already listed keeps its slot, and its vectors are not computed again, so they stay in
    // the space of the view passed on the first call. The search starts at 1 because slot 0 means
    // "no rig".
    for (int32_t i = 1; i < rigCount; ++i)
        if (rigs[i] == rig) return i;
    if (rigCount >= kLightSceneRigSlots) return 0;
    const int32_t slot = rigCount++;
    rigs[slot] = rig;
    static constexpr int32_t kRigSlots[2] = {0, 2};  // key, rim
    for (int k = 0; k < 2; ++k) {
        // Two vectors per slot, key then rim: slot 3 writes elements 6 and 7. The table therefore
        // needs 2 x kLightSceneRigSlots elements.
        Vector4& out = rigShadowLights[2 * slot + k];
        // Cleared before the tests below, so a light that is missing or casts no traced shadow
        // leaves a trace length of 0 in w.
        out = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
        const CinematicLight* light = rig->GetLight(kRigSlots[k]);
        // Written as "not greater" rather than "less or equal" so that a NaN intensity or length
        // is rejected as well.
        if (!light || !(light->shadowIntensity > kEnlightenEpsilon) ||
            !(light->shadowTraceLength > kEnlightenEpsilon))
            continue;
        const Vector3 d(-light->direction.x, -light->direction.y, -light->direction.z);
        // Turns the reversed light direction into view space with the matrix's upper three rows
        // only; a direction must not pick up the translation in row 3. The trace length travels in
        // w.
        out = Vector4(d.x * view.m[0][0] + d.y * view.m[1][0] + d.z * view.m[2][0],
                      d.x * view.m[0][1] + d.y * view.m[1][1] + d.z * view.m[2][1],
                      d.x * view.m[0][2] + d.y * view.m[1][2] + d.z * view.m[2][2], light->shadowTraceLength);
    }
    return slot;
}

// The light must not be null, as its settings are copied at once; later changes to it do not reach
// the record. The shadow and cascade fields keep their defaults here.
int32_t LightScene::AddKeyLight(EnvironmentLight* light, bool shadowData) {
    if (keyLightCount >= kLightSceneKeyLightCapacity) {
        const Scene* scene = mpManager ? mpManager->GetScene() : nullptr;
        const std::string name = scene ? scene->GetName().c_str() : "";
        // insert() reports true only the first time a name is added, which limits the log to one
        // line per name. Scenes without a name, and a missing scene, share the empty one.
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
    r.mGroupMask = light->mGroups.mFlags.mFlags;
    r.mLODFlags = light->mFlags & EnvironmentLight::eFlag_LODMask;
    r.mbShadowData = shadowData;
    // The light shines along its local +z axis, turned by the world rotation.
    r.mDirection = NormalisedOrAsIs(Vector3(0.0f, 0.0f, 1.0f) * light->mWorldTransform.mRot);
    return keyLightCount++;
}

bool LightScene::ReserveShadowInstances(const ShadowInstanceOwner* owner, ShadowInstanceReservation& out,
                                        uint32_t n) {
    // Cleared before the first test, so each failing return leaves an empty reservation.
    out = ShadowInstanceReservation{};
    if (!owner || !owner->mpHeap || n == 0) return false;
    ShadowInstanceChunk* chunk = nullptr;
    // Takes the first chunk of this owner with room for all n; a reservation is never split over
    // two chunks. New chunks go to the head of the list, so the newest is tried first.
    for (ShadowInstanceChunk* c = shadowInstanceChunks; c && !chunk; c = c->mpNext)
        if (c->mpOwner == owner && c->mUsed + n <= c->mCapacity) chunk = c;
    if (!chunk) {
        const uint32_t capacity = n > ShadowInstanceChunk::kMinCapacity ? n : ShadowInstanceChunk::kMinCapacity;
        // Bounds the sizes worked out below: at 16777216 instances the batch data is 512 MiB and
        // the indirect words number 83886080, both still within 32 bits.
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
        // Two 16-byte elements per instance, which must agree with the 32 bytes of kBatchBytes.
        keys[2].mCount = capacity * 2;
        K7GFXBufferPool::BufferResult results[3];
        // All three buffers are had before a chunk is made or linked, so a failure here leaves the
        // chunk list as it was.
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
        // Zeroes the whole capacity, not just the n slots asked for, because later reservations
        // share the chunk and get their part without clearing it.
        if (chunk->mpBatchWrite)
            std::memset(chunk->mpBatchWrite, 0, size_t(capacity) * ShadowInstanceChunk::kBatchBytes);
        chunk->mCapacity = capacity;
        chunk->mpNext = shadowInstanceChunks;
        shadowInstanceChunks = chunk;
    }
    // The offsets come from mUsed before it grows. With 10 slots taken, the batch data starts 320
    // bytes in, the first argument word is 50 and the first instance is 10.
    out.mpBatchData = chunk->mpBatchWrite ? chunk->mpBatchWrite + size_t(chunk->mUsed) * 32 : nullptr;
    out.mpIndirectDraw = chunk->mpIndirectDraw;
    out.mpInstanceStart = chunk->mpInstanceStart;
    out.mFirstArgument = chunk->mUsed * ShadowInstanceChunk::kIndirectWords;
    out.mFirstInstance = chunk->mUsed;
    out.mCount = n;
    chunk->mUsed += n;
    return true;
}

// The result can be null when neither a frame nor scene render data with an owner is set, so
// callers must test it.
RenderFrame* LightScene::GetRenderFrame() const {
    if (renderFrame) return renderFrame;
    return sceneRenderData && sceneRenderData->mpOwner ? sceneRenderData->mpOwner->GetFrame() : nullptr;
}

const ShadowInstanceOwner* LightScene::OwnerFor(RenderFrame* frame, LinearHeap* heap, RenderPass* pass) {
    // Equal triples must give the same record, since ReserveShadowInstances matches chunks by the
    // owner's address; a second record would keep its casters out of chunks that still have room.
    for (ShadowInstanceOwner* o = shadowInstanceOwners; o; o = o->mpNext)
        if (o->mpFrame == frame && o->mpHeap == heap && o->mpPass == pass) return o;
    ShadowInstanceOwner* o = heap ? heap->New<ShadowInstanceOwner>() : nullptr;
    if (!o) return nullptr;
    o->mpFrame = frame;
    o->mpHeap = heap;
    o->mpPass = pass;
    // Taken once, when the record is made; DispatchShadowCulling later fetches the culling program
    // with this number.
    o->mFrameNumber = sceneRenderData ? sceneRenderData->mFrameNumber : 0;
    o->mpNext = shadowInstanceOwners;
    shadowInstanceOwners = o;
    return o;
}

// Must run after the frame's last ReserveShadowInstances: each dispatch copies its chunk's count,
// so slots reserved later would not be culled.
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
        // The group is created for exactly these parameters, so a buffer bound below needs its bit
        // set here first.
        K7EffectParameterMask mask;
        mask.Set(kBatchData);
        mask.Set(kIndirectDraw);
        mask.Set(kInstanceStart);
        K7EffectParameterGroup* group = K7EffectParameterGroup::Create(owner->mpHeap, mask);
        GFXDispatch* dispatch = AddDispatchToPass(owner->mpPass);
        if (!group || !dispatch) continue;
        const ResourceViewDesc none = ZeroResourceView();
        group->SetBufferWithDesc(kBatchData, c->mpBatchData, none);
        group->SetBufferWithDesc(kIndirectDraw, c->mpIndirectDraw, none);
        group->SetBufferWithDesc(kInstanceStart, c->mpInstanceStart, none);
        if (owner->mpFrame) group->MarkResourcesUsed(owner->mpFrame);
        dispatch->mParameters.AddGroupSettingIds(owner->mpHeap, group);
        dispatch->mpProgram = program;
        // Covers the slots handed out, not the chunk's capacity: reservations of 10 and 20 in a
        // chunk of 512 give 30.
        dispatch->mThreads[0] = c->mUsed;
        dispatch->mThreads[1] = 1;
        dispatch->mThreads[2] = 1;
        ++recorded;
    }
    return recorded;
}
