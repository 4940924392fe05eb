// The key light's cascades: ComputeShadowCascades and RenderKeyLightCascadeLayers (FillLightScene), ApplyKeyLightCascades (RecordDeferredShadows).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gameengine/core/base/linearheap.h"
#include "gameengine/render/gfx/gfxplatform.h"
#include "gameengine/render/gfx/effects/k7effectcache.h"
#include "gameengine/render/gfx/effects/k7effectfeatures.h"
#include "gameengine/render/gfx/k7occlusion.h"
#include "gameengine/render/gfx/effects/k7effecttypes.h"
#include "gameengine/render/gfx/k7effectparametergroup.h"
#include "gameengine/render/gfx/k7effectparametertable.h"
#include "gameengine/render/gfx/k7effectparameterlist.h"
#include "gameengine/render/gfx/k7gfxbufferpool.h"
#include "gameengine/render/lighting/environmentlight.h"
#include "gameengine/render/lighting/keylightrecording.h"
#include "gameengine/render/lighting/shadows/keylightshadows.h"
#include "gameengine/render/lighting/lightclusteringjob.h"
#include "gameengine/render/lighting/lightmanager.h"
#include "gameengine/render/lighting/lightprobedata.h"
#include "gameengine/render/lighting/lightscene.h"
#include "gameengine/render/lighting/shadows/shadowatlas.h"
#include "gameengine/render/lighting/shadows/shadowcamera.h"
#include "gameengine/render/gfx/renderconfig.h"
#include "gameengine/render/gfx/renderframe.h"
#include "gameengine/render/gfx/renderframeviews.h"
#include "gameengine/render/gfx/rendertargets.h"
#include "gameengine/render/gfx/rendertargettable.h"
#include "gameengine/render/draw/renderutility.h"
#include "gameengine/render/gfx/renderview.h"
#include "gameengine/render/pipeline/scenepipeline.h"
#include "gameengine/scene/world/cameras/camera.h"
#include "gameengine/scene/world/scenes/scene.h"

// The directional key light's cascades: computed on the GPU at level 0,
// drawn into the light's cascade layers at levels 3 and 4, and applied as
// deferred shadows at levels 2 and 3; and the recording helpers the
// deferred-shadow steps share.

namespace KeyLightShadows {

bool GetFrameContext(LightScene& ls, FrameContext& out) {
    out = FrameContext();
    out.mpFrame = ls.GetRenderFrame();
    for (int32_t v = 0; v < ls.viewCount && !out.mpMainView; ++v)
        if (ls.views[v].mpView && ls.views[v].mpView->mParams.mpCamera) out.mpMainView = ls.views[v].mpView;
    if (!out.mpMainView) return false;
    out.mpCamera = out.mpMainView->mParams.mpCamera;
    out.mbReversed = out.mpCamera->UsesReversedDepth();
    return true;
}

K7EffectCacheProgram* GetProgram(RenderFrame* frame, const char* effect, const char* user) {
    K7EffectCache* cache = K7EffectCache::Get();
    const int32_t type = FindEffectTypeByName(effect);
    if (!cache || !frame || type < 0) return nullptr;
    return cache->GetProgramByType(frame, frame->GetFrameNumber(), type, user);
}

K7EffectCacheProgram* GetShadowProgram(RenderFrame* frame, const char* effect, const char* user, uint32_t flags) {
    K7EffectCache* cache = K7EffectCache::Get();
    const int32_t type = FindEffectTypeByName(effect);
    if (!cache || !frame || type < 0) return nullptr;
    static const int32_t kFeatures[3] = {FindEffectFeatureByToken("SHADOW_APPLY_MODULATED"),
                                         FindEffectFeatureByToken("SHADOW_APPLY_TILE"),
                                         FindEffectFeatureByToken("STATIC_SHADOW_TEXTURE")};
    K7EffectStaticFeatures features;
    for (int32_t i = 0; i < 3; ++i)
        if ((flags & (1u << uint32_t(i))) && kFeatures[i] >= 0 && kFeatures[i] < kEffectStaticFeatureCount)
            features.Set(kFeatures[i]);
    return cache->GetProgram(frame, frame->GetFrameNumber(), type, features, 0, -1, user);
}

uint32_t ShadowProgramFlags(bool modulated, int32_t entry, int32_t entryCount, bool baked) {
    uint32_t flags = modulated ? uint32_t(eShadowProgram_Modulated) : 0u;
    // Entry 0 is the default environment and -1 every entry: only a tile's own entry is one to keep to.
    if (entry > 0 && entry < entryCount) flags |= eShadowProgram_EntryValid;
    if (baked) flags |= eShadowProgram_Baked;
    return flags;
}

K7EffectParameterGroup* MakeGroup(RenderFrame* frame, const uint32_t* ids, int32_t n, float** shadowBlock) {
    if (!frame) return nullptr;
    K7EffectParameterMask mask;
    for (int32_t i = 0; i < n; ++i) mask.Set(ids[i]);
    if (shadowBlock) mask.Set(kBufferShadow);
    void* blocks[kK7EffectParameterBufferCount] = {};
    K7EffectParameterList list;
    K7EffectParameterGroup* group = list.AllocateBuffers(frame, blocks, mask);
    if (shadowBlock) {
        *shadowBlock = static_cast<float*>(blocks[kBufferShadow]);
        if (*shadowBlock)
            std::memset(*shadowBlock, 0, size_t(K7EffectParameterTable::GetEntry(kBufferShadow).mSize) * 4);
    }
    return group;
}

bool AddFullScreenDraw(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group,
                       const K7RenderStateBlock& state) {
    return RenderUtility::DrawFullScreenPass(pass, program, group, state, 0) != nullptr;
}

LightVolume LocalLightVolume(const EnvironmentLight& light) {
    LightVolume v;
    v.mbCone = light.mType == eLightEnvType_Spot && std::cos(light.mSpotAngleOuter * 0.5f) > kConeVolumeMinCos;
    MatrixUniformScaleRotationTranslation(v.mWorld, kLightVolumeScale * std::max(light.mRadius, 0.0f),
                                          light.mWorldTransform.mRot, light.mWorldTransform.mTrans);
    return v;
}

bool AddLightVolumeDraw(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group,
                        const K7RenderStateBlock& state, const LightVolume& volume) {
    K7RenderStateBlock s = state;
    K7RenderStateBlock::SetField(s, eRenderState_DepthClip, 0);
    return RenderUtility::DrawVolumePass(pass, program, group, s,
                                         volume.mbCone ? RenderUtility::eMesh_DoubleCylinder
                                                       : RenderUtility::eMesh_SolidSphere,
                                         volume.mWorld) != nullptr;
}

void WriteMatrix(float* words, const Matrix4& m) {
    static_assert(sizeof(Matrix4) == 64);
    if (words) std::memcpy(words, &m, 64);
}

bool BoxInsideCamera(Camera& camera, const Vector3& lo, const Vector3& hi) {
    const Vector4* planes = camera.GetFrustumPlanes();
    if (!planes) return true;
    const int32_t count = std::min(camera.GetFrustumPlaneCount(), 6);
    for (int32_t i = 0; i < count; ++i) {
        const Vector4& p = planes[i];
        // The corner furthest along the plane's normal.
        const Vector3 c(p.x >= 0.0f ? hi.x : lo.x, p.y >= 0.0f ? hi.y : lo.y, p.z >= 0.0f ? hi.z : lo.z);
        if (p.x * c.x + p.y * c.y + p.z * c.z + p.w < 0.0f) return false;
    }
    return true;
}

bool CastsForKeyLight(const LightScene& ls, int32_t index, const EnvironmentLight& light, int32_t entry) {
    const ShadowCaster& c = ls.casters[index];
    if (c.mCoverage < kMinCasterCoverage) return false;
    if (!(c.mLightGroupMask & light.mGroups.mFlags.mFlags)) return false;
    return entry < 0 || c.mEntry == entry;
}

void AddCasterView(LightScene& ls, int32_t index, RenderView* view) {
    if (!ls.mpHeap || !view || index < 0 || index >= ls.casterCount) return;
    if (!ls.casterShadowViews) {
        ls.casterShadowViews = ls.mpHeap->NewArray<RenderObjectViewList>(ls.casterCount);
        if (!ls.casterShadowViews) return;
    }
    AppendObjectView(&ls.casterShadowViews[index], view, ls.mpHeap);
}

K7OcclusionQuerySet* ShadowCullingSet(LightScene& ls, Camera* camera, float threshold) {
    if (!camera) return nullptr;
    RenderFrameViews* views = ls.sceneRenderData ? ls.sceneRenderData->mpOwner : nullptr;
    K7OcclusionFrame* occlusion = views ? views->GetOcclusionFrame() : nullptr;
    if (!occlusion) {
        if (!ls.shadowOcclusion && ls.mpHeap) ls.shadowOcclusion = K7OcclusionFrame::Create(ls.mpHeap);
        occlusion = ls.shadowOcclusion;
    }
    return occlusion ? occlusion->CreateQuerySet(camera, threshold) : nullptr;
}

bool QueryCasterBounds(K7OcclusionQuerySet* set, const ShadowCaster& c) {
    if (!set) return true;
    K7OcclusionQueryDesc d;
    const Vector3 half = (c.mBoundsMax - c.mBoundsMin) * 0.5f;
    d.mSphere.mCenter = (c.mBoundsMin + c.mBoundsMax) * 0.5f;
    d.mSphere.mRadius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    for (int32_t i = 0; i < 8; ++i)
        d.mCorners[i] = Vector3((i & 1) ? c.mBoundsMax.x : c.mBoundsMin.x, (i & 2) ? c.mBoundsMax.y : c.mBoundsMin.y,
                                (i & 4) ? c.mBoundsMax.z : c.mBoundsMin.z);
    K7OcclusionQuery* query = set->QueryBounds(d);
    return !query || K7OcclusionQuery::IsNotHidden(query);
}

bool AddQueriedCasterView(LightScene& ls, int32_t index, RenderView* view) {
    if (!view || index < 0 || index >= ls.casterCount) return false;
    if (!QueryCasterBounds(view->mParams.mpOcclusionSet, ls.casters[index])) return false;
    AddCasterView(ls, index, view);
    return true;
}

int32_t CullKeyLightCasters(LightScene& ls, const KeyLightRecord& record, Camera& camera, K7OcclusionQuerySet* set,
                            bool dynamicOnly, int32_t* out) {
    if (!record.mpLight || !out) return 0;
    int32_t found = 0;
    for (int32_t i = 0; i < ls.casterCount; ++i) {
        if (!CastsForKeyLight(ls, i, *record.mpLight, record.mEntry)) continue;
        const ShadowCaster& c = ls.casters[i];
        if (dynamicOnly && (c.mFlags & (eShadowCaster_Static | eShadowCaster_StaticAlt))) continue;
        if (!BoxInsideCamera(camera, c.mBoundsMin, c.mBoundsMax)) continue;
        if (!QueryCasterBounds(set, c)) continue;
        out[found++] = i;
    }
    return found;
}

void SetKeyLightShadowView(LightScene& ls, RenderView* view, K7OcclusionQuerySet* set, const int32_t* kept,
                           int32_t count) {
    if (!view) return;
    // The view's draws ask its set, as the casters were asked.
    view->mParams.mpOcclusionSet = set;
    for (int32_t k = 0; kept && k < count; ++k) AddCasterView(ls, kept[k], view);
}

}  // namespace KeyLightShadows

using namespace KeyLightShadows;

namespace {

Distances KeyDistances(const LightManager& m, const Camera& camera, bool limitFar) {
    const Scene* scene = m.GetScene();
    const float minDistance = scene ? scene->mSettings.mLightEnvShadowMinDistance : 0.0f;
    const float maxDistance = scene ? scene->mSettings.mLightEnvShadowMaxDistance : 0.0f;
    return ShadowDistances(camera.GetNearClip(), camera.GetFarClip(), limitFar, minDistance, maxDistance);
}

float SplitBias(const LightManager& m) {
    const Scene* scene = m.GetScene();
    return scene ? scene->mSettings.mLightEnvShadowCascadeSplitBias : 0.0f;
}

K7GFXBuffer* AcquireBuffer(RenderFrame* frame, int32_t format, uint32_t usage, uint32_t count) {
    if (!frame) return nullptr;
    K7GFXBufferKey key;
    key.mFormat = format;
    key.mUsage = usage;
    key.mCount = count;
    // Written by the GPU alone: the device buffer is made in its first frame
    // (without an access the pool never made one, and the passes wrote nowhere).
    key.mAccess = K7GFXBufferKey::eAccess_Upload;
    K7GFXBufferPool::BufferResult result;
    return K7GFXBufferPool::Acquire(frame, &result, key) ? result.mpBuffer : nullptr;
}

RenderPass* AddComputePass(RenderView* view, RenderTargetRegistry* registry, const char* name) {
    if (!view) return nullptr;
    RenderPassParams p;
    p.mbClearWhenTargetsChange = 0;
    RenderPass* pass = view->AddPass(p, registry);
    if (pass) pass->SetName("%s", name);
    return pass;
}

GFXDispatch* AddDispatch(RenderPass* pass, K7EffectCacheProgram* program, K7EffectParameterGroup* group, uint32_t x,
                         uint32_t y, uint32_t z) {
    if (!pass) return nullptr;
    GFXDispatch* d = pass->AddDispatch();
    if (!d) return nullptr;
    if (group) d->mParameters.AddGroupSettingIds(pass->mpHeap, group);
    d->mpProgram = program;
    d->mThreads[0] = x;
    d->mThreads[1] = y;
    d->mThreads[2] = z;
    return d;
}

// The 11 bound values of a caster: min, max, centre, radius, LOD factor.
DepthCullCaster MakeDepthCullCaster(const ShadowCaster& c) {
    DepthCullCaster out;
    const Vector3 centre = (c.mBoundsMin + c.mBoundsMax) * 0.5f;
    const Vector3 half = (c.mBoundsMax - c.mBoundsMin) * 0.5f;
    const float v[11] = {c.mBoundsMin.x, c.mBoundsMin.y, c.mBoundsMin.z, c.mBoundsMax.x, c.mBoundsMax.y,
                         c.mBoundsMax.z, centre.x, centre.y, centre.z,
                         std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z), c.mLODFactor};
    std::copy(v, v + 11, out.mValues);
    out.mObjectIndex = c.mObjectIndex;
    return out;
}

// A key of what a cascade band's depth is drawn from: an FNV-1a hash of
// the band's matrix and of each caster drawn in it (its object, rebuild and
// change keys, flags, world matrix and boxes). A live band draws what no
// key holds: a skinned caster's pose is in none.
struct BandKey {
    uint64_t mHash = 1469598103934665603ull;
    bool mbLive = false;
    int32_t mCasters = 0;
    void AddBytes(const void* bytes, size_t size) {
        const auto* b = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < size; ++i) mHash = (mHash ^ b[i]) * 1099511628211ull;
    }
    void MarkLive() { mbLive = true; }
    void AddCaster(const ShadowCaster& c) {
        ++mCasters;
        if (c.mFlags & eShadowCaster_NeverCached) mbLive = true;
        const float boxes[12] = {c.mBoundsMin.x,  c.mBoundsMin.y,  c.mBoundsMin.z,  c.mBoundsMax.x,
                                 c.mBoundsMax.y,  c.mBoundsMax.z,  c.mCornersMin.x, c.mCornersMin.y,
                                 c.mCornersMin.z, c.mCornersMax.x, c.mCornersMax.y, c.mCornersMax.z};
        AddBytes(&c.mObjectIndex, sizeof c.mObjectIndex);
        AddBytes(c.mSortKeys, sizeof c.mSortKeys);
        AddBytes(&c.mFlags, sizeof c.mFlags);
        AddBytes(&c.mTransformKey, sizeof c.mTransformKey);
        AddBytes(boxes, sizeof boxes);
    }
    // 0 for a live band; never 0 otherwise.
    uint64_t Value() const { return mbLive ? 0 : mHash ? mHash : 1; }
};

// The wide blur of a cascade's conversion summed a line at a time (the
// program's passes 1 and 2) rather than over its square in one (pass 0).
bool gSeparableWideBlur = true;
constexpr uint32_t kRowsPass = 1, kColumnsPass = 2;

// The frame's scratch of a conversion's row sums: two floats a texel of a
// layer, R x R.
int32_t RowSumTarget(LightScene& ls, uint32_t resolution, const String& lightName) {
    if (!ls.targets || resolution == 0) return -1;
    RenderTargetDesc desc;
    desc.mWidth = desc.mHeight = int32_t(resolution);
    desc.mUsage = eRenderTargetUsage_RG32F;
    desc.mTargetKind = 1;
    desc.mMultisample = SampleCountToCode(1);
    const int32_t id = RenderView::AddTransientTarget(ls.targets, desc);
    if (id >= 0) RenderView::SetTransientTargetName(ls.targets, id, "Key EVSM Row Sums %s", lightName.c_str());
    return id;
}

// The fit of one level-0 cascade, the steps the cascade frustum compute
// takes for the words it writes: the camera frustum part between view depths
// z0 and z1 (its corners by the projection's scale) in the key light's view,
// its depth widened to the shadow bounds' corners.
struct CascadeFit {
    Vector3 mLo, mHi;
};

CascadeFit FitCascade(const Matrix4& cameraToLight, const Matrix4& projection, const Matrix4& lightView,
                      const Vector3& boundsMin, const Vector3& boundsMax, float z0, float z1) {
    CascadeFit fit;
    fit.mLo = Vector3(1e30f, 1e30f, 1e30f);
    fit.mHi = Vector3(-1e30f, -1e30f, -1e30f);
    auto grow = [&](const Vector3& l, bool xy) {
        if (xy) {
            fit.mLo.x = std::min(fit.mLo.x, l.x), fit.mHi.x = std::max(fit.mHi.x, l.x);
            fit.mLo.y = std::min(fit.mLo.y, l.y), fit.mHi.y = std::max(fit.mHi.y, l.y);
        }
        fit.mLo.z = std::min(fit.mLo.z, l.z), fit.mHi.z = std::max(fit.mHi.z, l.z);
    };
    for (int32_t c = 0; c < 8; ++c) {
        const float z = (c & 4) ? z1 : z0;
        const float sx = (c & 1) ? 1.0f : -1.0f, sy = (c & 2) ? 1.0f : -1.0f;
        grow(Vector3(sx * z / projection.m[0][0], sy * z / projection.m[1][1], -z) * cameraToLight, true);
    }
    for (int32_t c = 0; c < 8; ++c)
        grow(Vector3((c & 1) ? boundsMax.x : boundsMin.x, (c & 2) ? boundsMax.y : boundsMin.y,
                     (c & 4) ? boundsMax.z : boundsMin.z) *
                 lightView,
             false);
    return fit;
}

// The views of the level-0 cascade buffers, whole, in 32-bit words: the
// distances (5 words) and the cascades (15 words a cascade and the count, in
// as many four-float elements, which the programs read as raw words).
constexpr uint32_t kCascadeDistanceWords = 5;
inline uint32_t CascadeBufferElements(int32_t n) { return uint32_t(15 * n + 1); }
ResourceViewDesc DistancesView() { return ResourceViewDesc::ForBuffer(0, kCascadeDistanceWords); }
ResourceViewDesc CascadesView(int32_t n) { return ResourceViewDesc::ForBuffer(0, 4 * CascadeBufferElements(n)); }

// The distances narrowed to a view-depth range, as the automatic cascade
// distance compute narrows them (the same clamps, in the same order), so
// that the band cameras and the GPU's cascades are fitted alike.
void NarrowToDepthRange(float& nearDepth, float& farDepth, const float range[2]) {
    float nearZ = std::max(nearDepth, 1e-4f);
    float farZ = std::max(farDepth, nearZ + 1e-3f);
    if (range[0] < range[1]) {
        nearZ = std::min(std::max(range[0], nearZ), farZ - 1e-3f);
        farZ = std::min(std::max(range[1], nearZ + 1e-3f), farZ);
    }
    nearDepth = nearZ;
    farDepth = farZ;
}

// The frame's copy of the range for the automatic distance compute (one
// two-float element it reads as sBufferDepthRange); null when the pool has none.
K7GFXBuffer* UploadDepthRange(RenderFrame* frame, const float range[2]) {
    if (!frame) return nullptr;
    K7GFXBufferKey key;
    key.mFormat = eGFXPlatformFormat_F32x2;
    key.mUsage = eGFXPlatformBuffer_ShaderResource;
    key.mAccess = K7GFXBufferKey::eAccess_CPUWrite;
    key.mCount = 1;
    K7GFXBufferPool::BufferResult result;
    if (!K7GFXBufferPool::Acquire(frame, &result, key) || !result.mpBuffer || !result.mpWrite) return nullptr;
    std::memcpy(result.mpWrite, range, 2 * sizeof(float));
    return result.mpBuffer;
}

// The split distances the cascade distance compute writes by hand: n + 1
// view depths from near to far.
void ManualCascadeDistances(int32_t n, float lambda, float nearDepth, float farDepth, float* out) {
    const float nearZ = std::max(nearDepth, 1e-4f);
    const float farZ = std::max(farDepth, nearZ + 1e-3f);
    lambda = std::clamp(lambda, 0.0f, 1.0f);
    for (int32_t i = 0; i <= n; ++i) {
        const float t = float(i) / float(n);
        const float logSplit = nearZ * std::pow(farZ / nearZ, t);
        const float linearSplit = nearZ + (farZ - nearZ) * t;
        out[i] = linearSplit + (logSplit - linearSplit) * lambda;
    }
}

}  // namespace

// ---- the manager's record of the key light's shadows -------------------------------------

void LightManager::RecordKeyLightShadow(const EnvironmentLight* light, int32_t cascades, float farDistance,
                                        Camera* shadowCamera, Camera* viewCamera, uint32_t frame) {
    shadowPass.mpOwner = light;
    shadowPass.mPassCount = cascades;
    shadowPass.mFrame = frame;
    using M = LightShadowPassRecord;
    for (Matrix4& m : shadowPass.mMatrices)
        m.SetIdentity();
    if (shadowCamera) {
        const Matrix4 view = shadowCamera->GetViewMatrix();
        const Matrix4 projection = shadowCamera->GetProjectionMatrix();
        shadowPass.mMatrices[M::eMatrix_View] = view;
        shadowPass.mMatrices[M::eMatrix_Projection] = projection;
        shadowPass.mMatrices[M::eMatrix_ViewProjection] = view * projection;
        if (viewCamera) shadowPass.mMatrices[M::eMatrix_Receiver] = viewCamera->GetViewMatrix().Inverse() * view;
    }
    shadowParameters.mCascadeCount = cascades;
    shadowParameters.mShadowDistance = farDistance;
    shadowParameters.mDepthBias = light ? light->mShadowDepthBias : 0.0f;
}

// ---- level 0: cascades on the GPU -------------------------------------------------------

void KeyLightShadows::SetSeparableCascadeBlur(bool on) { gSeparableWideBlur = on; }
bool KeyLightShadows::IsSeparableCascadeBlur() { return gSeparableWideBlur; }

void LightManager::ComputeShadowCascades(LightScene& ls, int32_t index) {
    if (index < 0 || index >= ls.keyLightCount) return;
    KeyLightRecord& record = ls.keyLights[index];
    EnvLightCascadeCacheEntry* data = record.mpShadowData;
    EnvironmentLight* light = record.mpLight;
    FrameContext fc;
    if (!data || !light || !GetFrameContext(ls, fc)) return;
    const int32_t n = 4;
    if (!data->AllocateCascadePages(uint32_t(n))) return;
    if (ls.shadowUpdateBudget >= 0) ls.shadowUpdateBudget -= std::min(ls.shadowUpdateBudget, n);
    data->mCascadeCount = uint32_t(n);

    const Distances d = KeyDistances(*this, *fc.mpCamera, false);
    const Splits splits = CascadeSplits(n, SplitBias(*this), d.mNear, d.mFar);
    const Vector3 lightPos = LightPosition(ls.shadowBoundsMin, ls.shadowBoundsMax, record.mDirection);
    Camera* shadow = ShadowCamera::MakeDirectionalShadowCamera(ls.mpHeap, *fc.mpCamera, lightPos,
                                                               light->mWorldTransform.mRot, ls.shadowBoundsMin,
                                                               ls.shadowBoundsMax, d.mNear, d.mFar);
    data->mMaxDistance = d.mFar;
    if (!shadow) return;
    RecordKeyLightShadow(light, n, d.mFar, shadow, fc.mpCamera, fc.mpMainView->mFrameNumber);

    RenderFrame* frame = fc.mpFrame;
    K7GFXBuffer* distances = AcquireBuffer(frame, 8, 56, kCascadeDistanceWords);
    // Raw words: the programs read and write it as a storage buffer.
    K7GFXBuffer* cascades = AcquireBuffer(frame, 4, 56, CascadeBufferElements(n));
    record.mpCascadeDistances = distances;
    record.mpCascadeBuffer = cascades;
    const uint32_t resolution = ls.shadowAtlasDesc.mSize;

    // The cascade block: cameras, bounds, count, lambda, distances, bias, resolution, blur.
    const uint32_t cascadeIds[1] = {eParam_CascadeBuffer};
    float* block = nullptr;
    K7EffectParameterGroup* group = MakeGroup(frame, cascadeIds, 1, &block);
    if (block) {
        const Matrix4 shadowView = shadow->GetViewMatrix();
        WriteMatrix(block + eShadow_ViewMatrix, shadowView);
        WriteMatrix(block + eShadow_Matrix0, fc.mpCamera->GetViewMatrix().Inverse() * shadowView);
        const Vector3 lo = ls.shadowBoundsMin, hi = ls.shadowBoundsMax;
        block[eShadow_SceneMin] = lo.x, block[eShadow_SceneMin + 1] = lo.y, block[eShadow_SceneMin + 2] = lo.z;
        block[eShadow_SceneMax] = hi.x, block[eShadow_SceneMax + 1] = hi.y, block[eShadow_SceneMax + 2] = hi.z;
        block[eShadow_CascadeCount] = float(n);
        block[eShadow_SplitLambda] = splits.mLambda;
        block[eShadow_MinDepth] = d.mNear;
        block[eShadow_MaxDepth] = d.mFar;
        block[eShadow_MomentBias] = scene ? scene->mSettings.mLightEnvShadowMomentBias : 0.0f;
        block[eShadow_MapResolution] = float(resolution);
        block[eShadow_MapInvResolution] = resolution ? 1.0f / float(resolution) : 0.0f;
        block[eShadow_Softness] = light->mEVSMBlur;
        block[eShadow_SDSMTexelBias] = light->mShadowDepthBias * 0.01f;
    }
    if (group && cascades) group->SetBufferWithDesc(eParam_CascadeBuffer, cascades, CascadesView(n));

    // The distances: narrowed to the frame's depth bounds when the scene asks
    // and they exist, else by hand. The bounds are the range of an earlier
    // frame that the render thread read back (this frame's exists only on
    // the GPU, too late for the band cameras recorded here): the compute
    // reads the same two values the bands are fitted to below.
    float bandNear = d.mNear, bandFar = d.mFar;
    K7GFXBuffer* bounds = nullptr;
    if (ls.depthBoundsTexture && ls.depthBoundsRangeValid && scene && scene->mSettings.mbLightEnvShadowAutoDepthBounds)
        bounds = UploadDepthRange(frame, ls.depthBoundsRange);
    const bool automatic = bounds != nullptr;
    if (automatic) NarrowToDepthRange(bandNear, bandFar, ls.depthBoundsRange);
    const uint32_t distanceIds[2] = {eParam_CascadeDistancesOut, eParam_DepthBounds};
    K7EffectParameterGroup* distanceGroup = MakeGroup(frame, distanceIds, automatic ? 2 : 1, nullptr);
    if (distanceGroup && distances)
        distanceGroup->SetBufferWithDesc(eParam_CascadeDistancesOut, distances, DistancesView());
    if (distanceGroup && automatic) distanceGroup->SetBufferWithDesc(eParam_DepthBounds, bounds, ZeroResourceView());
    RenderPass* distancePass = AddComputePass(fc.mpMainView, ls.targets, "Compute shadow cascade distances");
    if (GFXDispatch* dd = AddDispatch(
            distancePass,
            GetProgram(frame, automatic ? "CS_ShadowCascades_Auto" : "CS_ShadowCascades_Manual",
                       "LightManager_ForwardShadow"),
            distanceGroup, 1, 1, 1))
        if (group) dd->mParameters.AddGroupSettingIds(distancePass->mpHeap, group);

    K7GFXBuffer* lightBounds = nullptr;
    if (kLightBoundsReduction && RenderConfig::IsFeatureEnabled(eFeature_OptimizeSDSM))
        lightBounds = ComputeLightBounds(ls, index, distances);

    const uint32_t frustumIds[2] = {eParam_CascadeDistances, eParam_LightBounds};
    K7EffectParameterGroup* frustumGroup = MakeGroup(frame, frustumIds, lightBounds ? 2 : 1, nullptr);
    if (frustumGroup && distances)
        frustumGroup->SetBufferWithDesc(eParam_CascadeDistances, distances, DistancesView());
    if (frustumGroup && lightBounds) frustumGroup->SetBufferWithDesc(eParam_LightBounds, lightBounds, ZeroResourceView());
    RenderPass* frustumPass = AddComputePass(fc.mpMainView, ls.targets, "Compute shadow cascade frustum");
    if (GFXDispatch* fd =
            AddDispatch(frustumPass, GetProgram(frame, "CS_ShadowCascades", "LightManager"), frustumGroup, uint32_t(n), 1, 1))
        if (group) fd->mParameters.AddGroupSettingIds(frustumPass->mpHeap, group);

    // The cascade atlas: R x nR.
    if (!ls.targets || resolution == 0) return;
    RenderTargetDesc desc;
    desc.mWidth = int32_t(resolution);
    desc.mHeight = int32_t(resolution) * n;
    desc.mUsage = eShadowAtlasFormat_Depth16;
    desc.mTargetKind = 1;
    desc.mMultisample = SampleCountToCode(1);
    const int32_t atlas = RenderView::AddTransientTarget(ls.targets, desc);
    if (atlas < 0) return;
    RenderView::SetTransientTargetName(ls.targets, atlas, "Cascade Shadow Atlas %s", LightName(light).c_str());
    record.mShadowTarget = atlas;

    // The cascade view and its two passes, in the main view after the two
    // computes (the lighting steps run after the frame's depth reduction), so
    // the map is drawn in the frame whose cascades the apply reads. The map
    // pass clears the atlas; the casters draw in one sub-view per cascade,
    // into the cascade's band, through the camera of the cascade's fit.
    RenderView* parent = fc.mpMainView;
    const uint8_t childFlags[3] = {0, 0, 0};
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(ls.qualityLevel);
    RenderViewParams vp;
    vp.mpCamera = shadow;
    vp.mKind = eRenderView_Light;
    RenderView* view = parent->AddChildView(childFlags, vp);
    if (!view) return;
    view->SetName("Cascade ShadowMap %s", LightName(light).c_str());
    if (RenderPass* compute = AddComputePass(view, ls.targets, "Cascade ShadowMap Compute")) (void)compute;
    RenderPassParams mapParams;
    mapParams.mPassId = kShadowFacePassId;
    mapParams.mTargets.SetDepth(atlas);
    mapParams.mbClearDepth = 1;
    mapParams.mClearDepth = 1.0f;
    if (RenderPass* mapPass = view->AddPass(mapParams, ls.targets)) mapPass->SetName("Cascade ShadowMap Pass");

    // The bands are fitted here by the distance compute's steps from the
    // same distances (narrowed to the same range with "LightEnv Shadow Auto
    // Depth Bounds"), so each band's camera is the one of the GPU's cascade.
    float splitDepths[kMaxCascades + 1] = {};
    ManualCascadeDistances(n, splits.mLambda, bandNear, bandFar, splitDepths);
    const Matrix4 lightView = shadow->GetViewMatrix();
    const Matrix4 cameraToLight = fc.mpCamera->GetViewMatrix().Inverse() * lightView;
    RenderView* bands[kMaxCascades] = {};
    for (int32_t j = 0; j < n && ls.mpHeap; ++j) {
        const CascadeFit fit = FitCascade(cameraToLight, fc.mpCamera->GetProjectionMatrix(), lightView,
                                          ls.shadowBoundsMin, ls.shadowBoundsMax, splitDepths[j], splitDepths[j + 1]);
        Camera* camera = ls.mpHeap->New<Camera>();
        if (!camera) break;
        camera->SetAllowReversedDepth(false);
        camera->SetWorldMatrix(shadow->GetWorldMatrix());
        camera->SetProjectionOverride(fit.mLo.x, fit.mHi.x, fit.mHi.y, fit.mLo.y, -fit.mHi.z, -fit.mLo.z);
        camera->SetAspectRatio(1.0f);
        camera->SetNearClip(-fit.mHi.z);
        camera->SetFarClip(-fit.mLo.z);
        // The layer's matrix: world to the band's texture coordinates (what
        // its converted layer holds).
        if (j < int32_t(EnvLightCascadeCacheEntry::kCascadeCount))
            ShadowCamera::ShadowMatrix(data->mMatrices[j], *camera, 0.0f);
        RenderViewParams bp;
        bp.mpCamera = camera;
        bp.mKind = eRenderView_Light;
        bp.mpOcclusionSet = ShadowCullingSet(ls, camera, threshold);
        RenderView* band = view->AddChildView(childFlags, bp);
        if (!band) break;
        band->SetName("Cascade ShadowMap %s %d", LightName(light).c_str(), j);
        RenderPassParams bandParams;
        bandParams.mPassId = kShadowFacePassId;
        bandParams.mTargets.SetDepth(atlas);
        bandParams.mbOwnViewport = 1;
        bandParams.mViewport = GFXNormalizedViewport{1.0f, 1.0f / float(n), 0.0f, float(j) / float(n), 0.0f, 1.0f};
        bandParams.mbClearWhenTargetsChange = 0;
        if (RenderPass* bandPass = band->AddPass(bandParams, ls.targets)) bandPass->SetName("Cascade ShadowMap Pass %d", j);
        bands[j] = band;
    }

    const bool depthCull = RenderConfig::IsFeatureEnabled(eFeature_DepthCullShadows) && ls.mpHeap;
    DepthCullRecord* cull = nullptr;
    if (depthCull) {
        cull = ls.mpHeap->New<DepthCullRecord>();
        if (cull) {
            if (ls.depthReadbackTexture) {
                cull->mReadback = *static_cast<const DepthReduction::Result*>(ls.depthReadbackTexture);
                cull->mbReadback = true;
            }
            cull->mLightPosition = lightPos;
            cull->mBoundsMin = ls.shadowBoundsMin;
            cull->mBoundsMax = ls.shadowBoundsMax;
            cull->mCameraView = fc.mpCamera->GetViewMatrix();
            cull->mCameraNear = fc.mpCamera->GetNearClip();
            cull->mCameraFar = fc.mpCamera->GetFarClip();
            float horizontal = 0.0f, vertical = 0.0f;
            horizontal = fc.mpCamera->GetFieldOfView(horizontal, vertical);
            cull->mFieldOfView = vertical;
            cull->mAspect = fc.mpCamera->GetAspectRatio();
            cull->mFittedNear = d.mNear;
            cull->mFittedFar = d.mFar;
            cull->mLightView = shadow->GetViewMatrix();
            cull->mpCasters = ls.casterCount > 0 ? ls.mpHeap->NewArray<DepthCullCaster>(ls.casterCount) : nullptr;
            view->AddPreCallback(&CullCascadeCastersByDepthCallback, cull, 0);
        }
    }
    // Each band's key: what its depth is drawn from. A band with a skinned
    // caster (its pose is in no key), or whose casters the render thread may
    // still drop by depth, has none (0) and is converted every frame.
    BandKey keys[kMaxCascades];
    for (int32_t j = 0; j < n; ++j) {
        if (j < int32_t(EnvLightCascadeCacheEntry::kCascadeCount)) keys[j].AddBytes(&data->mMatrices[j], sizeof(Matrix4));
        if (depthCull) keys[j].MarkLive();
    }
    for (int32_t i = 0; i < ls.casterCount; ++i) {
        if (!CastsForKeyLight(ls, i, *light, record.mEntry)) continue;
        if (cull && cull->mpCasters) cull->mpCasters[cull->mCasterCount++] = MakeDepthCullCaster(ls.casters[i]);
        for (int32_t j = 0; j < n; ++j)
            if (bands[j] && AddQueriedCasterView(ls, i, bands[j])) keys[j].AddCaster(ls.casters[i]);
    }
    // Each cascade converted to EVSM into its layer of the frame's atlas: the
    // conversion reads band j of the cascade atlas (its first row j R) and
    // writes the packed moments over the layer's whole page.
    RenderViewParams cp;
    cp.mpCamera = fc.mpCamera;
    RenderView* convert = parent->AddChildView(childFlags, cp);
    if (!convert) return;
    convert->SetName("Convert Key EVSM %s", LightName(light).c_str());
    // Effect programs still being made may leave draws of this frame out: a
    // layer converted now is kept only when none are.
    K7EffectCacheStatus programs;
    K7EffectCache::GetStatus(&programs);
    bool converted[kMaxCascades] = {};
    for (int32_t j = 0; j < n; ++j) {
        float blur = light->mEVSMBlur;
        if (blur > 0.001f) blur = j == 0 ? 3.0f : j == 1 ? 1.5f : 0.0f;
        data->mCascadeBlur[j] = blur;
        const char* program = blur > 1.5f   ? "CS_EnvLightMakeEVSM_NonLinear_Blur9x9"
                              : blur > 0.01f ? "CS_EnvLightMakeEVSM_NonLinear_Blur3x3"
                                             : "CS_EnvLightMakeEVSM_NonLinear_Blur0";
        const bool output = ls.shadowAtlasTarget >= 0 && data->mSlots[j].IsAllocated();
        // The 9 x 9 blur is summed in two dispatches of the program's line
        // passes: the rows into a scratch target, then its columns.
        K7EffectCacheProgram* made = GetProgram(frame, program, "EVSM");
        const bool lines = blur > 1.5f && gSeparableWideBlur && made && made->mPassCount > kColumnsPass;
        // The layer's key: its band's, the conversion (blur and how it is
        // summed), and the atlas page written (the atlas texture and the layer).
        const bool cached = j < int32_t(EnvLightCascadeCacheEntry::kCascadeCount);
        BandKey layerKey = keys[j];
        const ShadowAtlasState& atlasState = GetShadowAtlasState();
        const uintptr_t atlasTexture = reinterpret_cast<uintptr_t>(atlasState.mpTexture);
        const uint32_t layerWords[4] = {resolution, uint32_t(data->mSlots[j].mLayer), uint32_t(ls.shadowAtlasTarget >= 0),
                                        uint32_t(lines)};
        layerKey.AddBytes(&blur, sizeof blur);
        layerKey.AddBytes(&atlasTexture, sizeof atlasTexture);
        layerKey.AddBytes(layerWords, sizeof layerWords);
        const uint64_t key = output ? layerKey.Value() : 0;
        if (cached && key != 0 && data->mConvertedKeys[j] == key) {
            data->mLastBandKeys[j] = key;
            continue;  // the layer holds this band's moments
        }
        if (cached) data->mConvertedKeys[j] = 0;
        ls.shadowTexelLoad += ShadowTexelLoadUnits(resolution);
        ++ls.shadowMapsRendered;
        const int32_t scratch = lines ? RowSumTarget(ls, resolution, LightName(light)) : -1;
        auto fill = [&](float* evsm) {
            if (!evsm) return;
            PutArrayIndex(evsm, uint32_t(data->mSlots[j].mLayer));
            const float viewport[4] = {0.0f, 0.0f, float(resolution), 0.0f};
            std::copy(viewport, viewport + 4, evsm + eShadow_Viewport);
            evsm[eShadow_TextureMatrix1] = 0.0f;
            evsm[eShadow_TextureMatrix1 + 1] = float(uint32_t(j) * resolution);
            evsm[eShadow_MapResolution] = 1024.0f;
            evsm[eShadow_MapInvResolution] = 1.0f / 1024.0f;
            evsm[eShadow_CascadeCount] = float(j);
            evsm[eShadow_Softness] = blur;
        };
        RenderPass* pass = AddComputePass(convert, ls.targets, "Make EVSM");
        if (!pass) continue;
        // The band is read after the casters were drawn into it; the atlas
        // target lives until this pass.
        pass->AddTargetDependency(ls.targets, atlas);
        K7EffectParameterGroup* g = nullptr;
        if (scratch >= 0) {
            // Rows: the band's moments summed along each row into the scratch.
            const uint32_t rowIds[2] = {eParam_PostOutput1, eParam_PostInput0};
            float* rowBlock = nullptr;
            K7EffectParameterGroup* rows = MakeGroup(frame, rowIds, 2, &rowBlock);
            fill(rowBlock);
            if (rows) {
                rows->SetRenderTarget(eParam_PostOutput1, scratch, true, ZeroResourceView());
                rows->SetRenderTarget(eParam_PostInput0, atlas, false, ZeroResourceView());
                rows->AddTargetUses(pass->mpHeap, ls.targets, &pass->mTargetUses);
            }
            // Columns: the scratch's sums along each column, packed into the layer.
            const uint32_t columnIds[2] = {eParam_ShadowAtlasWrite, eParam_PostInput2};
            float* columnBlock = nullptr;
            g = MakeGroup(frame, columnIds, 2, &columnBlock);
            fill(columnBlock);
            if (g && output) g->SetRenderTarget(eParam_ShadowAtlasWrite, ls.shadowAtlasTarget, true, ZeroResourceView());
            if (g) {
                g->SetRenderTarget(eParam_PostInput2, scratch, false, ZeroResourceView());
                g->AddTargetUses(pass->mpHeap, ls.targets, &pass->mTargetUses);
            }
            // A pass runs its dispatches by ascending sort key: the rows first.
            if (GFXDispatch* d = AddDispatch(pass, made, rows, resolution, resolution, 1))
                d->mEffectPass = kRowsPass, d->mSortKey = 0;
            if (GFXDispatch* d = AddDispatch(pass, made, g, resolution, resolution, 1))
                d->mEffectPass = kColumnsPass, d->mSortKey = 1;
            if (!rows) g = nullptr;
        } else {
            const uint32_t ids[2] = {eParam_ShadowAtlasWrite, eParam_PostInput0};
            float* evsm = nullptr;
            g = MakeGroup(frame, ids, 2, &evsm);
            fill(evsm);
            if (g && output) g->SetRenderTarget(eParam_ShadowAtlasWrite, ls.shadowAtlasTarget, true, ZeroResourceView());
            if (g) g->SetRenderTarget(eParam_PostInput0, atlas, false, ZeroResourceView());
            if (g) g->AddTargetUses(pass->mpHeap, ls.targets, &pass->mTargetUses);
            AddDispatch(pass, made, g, resolution, resolution, 1);
        }
        converted[j] = true;
        // Kept when the band drew the same in the frame before (its draws'
        // programs were asked for then) and no program is still being made.
        if (cached) {
            const bool ready = made && made->mState.load(std::memory_order_acquire) > eProgramState_Creating;
            if (key != 0 && ready && programs.mPendingCount == 0 && data->mLastBandKeys[j] == key && g)
                data->mConvertedKeys[j] = key;
            data->mLastBandKeys[j] = key;
        }
    }
    // An atlas with mip levels gets each converted layer's lower mips (a
    // cascade's layer is a whole page), drawn after the conversions; the
    // atlas without mips records nothing. A kept layer keeps its mips.
    const float wholePage[1][4] = {{0.0f, 0.0f, 1.0f, 1.0f}};
    for (int32_t j = 0; j < n; ++j)
        if (converted[j] && data->mSlots[j].IsAllocated())
            ls.GenerateShadowAtlasMips(parent, uint32_t(data->mSlots[j].mLayer), wholePage, 1);
}

K7GFXBuffer* LightManager::ComputeLightBounds(LightScene&, int32_t, K7GFXBuffer*) {
    // The size the reduction would start from is not settled: no pass, no buffer.
    return nullptr;
}

// ---- levels 3 and 4: the light's cascade layers -------------------------------------------

void LightManager::RenderKeyLightCascadeLayers(LightScene& ls, int32_t index) {
    if (index < 0 || index >= ls.keyLightCount) return;
    KeyLightRecord& record = ls.keyLights[index];
    EnvLightCascadeCacheEntry* data = record.mpShadowData;
    EnvironmentLight* light = record.mpLight;
    FrameContext fc;
    if (!data || !light || !GetFrameContext(ls, fc)) return;
    const String lightName = LightName(light);
    const int32_t n = 3;
    if (!data->AllocateCascadePages(uint32_t(n))) return;
    const Distances d = KeyDistances(*this, *fc.mpCamera, true);
    const Splits splits = CascadeSplits(n, SplitBias(*this), d.mNear, d.mFar);
    const Vector3 lightPos = LightPosition(ls.shadowBoundsMin, ls.shadowBoundsMax, record.mDirection);
    const bool dynamicOnly = ls.bakedLighting && light->mMobility != eLightEnvMobility_Moveable;
    data->mMaxDistance = d.mFar;
    data->mCascadeCount = uint32_t(n);
    data->mFurthestEnd = 0.0f;
    record.mRenderedCascades = 0;
    RecordKeyLightShadow(light, n, d.mFar, nullptr, fc.mpCamera, fc.mpMainView->mFrameNumber);
    const uint32_t resolution = ls.shadowAtlasDesc.mSize;
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(ls.qualityLevel);
    int32_t* kept = ls.casterCount > 0 && ls.mpHeap ? ls.mpHeap->NewArray<int32_t>(ls.casterCount) : nullptr;
    for (int32_t j = 0; j < n; ++j) {
        Camera* camera = ShadowCamera::MakeDirectionalShadowCamera(ls.mpHeap, *fc.mpCamera, lightPos,
                                                                   light->mWorldTransform.mRot, ls.shadowBoundsMin,
                                                                   ls.shadowBoundsMax, splits.mStart[j], splits.mEnd[j]);
        if (!camera) continue;
        // Each layer's camera culls with its own set (the level's threshold).
        K7OcclusionQuerySet* set = ShadowCullingSet(ls, camera, threshold);
        const int32_t found = CullKeyLightCasters(ls, record, *camera, set, dynamicOnly, kept);
        if (found == 0) continue;
        RenderView* view = nullptr;
        if (ls.envLightShadowView && ls.shadowAtlasTarget >= 0 && data->mSlots[j].IsAllocated()) {
            Camera* cameras[1] = {camera};
            ShadowFaceViewRequest r;
            r.mpFrame = fc.mpFrame;
            r.mpRegistry = ls.targets;
            r.mpParent = ls.envLightShadowView;
            r.mViewKind = eRenderView_Light;
            r.mpCameras = cameras;
            r.mTarget = ls.shadowAtlasTarget;
            r.mSlice = data->mSlots[j].mLayer;
            r.mSize = resolution;
            r.mpKind = "EnvLight Shadow View";
            r.mpName = lightName.c_str();
            RenderView* views[4] = {};
            if (CreateShadowFaceViews(views, r) == 1) view = views[0];
        }
        SetKeyLightShadowView(ls, view, set, kept, found);
        record.mRenderedCascades |= 1u << uint32_t(j);
        ShadowCamera::ShadowMatrix(data->mMatrices[j], *camera, light->mShadowDepthBias * 0.01f);
        data->mFurthestEnd = std::max(data->mFurthestEnd, splits.mEnd[j]);
        ls.shadowTexelLoad += ShadowTexelLoadUnits(resolution);
        ++ls.shadowMapsRendered;
    }
}

// ---- levels 2 and 3: the cascades applied as deferred shadows ------------------------------

namespace {

bool IsModulated(const LightScene& ls, const EnvironmentLight& light) {
    if (ls.qualityLevel == 3) return true;
    if (light.mShadowType == eLightEnvShadowType_Modulated && light.mMobility != eLightEnvMobility_Static)
        return true;
    const int32_t lod = std::clamp(ls.lodIndex, 0, 3);
    return light.mInternalData.mEntryForQuality[lod].mFlags.Test(EnvironmentLight::kQualityEntryModulated);
}

}  // namespace

namespace KeyLightShadows {

bool IsModulatedShadow(const LightScene& ls, const EnvironmentLight& light) { return IsModulated(ls, light); }

String LightName(const EnvironmentLight* light) { return light ? light->GetName() : String(); }

RenderView* DeferredShadowView(LightScene& ls, bool modulated) {
    RenderView*& view = modulated ? ls.deferredModulatedShadowsView : ls.deferredShadowsView;
    if (view) return view;
    FrameContext fc;
    if (!GetFrameContext(ls, fc)) return nullptr;
    const char* name = modulated ? "Deferred Modulated Shadows" : "Deferred Shadows";
    const uint8_t flags[3] = {0, 0, 0};
    RenderViewParams p;
    p.mpCamera = fc.mpCamera;
    p.mKind = fc.mpMainView->mParams.mKind;
    view = fc.mpMainView->AddChildView(flags, p);
    if (!view) return nullptr;
    view->SetName("%s", name);
    RenderPassParams pp;
    pp.mbClearWhenTargetsChange = 0;
    RenderPass*& pass = modulated ? ls.deferredModulatedShadowsPass : ls.deferredShadowsPass;
    if ((pass = view->AddPass(pp, ls.targets))) pass->SetName("%s", name);
    return view;
}

void SetShadowPassTargets(LightScene& ls, RenderPassParams& p, bool modulated) {
    DeferredShadowScene target;
    target.mKind = ls.qualityLevel;
    target.mMainColorTarget = eRenderTargetID_BackBufferHDR;
    target.mMainDepthTarget = eRenderTargetID_DepthBuffer;
    target.mbClearPending[0] = ls.firstShadowClear ? 1 : 0;
    target.mbClearPending[1] = ls.firstModulatedShadowClear ? 1 : 0;
    SetDeferredShadowTargets(p, target, RenderConfig::IsFeatureEnabled(eFeature_LowResLight), modulated);
    ls.firstShadowClear = target.mbClearPending[0] != 0;
    ls.firstModulatedShadowClear = target.mbClearPending[1] != 0;
    // The depth binding is the scene's depth buffer (or its quarter), which
    // the marks test against and whose stencil they write: binding it anew
    // must never clear it. Only the first pass into the shadow target clears
    // its colour, to fully lit.
    p.mbClearWhenTargetsChange = 0;
    p.mbClearDepth = p.mbClearStencil = 0;
    if (p.mbClearColor) {
        std::fill(p.mClearColor, p.mClearColor + 4, 1.0f);
        p.mbOwnClearValues = 1;
    }
}

void AddKeyShadowMarkPass(LightScene& ls, RenderView* view, bool modulated, const String& lightName,
                          K7EffectCacheProgram* mark, const K7RenderStateBlock& state, int32_t gbuffer) {
    RenderPassParams p;
    SetShadowPassTargets(ls, p, modulated);
    RenderPass* pass = view->AddPass(p, ls.targets);
    if (!pass) return;
    pass->SetName("Mark Deferred Shadow %s", lightName.c_str());
    PlaceMarkPass(pass, view);
    pass->AddTargetDependency(ls.targets, eRenderTargetID_LinearDepth);
    pass->AddTargetDependency(ls.targets, gbuffer);
    AddFullScreenDraw(pass, mark, nullptr, state);
}

RenderPass* AddKeyShadowApplyPass(LightScene& ls, RenderView* view, bool modulated, const String& lightName,
                                  int32_t index, int32_t gbuffer) {
    RenderPassParams p;
    SetShadowPassTargets(ls, p, modulated);
    RenderPass* apply = view->AddPass(p, ls.targets);
    if (!apply) return nullptr;
    apply->SetName("Apply Deferred Shadow Cascade %s %d", lightName.c_str(), index);
    PlaceApplyPass(apply, view);
    apply->AddTargetDependency(ls.targets, eRenderTargetID_LinearDepth);
    apply->AddTargetDependency(ls.targets, gbuffer);
    return apply;
}

void SetShadowBlend(const LightScene& ls, K7RenderStateBlock& state, int32_t channel, bool modulated) {
    SetDeferredShadowWriteMask(state, uint32_t(channel), modulated, ls.qualityLevel);
}

int32_t ApplyDebugOverlayTarget(const LightScene& ls, const RenderView* view, bool lowRes) {
    bool overlay = false;
    for (int32_t v = 0; v < ls.viewCount && view; ++v)
        if (ls.views[v].mpView == view) overlay = ls.views[v].mbDebugOverlay;
    if (!overlay) return -1;
    // The quarter with the low resolution lighting, as the deferred-shadow target is then.
    return lowRes ? eRenderTargetID_DebugOverlayColorQuarter : eRenderTargetID_DebugOverlayColor;
}

}  // namespace KeyLightShadows

void LightManager::ApplyKeyLightCascades(LightScene& ls, int32_t index) {
    const int32_t level = ls.qualityLevel;
    if (index < 0 || index >= ls.keyLightCount || (level != 0 && level != 2 && level != 3)) return;
    KeyLightRecord& record = ls.keyLights[index];
    EnvLightCascadeCacheEntry* data = record.mpShadowData;
    EnvironmentLight* light = record.mpLight;
    FrameContext fc;
    if (!data || !light || !GetFrameContext(ls, fc)) return;
    // Level 0 applies the cascades the GPU computed (ComputeShadowCascades):
    // their two buffers and the moments converted out of the cascade atlas.
    const bool gpuCascades = level == 0;
    if (gpuCascades && (!record.mpCascadeDistances || !record.mpCascadeBuffer || record.mShadowTarget < 0)) return;
    const String lightName = LightName(light);
    const int32_t n = gpuCascades ? std::clamp(int32_t(data->mCascadeCount), 1, kMaxCascades)
                                  : RenderConfig::GetShadowQuality() < 2 ? 3 : 4;
    const bool modulated = IsModulated(ls, *light);
    RenderView* view = nullptr;  // taken (or made) at the first cascade drawn
    const bool hiStencil = RenderConfig::IsFeatureEnabled(eFeature_HiStencilShadow);
    const bool lowRes = RenderConfig::IsFeatureEnabled(eFeature_LowResLight);
    RenderFrame* frame = fc.mpFrame;
    // The mark and apply programs by the light's flags: modulated, and whether it keeps to a tile's entry.
    const uint32_t flags = ShadowProgramFlags(modulated, record.mEntry, ls.envEntryCount, false);
    K7EffectCacheProgram* mark = GetShadowProgram(frame, "FX_Null", "LightManager", flags);
    const Distances d = KeyDistances(*this, *fc.mpCamera, !gpuCascades);
    const Splits splits = CascadeSplits(n, SplitBias(*this), d.mNear, d.mFar);
    const Vector3 lightPos = LightPosition(ls.shadowBoundsMin, ls.shadowBoundsMax, record.mDirection);
    // Level 2 draws its cascades here; levels 0 and 3 recorded theirs as they drew them.
    if (level == 2) RecordKeyLightShadow(light, n, d.mFar, nullptr, fc.mpCamera, fc.mpMainView->mFrameNumber);
    const int32_t gbuffer = ls.qualityLevel == 3 ? eRenderTargetID_GBuffer1 : eRenderTargetID_GBuffer0;
    const uint32_t resolution = ls.shadowAtlasDesc.mSize;
    const Matrix4 inverseView = fc.mpCamera->GetViewMatrix().Inverse();
    // Level 0's light view: the shadow camera the cascades were fitted in.
    Matrix4 cascadeView;
    cascadeView.SetIdentity();
    if (gpuCascades)
        if (Camera* shadow = ShadowCamera::MakeDirectionalShadowCamera(ls.mpHeap, *fc.mpCamera, lightPos,
                                                                       light->mWorldTransform.mRot, ls.shadowBoundsMin,
                                                                       ls.shadowBoundsMax, d.mNear, d.mFar))
            cascadeView = shadow->GetViewMatrix();
    // When the view the cascades are applied for shows the debug overlay,
    // the apply programs take its target as well.
    const int32_t debugOverlay = ApplyDebugOverlayTarget(ls, fc.mpMainView, lowRes);
    bool marked = false;
    const float threshold = RenderConfig::GetShadowVisibilityThreshold(level);
    int32_t* kept = level == 2 && ls.casterCount > 0 && ls.mpHeap ? ls.mpHeap->NewArray<int32_t>(ls.casterCount)
                                                                   : nullptr;
    for (int32_t j = n - 1; j >= 0; --j) {
        int32_t shadowIndex = -1;
        int32_t layer = 0;
        Matrix4 matrix;
        if (ls.qualityLevel == 2) {
            Camera* camera = ShadowCamera::MakeDirectionalShadowCamera(ls.mpHeap, *fc.mpCamera, lightPos,
                                                                       light->mWorldTransform.mRot, ls.shadowBoundsMin,
                                                                       ls.shadowBoundsMax, splits.mStart[j], splits.mEnd[j]);
            if (!camera) continue;
            // The cascade's map culls its casters with its own set (the level's threshold).
            K7OcclusionQuerySet* set = ShadowCullingSet(ls, camera, threshold);
            const int32_t found = CullKeyLightCasters(ls, record, *camera, set, false, kept);
            if (found == 0) continue;
            Matrix4 shadowMatrix;
            ShadowCamera::ShadowMatrix(shadowMatrix, *camera, light->mShadowDepthBias * 0.01f);
            matrix = inverseView * shadowMatrix;
            // The map, drawn now into its own target: the cascade's casters
            // as the first list of one camera's lists.
            ShadowCasterLists lists;
            lists.mCounts[ShadowCasterLists::eDynamicNew] = uint32_t(found);
            lists.mpEntries[ShadowCasterLists::eDynamicNew] = ls.mpHeap->NewArray<ShadowCasterEntry>(found);
            if (ShadowCasterEntry* entries = lists.mpEntries[ShadowCasterLists::eDynamicNew]) {
                for (int32_t k = 0; k < found; ++k) {
                    entries[k].mRenderObjectIndex = uint32_t(kept[k]);
                    entries[k].mFlags = ls.casters[kept[k]].mFlags;
                    entries[k].mKey = LocalShadowMaps::MakeCasterKey(0x1, uint64_t(kept[k]));
                }
            } else {
                lists.mCounts[ShadowCasterLists::eDynamicNew] = 0;
            }
            Camera* cameras[1] = {camera};
            RenderView* faces[4] = {};
            shadowIndex = ls.envLightShadowView
                              ? ls.RenderShadowMapView(ls.envLightShadowView, frame, lists, cameras, 1, resolution,
                                                       lightName.c_str(), faces)
                              : -1;
            if (shadowIndex >= 0) {
                // The face's draws ask its set, as the casters were asked.
                if (faces[0]) faces[0]->mParams.mpOcclusionSet = set;
                ls.shadowTexelLoad += ShadowTexelLoadUnits(resolution);
                ++ls.shadowMapsRendered;
            }
        } else if (gpuCascades) {
            // Cascade j's converted moments, the whole page of its layer of
            // the frame's atlas (what the forward shaders read too); the
            // cascade's fit comes from the GPU's words (43).
            if (j >= int32_t(EnvLightCascadeCacheEntry::kCascadeCount) || !data->mSlots[j].IsAllocated()) continue;
            matrix = inverseView * cascadeView;
            shadowIndex = ls.shadowAtlasTarget;
            layer = data->mSlots[j].mLayer;
        } else {
            if (!(record.mRenderedCascades & (1u << uint32_t(j))) || j >= int32_t(EnvLightCascadeCacheEntry::kCascadeCount))
                continue;
            matrix = inverseView * data->mMatrices[j];
            shadowIndex = ls.shadowAtlasTarget;
            layer = data->mSlots[j].mLayer;
        }
        if (shadowIndex < 0) continue;

        if (!marked) {
            marked = true;
            if (!(view = DeferredShadowView(ls, modulated))) return;
            AddKeyShadowMarkPass(ls, view, modulated, LightName(light), mark, KeyMarkState(fc.mbReversed, hiStencil),
                                 gbuffer);
        }
        RenderPass* apply = AddKeyShadowApplyPass(ls, view, modulated, LightName(light), j, gbuffer);
        if (!apply) continue;
        // The apply reads the map: a frame target lives until this pass.
        apply->AddTargetDependency(ls.targets, shadowIndex);
        uint32_t ids[6] = {eParam_ShadowIndex};
        int32_t idCount = 1;
        if (gpuCascades) ids[idCount++] = eParam_CascadeDistances, ids[idCount++] = eParam_CascadeBuffer;
        if (lowRes) ids[idCount++] = eParam_LinearDepth, ids[idCount++] = eParam_GBuffer0;
        if (debugOverlay >= 0) ids[idCount++] = eParam_DebugOverlay;
        float* block = nullptr;
        K7EffectParameterGroup* group = MakeGroup(frame, ids, idCount, &block);
        if (group) {
            group->SetRenderTarget(eParam_ShadowIndex, shadowIndex, false, ZeroResourceView());
            if (gpuCascades) {
                group->SetBufferWithDesc(eParam_CascadeDistances, record.mpCascadeDistances, DistancesView());
                group->SetBufferWithDesc(eParam_CascadeBuffer, record.mpCascadeBuffer, CascadesView(n));
            }
            if (lowRes) {
                group->SetRenderTarget(eParam_LinearDepth, eRenderTargetID_LinearDepthQuarter, false, ZeroResourceView());
                group->SetRenderTarget(eParam_GBuffer0, eRenderTargetID_GBuffer0Quarter, false, ZeroResourceView());
            }
            if (debugOverlay >= 0) group->SetRenderTarget(eParam_DebugOverlay, debugOverlay, false, ZeroResourceView());
        }
        if (block) {
            block[eShadow_MinDepth] = splits.mStart[j];
            block[eShadow_MaxDepth] = splits.mEnd[j];
            block[eShadow_CascadeCount] = float(j);
            PutArrayIndex(block, uint32_t(layer));
            block[eShadow_MapResolution] = float(resolution);
            block[eShadow_MapInvResolution] = resolution ? 1.0f / float(resolution) : 0.0f;
            WriteMatrix(block + eShadow_Matrix0, matrix);
        }
        const char* program = gpuCascades ? "EnvLightShadowApply_SDSM_Directional"
                              : j == n - 1 ? "EnvLightShadowApply_DirectionalFade"
                                           : "EnvLightShadowApply_Directional";
        K7RenderStateBlock state = KeyApplyState(fc.mbReversed, hiStencil, kKeyLightShadowChannel);
        SetShadowBlend(ls, state, kKeyLightShadowChannel, modulated);
        AddFullScreenDraw(apply, GetShadowProgram(frame, program, "LightManager", flags), group, state);
        if (hiStencil && j > 0) {
            RenderPassParams cp;
            SetShadowPassTargets(ls, cp, modulated);
            if (RenderPass* clear = view->AddPass(cp, ls.targets)) {
                clear->SetName("Clear Cascade Deferred Shadow %d %s", j, LightName(light).c_str());
                AddFullScreenDraw(clear, mark, nullptr, CascadeClearState());
            }
        }
        ls.deferredShadowWork = true;
    }
}
